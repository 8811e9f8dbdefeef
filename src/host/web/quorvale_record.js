// Recording on the page: the Record button records what the canvas shows and what the
// speaker sings into one video with MediaRecorder, and stopping offers it to download, or
// to share where the browser can share files (phones). WebM (VP9 or VP8 with Opus) where
// the browser records it, as Firefox and Chromium do, MP4 where it records only that.
//
// The picture is copied at a steady frame rate from the screen's canvas onto a canvas of
// the recording's own, of a fixed 4:3 size taken when recording starts (the picture's size
// on the page then, without the black around it), and that canvas is what is recorded: the
// screen's canvas repaints only where and when something changed, and its size follows the
// window's. The sound is the speaker's worklet output, connected to a MediaStream
// destination beside the speakers, so nothing drawn or heard changes. The page draws a
// point as its tone is rendered, a little ahead of when it is heard: the recording holds
// its picture back by as much. While it records the
// page keeps its audio output running through quiet stretches (it pauses it otherwise),
// so that the sound's clock never stops under the picture's. Without sound (the silent
// timer) the video has no sound track, and the page says so. Nothing runs while the page
// is not recording.
// The WebM the recorder hands over gets its Duration written in by quorvale_webm_duration.js.

var quorvaleRecord = (function () {
  'use strict';

  const frame_rate = 30;
  // How long the recorder runs on after Stop, for the last frame: two frames' time.
  const last_frame_wait_ms = 2 * 1000 / frame_rate;
  // Snapshots of the picture that hold it back while the sound catches up: enough for the
  // page's look-ahead of the sound (0.12 s) at the frame rate, and a little more.
  const snapshot_count = 6;
  const video_bits_per_second = 2500000;
  const audio_bits_per_second = 128000;
  // MediaRecorder hands over what it has recorded every second, so that a failure keeps
  // what came before it.
  const chunk_ms = 1000;
  // The recording is kept in memory until it is downloaded: bounds on how long it runs and
  // how large it grows (the flashing title screen takes the most, some 20 MB a minute).
  const longest_recording_ms = 30 * 60 * 1000;
  const largest_recording_bytes = 256 * 1024 * 1024;
  // 1440 x 1080 at most: what sharing sites take at full quality.
  const largest_width = 1440;
  const smallest_width = 320;
  const clock_update_ms = 250;
  // How long the sound may take to resume before the recording starts without it.
  const sound_start_limit_ms = 3000;
  const sound_settle_poll_ms = 50;

  // In the order of preference: the container, its MIME types with and without sound.
  const formats = [
    { name: 'WebM', extension: 'webm', container: 'video/webm', withSound: 'video/webm;codecs=vp9,opus',
      withoutSound: 'video/webm;codecs=vp9' },
    { name: 'WebM', extension: 'webm', container: 'video/webm', withSound: 'video/webm;codecs=vp8,opus',
      withoutSound: 'video/webm;codecs=vp8' },
    { name: 'WebM', extension: 'webm', container: 'video/webm', withSound: 'video/webm', withoutSound: 'video/webm' },
    { name: 'MP4', extension: 'mp4', container: 'video/mp4', withSound: 'video/mp4;codecs=avc1,mp4a',
      withoutSound: 'video/mp4;codecs=avc1' },
    { name: 'MP4', extension: 'mp4', container: 'video/mp4', withSound: 'video/mp4', withoutSound: 'video/mp4' },
  ];

  const page = quorvalePage;
  const screen = document.getElementById('screen');
  const button = document.getElementById('record');
  const buttonLabel = document.getElementById('record-label');
  const note = document.getElementById('record-note');
  const noteText = document.getElementById('record-text');
  const clock = document.getElementById('record-time');
  const stopButton = document.getElementById('record-stop');
  const download = document.getElementById('record-download');
  const share = document.getElementById('record-share');
  const dismiss = document.getElementById('record-dismiss');
  const live = document.getElementById('record-live');
  // The same button on the on-screen keys' last row (which the page shows in place of the
  // toolbar's while the keys are shown), in the page from its first paint like the keys.
  const keys = document.getElementById('keys');
  const keyButton = document.getElementById('record-key');
  const keyLabel = document.getElementById('record-key-label');

  const supported = typeof MediaRecorder === 'function' && typeof HTMLCanvasElement.prototype.captureStream === 'function'
                    && typeof MediaRecorder.isTypeSupported === 'function';

  const record = {
    // 'idle', 'starting' (the sound resumes), 'recording', 'stopping' (the last data comes),
    // 'done' (a video to keep).
    state: 'idle',
    supported,
    // The last recording: {blob, file, name, type, withSound, milliseconds}, for the page's
    // controls and for tests.
    last: null,
    error: '',
    // How long a recording may run and how large it may grow before it stops by itself.
    limits: { milliseconds: longest_recording_ms, bytes: largest_recording_bytes },
  };

  let recorder = null;
  let format = null;
  let withSound = false;
  let chunks = [];
  let bytes = 0;
  let startedAt = 0;
  let stoppedAt = 0;
  let frameCanvas = null;
  let frameContext = null;
  let frameTimer = null;
  let snapshots = [];
  let clockTimer = null;
  let soundTap = null;
  let soundSource = null;
  let stream = null;
  let downloadUrl = null;
  let endReason = '';

  // The 4:3 picture within the screen's canvas, as the compositor lays it out.
  function pictureRectangle(width, height) {
    let pictureWidth = width;
    let pictureHeight = Math.floor(width * 3 / 4);
    if (width * 3 > height * 4) {
      pictureWidth = Math.floor(height * 4 / 3);
      pictureHeight = height;
    }
    return { x: Math.floor((width - pictureWidth) / 2), y: Math.floor((height - pictureHeight) / 2),
             width: pictureWidth, height: pictureHeight };
  }

  // The recording's size: the picture's on the page, within bounds, even on both sides
  // (the encoders' 4:2:0 wants that) and 4:3.
  function recordingSize() {
    const picture = pictureRectangle(screen.width, screen.height);
    let width = Math.min(largest_width, Math.max(smallest_width, picture.width));
    width -= width % 8;
    return { width, height: width * 3 / 4 };
  }

  // How far the sound rendered runs ahead of the sound played (the worklet's queue), in
  // milliseconds: the page draws a point as its tone is rendered, so the picture leads the
  // sound by that much.
  function soundLeadMs() {
    const audio = page.audio;
    if (!withSound || audio.kind !== 'web-audio' || audio.context === null || audio.sampleRate === 0) {
      return 0;
    }
    const clockSample = Math.floor(audio.context.currentTime * audio.sampleRate);
    const played = Math.min(audio.rendered, audio.played + Math.max(0, clockSample - audio.reportSample));
    return Math.max(0, audio.rendered - played) * 1000 / audio.sampleRate;
  }

  // The screen's picture at the recording's size onto `context`.
  function drawPicture(context, width, height) {
    const picture = pictureRectangle(screen.width, screen.height);
    if (picture.width === 0 || picture.height === 0) {
      return false;
    }
    // One canvas pixel a picture pixel as a rule; a picture resized since the start is
    // scaled smoothly into the recording's size.
    context.imageSmoothingEnabled = picture.width !== width || picture.height !== height;
    context.drawImage(screen, picture.x, picture.y, picture.width, picture.height, 0, 0, width, height);
    return true;
  }

  // Each tick the picture is kept in the oldest of a few snapshots, and the recording shows
  // the newest snapshot that is as old as the sound's lead, so that a point shows in the
  // video when its tone sounds there. Without sound the picture goes straight in.
  function copyPicture() {
    if (screen.width === 0 || screen.height === 0) {
      return;
    }
    const width = frameCanvas.width;
    const height = frameCanvas.height;
    if (snapshots.length === 0) {
      drawPicture(frameContext, width, height);
      return;
    }
    const now = performance.now();
    const slot = snapshots.reduce((oldest, each) => (each.time < oldest.time ? each : oldest));
    if (!drawPicture(slot.context, width, height)) {
      return;
    }
    slot.time = now;
    const due = now - soundLeadMs();
    let shown = null;
    let oldest = null;
    for (const each of snapshots) {
      if (each.time === -Infinity) {
        continue;
      }
      if (each.time <= due && (shown === null || each.time > shown.time)) {
        shown = each;
      }
      if (oldest === null || each.time < oldest.time) {
        oldest = each;
      }
    }
    frameContext.drawImage((shown || oldest).canvas, 0, 0);
  }

  function makeSnapshots(count, width, height) {
    const made = [];
    for (let index = 0; index < count; ++index) {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      made.push({ canvas, context: canvas.getContext('2d', { alpha: false }), time: -Infinity });
    }
    return made;
  }

  function chooseFormat(sound) {
    for (const candidate of formats) {
      if (MediaRecorder.isTypeSupported(sound ? candidate.withSound : candidate.withoutSound)) {
        return candidate;
      }
    }
    return null;
  }

  // m:ss, or h:mm:ss.
  function clockText(milliseconds) {
    const seconds = Math.floor(milliseconds / 1000);
    const minutes = Math.floor(seconds / 60);
    const two = (value) => String(value).padStart(2, '0');
    return minutes >= 60 ? Math.floor(minutes / 60) + ':' + two(minutes % 60) + ':' + two(seconds % 60)
                         : minutes + ':' + two(seconds % 60);
  }

  // "42 seconds", "1 minute 5 seconds": for the live region.
  function spokenLength(milliseconds) {
    const seconds = Math.round(milliseconds / 1000);
    const minutes = Math.floor(seconds / 60);
    const plural = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');
    if (minutes === 0) {
      return plural(seconds, 'second');
    }
    return plural(minutes, 'minute') + (seconds % 60 === 0 ? '' : ' ' + plural(seconds % 60, 'second'));
  }

  function sizeText(count) {
    return count >= 1024 * 1024 ? (count / (1024 * 1024)).toFixed(1) + ' MB' : Math.max(1, Math.round(count / 1024)) + ' kB';
  }

  // The file's name by the time recording began, in local time: quorvale-2027-01-03-12-15-30.webm.
  function fileName(date, extension) {
    const two = (value) => String(value).padStart(2, '0');
    return 'quorvale-' + date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + '-'
           + two(date.getHours()) + '-' + two(date.getMinutes()) + '-' + two(date.getSeconds()) + '.' + extension;
  }

  function say(text) {
    // A change of the text is read out; the same text again is made a change.
    live.textContent = live.textContent === text ? text + '\u00a0' : text;
  }

  function showButton() {
    const recording = record.state === 'recording';
    buttonLabel.textContent = recording ? 'Stop' : 'Record';
    keyLabel.textContent = recording ? 'Stop' : 'Rec';
    // (Each accessible name begins with the visible text.)
    button.setAttribute('aria-label', recording ? 'Stop recording' : 'Record a video');
    keyButton.setAttribute('aria-label', recording ? 'Stop recording' : 'Rec: record a video');
    for (const each of [button, keyButton]) {
      each.title = recording ? 'Stop recording' : 'Record a video of the picture and its sound';
      each.classList.toggle('recording', recording);
    }
  }

  // The note shows, and where the keys leave the panel too little room for it (a small
  // phone), the panel scrolls to it; the keys above stay within a scroll's reach.
  function showNote() {
    note.hidden = false;
    if (!keys.hidden) {
      note.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  }

  function showClock() {
    const now = performance.now();
    clock.textContent = clockText(now - startedAt);
    if (now - startedAt >= record.limits.milliseconds) {
      stop('it reached its limit of ' + spokenLength(record.limits.milliseconds));
    }
  }

  function forgetLast() {
    if (downloadUrl !== null) {
      URL.revokeObjectURL(downloadUrl);
      downloadUrl = null;
    }
    download.removeAttribute('href');
    record.last = null;
  }

  function releaseSound() {
    if (soundTap !== null) {
      try {
        soundSource.disconnect(soundTap);
      } catch (error) {
        // already disconnected: the audio output was closed
      }
      soundTap = null;
      soundSource = null;
    }
    page.keepSoundRunning = false;
  }

  // Resolves once the audio output runs (true), or false when it has not within the bound.
  function soundRunning(context) {
    if (context.state === 'running') {
      return Promise.resolve(true);
    }
    page.resumeSound();
    context.resume().catch(() => {});
    return new Promise((resolve) => {
      const check = () => {
        if (context.state === 'running') {
          clearTimeout(limit);
          context.removeEventListener('statechange', check);
          resolve(true);
        }
      };
      const limit = setTimeout(() => {
        context.removeEventListener('statechange', check);
        resolve(context.state === 'running');
      }, sound_start_limit_ms);
      context.addEventListener('statechange', check);
    });
  }

  // Resolves once the page has its sound output or its silent timer, or after the bound.
  function soundSettled() {
    const began = performance.now();
    return new Promise((resolve) => {
      const check = () => {
        const kind = page.audio.kind;
        if ((kind !== 'none' && kind !== 'starting') || performance.now() - began > sound_start_limit_ms) {
          resolve();
        } else {
          setTimeout(check, sound_settle_poll_ms);
        }
      };
      check();
    });
  }

  function showStarting() {
    record.state = 'starting';
    showButton();
    noteText.textContent = 'Starting the recording…';
    for (const each of [clock, stopButton, download, share, dismiss]) {
      each.hidden = true;
    }
    showNote();
  }

  // The sound track begins with the sound's clock running: an output the page paused while
  // quiet is resumed first (which takes a moment), so that the picture and the sound start
  // together. Before the program's first start the page has no sound yet: the press that
  // starts the recording (a gesture, which browsers ask for) opens it, so that the video
  // has the title's chime when the program starts.
  async function start() {
    if (!supported || record.state !== 'idle' && record.state !== 'done') {
      return;
    }
    forgetLast();
    record.error = '';
    endReason = '';
    const audio = page.audio;
    if (audio.kind === 'none' && (page.state === 'start' || page.state === 'ended')) {
      page.startSound();
    }
    if (audio.kind === 'starting') {
      showStarting();
      await soundSettled();
    }
    withSound = audio.kind === 'web-audio' && audio.context !== null && audio.node !== null
                && audio.context.state !== 'closed';
    let soundNote = audio.kind === 'none' || audio.kind === 'starting' ? 'the sound had not started'
                                                                       : 'the sound is off';
    if (withSound) {
      showStarting();
      page.keepSoundRunning = true;
      withSound = await soundRunning(audio.context);
      if (!withSound) {
        page.keepSoundRunning = false;
        soundNote = 'the sound did not start';
      }
    }
    format = chooseFormat(withSound);
    if (format === null && withSound) {
      withSound = false;
      page.keepSoundRunning = false;
      soundNote = 'this browser records no sound with its video';
      format = chooseFormat(false);
    }
    if (format === null) {
      fail('this browser records no video format that the page knows (WebM or MP4)');
      return;
    }
    const size = recordingSize();
    frameCanvas = document.createElement('canvas');
    frameCanvas.width = size.width;
    frameCanvas.height = size.height;
    frameContext = frameCanvas.getContext('2d', { alpha: false });
    frameContext.fillStyle = '#000';
    frameContext.fillRect(0, 0, size.width, size.height);
    snapshots = withSound ? makeSnapshots(snapshot_count, size.width, size.height) : [];
    copyPicture();
    try {
      stream = frameCanvas.captureStream(frame_rate);
      if (withSound) {
        page.keepSoundRunning = true;
        page.resumeSound();
        soundSource = audio.node;
        soundTap = audio.context.createMediaStreamDestination();
        soundTap.channelCount = 1;
        soundSource.connect(soundTap);
        stream.addTrack(soundTap.stream.getAudioTracks()[0]);
      }
      recorder = new MediaRecorder(stream, { mimeType: withSound ? format.withSound : format.withoutSound,
                                             videoBitsPerSecond: video_bits_per_second,
                                             audioBitsPerSecond: audio_bits_per_second });
    } catch (error) {
      releaseSound();
      fail('the browser would not record: ' + error.message);
      return;
    }
    chunks = [];
    bytes = 0;
    const thisRecorder = recorder;
    recorder.addEventListener('dataavailable', (event) => {
      if (event.data && event.data.size > 0) {
        chunks.push(event.data);
        bytes += event.data.size;
        if (bytes >= record.limits.bytes && recorder === thisRecorder) {
          stop('it reached its limit of ' + sizeText(record.limits.bytes));
        }
      }
    });
    recorder.addEventListener('error', (event) => {
      const message = event.error && event.error.message ? event.error.message : 'the recorder failed';
      if (recorder === thisRecorder && record.state === 'recording') {
        stop('the browser stopped it (' + message + ')');
      }
    });
    recorder.addEventListener('stop', () => finish(thisRecorder));
    try {
      recorder.start(chunk_ms);
    } catch (error) {
      recorder = null;
      for (const track of stream.getTracks()) {
        track.stop();
      }
      stream = null;
      snapshots = [];
      fail('the browser would not record: ' + error.message);
      return;
    }
    startedAt = performance.now();
    record.state = 'recording';
    frameTimer = setInterval(copyPicture, 1000 / frame_rate);
    clockTimer = setInterval(showClock, clock_update_ms);
    clock.textContent = clockText(0);
    clock.hidden = false;
    noteText.textContent = withSound ? 'Recording' : 'Recording without sound (' + soundNote + ')';
    stopButton.hidden = false;
    download.hidden = true;
    share.hidden = true;
    dismiss.hidden = true;
    showNote();
    note.classList.add('recording');
    showButton();
    say(withSound ? 'Recording started.' : 'Recording started, without sound: ' + soundNote + '.');
  }

  // Ends the recording; `reason` says why when it was not the visitor's Stop.
  function stop(reason) {
    if (record.state !== 'recording') {
      return;
    }
    endReason = reason || '';
    stoppedAt = performance.now();
    clearInterval(frameTimer);
    clearInterval(clockTimer);
    frameTimer = null;
    clockTimer = null;
    record.state = 'stopping';
    showButton();
    noteText.textContent = 'Finishing the recording…';
    stopButton.hidden = true;
    // A last frame at the moment of Stop, so that the picture lasts as long as the sound: a
    // busy browser may have given the stream no frame for a while, and the video's track
    // ends at its last one. The recorder stops a little later, once that frame is in.
    const stopping = recorder;
    try {
      frameContext.drawImage(frameCanvas, 0, 0);
      const track = stream.getVideoTracks()[0];
      if (track && typeof track.requestFrame === 'function') {
        track.requestFrame();
      }
    } catch (error) {
      // The frame is a nicety: the recording ends all the same.
    }
    setTimeout(() => {
      try {
        stopping.stop();
      } catch (error) {
        finish(stopping);
      }
    }, last_frame_wait_ms);
  }

  async function finish(finished) {
    if (finished !== recorder || record.state !== 'stopping') {
      return;
    }
    recorder = null;
    releaseSound();
    for (const track of stream.getTracks()) {
      track.stop();
    }
    stream = null;
    frameCanvas = null;
    frameContext = null;
    snapshots = [];
    const milliseconds = stoppedAt - startedAt;
    let blob = new Blob(chunks, { type: format.container });
    chunks = [];
    if (format.extension === 'webm') {
      blob = await quorvaleWebmDuration.withDuration(blob, milliseconds);
    }
    const name = fileName(new Date(Date.now() - (performance.now() - startedAt)), format.extension);
    const file = typeof File === 'function' ? new File([blob], name, { type: format.container }) : null;
    record.last = { blob, file, name, type: format.container, format: format.name, withSound, milliseconds };
    downloadUrl = URL.createObjectURL(blob);
    download.href = downloadUrl;
    download.download = name;
    let canShare = false;
    try {
      canShare = file !== null && typeof navigator.share === 'function' && typeof navigator.canShare === 'function'
                 && navigator.canShare({ files: [file] });
    } catch (error) {
      canShare = false;
    }
    record.state = 'done';
    showButton();
    clock.hidden = true;
    note.classList.remove('recording');
    const length = clockText(milliseconds);
    noteText.textContent = (endReason ? 'Recording stopped: ' + endReason + '. ' : 'Recorded ') + length + ', '
                           + format.name + ', ' + sizeText(blob.size) + (withSound ? '' : ', without sound') + '.';
    download.hidden = false;
    share.hidden = !canShare;
    dismiss.hidden = false;
    showNote();
    say((endReason ? 'Recording stopped: ' + endReason + '. ' : 'Recording stopped. ') + 'The video lasts '
        + spokenLength(milliseconds) + (withSound ? '' : ', without sound') + ': download it'
        + (canShare ? ' or share it' : '') + ' with the buttons below.');
  }

  function fail(message) {
    releaseSound();
    record.error = message;
    record.state = 'idle';
    showButton();
    noteText.textContent = 'Could not record: ' + message + '.';
    clock.hidden = true;
    stopButton.hidden = true;
    download.hidden = true;
    share.hidden = true;
    dismiss.hidden = false;
    showNote();
    say('Could not record: ' + message + '.');
  }

  // A pointer's press gives the keys back to the picture while the program runs; one from
  // the keyboard keeps the focus where it is.
  function backToPicture(event) {
    if (event.detail > 0 && page.state === 'running') {
      screen.focus({ preventScroll: true, focusVisible: false });
    }
  }

  // One of the two shows: the keys' while the keys are shown, the toolbar's otherwise.
  function showOneButton() {
    button.hidden = keys !== null && !keys.hidden;
  }

  if (!supported) {
    button.hidden = true;
    keyButton.hidden = true;
  } else {
    showOneButton();
    if (keys !== null && typeof MutationObserver === 'function') {
      new MutationObserver(showOneButton).observe(keys, { attributes: true, attributeFilter: ['hidden'] });
    }
    // (Its own handler: the on-screen keys' would take it for a key of the program's.)
    for (const each of [button, keyButton]) {
      each.addEventListener('click', (event) => {
        event.stopPropagation();
        if (record.state === 'recording') {
          stop('');
        } else {
          start();
        }
        backToPicture(event);
      });
    }
    stopButton.addEventListener('click', (event) => {
      event.stopPropagation();
      stop('');
      backToPicture(event);
    });
    share.addEventListener('click', (event) => {
      event.stopPropagation();
      const last = record.last;
      if (last === null || last.file === null) {
        return;
      }
      navigator.share({ files: [last.file], title: 'quorvale', text: 'The Lorenz attractor, drawn and sung by quorvale' })
        .catch((error) => {
          if (error.name !== 'AbortError') {
            say('Could not share the video: ' + error.message + '. Download it instead.');
          }
        });
    });
    download.addEventListener('click', (event) => event.stopPropagation());
    dismiss.addEventListener('click', (event) => {
      event.stopPropagation();
      forgetLast();
      record.state = 'idle';
      note.hidden = true;
      showButton();
      (button.hidden ? keyButton : button).focus({ preventScroll: true });
    });
    showButton();
  }

  record.start = start;
  record.stop = () => stop('');
  return record;
})();

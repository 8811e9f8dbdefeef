// The sound: the speaker's blocks rendered a little ahead of the audio clock for the
// AudioWorklet of the Web Audio output (quorvale_audio.js), or, where the browser gives
// no output, the silent timer that times the tones at the speaker's pace; trying again at a
// later gesture, pausing the output through quiet stretches, and the page's note when there
// is no sound.
(function (page, shared) {
  'use strict';

  const wait_kind = shared.wait_kind;
  const screen = shared.screen;

  // How far the rendered sound runs ahead of what has been played: long enough to cover a
  // busy moment of the page (the silent orbit gives way every 8 ms), short enough that the
  // end page follows the last tone closely.
  const lookahead_seconds = 0.12;
  const render_block_samples = 1024;
  // The silent timer's period, and the most it catches up after the page was held up
  // (a hidden tab), so that the program never races to make up for lost time.
  const silent_timer_period_ms = 10;
  const silent_catch_up_ms = 100;
  const timer_input_hz = 1193182;
  const timer_clocks_per_unit = 2048;

  let silentTimer = null;

  // A running audio output costs the browser several per cent of a core even while it plays
  // only silence, so it is paused once the tone player has stopped (the speaker switched
  // off) and stayed so for a while, and resumed as soon as the program waits for time (to
  // start the player at the next tick, say) or has a tone playing. The player moves only
  // as sound is rendered, so nothing it does is lost or hurried by the pause.
  const sound_pause_after_ms = 500;
  const tone_player_stopped = 0;
  const tone_player_playing = 1;
  let soundPausedHere = false;
  let soundQuietSince = null;

  function resumeSound() {
    const audio = page.audio;
    if (soundPausedHere && audio.kind === 'web-audio' && audio.context !== null) {
      soundPausedHere = false;
      audio.pausedWhileQuiet = false;
      soundQuietSince = null;
      audio.context.resume().catch(() => {});
    }
  }

  function pauseQuietSound() {
    const audio = page.audio;
    if (!shared.runtimeReady || page.keepSoundRunning || soundPausedHere || audio.kind !== 'web-audio'
        || audio.context === null || audio.context.state !== 'running' || _web_tone_player_state() !== tone_player_stopped
        || page.startedAt === null || performance.now() - page.startedAt < shared.audio_start_limit_ms) {
      soundQuietSince = null;
      return;
    }
    const now = performance.now();
    if (soundQuietSince === null) {
      soundQuietSince = now;
    } else if (now - soundQuietSince >= sound_pause_after_ms) {
      // Told apart from a context the browser has not let start (audio.pausedWhileQuiet).
      soundPausedHere = true;
      audio.pausedWhileQuiet = true;
      audio.context.suspend().catch(() => {
        soundPausedHere = false;
        audio.pausedWhileQuiet = false;
      });
    }
  }
  setInterval(pauseQuietSound, sound_pause_after_ms / 2);
  // A recording of the page (quorvale_record.js) keeps the output running, silences and all.
  page.keepSoundRunning = false;
  page.resumeSound = resumeSound;

  // Before every wait of the program: a wait for time, or a tone to play while the output
  // is paused, resumes it; and the sound is rendered ahead.
  shared.soundForWait = function (kind) {
    if (kind === wait_kind.time
        || (soundPausedHere && shared.runtimeReady && _web_tone_player_state() === tone_player_playing)) {
      soundQuietSince = null;
      resumeSound();
    }
    renderAhead();
  };
  shared.soundPaused = () => soundPausedHere;

  // Renders until the blocks waiting in the worklet reach the look-ahead. What has been
  // played is the worklet's last report plus the audio clock's advance since, so the page
  // keeps up even when the reports queue behind a busy page: it also renders whenever the
  // program gives way.
  function renderAhead() {
    const audio = page.audio;
    if (audio.kind !== 'web-audio') {
      return;
    }
    const clockSample = Math.floor(audio.context.currentTime * audio.sampleRate);
    const played = Math.min(audio.rendered, audio.played + Math.max(0, clockSample - audio.reportSample));
    const target = played + Math.ceil(lookahead_seconds * audio.sampleRate);
    let moved = false;
    while (audio.rendered < target) {
      const count = Math.min(render_block_samples, target - audio.rendered);
      const pointer = _web_speaker_render(count) >> 2;
      const samples = HEAPF32.slice(pointer, pointer + count);
      audio.node.port.postMessage(samples, [samples.buffer]);
      audio.rendered += count;
      moved = true;
    }
    if (moved) {
      page.wake();
    }
  }

  // Why the tones are timed silently, for the page's note: 'unsupported' (no Web Audio with
  // AudioWorklet: nothing to retry), 'blocked' (the browser kept the output from starting,
  // as without a user activation), 'no-output' (no audio device) or 'worklet' (the worklet
  // failed to load). All but the first are tried again at the next gesture.
  function startSilentTimer(failure) {
    const audio = page.audio;
    audio.reason = failure.reason;
    audio.reasonKind = failure.kind;
    if (audio.kind === 'silent') {
      showSoundNote();
      return;
    }
    audio.kind = 'silent';
    showSoundNote();
    console.warn('quorvale: no sound (' + failure.reason + '); tones are timed silently');
    const start = performance.now();
    let done = 0;
    silentTimer = setInterval(() => {
      const due = Math.floor((performance.now() - start) * timer_input_hz / (timer_clocks_per_unit * 1000));
      const most = Math.ceil(silent_catch_up_ms * timer_input_hz / (timer_clocks_per_unit * 1000));
      if (due - done > most) {
        done = due - most;
      }
      if (due > done) {
        _web_speaker_run_silent_units(due - done);
        done = due;
        page.wake();
      }
    }, silent_timer_period_ms);
  }

  // The sound output from now on: the silent timer, if it ran, stops, and the tone player
  // goes on at the audio clock's pace where it was.
  function useAudio(opened) {
    const audio = page.audio;
    const context = opened.context;
    const node = opened.node;
    if (silentTimer !== null) {
      clearInterval(silentTimer);
      silentTimer = null;
    }
    audio.context = context;
    audio.node = node;
    audio.sampleRate = context.sampleRate;
    audio.reportSample = Math.floor(context.currentTime * context.sampleRate);
    audio.rendered = 0;
    audio.played = 0;
    audio.starved = 0;
    audio.kind = 'web-audio';
    audio.reason = '';
    audio.reasonKind = '';
    _web_speaker_open(context.sampleRate);
    node.port.onmessage = (event) => {
      audio.played = event.data.played;
      audio.starved = event.data.starved;
      audio.reportSample = event.data.sample;
      renderAhead();
    };
    context.addEventListener('statechange', showSoundNote);
    showSoundNote();
    renderAhead();
    page.wake();
  }

  function startSound() {
    const audio = page.audio;
    if (audio.kind !== 'none') {
      retrySound();
      return;
    }
    audio.kind = 'starting';
    shared.openAudio().then(useAudio, startSilentTimer);
  }
  // A recording started before the program (quorvale_record.js) opens the sound at its press.
  page.startSound = startSound;

  // Any gesture after the first tries again to start a sound that could not start, or to
  // resume one the browser has suspended.
  let soundAttempt = null;
  function retrySound() {
    const audio = page.audio;
    if (audio.kind === 'web-audio') {
      // One the page paused itself while quiet resumes when there is sound to play.
      if (!audio.pausedWhileQuiet && audio.context.state !== 'running' && audio.context.state !== 'closed') {
        audio.context.resume().catch(() => {});
      }
      return;
    }
    if (audio.kind !== 'silent' || audio.reasonKind === 'unsupported' || soundAttempt !== null) {
      return;
    }
    soundAttempt = shared.openAudio().then((opened) => {
      if (page.audio.kind === 'silent') {
        useAudio(opened);
      } else {
        opened.context.close().catch(() => {});
      }
    }, (failure) => {
      audio.reason = failure.reason;
      audio.reasonKind = failure.kind;
      showSoundNote();
    }).finally(() => { soundAttempt = null; });
  }
  // The events that carry a user activation (a touch's pointerdown does not). An output that
  // did not start at a gesture is tried again only by the note's own button.
  for (const type of ['click', 'keydown', 'pointerup', 'touchend']) {
    window.addEventListener(type, (event) => {
      if (page.audio.kind !== 'none' && page.audio.kind !== 'starting' && event.isTrusted
          && !(page.audio.kind === 'silent' && page.audio.reasonKind === 'no-output')) {
        retrySound();
      }
    }, true);
  }

  // The sound's note, below the picture.
  const soundNote = document.getElementById('sound-note');
  const soundText = document.getElementById('sound-text');
  const soundOn = document.getElementById('sound-on');

  // Says on the page when there is no sound, and how to turn it on.
  function showSoundNote() {
    const audio = page.audio;
    let text = '';
    let offerRetry = false;
    let retryLabel = 'Turn sound on';
    if (audio.kind === 'silent' && audio.reasonKind === 'unsupported') {
      text = 'No sound: this browser has no AudioWorklet, so the tones are only timed silently.';
    } else if (audio.kind === 'silent' && audio.reasonKind === 'no-output') {
      text = 'No sound: the browser found no audio output to play on (is there an audio device?), so the tones '
        + 'are only timed silently.';
      retryLabel = 'Try the sound again';
      offerRetry = true;
    } else if (audio.kind === 'silent') {
      text = 'Sound is off, the tones only timed silently: click or tap anywhere to turn it on.';
      offerRetry = true;
    } else if (audio.kind === 'web-audio' && audio.context.state === 'suspended' && !audio.pausedWhileQuiet
               && page.state === 'running') {
      text = 'Sound is paused by the browser. Click or tap anywhere to go on.';
      offerRetry = true;
    }
    soundText.textContent = text;
    soundOn.textContent = retryLabel;
    soundOn.hidden = !offerRetry;
    soundNote.hidden = text === '';
  }
  soundOn.addEventListener('click', () => {
    retrySound();
    if (page.state === 'running') {
      screen.focus({ preventScroll: true, focusVisible: false });
    }
  });

  // Said as soon as the program has loaded: without AudioWorklet the tones will be timed
  // silently, whatever the visitor does.
  shared.noteSoundUnsupported = function () {
    if (typeof AudioWorkletNode !== 'function') {
      page.audio.reasonKind = 'unsupported';
      soundText.textContent = 'No sound: this browser has no AudioWorklet, so the tones will only be timed silently.';
      soundOn.hidden = true;
      soundNote.hidden = false;
    }
  };
})(quorvalePage, quorvalePageShared);

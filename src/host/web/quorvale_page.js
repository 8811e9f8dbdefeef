// The page's half of the browser host, placed before the compiled program's own script.
// It owns the canvas, the key events, the sound output and the start and end pages; the
// program (C++) calls it through quorvalePage, and it calls the program's web_* exports.

// The AudioWorklet processor, loaded from this function's text: it plays the blocks the
// page renders, in order, and reports every few render quanta how many samples it has
// played, which is the audio clock the page renders by. When no block is waiting it plays
// silence and counts nothing, so a late page delays the sound without losing any of it.
function quorvaleSpeakerWorklet() {
  const report_every_quanta = 4;
  class QuorvaleSpeaker extends AudioWorkletProcessor {
    constructor() {
      super();
      this.blocks = [];
      this.offset = 0;
      this.played = 0;
      this.starved = 0;
      this.quanta = 0;
      this.port.onmessage = (event) => this.blocks.push(event.data);
    }
    process(inputs, outputs) {
      const out = outputs[0][0];
      let filled = 0;
      while (filled < out.length && this.blocks.length > 0) {
        const head = this.blocks[0];
        const count = Math.min(out.length - filled, head.length - this.offset);
        out.set(head.subarray(this.offset, this.offset + count), filled);
        filled += count;
        this.offset += count;
        if (this.offset === head.length) {
          this.blocks.shift();
          this.offset = 0;
        }
      }
      if (filled < out.length) {
        out.fill(0, filled);
        this.starved += out.length - filled;
      }
      this.played += filled;
      if (++this.quanta % report_every_quanta === 0) {
        this.port.postMessage({ played: this.played, starved: this.starved, frame: currentFrame + out.length });
      }
      return true;
    }
  }
  registerProcessor('quorvale-speaker', QuorvaleSpeaker);
}

var quorvalePage = (function () {
  'use strict';

  // How far the rendered sound runs ahead of what has been played: long enough to cover a
  // busy moment of the page (the silent orbit gives way every 8 ms), short enough that the
  // end page follows the last tone closely.
  const lookahead_seconds = 0.12;
  const render_block_frames = 1024;
  // A real-time AudioContext that has not begun to run this long after the start gesture
  // will not; the silent timer takes over.
  const audio_start_limit_ms = 1500;
  // The silent timer's period, and the most it catches up after the page was held up
  // (a hidden tab), so that the program never races to make up for lost time.
  const silent_timer_period_ms = 10;
  const silent_catch_up_ms = 100;
  const timer_input_hz = 1193182;
  const timer_clocks_per_unit = 2048;
  // How long the end page waits for the last samples to be played.
  const drain_limit_ms = 1500;

  const screen = document.getElementById('screen');
  const picture = document.getElementById('picture');
  const focusHint = document.getElementById('focus-hint');
  const endPage = document.getElementById('end-page');
  const failure = document.getElementById('failure');
  const screenContext = screen.getContext('2d', { alpha: false });
  const pictureContext = picture.getContext('2d', { willReadFrequently: true });
  const prescaled = document.createElement('canvas');
  const prescaledContext = prescaled.getContext('2d');

  const page = {
    // 'loading', 'start' (the still frame), 'running', 'ending' (the last sound plays),
    // 'ended' (the end page), 'failed'.
    state: 'loading',
    runs: 0,
    loadedAt: performance.now(),
    firstFrameAt: null,
    startedAt: null,
    // Called after every frame drawn (tests and measurements).
    onFrame: null,
    audio: { kind: 'none', context: null, node: null, sampleRate: 0, rendered: 0, played: 0, starved: 0,
             reportFrame: 0, reason: '' },
  };

  let runtimeReady = false;
  let pendingWake = null;
  let wakeTimer = null;
  let imageData = null;
  const giveWayChannel = new MessageChannel();

  // ---- Waits of the program ------------------------------------------------------------

  function wake() {
    if (pendingWake === null) {
      return;
    }
    const resume = pendingWake;
    pendingWake = null;
    clearTimeout(wakeTimer);
    wakeTimer = null;
    // Resumed from its own task, never from inside another call into the program.
    queueMicrotask(resume);
  }
  giveWayChannel.port1.onmessage = wake;

  page.sleep = function (milliseconds, resume) {
    renderAhead();
    pendingWake = resume;
    if (milliseconds <= 0) {
      // A message, unlike a zero timeout, is not clamped or throttled in a hidden tab.
      giveWayChannel.port2.postMessage(0);
    } else {
      wakeTimer = setTimeout(wake, milliseconds);
    }
  };
  page.wake = wake;

  // ---- The picture ---------------------------------------------------------------------

  function drawFrame() {
    requestAnimationFrame(drawFrame);
    if (!runtimeReady || page.state === 'failed') {
      return;
    }
    const pixels = _web_render_picture();
    const width = _web_picture_width();
    const height = _web_picture_height();
    if (imageData === null || imageData.width !== width || imageData.height !== height) {
      picture.width = width;
      picture.height = height;
      imageData = new ImageData(width, height);
    }
    imageData.data.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
    pictureContext.putImageData(imageData, 0, 0);

    // The canvas holds one pixel per device pixel, so the picture is as sharp as the
    // screen allows on every pixel density.
    const ratio = window.devicePixelRatio || 1;
    const canvasWidth = Math.max(1, Math.round(screen.clientWidth * ratio));
    const canvasHeight = Math.max(1, Math.round(screen.clientHeight * ratio));
    if (screen.width !== canvasWidth || screen.height !== canvasHeight) {
      screen.width = canvasWidth;
      screen.height = canvasHeight;
    }
    const layout = _web_layout(canvasWidth, canvasHeight, width, height) >> 2;
    const [x, y, w, h, whole, across, down] = HEAP32.subarray(layout, layout + 7);
    screenContext.fillStyle = '#000';
    screenContext.fillRect(0, 0, canvasWidth, canvasHeight);
    if (w > 0 && h > 0) {
      if (whole || (across === 1 && down === 1)) {
        // Whole multiples are exact with nearest-neighbour scaling; a factor of 1 in both
        // directions is a reduction, which is filtered.
        screenContext.imageSmoothingEnabled = !whole;
        screenContext.drawImage(picture, x, y, w, h);
      } else {
        // Sharp scaling: whole-factor enlargement first, then a filtered reduction, so that
        // only the pixels where two picture pixels meet are blended.
        if (prescaled.width !== width * across || prescaled.height !== height * down) {
          prescaled.width = width * across;
          prescaled.height = height * down;
        }
        prescaledContext.imageSmoothingEnabled = false;
        prescaledContext.drawImage(picture, 0, 0, prescaled.width, prescaled.height);
        screenContext.imageSmoothingEnabled = true;
        screenContext.imageSmoothingQuality = 'low';
        screenContext.drawImage(prescaled, x, y, w, h);
      }
    }
    if (page.firstFrameAt === null) {
      page.firstFrameAt = performance.now();
    }
    noteScreenText();
    if (page.onFrame !== null) {
      page.onFrame();
    }
  }

  // ---- Screen text ---------------------------------------------------------------------

  // What a screen reader can be given of the text screen: its 25 rows as Unicode text,
  // handed to page.onScreenText whenever its characters change (colours alone never count,
  // so the title's flicker is not read out again and again), and null while the screen
  // shows graphics. A burst of changes (a screen being drawn, typing at a prompt) is handed
  // on once it has been quiet for a moment, and never later than a second after it began,
  // so the hook is called at most a few times a second and always gets the last state.
  const screen_text_quiet_ms = 200;
  const screen_text_longest_hold_ms = 1000;
  // Code page 437 as Unicode: the glyphs the VGA shows for every code, control codes
  // included; 0 and 255 show blank.
  const cp437 = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'
    + ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂'
    + 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐'
    + '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ';
  let screenTextHook = null;
  let screenTextSeen = 0;
  let screenTextDelivered = 0;
  let screenTextTimer = null;
  let screenTextHeldSince = null;

  function screenTextRows() {
    const codes = _web_screen_text_codes();
    if (codes === 0) {
      return null;
    }
    const rows = [];
    for (let row = 0; row < 25; ++row) {
      let text = '';
      for (let column = 0; column < 80; ++column) {
        text += cp437[HEAPU8[codes + row * 80 + column]];
      }
      rows.push(text.replace(/ +$/, ''));
    }
    return rows;
  }

  function deliverScreenText() {
    clearTimeout(screenTextTimer);
    screenTextTimer = null;
    screenTextHeldSince = null;
    if (screenTextHook === null || screenTextDelivered === screenTextSeen) {
      return;
    }
    screenTextDelivered = screenTextSeen;
    screenTextHook(screenTextRows());
  }

  // After every frame drawn: has the screen's text changed since it was last handed on?
  function noteScreenText() {
    if (!runtimeReady) {
      return;
    }
    screenTextSeen = _web_screen_text_look();
    if (screenTextHook === null || screenTextSeen === screenTextDelivered) {
      return;
    }
    const now = performance.now();
    if (screenTextHeldSince === null) {
      screenTextHeldSince = now;
    }
    clearTimeout(screenTextTimer);
    const wait = Math.min(screen_text_quiet_ms, screenTextHeldSince + screen_text_longest_hold_ms - now);
    screenTextTimer = setTimeout(deliverScreenText, Math.max(0, wait));
  }

  // Set by the page's own scripts; a hook set later gets the screen as it is at once.
  Object.defineProperty(page, 'onScreenText', {
    enumerable: true,
    get() { return screenTextHook; },
    set(hook) {
      screenTextHook = typeof hook === 'function' ? hook : null;
      screenTextDelivered = 0;
      noteScreenText();
    },
  });

  // ---- Sound ---------------------------------------------------------------------------

  // Renders until the blocks waiting in the worklet reach the look-ahead. What has been
  // played is the worklet's last report plus the audio clock's advance since, so the page
  // keeps up even when the reports queue behind a busy page: it also renders whenever the
  // program gives way.
  function renderAhead() {
    const audio = page.audio;
    if (audio.kind !== 'web-audio') {
      return;
    }
    const clockFrame = Math.floor(audio.context.currentTime * audio.sampleRate);
    const played = Math.min(audio.rendered, audio.played + Math.max(0, clockFrame - audio.reportFrame));
    const target = played + Math.ceil(lookahead_seconds * audio.sampleRate);
    let moved = false;
    while (audio.rendered < target) {
      const count = Math.min(render_block_frames, target - audio.rendered);
      const pointer = _web_speaker_render(count) >> 2;
      const samples = HEAPF32.slice(pointer, pointer + count);
      audio.node.port.postMessage(samples, [samples.buffer]);
      audio.rendered += count;
      moved = true;
    }
    if (moved) {
      wake();
    }
  }

  function startSilentTimer(reason) {
    const audio = page.audio;
    if (audio.kind === 'silent') {
      return;
    }
    if (audio.context !== null) {
      audio.context.close().catch(() => {});
      audio.context = null;
      audio.node = null;
    }
    audio.kind = 'silent';
    audio.reason = reason;
    console.warn('quorvale: no sound (' + reason + '); tones are timed silently');
    const start = performance.now();
    let done = 0;
    setInterval(() => {
      const due = Math.floor((performance.now() - start) * timer_input_hz / (timer_clocks_per_unit * 1000));
      const most = Math.ceil(silent_catch_up_ms * timer_input_hz / (timer_clocks_per_unit * 1000));
      if (due - done > most) {
        done = due - most;
      }
      if (due > done) {
        _web_speaker_run_silent_units(due - done);
        done = due;
        wake();
      }
    }, silent_timer_period_ms);
  }

  // Must be called from the start gesture: browsers let an AudioContext run only after one.
  function startSound() {
    const audio = page.audio;
    if (audio.kind !== 'none') {
      return;
    }
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (typeof AudioContextType !== 'function' || typeof AudioWorkletNode !== 'function') {
      startSilentTimer('this browser has no Web Audio with AudioWorklet');
      return;
    }
    let context;
    try {
      context = new AudioContextType({ latencyHint: 'interactive' });
    } catch (error) {
      startSilentTimer('no audio output: ' + error.message);
      return;
    }
    audio.kind = 'starting';
    audio.context = context;
    context.resume().catch(() => {});
    const source = '(' + quorvaleSpeakerWorklet.toString() + ')();';
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const limit = setTimeout(() => {
      if (audio.kind === 'starting' || (audio.kind === 'web-audio' && context.state !== 'running')) {
        startSilentTimer('the audio output did not start');
      }
    }, audio_start_limit_ms);
    context.audioWorklet.addModule(url).then(() => {
      URL.revokeObjectURL(url);
      if (audio.kind !== 'starting') {
        return;
      }
      const node = new AudioWorkletNode(context, 'quorvale-speaker',
                                        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
      node.connect(context.destination);
      audio.node = node;
      audio.reportFrame = Math.floor(context.currentTime * context.sampleRate);
      audio.sampleRate = context.sampleRate;
      audio.kind = 'web-audio';
      _web_speaker_open(context.sampleRate);
      node.port.onmessage = (event) => {
        audio.played = event.data.played;
        audio.starved = event.data.starved;
        audio.reportFrame = event.data.frame;
        renderAhead();
      };
      renderAhead();
      if (context.state === 'running') {
        clearTimeout(limit);
      }
    }).catch((error) => {
      clearTimeout(limit);
      startSilentTimer('the audio worklet could not be loaded: ' + error.message);
    });
  }

  // ---- Start, end and restart ----------------------------------------------------------

  function start() {
    if (!runtimeReady || (page.state !== 'start' && page.state !== 'ended')) {
      return;
    }
    startSound();
    endPage.hidden = true;
    page.state = 'running';
    screen.focus();
    _web_start_program();
    wake();
  }

  page.programStarted = function () {
    page.runs += 1;
    page.startedAt = performance.now();
  };

  // The end page comes once the falling chime has been heard to its end.
  page.programEnded = function () {
    page.state = 'ending';
    const audio = page.audio;
    const until = audio.rendered;
    const began = performance.now();
    const check = () => {
      const drained = audio.kind !== 'web-audio' || audio.played >= until;
      if (drained || performance.now() - began > drain_limit_ms) {
        page.state = 'ended';
        endPage.hidden = false;
        return;
      }
      setTimeout(check, 10);
    };
    check();
  };

  document.getElementById('restart').addEventListener('click', (event) => {
    event.stopPropagation();
    start();
  });

  // ---- Keys ----------------------------------------------------------------------------

  function isModifierOnly(event) {
    return ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock', 'ScrollLock']
      .includes(event.key);
  }

  // In full screen the browser would take Esc to leave it; where the Keyboard Lock API is
  // offered, Esc goes to the program instead and holding it down leaves full screen.
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().then(() => {
        if (navigator.keyboard && navigator.keyboard.lock) {
          navigator.keyboard.lock(['Escape']).catch(() => {});
        }
      }).catch(() => {});
    }
    screen.focus();
  }
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.stopPropagation();
    toggleFullscreen();
  });

  screen.addEventListener('keydown', (event) => {
    if (event.code === 'F11') {
      event.preventDefault();
      if (!event.repeat) {
        toggleFullscreen();
      }
      return;
    }
    if (page.state === 'start' || page.state === 'ended') {
      if (!event.repeat && !isModifierOnly(event)) {
        event.preventDefault();
        start();
      }
      return;
    }
    if (page.state !== 'running') {
      return;
    }
    const use = quorvaleKeys.press(event);
    if (use === quorvaleKeys.fullscreen && !event.repeat) {
      toggleFullscreen();
    }
    if (use !== quorvaleKeys.ignored) {
      event.preventDefault();
    }
  });

  screen.addEventListener('pointerdown', () => {
    screen.focus();
    if (page.state === 'start') {
      start();
    }
  });
  screen.addEventListener('focus', () => { focusHint.hidden = true; });
  screen.addEventListener('blur', () => { focusHint.hidden = page.state !== 'running'; });

  // ---- Start-up and failures -----------------------------------------------------------

  function fail(message) {
    page.state = 'failed';
    failure.textContent = message;
    failure.hidden = false;
  }

  if (typeof WebAssembly !== 'object') {
    fail('quorvale needs a browser with WebAssembly.');
  }

  Module['onRuntimeInitialized'] = function () {
    runtimeReady = true;
    page.state = 'start';
    screen.focus();
  };
  Module['onAbort'] = function (what) {
    fail('quorvale stopped: ' + what);
  };
  requestAnimationFrame(drawFrame);

  // What tests and measurements read.
  page.status = function () {
    const audio = page.audio;
    return {
      state: page.state,
      runs: page.runs,
      tonesStarted: runtimeReady ? _web_tones_started() : 0,
      unitsDriven: runtimeReady ? _web_units_driven() : 0,
      tonePlayerState: runtimeReady ? _web_tone_player_state() : 0,
      keyPolls: runtimeReady ? _web_key_polls() : 0,
      now: performance.now(),
      audio: audio.kind,
      audioReason: audio.reason,
      sampleRate: audio.sampleRate,
      playedFrames: audio.played,
      starvedFrames: audio.starved,
      renderedFrames: audio.rendered,
      loadedAt: page.loadedAt,
      firstFrameAt: page.firstFrameAt,
      startedAt: page.startedAt,
      keysCaptured: document.activeElement === screen,
    };
  };

  return page;
})();

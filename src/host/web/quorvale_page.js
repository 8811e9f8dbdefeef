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
        this.port.postMessage({ played: this.played, starved: this.starved, sample: currentFrame + out.length });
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
  const render_block_samples = 1024;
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
  const focusHint = document.getElementById('focus-hint');
  const endPage = document.getElementById('end-page');
  const failure = document.getElementById('failure');
  const failureTitle = document.getElementById('failure-title');
  const failureText = document.getElementById('failure-text');
  const loading = document.getElementById('loading');
  const loadingText = document.getElementById('loading-text');
  const loadingProgress = document.getElementById('loading-progress');
  const soundNote = document.getElementById('sound-note');
  const soundText = document.getElementById('sound-text');
  const soundOn = document.getElementById('sound-on');
  const screenContext = screen.getContext('2d', { alpha: false });

  const page = {
    // 'loading', 'start' (the still start page), 'running', 'ending' (the last sound plays),
    // 'ended' (the end page), 'failed'.
    state: 'loading',
    runs: 0,
    loadedAt: performance.now(),
    firstFrameAt: null,
    startedAt: null,
    // Called after every frame drawn (tests and measurements).
    onFrame: null,
    // Called when the program has loaded, when it starts and when the end page shows (the
    // page's own controls).
    onReady: null,
    onStarted: null,
    onEnded: null,
    readyAt: null,
    loadedBytes: 0,
    audio: { kind: 'none', context: null, node: null, sampleRate: 0, rendered: 0, played: 0, starved: 0,
             reportSample: 0, reason: '', reasonKind: '' },
  };

  let runtimeReady = false;
  let pendingWake = null;
  let pendingKind = 0;
  let wakeTimer = null;
  let silentTimer = null;
  const giveWayChannel = new MessageChannel();

  // ---- Waits of the program ------------------------------------------------------------

  // What a wait waits for (web_wait.hpp's WaitKind).
  const wait_kind = { time: 0, key: 1, frame: 2, turn: 3, start: 4 };

  function resumeProgram() {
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

  // A computing turn (the silent orbit's) lasts while the page is hidden.
  function heldWhileHidden() {
    return pendingKind === wait_kind.turn && document.hidden;
  }

  // The sound moved on: a wait for time looks again.
  function wake() {
    if (pendingWake !== null && (pendingKind === wait_kind.time || (pendingKind === wait_kind.turn && !document.hidden))) {
      resumeProgram();
    }
  }
  // A key came (web_host.cpp): every wait looks again, but a computing turn while hidden.
  function wakeForKey() {
    if (pendingWake !== null && !heldWhileHidden()) {
      resumeProgram();
    }
  }
  // A start was asked for (web_host.cpp).
  function wakeForStart() {
    if (pendingWake !== null && pendingKind === wait_kind.start) {
      resumeProgram();
    }
  }
  giveWayChannel.port1.onmessage = () => {
    if (pendingKind === wait_kind.turn || pendingKind === wait_kind.time) {
      wake();
    }
  };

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
    if (!runtimeReady || page.keepSoundRunning || soundPausedHere || audio.kind !== 'web-audio' || audio.context === null
        || audio.context.state !== 'running' || _web_tone_player_state() !== tone_player_stopped
        || page.startedAt === null || performance.now() - page.startedAt < audio_start_limit_ms) {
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

  page.sleep = function (milliseconds, resume, kind) {
    if (kind === wait_kind.time || (soundPausedHere && runtimeReady && _web_tone_player_state() === tone_player_playing)) {
      soundQuietSince = null;
      resumeSound();
    }
    renderAhead();
    pendingWake = resume;
    pendingKind = kind;
    if (kind === wait_kind.turn) {
      // A message, unlike a zero timeout, is not clamped or throttled in a hidden tab; but a
      // hidden page's turn waits for the page to be shown (visibilitychange).
      if (!document.hidden) {
        giveWayChannel.port2.postMessage(0);
      }
    } else if (milliseconds <= 0) {
      giveWayChannel.port2.postMessage(0);
    } else {
      wakeTimer = setTimeout(resumeProgram, milliseconds);
    }
    // The program has run since its last wait and may have changed the screen.
    lookAtScreen();
  };
  page.wake = wake;
  page.wakeForKey = wakeForKey;
  page.wakeForStart = wakeForStart;

  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) {
      requestFrame();
      if (pendingKind === wait_kind.turn) {
        resumeProgram();
      }
    }
  });

  // ---- The picture ---------------------------------------------------------------------

  // The canvas holds one pixel per device pixel of its box, so the picture is as sharp as
  // the screen allows on every pixel density; the desktop's compositor (web_picture.cpp)
  // lays the 4:3 picture into it, black around, sharply scaled, and says which areas
  // changed. Only those are drawn, and only at an animation frame that something asked
  // for: a change of the screen, of the canvas's size, a blink, or a held frame's time. A
  // screen that stands still costs nothing. Beyond this size a side the canvas's pixels
  // are stretched by the browser, which bounds the memory a huge display takes.
  const largest_canvas_side = 4096;
  const held_frame_margin_ms = 1;
  const compose_result = { nothing: 0, changed: 1, held: -1 };
  const reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  // The canvas's box as last observed: its CSS size, and its exact device-pixel size where
  // the browser tells it (0 where not).
  let boxCssWidth = 0;
  let boxCssHeight = 0;
  let boxDeviceWidth = 0;
  let boxDeviceHeight = 0;
  let frameRequested = false;
  let imageData = null;
  let blinkTimer = null;
  let heldTimer = null;
  let framesDrawn = 0;

  function requestFrame() {
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(drawFrame);
    }
  }

  // The canvas's size in device pixels: its box's CSS size at the pixel ratio of this
  // moment, so that a change of the ratio alone counts at once. The exact device-pixel box is
  // taken where it agrees with that product (it differs by the rounding of the box's
  // position); an emulated pixel ratio (developer tools) leaves it at the CSS size, and the
  // product holds.
  function canvasSize() {
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = boxCssWidth > 0 ? boxCssWidth : screen.clientWidth;
    const cssHeight = boxCssHeight > 0 ? boxCssHeight : screen.clientHeight;
    let width = Math.round(cssWidth * ratio);
    let height = Math.round(cssHeight * ratio);
    if (boxDeviceWidth > 0 && Math.abs(boxDeviceWidth - width) <= 1 && Math.abs(boxDeviceHeight - height) <= 1) {
      width = boxDeviceWidth;
      height = boxDeviceHeight;
    }
    const shrink = Math.min(1, largest_canvas_side / Math.max(width, height, 1));
    return [Math.max(1, Math.floor(width * shrink)), Math.max(1, Math.floor(height * shrink))];
  }

  // What the picture follows (the media query's change event comes at the next rendering
  // step, after its `matches` has already turned).
  let reducedMotionApplied = false;
  function applyReducedMotion() {
    if (runtimeReady) {
      reducedMotionApplied = reducedMotion !== null && reducedMotion.matches;
      _web_set_reduced_motion(reducedMotionApplied ? 1 : 0);
    }
  }
  if (reducedMotion !== null) {
    reducedMotion.addEventListener('change', () => {
      applyReducedMotion();
      lookAtScreen();
    });
  }

  // Composes what changed; asks for a frame to draw it, or for a look again when the
  // change must wait (calm flashing) or something blinks.
  function compose() {
    const [width, height] = canvasSize();
    const result = _web_compose(width, height);
    clearTimeout(heldTimer);
    heldTimer = null;
    if (result === compose_result.held) {
      heldTimer = setTimeout(lookAtScreen, _web_flash_release_wait_ms() + held_frame_margin_ms);
    }
    clearTimeout(blinkTimer);
    blinkTimer = null;
    const blink = _web_blink_wait_ms();
    if (blink >= 0) {
      blinkTimer = setTimeout(lookAtScreen, blink + held_frame_margin_ms);
    }
    return result;
  }

  // Looks at the screen after the program ran. A text screen is composed at once (a
  // comparison of its cells when nothing changed), so no frame is asked for when nothing
  // did; the orbit's graphics change with nearly every turn and are composed at the frame.
  function lookAtScreen() {
    if (!runtimeReady || page.state === 'failed') {
      return;
    }
    if (_web_graphics_shown() || compose() === compose_result.changed) {
      requestFrame();
    }
    noteScreenText();
  }

  function drawFrame() {
    frameRequested = false;
    if (!runtimeReady || page.state === 'failed') {
      return;
    }
    watchPixelRatio();
    const [width, height] = canvasSize();
    if (screen.width !== width || screen.height !== height) {
      // Setting the size clears the canvas: the next compose draws everything.
      screen.width = width;
      screen.height = height;
      _web_invalidate_picture();
    }
    compose();
    const areas = _web_take_changed_areas() >> 2;
    const count = HEAP32[areas];
    if (count > 0) {
      const outputWidth = _web_output_width();
      const outputHeight = _web_output_height();
      const pixels = _web_output_pixels();
      // The ImageData is a view of the composed pixels in the module's memory: drawing an
      // area copies only that area. A memory that grew leaves a view of nothing behind.
      if (imageData === null || imageData.data.buffer !== HEAPU8.buffer || imageData.data.byteOffset !== pixels
          || imageData.width !== outputWidth || imageData.height !== outputHeight) {
        imageData = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, outputWidth * outputHeight * 4),
                                  outputWidth, outputHeight);
      }
      for (let index = 0; index < count; ++index) {
        const [x, y, w, h] = HEAP32.subarray(areas + 1 + index * 4, areas + 5 + index * 4);
        screenContext.putImageData(imageData, 0, 0, x, y, w, h);
      }
      framesDrawn += 1;
      if (page.firstFrameAt === null) {
        page.firstFrameAt = performance.now();
      }
      noteScreenText();
      if (page.onFrame !== null) {
        page.onFrame();
      }
    }
    // A text screen's pass is on the canvas: the program runs its next one. A pass that
    // changed nothing is not let go by a frame; a key or its wait's bound lets it go.
    if (count > 0 && pendingWake !== null && pendingKind === wait_kind.frame) {
      resumeProgram();
    }
  }

  // The canvas's box in device pixels, as the page's layout gives it.
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      boxCssWidth = entry.contentRect.width;
      boxCssHeight = entry.contentRect.height;
      const exact = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      boxDeviceWidth = exact ? exact.inlineSize : 0;
      boxDeviceHeight = exact ? exact.blockSize : 0;
      requestFrame();
    });
    // Observing the device-pixel box sees a change of the pixel ratio alone (a zoom, a move
    // to another screen) too.
    try {
      observer.observe(screen, { box: 'device-pixel-content-box' });
    } catch (error) {
      observer.observe(screen);
    }
  }
  // A resize, and a change of the pixel ratio alone (zoom, another screen) that no box
  // observer saw: the next frame sizes the canvas anew. The ratio watched is read again at
  // that frame, when the browser has surely taken the new one.
  window.addEventListener('resize', () => {
    if (typeof ResizeObserver !== 'function') {
      boxCssWidth = 0;
      boxCssHeight = 0;
    }
    requestFrame();
  });
  let watchedRatio = null;
  function watchPixelRatio() {
    const ratio = window.devicePixelRatio || 1;
    if (!window.matchMedia || ratio === watchedRatio) {
      return;
    }
    watchedRatio = ratio;
    window.matchMedia('(resolution: ' + ratio + 'dppx)').addEventListener('change', () => {
      watchedRatio = null;
      boxDeviceWidth = 0;
      boxDeviceHeight = 0;
      requestFrame();
    }, { once: true });
  }
  watchPixelRatio();
  screen.addEventListener('contextrestored', () => {
    if (runtimeReady) {
      _web_invalidate_picture();
      requestFrame();
    }
  });

  // The screen's own picture as last composed, for tests: {width, height, data (RGBA)}.
  page.picture = function () {
    if (!runtimeReady) {
      return { width: 0, height: 0, data: new Uint8ClampedArray(0) };
    }
    const width = _web_picture_width();
    const height = _web_picture_height();
    const pixels = _web_picture_pixels();
    return { width, height, data: new Uint8ClampedArray(HEAPU8.slice(pixels, pixels + width * height * 4).buffer) };
  };

  // ---- Screen text ---------------------------------------------------------------------

  // What a screen reader can be given of the text screen: its 25 rows as Unicode text,
  // handed to page.onScreenText whenever its characters change (colours alone never count,
  // so the title's flicker is not read out again and again), and null while the screen
  // shows graphics. The screen is looked at whenever the program gives way. A burst of
  // changes (a screen being drawn) is handed on once it has been quiet for a moment, and
  // never later than a second after it began, so the hook is called at most a few times a
  // second and always gets the last state; but while a line is typed, and at the screen that
  // follows it, each change is handed on at once, so that every character typed is heard
  // before Enter takes the line away.
  const screen_text_quiet_ms = 200;
  const screen_text_longest_hold_ms = 1000;
  // Code page 437 as Unicode: the glyphs the VGA shows for every code, control codes
  // included; 0 shows blank, 255 as a no-break space.
  const cp437 = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'
    + ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂'
    + 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐'
    + '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0';
  let screenTextHook = null;
  let screenTextSeen = 0;
  let screenTextDelivered = 0;
  let screenTextTimer = null;
  let screenTextHeldSince = null;
  let screenTextTyping = false;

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

  // After the program gave way, and after every frame drawn: has the screen's text changed
  // since it was last handed on?
  function noteScreenText() {
    if (!runtimeReady) {
      return;
    }
    screenTextSeen = _web_screen_text_look();
    const typing = _web_text_entry_active() === 1;
    const typed = typing || screenTextTyping;
    screenTextTyping = typing;
    if (screenTextHook === null || screenTextSeen === screenTextDelivered) {
      return;
    }
    if (typed) {
      deliverScreenText();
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
      wake();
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
        wake();
      }
    }, silent_timer_period_ms);
  }

  // Opens a running AudioContext with the speaker's worklet; fails with a reason when the
  // browser has none, refuses one, or does not let it run within the limit. Must be called
  // from a gesture's event: browsers let an AudioContext run only after one. One that does
  // not run though the gesture was there (the browser says so) has no output to run on, as
  // Firefox without an audio device: another click anywhere would not help.
  function openAudio() {
    const activated = Boolean(navigator.userActivation && navigator.userActivation.isActive);
    return new Promise((resolve, reject) => {
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      if (typeof AudioContextType !== 'function' || typeof AudioWorkletNode !== 'function') {
        reject({ kind: 'unsupported', reason: 'this browser has no Web Audio with AudioWorklet' });
        return;
      }
      let context;
      try {
        context = new AudioContextType({ latencyHint: 'interactive' });
      } catch (error) {
        reject({ kind: 'no-output', reason: 'no audio output: ' + error.message });
        return;
      }
      context.resume().catch(() => {});
      let node = null;
      let settled = false;
      const settle = (failure) => {
        settled = true;
        clearTimeout(limit);
        context.removeEventListener('statechange', check);
        if (failure) {
          context.close().catch(() => {});
          reject(failure);
        } else {
          resolve({ context, node });
        }
      };
      const check = () => {
        if (!settled && node !== null && context.state === 'running') {
          settle(null);
        }
      };
      const limit = setTimeout(() => {
        if (!settled) {
          settle(activated ? { kind: 'no-output', reason: 'the audio output did not start, though asked at a gesture' }
                           : { kind: 'blocked', reason: 'the audio output did not start' });
        }
      }, audio_start_limit_ms);
      context.addEventListener('statechange', check);
      const source = '(' + quorvaleSpeakerWorklet.toString() + ')();';
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(() => {
        URL.revokeObjectURL(url);
        if (settled) {
          return;
        }
        node = new AudioWorkletNode(context, 'quorvale-speaker',
                                    { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
        node.connect(context.destination);
        check();
      }).catch((error) => {
        if (!settled) {
          settle({ kind: 'worklet', reason: 'the audio worklet could not be loaded: ' + error.message });
        }
      });
    });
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
    wake();
  }

  function startSound() {
    const audio = page.audio;
    if (audio.kind !== 'none') {
      retrySound();
      return;
    }
    audio.kind = 'starting';
    openAudio().then(useAudio, startSilentTimer);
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
    soundAttempt = openAudio().then((opened) => {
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

  // ---- Start, end and restart ----------------------------------------------------------

  function start() {
    if (!runtimeReady || (page.state !== 'start' && page.state !== 'ended')) {
      return;
    }
    startSound();
    endPage.hidden = true;
    page.state = 'running';
    screen.focus({ preventScroll: true, focusVisible: false });
    if (page.onStarted !== null) {
      page.onStarted();
    }
    _web_start_program();
    wake();
  }
  page.start = start;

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
        focusHint.hidden = true;
        if (page.onEnded !== null) {
          page.onEnded();
        }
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
    if (page.state === 'running') {
      screen.focus({ preventScroll: true, focusVisible: false });
    }
  }
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.stopPropagation();
    toggleFullscreen();
  });

  // The picture takes only the program's keys (quorvale_keys.js says which), and only while
  // it has the focus; everything else stays the browser's: Tab moves the focus on, and the
  // browser's shortcuts work.
  screen.addEventListener('keydown', (event) => {
    if (quorvaleKeys.isFullscreenKey(event)) {
      event.preventDefault();
      if (!event.repeat) {
        toggleFullscreen();
      }
      return;
    }
    if (page.state === 'start' || page.state === 'ended') {
      if (quorvaleKeys.isStartKey(event)) {
        event.preventDefault();
        if (!event.repeat) {
          start();
        }
      }
      return;
    }
    if (page.state !== 'running' || !quorvaleKeys.isProgramKey(event)) {
      return;
    }
    if (quorvaleKeys.press(event) !== quorvaleKeys.ignored) {
      event.preventDefault();
    }
  });

  // A key of the page's own (the on-screen keys): the same translator as the keyboard's.
  // Before the program runs, and after it ended, Enter and Space start it, as on the
  // keyboard; the others do nothing there ("F1 end" at the end page must not start it again).
  page.pressKey = function (code, key) {
    if (page.state === 'start' || page.state === 'ended') {
      if (code !== 'Enter' && code !== 'Space') {
        return false;
      }
      start();
      return true;
    }
    if (page.state !== 'running') {
      return false;
    }
    return quorvaleKeys.pressKey(code, key) !== quorvaleKeys.ignored;
  };

  // A click or a tap on the picture starts the program from the start page and the end
  // page; while it runs, one on the picture that already had the focus is the "any key" of
  // the title and of an error report (a Space, which the menus and the orbit ignore), except
  // while a line is being typed. The taps of a double tap that started it are one gesture:
  // the second does not go on to end the title at once.
  const double_tap_ms = 300;
  let startedByTapAt = -Infinity;
  let screenHadFocus = false;
  screen.addEventListener('pointerdown', () => {
    screenHadFocus = document.activeElement === screen;
    screen.focus({ preventScroll: true, focusVisible: false });
  });
  screen.addEventListener('click', (event) => {
    if (page.state === 'start' || page.state === 'ended') {
      startedByTapAt = event.timeStamp;
      start();
    } else if (page.state === 'running' && screenHadFocus && !_web_text_entry_active()
               && event.timeStamp - startedByTapAt >= double_tap_ms) {
      quorvaleKeys.pressKey('Space', ' ');
    }
    screenHadFocus = true;
  });
  screen.addEventListener('focus', () => { focusHint.hidden = true; });
  // With the on-screen keys shown, the keys go on working whatever has the focus.
  screen.addEventListener('blur', () => {
    focusHint.hidden = page.state !== 'running' || document.body.classList.contains('with-keys');
  });

  // ---- Start-up and failures -----------------------------------------------------------

  function fail(title, message) {
    page.state = 'failed';
    loading.hidden = true;
    endPage.hidden = true;
    failureTitle.textContent = title;
    failureText.textContent = message;
    failure.hidden = false;
  }
  page.fail = fail;

  function showProgress(received, total) {
    const kilobytes = (bytes) => Math.round(bytes / 1024);
    if (total > 0) {
      loadingProgress.max = total;
      loadingProgress.value = Math.min(received, total);
      loadingText.textContent = 'Loading quorvale… ' + kilobytes(Math.min(received, total)) + ' of '
        + kilobytes(total) + ' kB';
    } else {
      loadingText.textContent = 'Loading quorvale… ' + kilobytes(received) + ' kB';
    }
    page.loadedBytes = received;
  }

  // The module is fetched by the page, so that its progress shows and a failure is told
  // plainly: a missing file, a failed connection, or a file that is not the program's.
  const moduleName = 'quorvale.wasm';
  const moduleUrl = new URL(moduleName, (document.currentScript && document.currentScript.src) || location.href).href;
  async function fetchModule() {
    let response;
    try {
      response = await fetch(moduleUrl);
    } catch (error) {
      if (location.protocol === 'file:') {
        throw new Error('The page was opened from a file: browsers load its module, ' + moduleName + ', only from '
                        + 'a web server. Serve the folder (scripts/serve-web does) and open its address.');
      }
      throw new Error(navigator.onLine === false
        ? 'The program\'s module, ' + moduleName + ', could not be loaded: this device seems to be offline.'
        : 'The program\'s module, ' + moduleName + ', could not be loaded: the connection failed.');
    }
    if (!response.ok) {
      throw new Error('The program\'s module, ' + moduleName + ', could not be loaded: the server answered "'
                      + response.status + (response.statusText ? ' ' + response.statusText : '') + '"'
                      + (response.status === 404 ? ' (the file is missing there).' : '.'));
    }
    const encoded = response.headers.get('Content-Encoding');
    const total = encoded && encoded !== 'identity' ? 0 : Number(response.headers.get('Content-Length')) || 0;
    if (!response.body || !response.body.getReader) {
      return new Uint8Array(await response.arrayBuffer());
    }
    const reader = response.body.getReader();
    const chunks = [];
    let received = 0;
    for (;;) {
      const next = await reader.read();
      if (next.done) {
        break;
      }
      chunks.push(next.value);
      received += next.value.length;
      showProgress(received, total);
    }
    const bytes = new Uint8Array(received);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.length;
    }
    return bytes;
  }

  Module['instantiateWasm'] = function (imports, receive) {
    showProgress(0, 0);
    fetchModule().then((bytes) => WebAssembly.instantiate(bytes, imports).catch(() => {
      throw new Error('The program\'s module, ' + moduleName + ', is damaged or belongs to another version of '
                      + 'the page. Reloading the page usually mends this.');
    })).then((result) => {
      receive(result.instance, result.module);
    }).catch((error) => {
      fail('quorvale could not start.', error.message);
    });
    return {};
  };

  Module['onRuntimeInitialized'] = function () {
    runtimeReady = true;
    loading.hidden = true;
    applyReducedMotion();
    page.state = 'start';
    page.readyAt = performance.now();
    if (typeof AudioWorkletNode !== 'function') {
      page.audio.reasonKind = 'unsupported';
      soundText.textContent = 'No sound: this browser has no AudioWorklet, so the tones will only be timed silently.';
      soundOn.hidden = true;
      soundNote.hidden = false;
    }
    screen.focus({ preventScroll: true, focusVisible: false });
    if (page.onReady !== null) {
      page.onReady();
    }
  };
  Module['onAbort'] = function (what) {
    fail('quorvale stopped.', 'The program stopped unexpectedly (' + what + '). Reloading the page starts it again.');
  };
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
      audioReasonKind: audio.reasonKind,
      audioState: audio.context !== null ? audio.context.state : '',
      sampleRate: audio.sampleRate,
      playedSamples: audio.played,
      starvedSamples: audio.starved,
      renderedSamples: audio.rendered,
      loadedAt: page.loadedAt,
      firstFrameAt: page.firstFrameAt,
      startedAt: page.startedAt,
      readyAt: page.readyAt,
      loadedBytes: page.loadedBytes,
      keysCaptured: document.activeElement === screen,
      textEntry: runtimeReady ? _web_text_entry_active() === 1 : false,
      pictureWidth: runtimeReady ? _web_picture_width() : 0,
      pictureHeight: runtimeReady ? _web_picture_height() : 0,
      canvasWidth: screen.width,
      canvasHeight: screen.height,
      framesDrawn,
      reducedMotion: reducedMotionApplied,
      soundPaused: soundPausedHere,
    };
  };

  return page;
})();

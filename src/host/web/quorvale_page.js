// The page's half of the browser host, placed before the compiled program's own script.
// It owns the canvas, the key events, the sound output and the start and end pages; the
// program (C++) calls it through quorvalePage, and it calls the program's web_* exports.
//
// The half is a few scripts, one job each, as the host's C++ files are split; the build
// puts them, in this order, before the program's script in the one quorvale.js:
//   quorvale_keys.js        which keys are the program's, and key-downs for web_keys.cpp
//   quorvale_page.js        this: quorvalePage, and what the page's scripts share
//   quorvale_wait.js        the program's waits (web_wait.cpp), and when they end
//   quorvale_picture.js     the canvas, drawn from web_picture.cpp's composed areas
//   quorvale_screen_text.js the text screen's characters (the code page's table, cp437)
//   quorvale_audio.js       the Web Audio output: the speaker's worklet and its context
//   quorvale_sound.js       what the output plays and when, the silent timer, the sound note
//   quorvale_lifecycle.js   start, end and start again (web_host.cpp)
//   quorvale_key_events.js  the picture's keys, taps and focus, and full screen
//   quorvale_loading.js     fetching the module, its progress, failures and the runtime's start
// and then the page's controls (quorvale_touch.js), its screen reader (quorvale_access.js)
// and recording (quorvale_record.js), which use only quorvalePage.
//
// Each script is a function run at once, given quorvalePage and quorvalePageShared. The
// build's JavaScript optimizer (emscripten 3.1.6's) drops a declaration that takes an object
// apart (const { a } = object) as if it were unused: the scripts name each part instead.

var quorvalePage = {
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

// What the page's own scripts share and nobody else calls: the elements more than one of
// them uses, whether the program's runtime is ready, and each script's entries for the
// others (set by that script as it runs; called only later, from events and waits). An
// entry quorvalePage already holds (start, wake, startSound) is called there instead.
var quorvalePageShared = {
  screen: document.getElementById('screen'),
  focusHint: document.getElementById('focus-hint'),
  endPage: document.getElementById('end-page'),
  runtimeReady: false,
  // A real-time AudioContext that has not begun to run this long after the start gesture
  // will not; the silent timer takes over.
  audio_start_limit_ms: 1500,
  // What a wait waits for (web_wait.hpp's WaitKind).
  wait_kind: { time: 0, key: 1, frame: 2, turn: 3, start: 4 },
};

(function (page, shared) {
  'use strict';

  const screen = shared.screen;

  // What tests and measurements read.
  page.status = function () {
    const audio = page.audio;
    const runtimeReady = shared.runtimeReady;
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
      framesDrawn: shared.framesDrawn(),
      reducedMotion: shared.reducedMotionApplied(),
      soundPaused: shared.soundPaused(),
    };
  };
})(quorvalePage, quorvalePageShared);

// The page's side of the program's lifecycle (web_host.cpp): the start page, the program
// started at a gesture, the end page once its last sound has been heard, and a start again.
(function (page, shared) {
  'use strict';

  const screen = shared.screen;
  const endPage = shared.endPage;
  const focusHint = shared.focusHint;

  // How long the end page waits for the last samples to be played.
  const drain_limit_ms = 1500;

  function start() {
    if (!shared.runtimeReady || (page.state !== 'start' && page.state !== 'ended')) {
      return;
    }
    page.startSound();
    endPage.hidden = true;
    page.state = 'running';
    screen.focus({ preventScroll: true, focusVisible: false });
    if (page.onStarted !== null) {
      page.onStarted();
    }
    _web_start_program();
    page.wake();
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
})(quorvalePage, quorvalePageShared);

// The program's waits (web_wait.cpp): the program gives way to the page at every wait, and
// the page resumes it on time or at what the wait waits for: the sound moving on, a key,
// the next frame drawn, a start; a computing turn (the silent orbit's) right away, but not
// while the page is hidden.
(function (page, shared) {
  'use strict';

  const wait_kind = shared.wait_kind;

  let pendingWake = null;
  let pendingKind = 0;
  let wakeTimer = null;
  const giveWayChannel = new MessageChannel();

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
  // A frame was drawn (quorvale_picture.js): a text screen's pass is on the canvas.
  function wakeForFrame() {
    if (pendingWake !== null && pendingKind === wait_kind.frame) {
      resumeProgram();
    }
  }
  giveWayChannel.port1.onmessage = () => {
    if (pendingKind === wait_kind.turn || pendingKind === wait_kind.time) {
      wake();
    }
  };

  page.sleep = function (milliseconds, resume, kind) {
    shared.soundForWait(kind);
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
    shared.lookAtScreen();
  };
  page.wake = wake;
  page.wakeForKey = wakeForKey;
  page.wakeForStart = wakeForStart;
  shared.wakeForFrame = wakeForFrame;

  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) {
      shared.requestFrame();
      if (pendingKind === wait_kind.turn) {
        resumeProgram();
      }
    }
  });
})(quorvalePage, quorvalePageShared);

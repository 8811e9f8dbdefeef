// The picture's keys, taps and focus: the key-downs that go to the program (through
// quorvale_keys.js), the ones that start it from the start and end pages or turn full
// screen on and off, the on-screen keys' presses (quorvalePage.pressKey), a tap on the
// picture, and the hint shown while the picture has lost the keys.
(function (page, shared) {
  'use strict';

  const screen = shared.screen;
  const focusHint = shared.focusHint;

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
          page.start();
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
      page.start();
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
      page.start();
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
})(quorvalePage, quorvalePageShared);

// The page's controls: the on-screen keys (the program by touch alone), the button that
// shows and hides them, and the help. The keys are real buttons; each sends its key through
// the same translator as the keyboard (quorvalePage.pressKey). They are shown on a device
// whose main pointer is coarse (a touch screen) or after the first touch, and on request,
// and the choice to show or hide them holds from then on, also for later visits; the
// page's layout puts them below the picture in portrait and beside it in landscape, so
// they never cover it.
(function () {
  'use strict';

  const page = quorvalePage;
  const screen = document.getElementById('screen');
  const keys = document.getElementById('keys');
  const toggle = document.getElementById('keys-toggle');
  const help = document.getElementById('help');
  const helpButton = document.getElementById('help-button');
  const storageKey = 'quorvale.keys';

  // The keys are in the page from the start (index.html), each with the KeyboardEvent.code
  // and .key it sends. The page's buttons work from now on, the keys once the program has
  // loaded; until then they say so.
  const panel = document.getElementById('panel');
  for (const button of document.querySelectorAll('#toolbar button')) {
    button.disabled = false;
  }
  page.onReady = () => {
    for (const button of keys.querySelectorAll('button')) {
      button.disabled = false;
    }
    panel.removeAttribute('aria-busy');
    panel.removeAttribute('aria-describedby');
    document.getElementById('panel-loading').remove();
  };

  // A tap keeps the picture's focus, so that a keyboard goes on working too; a key reached
  // with Tab keeps its own, so that it can be pressed again with Enter or Space.
  keys.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button === null) {
      return;
    }
    page.pressKey(button.dataset.code, button.dataset.key);
    if (event.detail > 0 && page.state === 'running') {
      screen.focus({ preventScroll: true, focusVisible: false });
    }
  });
  // The picture keeps the focus through the press itself, and the key shows it was hit.
  keys.addEventListener('pointerdown', (event) => {
    const button = event.target.closest('button');
    if (button !== null && document.activeElement === screen) {
      event.preventDefault();
    }
  });

  function showKeys(shown) {
    keys.hidden = !shown;
    document.body.classList.toggle('with-keys', shown);
    toggle.setAttribute('aria-expanded', shown ? 'true' : 'false');
    toggle.textContent = shown ? 'Hide keys' : 'Keys';
    document.getElementById('toolbar').classList.remove('resting');
    document.getElementById('focus-hint').hidden = true;
  }
  page.showKeys = showKeys;

  // The page's first script chose as the visitor last did (index.html).
  let chosen = null;
  try {
    chosen = window.localStorage.getItem(storageKey);
  } catch (error) {
    // storage refused (a private window): the choice lasts for this visit only
  }
  showKeys(document.body.classList.contains('with-keys'));

  toggle.addEventListener('click', () => {
    const shown = keys.hidden;
    chosen = shown ? 'shown' : 'hidden';
    showKeys(shown);
    try {
      window.localStorage.setItem(storageKey, chosen);
    } catch (error) {
      // as above
    }
  });

  // The first touch shows the keys, unless the visitor chose already. The keys then move
  // in under the finger: that touch is only for showing them, and its click goes nowhere.
  let swallowedPointer = null;
  window.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch' && keys.hidden && chosen === null) {
      chosen = 'touched';
      swallowedPointer = event.pointerId;
      showKeys(true);
    } else {
      swallowedPointer = null;
    }
  }, true);
  window.addEventListener('click', (event) => {
    if (swallowedPointer !== null) {
      swallowedPointer = null;
      event.preventDefault();
      event.stopPropagation();
    }
  }, true);

  // Zoom, for a device held upright: the picture wider than the page, shown from its left
  // edge, where the lines of the menus, the prompts and an error report begin (about 63 of
  // the 80 columns show on a phone; a swipe shows the rest); the choice is remembered.
  const zoom = document.getElementById('zoom');
  const view = document.getElementById('screen-view');
  const zoomKey = 'quorvale.zoom';
  function showZoom(on) {
    document.body.classList.toggle('zoomed', on);
    zoom.setAttribute('aria-pressed', on ? 'true' : 'false');
    view.scrollLeft = 0;
  }
  showZoom(document.body.classList.contains('zoomed'));
  zoom.addEventListener('click', () => {
    const on = !document.body.classList.contains('zoomed');
    showZoom(on);
    try {
      window.localStorage.setItem(zoomKey, on ? 'on' : 'off');
    } catch (error) {
      // storage refused: for this visit only
    }
    if (page.state === 'running') {
      screen.focus({ preventScroll: true, focusVisible: false });
    }
  });

  // The help is a modal dialog: Esc or its button closes it, and the focus goes back to
  // where it was.
  let focusBeforeHelp = null;
  helpButton.addEventListener('click', () => {
    focusBeforeHelp = document.activeElement;
    if (typeof help.showModal === 'function') {
      help.showModal();
    } else {
      help.setAttribute('open', '');
    }
    document.getElementById('help-close').focus();
  });
  help.addEventListener('close', () => {
    if (focusBeforeHelp !== null && document.contains(focusBeforeHelp)) {
      focusBeforeHelp.focus({ preventScroll: true });
    }
  });

  // Without the on-screen keys the page's buttons sit in a corner of the picture: while the
  // program runs they go after a few seconds without the mouse moving, and come back as it
  // moves, at a touch, or when one of them gets the focus (Tab still reaches them). Gone,
  // they take no click; back, they take one only after a moment, so that the click that
  // brought them back, or a tap, still goes to the picture.
  const toolbar = document.getElementById('toolbar');
  const toolbar_rest_ms = 3000;
  const toolbar_waking_ms = 300;
  let restTimer = null;
  let wakingTimer = null;
  function rest() {
    restTimer = null;
    const inUse = toolbar.contains(document.activeElement) || toolbar.matches(':hover');
    if (page.state === 'running' && keys.hidden && !inUse) {
      toolbar.classList.add('resting');
    } else if (page.state === 'running' || page.state === 'ending') {
      reveal();
    }
  }
  function reveal() {
    if (toolbar.classList.contains('resting')) {
      toolbar.classList.remove('resting');
      toolbar.classList.add('waking');
      clearTimeout(wakingTimer);
      wakingTimer = setTimeout(() => toolbar.classList.remove('waking'), toolbar_waking_ms);
    }
    clearTimeout(restTimer);
    restTimer = setTimeout(rest, toolbar_rest_ms);
  }
  window.addEventListener('pointermove', reveal, { passive: true });
  window.addEventListener('pointerdown', reveal, { passive: true });
  toolbar.addEventListener('focusin', () => {
    reveal();
    toolbar.classList.remove('waking');
  });

  page.onStarted = reveal;
  // The end page's own button takes the focus, so that Enter or a switch starts again.
  page.onEnded = () => {
    reveal();
    if (document.activeElement === screen || document.activeElement === document.body) {
      document.getElementById('restart').focus({ preventScroll: true });
    }
  };
})();

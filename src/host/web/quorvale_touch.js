// The page's controls: the on-screen keys (the program by touch alone), the button that
// shows and hides them, and the help. The keys are real buttons; each sends its key through
// the same translator as the keyboard (quorvalePage.pressKey). They are shown on a device
// whose main pointer is coarse (a touch screen) or after the first touch, and on request;
// the page's layout puts them below the picture in portrait and beside it in landscape, so
// they never cover it.
(function () {
  'use strict';

  // Grid area, KeyboardEvent.code and .key, the visible text, and a caption that follows
  // the key's name in its accessible name.
  const keyTable = [
    ['esc', 'Escape', 'Escape', 'Esc', ''],
    ['f1', 'F1', 'F1', 'F1', 'end'],
    ['x', 'KeyX', 'x', 'x', ''],
    ['bksp', 'Backspace', 'Backspace', '⌫', ''],
    ['k7', 'Digit7', '7', '7', ''],
    ['k8', 'Digit8', '8', '8', ''],
    ['k9', 'Digit9', '9', '9', ''],
    ['e', 'KeyE', 'E', 'E', ''],
    ['minus', 'Minus', '-', '-', ''],
    ['k4', 'Digit4', '4', '4', ''],
    ['k5', 'Digit5', '5', '5', ''],
    ['k6', 'Digit6', '6', '6', ''],
    ['dot', 'Period', '.', '.', ''],
    ['enter', 'Enter', 'Enter', 'Enter', ''],
    ['k1', 'Digit1', '1', '1', ''],
    ['k2', 'Digit2', '2', '2', ''],
    ['k3', 'Digit3', '3', '3', ''],
    ['k0', 'Digit0', '0', '0', ''],
    ['space', 'Space', ' ', 'Space', ''],
  ];
  // The accessible names of keys whose visible text is a symbol or a short form.
  const spokenNames = { Escape: 'Esc', Backspace: 'Backspace', Space: 'Space', Enter: 'Enter', Minus: '-',
                        Period: '.' };

  const page = quorvalePage;
  const screen = document.getElementById('screen');
  const keys = document.getElementById('keys');
  const toggle = document.getElementById('keys-toggle');
  const help = document.getElementById('help');
  const helpButton = document.getElementById('help-button');
  const storageKey = 'quorvale.keys';

  // (No destructuring: the build's minifier mangles it.)
  keyTable.forEach((entry) => {
    const area = entry[0];
    const code = entry[1];
    const key = entry[2];
    const text = entry[3];
    const caption = entry[4];
    const button = document.createElement('button');
    button.type = 'button';
    button.style.gridArea = area;
    button.dataset.code = code;
    button.dataset.key = key;
    const name = spokenNames[code] || text;
    const label = document.createElement('span');
    label.textContent = text;
    button.appendChild(label);
    if (caption !== '') {
      const small = document.createElement('small');
      small.textContent = caption;
      button.appendChild(small);
    }
    if (text.length > 2) {
      button.className = 'word';
    }
    if (name !== text) {
      // The symbol is shown, the key's name is said.
      button.setAttribute('aria-label', caption === '' ? name : name + ' ' + caption);
      label.setAttribute('aria-hidden', 'true');
    }
    keys.appendChild(button);
  });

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

  let chosen = null;
  try {
    chosen = window.localStorage.getItem(storageKey);
  } catch (error) {
    // storage refused (a private window): the choice lasts for this visit only
  }
  const coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  showKeys(chosen === 'shown' || (chosen === null && coarse));

  toggle.addEventListener('click', () => {
    const shown = keys.hidden;
    showKeys(shown);
    try {
      window.localStorage.setItem(storageKey, shown ? 'shown' : 'hidden');
    } catch (error) {
      // as above
    }
  });

  // The first touch shows the keys, unless the visitor hid them.
  window.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch' && keys.hidden && chosen === null) {
      chosen = 'touched';
      showKeys(true);
    }
  }, true);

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
  // program runs they fade out after a few seconds without the mouse moving, and come back
  // as it moves, at a touch, or when one of them gets the focus (Tab still reaches them).
  const toolbar = document.getElementById('toolbar');
  const toolbar_rest_ms = 3000;
  let restTimer = null;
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
    toolbar.classList.remove('resting');
    clearTimeout(restTimer);
    restTimer = setTimeout(rest, toolbar_rest_ms);
  }
  window.addEventListener('pointermove', reveal, { passive: true });
  window.addEventListener('pointerdown', reveal, { passive: true });
  toolbar.addEventListener('focusin', reveal);

  page.onStarted = reveal;
  // The end page's own button takes the focus, so that Enter or a switch starts again.
  page.onEnded = () => {
    reveal();
    if (document.activeElement === screen || document.activeElement === document.body) {
      document.getElementById('restart').focus({ preventScroll: true });
    }
  };
})();

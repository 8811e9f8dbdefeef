// The page's key-downs described for the program's key translator (web_keys.cpp): which
// physical key (KeyboardEvent.code), which modifiers, which character. Left and right
// modifier keys are told apart by the keys seen going down and up. Also which keys are the
// program's at all: a page shares the keyboard with the browser.
var quorvaleKeys = (function () {
  'use strict';
  const held = new Set();
  const keys = { ignored: 0, delivered: 1, fullscreen: 2 };
  // The order of web_modifier_bit's answers.
  const names = ['left_shift', 'right_shift', 'left_ctrl', 'right_ctrl', 'left_alt', 'right_alt', 'alt_graph',
                 'num_lock', 'caps_lock', 'super', 'hyper', 'meta'];
  let bits = null;

  function bit(name) {
    if (bits === null) {
      bits = {};
      names.forEach((entry, index) => { bits[entry] = _web_modifier_bit(index); });
    }
    return bits[name];
  }

  // One character (a code point) or nothing: named keys ("Enter", "F1", "Dead") type none.
  function singleCharacter(key) {
    return typeof key === 'string' && [...key].length === 1 ? key : '';
  }

  function modifiersOf(event) {
    let result = 0;
    const side = (left, right, active, leftName, rightName) => {
      if (held.has(left)) result |= bit(leftName);
      if (held.has(right)) result |= bit(rightName);
      if (active && !held.has(left) && !held.has(right)) result |= bit(leftName);
    };
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    side('ShiftLeft', 'ShiftRight', event.shiftKey, 'left_shift', 'right_shift');
    if (altGraph) {
      // AltGr is reported by some systems as Ctrl and Alt together: only keys seen going
      // down count as Ctrl or Alt then.
      result |= bit('alt_graph');
      side('ControlLeft', 'ControlRight', false, 'left_ctrl', 'right_ctrl');
      side('AltLeft', 'AltRight', false, 'left_alt', 'right_alt');
    } else {
      side('ControlLeft', 'ControlRight', event.ctrlKey, 'left_ctrl', 'right_ctrl');
      side('AltLeft', 'AltRight', event.altKey, 'left_alt', 'right_alt');
    }
    if (event.getModifierState && event.getModifierState('NumLock')) result |= bit('num_lock');
    if (event.getModifierState && event.getModifierState('CapsLock')) result |= bit('caps_lock');
    if (event.metaKey) result |= bit('meta');
    return result;
  }

  function withString(text, use) {
    const size = lengthBytesUTF8(text) + 1;
    const pointer = stackAlloc(size);
    stringToUTF8(text, pointer, size);
    return use(pointer);
  }

  // Gives the key-down to the program; the answer says whether the page should keep it.
  function press(event) {
    held.add(event.code);
    const character = singleCharacter(event.key);
    const layoutCharacter = character === '' ? 0 : character.toLowerCase().codePointAt(0);
    const modifiers = modifiersOf(event);
    const stack = stackSave();
    try {
      return withString(event.code || '', (code) =>
        withString(character, (text) => _web_key_down(code, layoutCharacter, modifiers, event.repeat ? 1 : 0, text)));
    } finally {
      stackRestore(stack);
    }
  }

  // A key of the page's own (an on-screen key): no modifiers, never a repeat.
  function pressKey(code, key) {
    const stack = stackSave();
    try {
      return withString(code, (codeText) =>
        withString(singleCharacter(key), (text) =>
          _web_key_down(codeText, singleCharacter(key) === '' ? 0 : key.toLowerCase().codePointAt(0), 0, 0, text)));
    } finally {
      stackRestore(stack);
    }
  }

  // The keys with a use in the program besides the characters: the editing keys of a
  // prompt, Esc and F1, and the cursor and editing block, which the title takes as "any
  // key" and which scroll nothing on this page. F2 to F12 (but F1 and F11) are left to the
  // browser: find, reload, the address bar, caret browsing, the menu bar, its tools.
  const programKeys = new Set(['Enter', 'Backspace', 'Escape', 'F1', 'ArrowLeft', 'ArrowRight', 'ArrowUp',
                               'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete']);

  // Whether a key-down is the program's: never Tab (it moves the focus on), never a key
  // held with Ctrl, Alt or the system key (the browser's shortcuts), except the characters
  // that AltGr types.
  function isProgramKey(event) {
    if (event.code === 'Tab' || event.key === 'Tab' || event.isComposing) {
      return false;
    }
    const character = singleCharacter(event.key) !== '';
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    if (event.metaKey || ((event.ctrlKey || event.altKey) && !(altGraph && character))) {
      return false;
    }
    return character || programKeys.has(event.key);
  }

  // Enter or Space, on their own: the keys that start the program from the start page and
  // the end page (a web page is no place for "any key").
  function isStartKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) {
      return false;
    }
    return event.key === 'Enter' || event.key === ' ' || event.code === 'Space';
  }

  // F11, and Alt+Enter as on the desktop.
  function isFullscreenKey(event) {
    if (event.ctrlKey || event.metaKey || event.shiftKey) {
      return false;
    }
    return (event.code === 'F11' && !event.altKey)
      || (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter'));
  }

  function release(event) {
    held.delete(event.code);
  }

  // Every key seen going down counts, the modifiers among them, which the picture leaves to
  // the browser on their own.
  window.addEventListener('keydown', (event) => held.add(event.code), true);
  window.addEventListener('keyup', release, true);
  window.addEventListener('blur', () => held.clear());

  return { press, pressKey, isProgramKey, isStartKey, isFullscreenKey, ignored: keys.ignored, delivered: keys.delivered,
           fullscreen: keys.fullscreen };
})();

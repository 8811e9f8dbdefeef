// The screen for a screen reader: the text screen's rows, as the picture's host hands them
// over (quorvalePage.onScreenText: 25 strings, or null for the graphics picture), kept as a
// whole in a hidden copy that can be read at leisure, and told as they change through a
// polite live region: a new screen in full, a changed row as itself, typing as the
// characters typed, as a person reading the screen aloud would: the words without the
// screen's decoration (the title's notes, frames and blocks), and nothing for rows that
// were only cleared. While the orbit draws, a short description stands for the picture.
var quorvaleAccess = (function () {
  'use strict';

  const live = document.getElementById('screen-live');
  const copy = document.getElementById('screen-copy');
  // More rows changed than this at once is a new screen, read out whole.
  const new_screen_rows = 3;
  const orbit_description = 'The orbit is being drawn on the graphics screen, pass after pass, each pass in a new '
    + 'colour. Esc goes back to the plane menu at the end of a pass; F1 ends the program.';

  // The code page's pictures rather than letters: the control-code glyphs (the title's
  // notes among them), shading, box drawing and blocks.
  const decoration = /\s*[\u263a-\u266b\u2022\u25d8\u25cb\u25d9\u25ba\u25c4\u203c\u00b6\u00a7\u25ac\u21a8\u2190-\u2195\u221f\u25b2\u25bc\u2302\u2500-\u259f\u25a0]+\s*/g;

  // A row as it is read: its words as shown, the decoration and the blanks around it gone.
  function spoken(row) {
    return row.replace(decoration, ' ').trim();
  }

  let previous = null;
  let graphics = false;
  const said = [];

  function announce(text) {
    said.push(text);
    if (said.length > 100) {
      said.shift();
    }
    // The same words twice in a row are still read out: the region is emptied first.
    live.textContent = '';
    setTimeout(() => { live.textContent = text; }, 30);
  }

  // What changed between two versions of one row: the characters added when a row only grew
  // (typing), the words "erased" when a row still showing something only shrank (a
  // Backspace), nothing for a row cleared away, else the row as it is now.
  function rowChange(before, after) {
    if (spoken(after) === '') {
      return '';
    }
    if (before !== '' && after.length > before.length && after.startsWith(before)) {
      const added = spoken(after.slice(before.length));
      return added === '' ? 'space' : added;
    }
    if (after.length < before.length && before.startsWith(after)) {
      const erased = spoken(before.slice(after.length));
      return erased === '' ? 'erased space' : 'erased ' + erased;
    }
    return spoken(after);
  }

  function onScreenText(rows) {
    if (rows === null) {
      if (!graphics) {
        graphics = true;
        previous = null;
        copy.textContent = orbit_description;
        announce(orbit_description);
      }
      return;
    }
    graphics = false;
    const lines = rows.map((row) => (typeof row === 'string' ? row.replace(/\s+$/, '') : ''));
    copy.textContent = lines.map(spoken).filter((line) => line !== '').join('\n');
    const fresh = previous === null;
    const before = fresh ? lines.map(() => '') : previous;
    previous = lines;
    const changed = [];
    for (let index = 0; index < lines.length; ++index) {
      if (lines[index] !== before[index]) {
        changed.push(index);
      }
    }
    if (changed.length === 0 && !fresh) {
      return;
    }
    const shown = lines.map(spoken).filter((line) => line !== '');
    if (shown.length === 0) {
      announce('The screen is clear.');
    } else if (changed.length > new_screen_rows) {
      announce(shown.join('\n'));
    } else {
      const parts = changed.map((index) => rowChange(before[index], lines[index])).filter((part) => part !== '');
      if (parts.length > 0) {
        announce(parts.join('\n'));
      }
    }
  }

  quorvalePage.onScreenText = onScreenText;
  // What tests read: everything announced so far.
  return { said, onScreenText };
})();

// What a screen reader can be given of the text screen: its 25 rows as Unicode text,
// handed to page.onScreenText whenever its characters change (colours alone never count,
// so the title's flicker is not read out again and again), and null while the screen
// shows graphics. The screen is looked at whenever the program gives way. A burst of
// changes (a screen being drawn) is handed on once it has been quiet for a moment, and
// never later than a second after it began, so the hook is called at most a few times a
// second and always gets the last state; but while a line is typed, and at the screen that
// follows it, each change is handed on at once, so that every character typed is heard
// before Enter takes the line away.
(function (page, shared) {
  'use strict';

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
    if (!shared.runtimeReady) {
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

  shared.noteScreenText = noteScreenText;
})(quorvalePage, quorvalePageShared);

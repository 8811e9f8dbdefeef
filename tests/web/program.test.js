// The browser build in a real Chromium: the start page, the title, the menus and prompts,
// the orbit against the tracer on each plane, the singing pace on the audio clock, the end
// page and a restart, the report of a run-time error, the silent timer without Web Audio,
// the keys the page takes and those it leaves to the browser, and the focus.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './support.js';

const { TITLE_LINE, PLANE_MENU_LINE, SOUND_MENU_LINE, PROMPTS } = web.SCREEN_TEXTS;

const session = web.browserSession();
const skip = session.skip;

const RISING_CHIME_TONES = 11;
const SILENT_PASS_POINTS = 10001;
// The singing orbit's pace: one point every 0.2 ticks of tone plus a 0.01 s pause.
const SINGING_POINTS_PER_SECOND = 97.1;

async function startProgram(page) {
  await page.click('#screen');
  return web.waitForText(page, TITLE_LINE);
}

async function goToPrompts(page, planeKey, soundKey) {
  await startProgram(page);
  await page.keyboard.press('Space');
  await web.waitForText(page, PLANE_MENU_LINE);
  await page.keyboard.press(planeKey);
  await web.waitForText(page, SOUND_MENU_LINE);
  await page.keyboard.press(soundKey);
  await web.waitForText(page, PROMPTS[0]);
}

async function enterParameters(page, values) {
  for (const [index, value] of values.entries()) {
    await web.waitForText(page, PROMPTS[index]);
    await page.keyboard.type(value);
    await web.waitForText(page, `${PROMPTS[index]}? ${value}`);
    await page.keyboard.press('Enter');
  }
}

// Keeps the first frame drawn on the visible canvas that shows a lit graphics pixel: at a
// 640 x 480 page the picture is drawn at its own size, one canvas pixel per pixel.
function catchFirstOrbitFrame(page) {
  return page.evaluate(() => {
    window.firstOrbitFrame = null;
    const screen = document.getElementById('screen');
    const context = screen.getContext('2d');
    quorvalePage.onFrame = () => {
      // The silent orbit polls the keyboard once a pass: the polls since the last text frame
      // bound the points drawn.
      const polls = quorvalePage.status().keyPolls;
      if (quorvalePage.status().pictureWidth !== 640) {
        window.textFramePolls = polls;
        return;
      }
      const data = context.getImageData(0, 0, 640, 480).data;
      for (let index = 0; index < data.length; index += 4) {
        if (data[index] !== 0 || data[index + 1] !== 0 || data[index + 2] !== 0) {
          const copy = document.createElement('canvas');
          copy.id = 'first-orbit-frame';
          copy.hidden = true;
          copy.width = 640;
          copy.height = 480;
          copy.getContext('2d').putImageData(new ImageData(data, 640, 480), 0, 0);
          document.body.appendChild(copy);
          window.firstOrbitFrame = { width: screen.width, height: screen.height, passes: polls - window.textFramePolls };
          quorvalePage.onFrame = null;
          return;
        }
      }
    };
  });
}

async function firstOrbitFrame(page) {
  const frame = await web.waitFor('the first frame of the orbit', () => page.evaluate(() => window.firstOrbitFrame));
  const image = await web.readCanvas(page, 'first-orbit-frame');
  await page.evaluate(() => document.getElementById('first-orbit-frame').remove());
  return { width: frame.width, height: frame.height, data: image.data, passes: frame.passes };
}

describe('the browser build', { skip }, () => {
  test('the page shows a still start page and runs nothing until a click or a key', async () => {
    const { page, messages } = await web.openProgram(session.browser, session.url);
    const picture = await web.readPicture(page);
    const text = web.screenText(picture);
    assert.ok(text.some((line) => line.includes('Click, tap, Enter or Space to start')), text.join('\n'));
    const status = await web.status(page);
    assert.equal(status.runs, 0);
    assert.equal(status.tonesStarted, 0);
    assert.equal(status.audio, 'none', 'no sound before the gesture');
    assert.deepEqual(messages.filter((line) => line.startsWith('pageerror')), []);
    await page.close();
  });

  test('a key starts the sound and the title screen with its rising chime', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.focus('#screen');
    await page.keyboard.press('Enter');
    const title = await web.waitForText(page, TITLE_LINE);
    const text = web.screenText(title);
    assert.match(text[5], /Quorvale!/);
    assert.match(text[8], /by:\s+Vexmoor/);
    // The key that started the page is not the key that ends the title screen.
    await web.waitFor('the rising chime', async () => (await web.status(page)).tonesStarted >= RISING_CHIME_TONES);
    const status = await web.status(page);
    assert.equal(status.audio, 'web-audio');
    assert.equal(status.state, 'running');
    assert.ok(web.screenText(await web.readPicture(page)).some((line) => line.includes(TITLE_LINE)));
    await page.close();
  });

  test('the orbit of 10, 28, 2.7 is drawn on the tracer\'s pixels on each plane, and Esc goes back to the menu',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const planes = [['1', 'xy'], ['2', 'xz'], ['3', 'yz']];
    await startProgram(page);
    await page.keyboard.press('Space');
    for (const [key, plane] of planes) {
      await web.waitForText(page, PLANE_MENU_LINE);
      await page.keyboard.press(key);
      await web.waitForText(page, SOUND_MENU_LINE);
      await page.keyboard.press('0');
      await catchFirstOrbitFrame(page);
      await enterParameters(page, ['10', '28', '2.7']);
      const frame = await firstOrbitFrame(page);
      assert.equal(frame.width, 640);
      const colours = web.colourNumbers(frame);
      const lit = new Map();
      for (let index = 0; index < colours.length; ++index) {
        if (colours[index] !== 0) {
          lit.set(`${index % 640},${Math.floor(index / 640)}`, colours[index]);
        }
      }
      const points = (frame.passes + 1) * SILENT_PASS_POINTS + 1;
      const order = await web.tracedPixels(['--plane', plane, '--sound', 'off', '--sigma', '10', '--r', '28', '--b',
                                            '2.7', '--points', String(points)], lit.size + 1);
      const rank = new Map(order.map((pixel, index) => [pixel, index]));
      // A frame shows the program between two of its runs, so it holds exactly the pixels of
      // the orbit's first points, up to some point: every lit pixel is on that stretch and
      // every pixel of the stretch is lit.
      const offOrbit = [...lit.keys()].filter((pixel) => !rank.has(pixel));
      assert.deepEqual(offOrbit.slice(0, 20), [], `${plane}: lit pixels off the orbit`);
      const stretch = Math.max(...[...lit.keys()].map((pixel) => rank.get(pixel))) + 1;
      const unlit = order.slice(0, stretch).filter((pixel) => !lit.has(pixel));
      assert.deepEqual(unlit.slice(0, 20), [], `${plane}: orbit pixels unlit`);
      assert.ok(lit.size >= 50, `${plane}: only ${lit.size} pixels in the first frame`);
      const wrongColours = new Set([...lit.values()].filter((colour) => !web.BRIGHT_COLOURS.includes(colour)));
      assert.deepEqual([...wrongColours], [], `${plane}: colours outside 9-15`);
      await page.keyboard.press('Escape');
    }
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.close();
  });

  test('F1 plays the falling chime, clears the screen and shows the end page; a key or its button starts it again', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await startProgram(page);
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    const playing = 1;
    const before = await web.waitFor('the end of the rising chime', async () => {
      const status = await web.status(page);
      return status.tonesStarted === RISING_CHIME_TONES && status.tonePlayerState !== playing ? status : false;
    });
    await page.keyboard.press('F1');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    const status = await web.status(page);
    assert.equal(status.tonesStarted - before.tonesStarted, 11, 'the falling chime');
    assert.ok(await page.$eval('#end-page', (element) => !element.hidden));
    const cleared = web.screenText(await web.readPicture(page));
    assert.deepEqual(cleared.filter((line) => line.trim() !== ''), []);
    await page.keyboard.press('Space');
    await web.waitForText(page, TITLE_LINE);
    assert.equal((await web.status(page)).runs, 2);
    assert.ok(await page.$eval('#end-page', (element) => element.hidden));
    // The end page's button does the same.
    await page.keyboard.press('F1');
    await web.waitFor('the second end page', async () => (await web.status(page)).state === 'ended');
    await page.click('#restart');
    await web.waitForText(page, TITLE_LINE);
    assert.equal((await web.status(page)).runs, 3);
    await page.close();
  });

  test('Ctrl+x, Shift+x (X) and Alt+x are not the x that ends the program', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await startProgram(page);
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    for (const modifier of ['Control', 'Shift', 'Alt']) {
      await page.keyboard.down(modifier);
      await page.keyboard.press('KeyX');
      await page.keyboard.up(modifier);
    }
    // Keys are taken in order: when the 1 after them has been taken, each of them was taken
    // and dropped without ending the program.
    await page.keyboard.press('1');
    await web.waitForText(page, SOUND_MENU_LINE);
    assert.equal((await web.status(page)).state, 'running');
    await page.keyboard.press('KeyX');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    await page.close();
  });

  test('a diverging orbit leaves its error report on the canvas until a key, then the end page', async () => {
    const { page, messages } = await web.openProgram(session.browser, session.url);
    await goToPrompts(page, '1', '0');
    await enterParameters(page, ['1e30', '28', '2.7']);
    const report = await web.waitForText(page, 'Error 6 at pgm-ctr: ');
    const line = web.screenText(report)[1];
    assert.match(line, /^Error 6 at pgm-ctr: [1-9][0-9]* *$/);
    assert.ok(messages.some((message) => message.includes(line.trim())), 'the report on the console too');
    // It stays until a key is pressed.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await web.status(page)).state, 'running');
    await page.keyboard.press('a');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    assert.equal(web.screenText(await web.readPicture(page))[1], line, 'the report stays under the end page');
    await page.close();
  });

  test('the singing orbit keeps its pace on the audio clock, also while the tab is hidden or frozen', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await goToPrompts(page, '1', '1');
    await enterParameters(page, ['10', '28', '2.7']);
    const first = await web.waitFor('the singing to begin', async () => {
      const status = await web.status(page);
      return status.tonesStarted > RISING_CHIME_TONES + 20 ? status : false;
    });
    // The tone player runs as the sound is rendered, so the tones started follow the
    // rendered audio exactly; the rendered audio keeps a short look-ahead over what the
    // worklet has played, so nothing can run ahead of the audio clock.
    const seconds = (frames, status) => frames / status.sampleRate;
    const check = async (phase, wallSeconds) => {
      await new Promise((resolve) => setTimeout(resolve, wallSeconds * 1000));
      const status = await web.status(page);
      const rendered = seconds(status.renderedSamples - first.renderedSamples, status);
      const tones = status.tonesStarted - first.tonesStarted;
      assert.ok(Math.abs(tones - SINGING_POINTS_PER_SECOND * rendered) <= 3,
                `${phase}: ${tones} tones in ${rendered.toFixed(3)} s of sound`);
      const ahead = seconds(status.renderedSamples - status.playedSamples, status);
      assert.ok(ahead <= 0.2, `${phase}: the sound rendered ${ahead.toFixed(3)} s ahead of the audio clock`);
      return status;
    };
    await check('visible', 2);
    // Another tab in front hides this one: its timers are throttled, the audio clock is not.
    const other = await session.browser.newPage();
    await other.bringToFront();
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    const beforeHiding = await web.status(page);
    const hidden = await check('hidden', 2);
    assert.ok(hidden.tonesStarted - beforeHiding.tonesStarted >= SINGING_POINTS_PER_SECOND, 'singing goes on hidden');
    // A frozen page runs nothing at all; when it thaws it goes on where it was.
    const cdp = await page.createCDPSession();
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
    await page.bringToFront();
    await other.close();
    await check('after the freeze', 0.5);
    const last = await check('visible again', 2);
    const played = seconds(last.playedSamples - first.playedSamples, last);
    const pace = (last.tonesStarted - first.tonesStarted) / played;
    assert.ok(Math.abs(pace - SINGING_POINTS_PER_SECOND) < SINGING_POINTS_PER_SECOND * 0.03,
              `${pace.toFixed(2)} points per second of audio`);
    await page.close();
  });

  test('without Web Audio the silent timer plays the chime in time and the program goes on', async () => {
    const { page, messages } = await web.openProgram(session.browser, session.url, {
      beforeLoad: () => { delete window.AudioContext; delete window.webkitAudioContext; },
    });
    await startProgram(page);
    await web.waitFor('the rising chime', async () => (await web.status(page)).tonesStarted >= RISING_CHIME_TONES);
    const status = await web.status(page);
    assert.equal(status.audio, 'silent');
    assert.ok(messages.some((line) => line.includes('tones are timed silently')));
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.close();
  });

  test('the picture takes only the program\'s keys: the browser\'s own keys and chords pass it by, untyped', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await goToPrompts(page, '1', '0');
    await page.evaluate(() => {
      window.keptKeys = [];
      window.addEventListener('keydown', (event) => window.keptKeys.push([event.code, event.defaultPrevented]));
    });
    // [modifiers, key, the program's]
    const cases = [
      [[], 'Digit5', true], [[], 'Backspace', true], [[], 'ArrowLeft', true], [[], 'ArrowDown', true],
      [[], 'Escape', true], [['Shift'], 'Digit7', true], [[], 'Period', true], [[], 'Digit4', true],
      [[], 'F3', false], [[], 'F5', false], [[], 'F6', false], [[], 'F7', false], [[], 'F12', false],
      [['Control'], 'KeyR', false], [['Control'], 'KeyL', false], [['Alt'], 'KeyD', false],
      [['Control'], 'KeyF', false], [['Alt'], 'ArrowLeft', false], [['Control'], 'Minus', false],
      [['Control'], 'Digit3', false], [['Meta'], 'Digit9', false], [['Alt'], 'Digit8', false],
    ];
    for (const [modifiers, key] of cases) {
      for (const modifier of modifiers) {
        await page.keyboard.down(modifier);
      }
      await page.keyboard.press(key);
      for (const modifier of [...modifiers].reverse()) {
        await page.keyboard.up(modifier);
      }
    }
    const kept = await page.evaluate(() => window.keptKeys.filter(([code]) => !/^(Shift|Control|Alt|Meta)/.test(code)));
    assert.deepEqual(kept.map(([code, prevented]) => `${code} ${prevented}`),
                     cases.map(([, key, program]) => `${key} ${program}`));
    // Of all those keys only 5, then (after the edits) Shift+7's character, . and 4 were typed.
    const prompt = await web.waitForText(page, `${PROMPTS[0]}? &.4`);
    // (The cell after them may hold the blinking cursor, which reads as no glyph: '?'.)
    assert.match(web.screenText(prompt)[9].trimEnd(), /\? &\.4\??$/);
    await page.close();
  });

  test('Tab and Shift+Tab move the focus off the picture and back, and keys stop being taken meanwhile', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await goToPrompts(page, '1', '0');
    await page.keyboard.press('5');
    await web.waitForText(page, `${PROMPTS[0]}? 5`);
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => [document.activeElement.id, document.activeElement.tagName]);
    assert.notEqual(focused[0], 'screen');
    assert.equal(focused[1], 'BUTTON');
    assert.ok(await page.$eval('#focus-hint', (element) => !element.hidden), 'the hint that the keys are paused');
    // It names the ways back for a pointer and for the keyboard.
    assert.match(await page.$eval('#focus-hint', (element) => element.textContent), /click or tap[^]*Tab/);
    // With the focus elsewhere the program sees nothing.
    await page.keyboard.type('77');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    assert.ok(await page.$eval('#focus-hint', (element) => element.hidden));
    await page.keyboard.type('9');
    const entry = await web.waitForText(page, `${PROMPTS[0]}? 59`);
    assert.ok(!web.screenText(entry)[9].includes('7'), 'keys typed while the picture had no focus');
    // A click on the picture gives it the keys back too, and types nothing at a prompt.
    await page.evaluate(() => document.getElementById('screen').blur());
    await page.click('#screen');
    await page.keyboard.type('1');
    const clicked = await web.waitForText(page, `${PROMPTS[0]}? 591`);
    assert.match(web.screenText(clicked)[9].trimEnd(), /\? 591\??$/);
    await page.close();
  });

  test('the start page and the end page start the program only on a click, Enter or Space', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    for (const key of ['Escape', 'KeyA', 'F5', 'Tab', 'F1', 'Digit1']) {
      await page.focus('#screen');
      await page.keyboard.press(key);
    }
    await page.focus('#screen');
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
    assert.equal((await web.status(page)).state, 'start');
    await page.keyboard.press('Space');
    await web.waitForText(page, TITLE_LINE);
    await page.keyboard.press('F1');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    for (const key of ['Escape', 'KeyX', 'Digit2']) {
      await page.focus('#screen');
      await page.keyboard.press(key);
    }
    assert.equal((await web.status(page)).state, 'ended');
    await page.focus('#screen');
    await page.keyboard.press('Enter');
    await web.waitForText(page, TITLE_LINE);
    assert.equal((await web.status(page)).runs, 2);
    await page.close();
  });
});

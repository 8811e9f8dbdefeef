// The program by touch alone, on an emulated phone held upright and sideways: the start
// frame, the title, both menus, three numbers, the orbit against the tracer, Esc, x and the
// end page, all by taps on the picture and the on-screen keys; the keys' sizes and names,
// and a picture that they never cover.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { KnownDevices, PredefinedNetworkConditions } from 'puppeteer-core';
import * as web from './support.js';

const { TITLE_LINE, PLANE_MENU_LINE, SOUND_MENU_LINE, PROMPTS } = web.SCREEN_TEXTS;

const session = web.browserSession();
const skip = session.skip;

// The keys' names, each beginning with the key it sends.
const KEY_NAMES = ['Esc', 'F1 end', 'x', 'Backspace', '7', '8', '9', 'E', '-', '4', '5', '6', '.', 'Enter', '1', '2',
                   '3', '0', 'Space'];
const KEY_CODES = { 1: 'Digit1', 2: 'Digit2', 7: 'Digit7', 8: 'Digit8', 0: 'Digit0', '.': 'Period' };

function tapKey(page, code) {
  return page.tap(`#keys button[data-code="${code}"]`);
}

// The start page, shown.
function startPage(page) {
  return web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
}

// A new page showing the start page, on `device` (an emulated device, or a viewport for a
// mouse), with `forget` (a remembered choice) cleared first and `beforeLoad` run in it.
async function openPage(device, { forget, beforeLoad } = {}) {
  const page = await session.browser.newPage();
  if ('viewport' in device) {
    await page.emulate(device);
  } else {
    await page.setViewport(device);
  }
  if (beforeLoad) {
    await page.evaluateOnNewDocument(beforeLoad);
  }
  await page.goto(session.url, { waitUntil: 'load' });
  if (forget) {
    await page.evaluate((key) => window.localStorage.removeItem(key), forget);
    await page.reload({ waitUntil: 'load' });
  }
  await startPage(page);
  return page;
}

// Where everything is, in CSS pixels, and what is on top at points spread over the picture.
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const rectangle = element.getBoundingClientRect();
      return { left: rectangle.left, top: rectangle.top, right: rectangle.right, bottom: rectangle.bottom,
               width: rectangle.width, height: rectangle.height };
    };
    const screen = document.getElementById('screen');
    const picture = box(screen);
    const covered = [];
    for (let step = 0; step <= 20; ++step) {
      for (let across = 0; across <= 20; ++across) {
        const x = picture.left + 1 + (picture.width - 2) * across / 20;
        const y = picture.top + 1 + (picture.height - 2) * step / 20;
        const top = document.elementFromPoint(x, y);
        if (top !== screen) {
          covered.push(`${Math.round(x)},${Math.round(y)}: ${top ? top.tagName + '#' + top.id : 'nothing'}`);
        }
      }
    }
    return {
      viewport: { width: window.innerWidth, height: window.innerHeight },
      picture,
      covered,
      keys: [...document.querySelectorAll('#keys button, #toolbar button')]
        .filter((button) => !button.hidden && getComputedStyle(button).display !== 'none')
        .map((button) => {
          const rectangle = box(button);
          // Wholly visible: the button itself is what lies at each of its (rounded) corners.
          const wholly = [[rectangle.left + 3, rectangle.top + 3], [rectangle.right - 3, rectangle.top + 3],
                          [rectangle.left + 3, rectangle.bottom - 3], [rectangle.right - 3, rectangle.bottom - 3]]
            .every(([x, y]) => button.contains(document.elementFromPoint(x, y)));
          const text = button.querySelector('#keys span');
          return { code: button.dataset.code || button.id || button.textContent, ...rectangle, wholly,
                   label: text ? box(text) : null };
        }),
      keysShown: !document.getElementById('keys').hidden,
    };
  });
}

describe('the page by touch alone', { skip }, () => {
  const tablet = KnownDevices['iPad landscape'];
  const runs = [
    ['iPhone 13 portrait', KnownDevices['iPhone 13']],
    ['iPhone 13 landscape', KnownDevices['iPhone 13 landscape']],
    ['iPad landscape', tablet],
    ['a 1180 x 820 tablet landscape', { ...tablet, viewport: { ...tablet.viewport, width: 1180, height: 820 } }],
    ['a 1024 x 768 desktop with the keys shown', null],
  ];
  for (const [name, device] of runs) {
    const orientation = device === null || device.viewport.width > device.viewport.height ? 'landscape' : 'portrait';
    test(`${name}: the whole run by ${device === null ? 'clicks' : 'taps'}, with keys of at least 44 x 44 that `
         + 'never cover the picture', async () => {
      const page = await session.browser.newPage();
      if (device === null) {
        await page.setViewport({ width: 1024, height: 768 });
      } else {
        await page.emulate(device);
      }
      // A mouse clicks where a finger taps.
      const press = (selector) => (device === null ? page.click(selector) : page.tap(selector));
      const tapKey = (code) => press(`#keys button[data-code="${code}"]`);
      const tapNumber = async (text) => {
        for (const character of text) {
          await tapKey(KEY_CODES[character]);
        }
      };
      await page.goto(session.url, { waitUntil: 'load' });
      if (device === null) {
        await startPage(page);
        await page.click('#keys-toggle');
      }
      await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'
                                                                && quorvalePage.firstFrameAt !== null));
      const placed = await layout(page);
      assert.ok(placed.keysShown, device === null ? 'the keys shown on request' : 'a touch screen shows the keys');
      const { viewport, picture } = placed;
      // The picture's box lies inside the page, as large as the layout allows for 4:3.
      assert.ok(picture.left >= 0 && picture.top >= 0 && picture.right <= viewport.width
                && picture.bottom <= viewport.height, JSON.stringify(placed.picture));
      // It takes what the keys leave.
      const panel = await page.$eval('#panel', (element) => element.getBoundingClientRect().toJSON());
      if (orientation === 'portrait') {
        assert.equal(picture.width, viewport.width, 'the picture spans the width');
        assert.equal(picture.top, 0);
        assert.ok(picture.height >= viewport.width * 3 / 4 - 1, 'room for the whole 4:3 picture');
      } else {
        assert.equal(picture.left, 0);
        assert.equal(picture.height, viewport.height, 'the picture spans the height');
        assert.ok(Math.abs(picture.width + panel.width - viewport.width) < 1, 'the picture beside the keys');
      }
      assert.deepEqual(placed.covered, [], 'nothing lies over the picture');
      for (const key of placed.keys) {
        assert.ok(key.width >= 44 && key.height >= 44, `${key.code}: ${key.width} x ${key.height}`);
        assert.ok(key.left >= 0 && key.top >= 0 && key.right <= viewport.width + 0.5
                  && key.bottom <= viewport.height + 0.5, `${key.code} is off the page`);
        const apart = orientation === 'portrait' ? key.top >= picture.bottom - 0.5 : key.left >= picture.right - 0.5;
        assert.ok(apart, `${key.code} is not ${orientation === 'portrait' ? 'below' : 'beside'} the picture`);
      }
      // (The keys' last row holds the page's Record button too.)
      assert.deepEqual(await web.buttonNames(page, '#keys'), [...KEY_NAMES, 'Rec: record a video']);

      // A tap on the picture starts the program, with sound; another is the title's "any key".
      await press('#screen');
      await web.waitForText(page, TITLE_LINE);
      await web.waitFor('the sound', async () => (await web.status(page)).audio === 'web-audio');
      // (A second tap at once would be the start's double tap.)
      await web.waitFor('a moment after the start', async () => {
        const now = await web.status(page);
        return now.now - now.startedAt > 400;
      });
      await press('#screen');
      await web.waitForText(page, PLANE_MENU_LINE);
      await tapKey('Digit1');
      await web.waitForText(page, SOUND_MENU_LINE);
      await tapKey('Digit0');
      await web.catchFirstOrbitPicture(page);
      for (const [index, value] of ['10', '28', '2.7'].entries()) {
        await web.waitForText(page, PROMPTS[index]);
        // A tap on the picture types nothing at a prompt.
        await press('#screen');
        await tapNumber(value);
        await web.waitForText(page, `${PROMPTS[index]}? ${value}`);
        await tapKey('Enter');
      }
      const frame = await web.firstOrbitPicture(page);
      assert.equal(await web.orbitFrameMismatch(frame, 'xy', '10', '28', '2.7'), null);
      assert.deepEqual((await layout(page)).covered, [], 'nothing lies over the orbit');
      await tapKey('Escape');
      await web.waitForText(page, PLANE_MENU_LINE);
      await tapKey('KeyX');
      await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
      const restart = await page.$eval('#restart', (button) => {
        const rectangle = button.getBoundingClientRect();
        return { width: rectangle.width, height: rectangle.height, visible: !button.closest('[hidden]') };
      });
      assert.ok(restart.visible && restart.width >= 44 && restart.height >= 44, JSON.stringify(restart));
      // And a tap on a key starts it again.
      await tapKey('Space');
      await web.waitForText(page, TITLE_LINE);
      assert.equal((await web.status(page)).runs, 2);
      await page.evaluate(() => window.localStorage.removeItem('quorvale.keys'));
      await page.close();
    });
  }

  test('at the start and end pages only a tap on the picture, Enter, Space and the start button start the program, '
       + 'and a double tap does not skip the title', async () => {
    const page = await openPage(KnownDevices['iPhone 13']);
    await web.waitFor('the start frame', () => page.evaluate(() => quorvalePage.firstFrameAt !== null));
    for (const code of ['Escape', 'F1', 'KeyX', 'Digit1', 'Backspace', 'Minus']) {
      await tapKey(page, code);
    }
    assert.equal((await web.status(page)).state, 'start');
    // Two taps a moment apart, as a double tap: the program starts, and the title stays.
    const box = await page.$eval('#screen', (element) => {
      const rectangle = element.getBoundingClientRect();
      return { x: rectangle.left + rectangle.width / 2, y: rectangle.top + rectangle.height / 2 };
    });
    await page.touchscreen.tap(box.x, box.y);
    await new Promise((resolve) => setTimeout(resolve, 120));
    await page.touchscreen.tap(box.x, box.y);
    await web.waitForText(page, TITLE_LINE);
    const frames = (await web.status(page)).framesDrawn;
    await web.waitFor('the title\'s frame drawn again and again', async () => (await web.status(page)).framesDrawn > frames + 20);
    await web.waitForText(page, TITLE_LINE, 1);
    await tapKey(page, 'F1');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    for (const code of ['F1', 'Escape', 'KeyX', 'Digit0']) {
      await tapKey(page, code);
    }
    assert.equal((await web.status(page)).state, 'ended');
    assert.equal((await web.status(page)).runs, 1);
    await tapKey(page, 'Enter');
    await web.waitForText(page, TITLE_LINE);
    assert.equal((await web.status(page)).runs, 2);
    await page.close();
  });

  test('the keys fit every window from 320 x 568 to 2560 x 1600 either way up, whole and at least 44 x 44, beside a '
       + 'picture as large as what they leave, also with one more button among the page\'s', async () => {
    const sizes = [[320, 568], [375, 667], [390, 844], [412, 915], [768, 1024], [810, 1080], [820, 1180], [834, 1194],
                   [1024, 1366], [712, 1138], [600, 1024], [800, 1280], [1024, 1280], [1080, 1920], [1600, 2560]];
    const page = await session.browser.newPage();
    await page.evaluateOnNewDocument(() => window.localStorage.setItem('quorvale.keys', 'shown'));
    const failures = [];
    for (const [short, long] of sizes) {
      for (const [width, height] of [[short, long], [long, short]]) {
        await page.setViewport({ width, height });
        await page.goto(session.url, { waitUntil: 'load' });
        await startPage(page);
        for (const extra of [false, true]) {
          if (extra) {
            await page.evaluate(() => {
              const button = document.createElement('button');
              button.type = 'button';
              button.textContent = 'Record';
              document.getElementById('toolbar').prepend(button);
            });
          }
          const placed = await layout(page);
          const where = `${width} x ${height}${extra ? ' with one more button' : ''}`;
          const { viewport, picture } = placed;
          if (placed.covered.length > 0) {
            failures.push(`${where}: the picture is covered at ${placed.covered[0]}`);
          }
          for (const key of placed.keys) {
            const name = key.code;
            if (key.width < 44 || key.height < 44) {
              failures.push(`${where}: ${name} is ${key.width} x ${key.height}`);
            }
            if (key.left < 0 || key.top < 0 || key.right > viewport.width + 0.5 || key.bottom > viewport.height + 0.5
                || !key.wholly) {
              failures.push(`${where}: ${name} is not wholly visible`);
            }
            const apart = width < height ? key.top >= picture.bottom - 0.5 : key.left >= picture.right - 0.5;
            if (!apart) {
              failures.push(`${where}: ${name} is not beside the picture`);
            }
            if (key.label && (key.label.left < key.left + 3 || key.label.right > key.right - 3)) {
              failures.push(`${where}: the label of ${name} touches its edges`);
            }
          }
          // The picture takes the rest: the whole width upright, the whole height sideways,
          // wherever the keys' least room leaves it a 4:3 picture that large.
          const panel = await page.$eval('#panel', (element) => element.getBoundingClientRect().toJSON());
          if (width < height ? picture.width !== width : picture.height !== height) {
            if (width < height ? height - panel.height >= width * 3 / 4 : width - panel.width >= height * 4 / 3) {
              failures.push(`${where}: the picture's box is ${picture.width} x ${picture.height}`);
            }
          }
        }
      }
    }
    await page.evaluate(() => window.localStorage.removeItem('quorvale.keys'));
    assert.deepEqual(failures, []);
    await page.close();
  });

  test('"Hide keys" holds for the visit and the next, and the touch that shows the keys presses none', async () => {
    const page = await openPage(KnownDevices['iPhone 13'], { forget: 'quorvale.keys' });
    assert.ok((await layout(page)).keysShown);
    await page.tap('#keys-toggle');
    let placed = await layout(page);
    assert.equal(placed.keysShown, false);
    // A tap near the bottom right corner of the 4:3 picture drawn in the canvas's box, where
    // Enter was: it starts the program, and the keys stay hidden.
    const { picture } = placed;
    const shownWidth = Math.min(picture.width, picture.height * 4 / 3);
    const corner = { x: picture.left + (picture.width + shownWidth) / 2 - 20,
                     y: picture.top + (picture.height + shownWidth * 3 / 4) / 2 - 20 };
    await page.touchscreen.tap(corner.x, corner.y);
    await web.waitForText(page, TITLE_LINE);
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.keyboard.press('1');
    await web.waitForText(page, SOUND_MENU_LINE);
    await page.keyboard.press('0');
    await web.waitForText(page, PROMPTS[0]);
    await page.keyboard.press('2');
    await web.waitForText(page, `${PROMPTS[0]}? 2`);
    await page.touchscreen.tap(corner.x, corner.y);
    assert.equal((await layout(page)).keysShown, false, 'still hidden after a tap');
    await page.reload({ waitUntil: 'load' });
    await startPage(page);
    assert.equal((await layout(page)).keysShown, false, 'hidden on the next visit');
    await page.evaluate(() => window.localStorage.removeItem('quorvale.keys'));

    // Where the keys are not shown at first, the first touch shows them; the click of that
    // touch lands on nothing, though a key now lies under it.
    await page.setViewport({ width: 1024, height: 768 });
    await page.reload({ waitUntil: 'load' });
    await startPage(page);
    placed = await layout(page);
    assert.equal(placed.keysShown, false);
    await page.evaluate(() => {
      window.pressed = [];
      document.getElementById('keys').addEventListener('click', (event) => window.pressed.push(event.target.closest('button')?.dataset.code));
    });
    await page.touchscreen.tap(1000, 700);
    placed = await layout(page);
    assert.ok(placed.keysShown, 'the first touch shows the keys');
    const under = await page.evaluate(() => document.elementFromPoint(1000, 700)?.closest('button')?.dataset.code);
    assert.ok(under, 'a key now lies where the finger was');
    assert.deepEqual(await page.evaluate(() => window.pressed), []);
    assert.equal((await web.status(page)).state, 'start');
    await page.evaluate(() => window.localStorage.removeItem('quorvale.keys'));
    await page.close();
  });

  test('on a phone\'s first load over Fast 3G nothing moves: the keys and buttons are there before the program, saying '
       + 'they are loading', async () => {
    // A visitor of its own: the offline copy that the other tests' visits installed would
    // serve the files at once, past the slow network.
    const context = await session.browser.createBrowserContext();
    const page = await context.newPage();
    await page.emulate(KnownDevices['iPhone 13']);
    await page.emulateNetworkConditions(PredefinedNetworkConditions['Fast 3G']);
    await page.setCacheEnabled(false);
    await page.evaluateOnNewDocument(() => {
      window.localStorage.removeItem('quorvale.keys');
      window.layoutShift = 0;
      window.layoutShifts = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (!entry.hadRecentInput) {
            window.layoutShift += entry.value;
            window.layoutShifts.push(entry.sources?.map((source) => source.node?.id || source.node?.nodeName).join(' '));
          }
        }
      }).observe({ type: 'layout-shift', buffered: true });
    });
    await page.goto(session.url, { waitUntil: 'domcontentloaded' });
    const early = await page.evaluate(() => ({
      program: typeof quorvalePage !== 'undefined',
      keys: document.querySelectorAll('#keys button').length,
      disabled: [...document.querySelectorAll('#keys button')].every((button) => button.disabled),
      busy: document.getElementById('panel').getAttribute('aria-busy'),
      toggle: document.getElementById('keys-toggle').textContent,
      shown: !document.getElementById('keys').hidden,
    }));
    // (The program's 19 keys and Rec.)
    assert.deepEqual(early, { program: false, keys: 20, disabled: true, busy: 'true', toggle: 'Hide keys', shown: true });
    await web.waitFor('the start page', () => page.evaluate(() => typeof quorvalePage !== 'undefined'
                                                              && quorvalePage.state === 'start'
                                                              && quorvalePage.firstFrameAt !== null));
    const after = await page.evaluate(() => ({
      enabled: [...document.querySelectorAll('#panel button')].every((button) => !button.disabled),
      busy: document.getElementById('panel').getAttribute('aria-busy'),
    }));
    assert.deepEqual(after, { enabled: true, busy: null });
    // Two frames more for any late shift to be reported.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const shift = await page.evaluate(() => [window.layoutShift, window.layoutShifts]);
    assert.ok(shift[0] < 0.1, `cumulative layout shift ${shift[0]}: ${shift[1].join(', ')}`);
    await context.close();
  });

  test('the end page leaves an error report readable above it, and names what ends it on a phone and with a keyboard',
       async () => {
    for (const device of [KnownDevices['iPhone 13'], null]) {
      const page = await openPage(device ?? { width: 1024, height: 768 });
      await page.focus('#screen');
      await page.keyboard.press('Enter');
      await web.waitForText(page, TITLE_LINE);
      await page.keyboard.press('Space');
      await web.waitForText(page, PLANE_MENU_LINE);
      await page.keyboard.press('1');
      await web.waitForText(page, SOUND_MENU_LINE);
      await page.keyboard.press('0');
      for (const [index, value] of ['10', '2.6666', '1e30'].entries()) {
        await web.waitForText(page, PROMPTS[index]);
        await page.keyboard.type(value);
        await web.waitForText(page, `${PROMPTS[index]}? ${value}`);
        await page.keyboard.press('Enter');
      }
      const report = await web.waitForText(page, 'Error 6 at pgm-ctr: ');
      const row = web.screenText(report).findIndex((line) => line.startsWith('Error 6'));
      await page.keyboard.press('a');
      await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
      const where = await page.evaluate((reportRow) => {
        const box = document.getElementById('screen').getBoundingClientRect();
        const width = Math.min(box.width, box.height * 4 / 3);
        const height = width * 3 / 4;
        const top = box.top + (box.height - height) / 2;
        const notice = document.getElementById('end-page').getBoundingClientRect();
        const shown = [...document.querySelectorAll('#end-page p')].filter((line) => line.offsetParent !== null)
          .map((line) => line.textContent.trim());
        return { rowTop: top + reportRow * height / 25, rowBottom: top + (reportRow + 1) * height / 25,
                 noticeTop: notice.top, noticeBottom: notice.bottom, shown };
      }, row);
      const name = device === null ? 'desktop' : device.name;
      assert.ok(where.noticeTop >= where.rowBottom || where.noticeBottom <= where.rowTop,
                `${name}: the end page covers the report: ${JSON.stringify(where)}`);
      assert.deepEqual(where.shown.slice(1), device === null ? ['Start again', 'or press Enter or Space']
        : ['Start again', 'or tap the picture'], name);
      await page.close();
    }
  });

  test('on a phone held upright one tap on Zoom makes the menus\' and prompts\' capitals 9 CSS px tall, the keys '
       + 'still whole, and it is remembered', async () => {
    const page = await openPage(KnownDevices['iPhone 13'], { forget: 'quorvale.zoom' });
    // The capitals of the 8 x 16 font are 10 of the text screen's 400 rows; a column is 1/80.
    const measure = () => page.evaluate(() => {
      const box = document.getElementById('screen').getBoundingClientRect();
      const view = document.getElementById('screen-view').getBoundingClientRect();
      const width = Math.min(box.width, box.height * 4 / 3);
      const left = box.left + (box.width - width) / 2;
      const column = (number) => left + (number - 1) * width / 80;
      return { capital: width * 3 / 4 / 40, firstShown: column(1) >= view.left - 0.5,
               lastShown: column(58) <= view.right + 0.5 };
    });
    // (The choice is left as it was found, even when the test fails: the next tests share it.)
    try {
      await zoomedRun(page, measure);
    } finally {
      await page.evaluate(() => window.localStorage.removeItem('quorvale.zoom'));
      await page.close();
    }
  });

  async function zoomedRun(page, measure) {
    const before = await measure();
    assert.ok(before.capital < 9, `capitals of ${before.capital} px before`);
    await page.tap('#zoom');
    assert.equal(await page.$eval('#zoom', (button) => button.getAttribute('aria-pressed')), 'true');
    await page.tap('#screen');
    await web.waitForText(page, TITLE_LINE);
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    const zoomed = await measure();
    assert.ok(zoomed.capital >= 9, `capitals of ${zoomed.capital} px`);
    // Columns 1 to 57 (the menus, the prompts with a short number, an error report) are in view.
    assert.ok(zoomed.firstShown && zoomed.lastShown, JSON.stringify(zoomed));
    const keys = (await layout(page)).keys;
    for (const key of keys) {
      assert.ok(key.width >= 44 && key.height >= 44 && key.wholly, `${key.code}: ${JSON.stringify(key)}`);
    }
    await page.reload({ waitUntil: 'load' });
    await startPage(page);
    assert.ok((await measure()).capital >= 9, 'remembered');
  }

  test('on a small phone, upright and sideways, every key and button fits, at least 44 x 44, beside the picture',
       async () => {
    for (const device of [KnownDevices['iPhone SE'], KnownDevices['iPhone SE landscape']]) {
      const page = await openPage(device);
      const placed = await layout(page);
      assert.deepEqual(placed.covered, [], device.name);
      for (const key of placed.keys) {
        assert.ok(key.width >= 44 && key.height >= 44, `${device.name}, ${key.code}: ${key.width} x ${key.height}`);
        assert.ok(key.right <= placed.viewport.width + 0.5 && key.bottom <= placed.viewport.height + 0.5,
                  `${device.name}: ${key.code} is off the page`);
      }
      // With the recording's note too (while it records, and then with Download and Share),
      // there is less room than the keys need: the panel scrolls, and every key and button in
      // it can be scrolled to, whole, at least 44 x 44 and beside the picture.
      await page.tap('#record-key');
      await web.waitFor('the recording', () => page.evaluate(() => quorvaleRecord.state === 'recording'));
      for (const stage of ['recording', 'done']) {
        if (stage === 'done') {
          await page.tap('#record-key');
          await web.waitFor('the recorded video', () => page.evaluate(() => quorvaleRecord.state === 'done'));
        }
        const unreachable = await page.evaluate(() => {
          const picture = document.getElementById('screen').getBoundingClientRect();
          const upright = window.innerWidth < window.innerHeight;
          const problems = [];
          for (const control of document.querySelectorAll('#panel button, #panel a')) {
            if (control.closest('[hidden]') || getComputedStyle(control).display === 'none') {
              continue;
            }
            control.scrollIntoView({ block: 'nearest', inline: 'nearest' });
            const box = control.getBoundingClientRect();
            const wholly = [[box.left + 3, box.top + 3], [box.right - 3, box.top + 3], [box.left + 3, box.bottom - 3],
                            [box.right - 3, box.bottom - 3]]
              .every(([x, y]) => control.contains(document.elementFromPoint(x, y)));
            const apart = upright ? box.top >= picture.bottom - 0.5 : box.left >= picture.right - 0.5;
            if (!wholly || !apart || box.width < 44 || box.height < 44) {
              problems.push(`${control.id || control.dataset.code}: ${JSON.stringify(box)}`);
            }
          }
          return problems;
        });
        assert.deepEqual(unreachable, [], `${device.name}, ${stage}`);
      }
      await page.evaluate(() => document.getElementById('record-dismiss').click());
      await page.close();
    }
  });

  test('where the browser cannot record video, neither Record button shows, and the keys keep their places',
       async () => {
    const page = await openPage(KnownDevices['iPhone 13'], { beforeLoad: () => {
      delete window.MediaRecorder;
    } });
    const shown = () => page.evaluate(() => ['record', 'record-key'].filter((id) => {
      const button = document.getElementById(id);
      return !button.hidden && getComputedStyle(button).display !== 'none';
    }));
    assert.deepEqual(await shown(), []);
    assert.deepEqual(await web.buttonNames(page, '#keys'), KEY_NAMES);
    const placed = await layout(page);
    assert.deepEqual(placed.covered, []);
    for (const key of placed.keys) {
      assert.ok(key.width >= 44 && key.height >= 44 && key.wholly, `${key.code}: ${JSON.stringify(key)}`);
    }
    // Nor without the keys, hidden now and from the first paint of the next visit.
    await page.tap('#keys-toggle');
    assert.deepEqual(await shown(), []);
    await page.reload({ waitUntil: 'load' });
    await startPage(page);
    assert.deepEqual(await shown(), []);
    await page.evaluate(() => window.localStorage.removeItem('quorvale.keys'));
    await page.close();
  });

  test('with a mouse the keys show on request, beside the picture, and hide again', async () => {
    const page = await openPage({ width: 1024, height: 640 }, { forget: 'quorvale.keys' });
    assert.equal((await layout(page)).keysShown, false);
    await page.click('#keys-toggle');
    const shown = await layout(page);
    assert.ok(shown.keysShown);
    assert.deepEqual(shown.covered, []);
    assert.ok(shown.keys.every((key) => key.left >= shown.picture.right - 0.5));
    assert.equal(await page.$eval('#keys-toggle', (button) => button.getAttribute('aria-expanded')), 'true');
    // The choice is kept for the next visit.
    await page.reload({ waitUntil: 'load' });
    await startPage(page);
    assert.ok((await layout(page)).keysShown);
    await page.click('#keys-toggle');
    const hidden = await layout(page);
    assert.equal(hidden.keysShown, false);
    assert.equal(hidden.picture.width, 1024);
    // While the program runs, the buttons in the corner fade out when the mouse rests, and
    // come back when it moves or when Tab reaches them.
    await page.click('#screen');
    await web.waitForText(page, 'Hit any key to start');
    const opacity = () => page.$eval('#toolbar', (toolbar) => Number(getComputedStyle(toolbar).opacity));
    await web.waitFor('the buttons to rest', async () => (await opacity()) === 0);
    await page.mouse.move(500, 300);
    await web.waitFor('the buttons back', async () => (await opacity()) === 1);
    await web.waitFor('the buttons to rest again', async () => (await opacity()) === 0);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keys-toggle');
    await web.waitFor('the buttons shown for the focus', async () => (await opacity()) === 1);
    await page.close();
  });

  test('in a 4:3 window the resting buttons over the picture take no click: it goes to the picture', async () => {
    const page = await openPage({ width: 1024, height: 768 }, { forget: 'quorvale.keys' });
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    const opacity = () => page.$eval('#toolbar', (toolbar) => Number(getComputedStyle(toolbar).opacity));
    await web.waitFor('the buttons to rest', async () => (await opacity()) === 0);
    const placed = await layout(page);
    assert.equal(placed.picture.height, 768, 'the picture fills the window');
    assert.deepEqual(placed.covered, [], 'only the picture lies under the pointer anywhere on it');
    // A click where the full-screen button rests: the title's "any key", not full screen.
    const button = await page.$eval('#fullscreen', (element) => {
      const rectangle = element.getBoundingClientRect();
      return { x: rectangle.left + rectangle.width / 2, y: rectangle.top + rectangle.height / 2 };
    });
    await page.mouse.click(button.x, button.y);
    await web.waitForText(page, PLANE_MENU_LINE);
    assert.equal(await page.evaluate(() => document.fullscreenElement), null);
    // Shown again, the buttons take clicks as usual.
    await web.waitFor('the buttons to take clicks', () => page.$eval('#toolbar', (toolbar) =>
      getComputedStyle(toolbar).pointerEvents !== 'none' && Number(getComputedStyle(toolbar).opacity) === 1));
    assert.equal(await page.evaluate((x, y) => document.elementFromPoint(x, y)?.closest('button')?.id, button.x, button.y),
                 'fullscreen');
    await page.close();
  });
});

// How the page draws: the desktop's compositor at the canvas's device-pixel size, only the
// areas that changed, and nothing at all (not even an animation frame) while the screen
// stands still; the silent orbit waits while the page is hidden.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import * as web from './support.js';

const session = web.browserSession();
const skip = session.skip;
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));
const composeMissing = existsSync(web.composeBinary) ? false
  : `no ${web.composeBinary} (build the tests first: make build-test)`;

// The desktop's compositor's pixels for a screen the page showed.
function composeOnTheDesktop(screen, width, height) {
  return new Promise((resolve, reject) => {
    const tool = spawn(web.composeBinary, [String(width), String(height)], { stdio: ['pipe', 'pipe', 'inherit'] });
    const chunks = [];
    tool.on('error', reject);
    tool.stdout.on('data', (chunk) => chunks.push(chunk));
    tool.on('close', (status) => (status === 0 ? resolve(new Uint8Array(Buffer.concat(chunks)))
                                                : reject(new Error(`quorvale-compose-screen ended with ${status}`))));
    tool.stdin.end(Buffer.from(screen));
  });
}

// Counts the animation frames the page asks for.
function countAnimationFrames() {
  window.animationFramesAsked = 0;
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    window.animationFramesAsked += 1;
    return ask(callback);
  };
}

// Installed in the page: at the next frame drawn on a canvas of `size` ([width, height], or
// any size when null), the canvas against the compositor's output in the module's memory,
// and, for `scale` > 0, against the screen's own picture enlarged `scale` times from the
// canvas's corner.
function checkNextFrame([scale, size]) {
  window.frameCheck = null;
  quorvalePage.onFrame = () => {
    const canvas = document.getElementById('screen');
    const width = canvas.width;
    const height = canvas.height;
    if (size !== null && (width !== size[0] || height !== size[1])) {
      return;
    }
    quorvalePage.onFrame = null;
    const drawn = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const pointer = _web_output_pixels();
    const composed = HEAPU8.subarray(pointer, pointer + width * height * 4);
    let mismatches = 0;
    let firstMismatch = -1;
    for (let index = 0; index < drawn.length; ++index) {
      if (drawn[index] !== composed[index]) {
        mismatches += 1;
        firstMismatch = firstMismatch < 0 ? index : firstMismatch;
      }
    }
    // The largest 4:3 rectangle, centred: lit pixels inside, black outside.
    const pictureWidth = width * 3 <= height * 4 ? width : Math.floor(height * 4 / 3);
    const pictureHeight = width * 3 <= height * 4 ? Math.floor(width * 3 / 4) : height;
    const left = Math.floor((width - pictureWidth) / 2);
    const top = Math.floor((height - pictureHeight) / 2);
    let litInside = 0;
    let litOutside = 0;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const index = (y * width + x) * 4;
        const lit = drawn[index] !== 0 || drawn[index + 1] !== 0 || drawn[index + 2] !== 0;
        const inside = x >= left && x < left + pictureWidth && y >= top && y < top + pictureHeight;
        if (lit) {
          inside ? (litInside += 1) : (litOutside += 1);
        }
      }
    }
    let unscaled = 0;
    if (scale > 0) {
      const picture = quorvalePage.picture();
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const from = (Math.floor(y / scale) * picture.width + Math.floor(x / scale)) * 4;
          const to = (y * width + x) * 4;
          for (let channel = 0; channel < 4; ++channel) {
            unscaled += drawn[to + channel] !== picture.data[from + channel] ? 1 : 0;
          }
        }
      }
    }
    window.frameCheck = { width, height, composedWidth: _web_output_width(), composedHeight: _web_output_height(),
                          mismatches, firstMismatch, litInside, litOutside, unscaled };
  };
}

async function nextFrameCheck(page) {
  return web.waitFor('a frame drawn', () => page.evaluate(() => window.frameCheck));
}

describe('the page\'s drawing', { skip }, () => {
  test('the canvas holds the compositor\'s picture at its device-pixel size, in the largest 4:3 rectangle', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const cases = [
      { width: 1280, height: 960, deviceScaleFactor: 1 },
      { width: 400, height: 700, deviceScaleFactor: 2 },
      { width: 1000, height: 500, deviceScaleFactor: 1.5 },
      { width: 641, height: 479, deviceScaleFactor: 1 },
    ];
    for (const viewport of cases) {
      const size = [Math.round(viewport.width * viewport.deviceScaleFactor),
                    Math.round(viewport.height * viewport.deviceScaleFactor)];
      await page.evaluate(checkNextFrame, [0, size]);
      await page.setViewport(viewport);
      const check = await nextFrameCheck(page);
      const label = `${viewport.width} x ${viewport.height} at ${viewport.deviceScaleFactor}`;
      assert.equal(check.width, Math.round(viewport.width * viewport.deviceScaleFactor), label);
      assert.equal(check.height, Math.round(viewport.height * viewport.deviceScaleFactor), label);
      assert.deepEqual([check.composedWidth, check.composedHeight], [check.width, check.height], label);
      assert.equal(check.mismatches, 0, `${label}: canvas bytes unlike the compositor's from ${check.firstMismatch}`);
      assert.ok(check.litInside > 0, `${label}: the start page's text`);
      assert.equal(check.litOutside, 0, `${label}: lit pixels outside the picture`);
    }
    await page.close();
  });

  test('the canvas follows a change of the pixel ratio alone at once, as on a move to a screen of another scale',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const seen = [];
    for (const ratio of [1, 2, 3, 1.25, 1, 2, 1.5]) {
      await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: ratio });
      const expected = [Math.round(1280 * ratio), Math.round(720 * ratio)];
      const canvas = await web.waitFor(`the canvas at ${ratio}`, async () => {
        const now = await page.evaluate(() => [window.devicePixelRatio, quorvalePage.status()]);
        return now[0] === ratio && now[1].canvasWidth === expected[0] && now[1].canvasHeight === expected[1]
          ? [now[1].canvasWidth, now[1].canvasHeight] : false;
      }, 5000).catch(async () => {
        const now = await web.status(page);
        return [now.canvasWidth, now.canvasHeight];
      });
      seen.push(`${ratio}: ${canvas.join(' x ')}${canvas[0] === expected[0] && canvas[1] === expected[1] ? '' : ' (wrong)'}`);
    }
    assert.ok(seen.every((line) => !line.endsWith('(wrong)')), seen.join(', '));
    await page.close();
  });

  test('the canvas shows the pixels the desktop\'s compositor makes of the same screen', { skip: composeMissing },
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const screens = [
      ['the title', { width: 1366, height: 768, deviceScaleFactor: 1 }, async () => {
        await page.click('#screen');
        await web.waitForText(page, 'Hit any key to start');
      }],
      ['a prompt with its cursor', { width: 375, height: 667, deviceScaleFactor: 2 }, async () => {
        await page.keyboard.press('Space');
        await web.waitForText(page, '1 - LORENZ ORBITS XY');
        await page.keyboard.press('2');
        await web.waitForText(page, '0 - Sound / Delay  OFF');
        await page.keyboard.press('0');
        await page.keyboard.type('12');
        await web.waitForText(page, 'Prandtl Number (try 10) ? 12');
      }],
    ];
    for (const [what, viewport, reach] of screens) {
      await page.setViewport(viewport);
      await reach();
      // The canvas and the screen memory its last compose saw, together after a frame.
      await page.evaluate(() => {
        window.composedFrame = null;
        quorvalePage.onFrame = () => {
          quorvalePage.onFrame = null;
          const canvas = document.getElementById('screen');
          const screenPointer = _web_composed_screen();
          window.composedFrame = {
            width: canvas.width,
            height: canvas.height,
            data: canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data,
            screen: HEAPU8.slice(screenPointer, screenPointer + _web_composed_screen_size()),
          };
        };
      });
      await web.waitFor(`a frame of ${what}`, () => page.evaluate(() => window.composedFrame !== null));
      const canvas = await web.readPixels(page, () => window.composedFrame);
      const screen = await web.readPixels(page, () => ({ width: 0, height: 0, data: window.composedFrame.screen }));
      const composed = await composeOnTheDesktop(screen.data, canvas.width, canvas.height);
      assert.equal(composed.length, canvas.data.length, what);
      let differing = 0;
      for (let index = 0; index < composed.length; ++index) {
        differing += composed[index] !== canvas.data[index] ? 1 : 0;
      }
      assert.equal(differing, 0, `${what} at ${canvas.width} x ${canvas.height}: bytes unlike the desktop's`);
    }
    await page.close();
  });

  test('nothing is drawn and no animation frame asked for while the screen stands still', async () => {
    const { page } = await web.openProgram(session.browser, session.url, { beforeLoad: countAnimationFrames });
    const still = async (what) => {
      // Settled: a stretch with no frame drawn (the screen was drawn before it).
      const first = await page.evaluate(() => [window.animationFramesAsked, quorvalePage.status().framesDrawn]);
      await sleep(1000);
      const last = await page.evaluate(() => [window.animationFramesAsked, quorvalePage.status().framesDrawn]);
      assert.deepEqual(last, first, `${what}: animation frames asked and frames drawn over a second`);
    };
    await sleep(300);
    await still('the start page');
    await page.click('#screen');
    await web.waitForText(page, 'Hit any key to start');
    await page.keyboard.press('Space');
    await web.waitForText(page, '1 - LORENZ ORBITS XY');
    await sleep(300);
    await still('the plane menu');
    // At a prompt only the blinking cursor is drawn, about nine times a second.
    await page.keyboard.press('1');
    await web.waitForText(page, '0 - Sound / Delay  OFF');
    await page.keyboard.press('0');
    await web.waitForText(page, 'Prandtl Number');
    const first = await page.evaluate(() => quorvalePage.status());
    await sleep(1000);
    const last = await page.evaluate(() => quorvalePage.status());
    const perSecond = (last.framesDrawn - first.framesDrawn) / ((last.now - first.now) / 1000);
    assert.ok(perSecond > 0 && perSecond <= 12, `${perSecond.toFixed(1)} frames a second at a prompt`);
    await page.close();
  });

  test('the orbit at twice its size shows each pixel as two by two, and a hidden page\'s silent orbit waits',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.setViewport({ width: 1280, height: 960 });
    await page.click('#screen');
    await web.waitForText(page, 'Hit any key to start');
    await page.keyboard.press('Space');
    await web.waitForText(page, '1 - LORENZ ORBITS XY');
    await page.keyboard.press('1');
    await web.waitForText(page, '0 - Sound / Delay  OFF');
    await page.keyboard.press('0');
    for (const value of ['10', '28', '2.7']) {
      await page.keyboard.type(value);
      await page.keyboard.press('Enter');
    }
    await web.waitFor('the orbit', async () => (await web.status(page)).pictureWidth === 640);
    await page.evaluate(checkNextFrame, [2, null]);
    const check = await nextFrameCheck(page);
    assert.equal(check.mismatches, 0, 'canvas against the compositor');
    assert.equal(check.unscaled, 0, 'canvas against the picture at twice its size');
    assert.ok(check.litInside > 0);

    // Hidden behind another tab, the orbit stops where it is.
    const other = await session.browser.newPage();
    await other.bringToFront();
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    const hiddenAt = await web.status(page);
    const seen = await web.readPicture(page);
    await sleep(1000);
    const stillHidden = await web.status(page);
    assert.ok(stillHidden.keyPolls - hiddenAt.keyPolls <= 1,
              `${stillHidden.keyPolls - hiddenAt.keyPolls} passes while hidden`);
    // Shown again, it goes on from there: every pixel it had drawn is still lit.
    await page.bringToFront();
    await other.close();
    await web.waitFor('the orbit to go on', async () => (await web.status(page)).keyPolls > stillHidden.keyPolls + 10);
    const later = await web.readPicture(page);
    let lost = 0;
    for (let index = 0; index < seen.data.length; index += 4) {
      const wasLit = seen.data[index] || seen.data[index + 1] || seen.data[index + 2];
      const isLit = later.data[index] || later.data[index + 1] || later.data[index + 2];
      lost += wasLit && !isLit ? 1 : 0;
    }
    assert.equal(lost, 0, 'pixels drawn before hiding are gone');
    await page.keyboard.press('Escape');
    await web.waitForText(page, '1 - LORENZ ORBITS XY');
    await page.close();
  });
});

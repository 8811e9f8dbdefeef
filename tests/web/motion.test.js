// Calm flashing: with prefers-reduced-motion: reduce, the title's frame takes new colours at
// most three times a second, counted on the page's clock, and keys are answered at once.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './support.js';

const session = web.browserSession();
const skip = session.skip;

// In the page: the moments (page clock) at which the frame's top line, as drawn on the
// canvas, changed colour; the notes beside it never change.
function watchTheFrame() {
  window.frameChanges = [];
  window.frameWatchStart = performance.now();
  let last = null;
  quorvalePage.onFrame = () => {
    const canvas = document.getElementById('screen');
    // Text row 4 of 25 (the frame's top line), at the 640 x 480 page's 1.2 canvas pixels a
    // picture line.
    const line = canvas.getContext('2d').getImageData(0, Math.round(3.5 * 16 * 1.2), canvas.width, 1).data;
    let signature = '';
    for (let index = 0; index < line.length; index += 16) {
      signature += line[index].toString(16) + line[index + 1].toString(16) + line[index + 2].toString(16);
    }
    if (signature !== last) {
      last = signature;
      window.frameChanges.push(performance.now());
    }
  };
}

// The colour changes over `milliseconds` of the page's clock from now.
async function frameChangesOver(page, milliseconds) {
  await page.evaluate(watchTheFrame);
  await web.waitFor('the watch', () => page.evaluate((span) => performance.now() - window.frameWatchStart >= span,
                                                    milliseconds), milliseconds + web.LONG_WAIT_MS);
  return page.evaluate((span) => {
    quorvalePage.onFrame = null;
    // The first entry is the frame as it was when the watch began.
    return window.frameChanges.slice(1).filter((at) => at - window.frameWatchStart <= span)
      .map((at) => at - window.frameWatchStart);
  }, milliseconds);
}

describe('calm flashing', { skip }, () => {
  test('with reduced motion the title\'s frame changes at most three times a second, and a key is answered at once',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.click('#screen');
    await web.waitForText(page, 'Hit any key to start');

    // As the system asks by default: the frame flickers at the display's rate.
    const busy = await frameChangesOver(page, 1000);
    assert.ok(busy.length >= 10, `${busy.length} changes in a second without reduced motion`);

    // The visitor's system asks for reduced motion while the title shows.
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await web.waitFor('reduced motion', async () => (await web.status(page)).reducedMotion);
    const calm = await frameChangesOver(page, 3000);
    assert.ok(calm.length >= 3, `the frame still changes: ${calm.length} changes in three seconds`);
    for (let index = 0; index + 3 < calm.length; ++index) {
      assert.ok(calm[index + 3] - calm[index] > 1000,
                `four changes within a second: ${calm.slice(index, index + 4).map((at) => at.toFixed(0)).join(', ')}`);
    }

    // A key: the first frame drawn after it is the plane menu, not a held frame.
    await page.evaluate(() => {
      window.firstFrameAfterKey = null;
      document.addEventListener('keydown', () => {
        quorvalePage.onFrame = () => {
          quorvalePage.onFrame = null;
          const picture = quorvalePage.picture();
          window.firstFrameAfterKey = { width: picture.width, height: picture.height, data: picture.data };
        };
      }, { once: true, capture: true });
    });
    await page.keyboard.press('Space');
    await web.waitFor('a frame after the key', () => page.evaluate(() => window.firstFrameAfterKey !== null));
    const first = await web.readPixels(page, () => window.firstFrameAfterKey);
    assert.ok(web.screenText(first).some((line) => line.includes('1 - LORENZ ORBITS XY')),
              web.screenText(first).join('\n'));
    await page.close();
  });
});

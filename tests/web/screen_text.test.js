// The text a screen reader gets: the page hands the text screen's rows, as Unicode, to
// quorvalePage.onScreenText when its characters change, never for the title's colours, and
// null when the orbit's graphics replace them.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './support.js';

const session = web.browserSession();
const skip = session.skip;

// Every call of the hook, with the page's clock, kept in the page.
function recordScreenText() {
  window.screenTexts = [];
  quorvalePage.onScreenText = (rows) => window.screenTexts.push({ at: performance.now(), rows });
}

const texts = (page) => page.evaluate(() => window.screenTexts);

async function waitForScreenText(page, what, predicate) {
  return web.waitFor(what, async () => {
    const all = await texts(page);
    return all.length > 0 && predicate(all[all.length - 1].rows) ? all : false;
  });
}

describe('the screen text', { skip }, () => {
  test('comes as 25 trimmed rows of Unicode, once per change of characters, and null for graphics', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.evaluate(recordScreenText);
    // A hook set after the start page is shown gets it at once.
    const start = await waitForScreenText(page, 'the start page\'s text',
                                          (rows) => rows !== null && rows.some((row) => row.includes('quorvale')));
    assert.equal(start[start.length - 1].rows.length, 25);

    await page.click('#screen');
    const title = await waitForScreenText(page, 'the title\'s text', (rows) => rows?.[16]?.includes('Hit any key'));
    const rows = title[title.length - 1].rows;
    assert.equal(rows.length, 25);
    assert.match(rows[5], /^[♪♫]{4} {3}║ {12}Quorvale! +║ {3}[♪♫]{4}$/);
    assert.match(rows[0], /^[♪♫]{80}$/, 'the notes, code page 437 in Unicode');
    assert.equal(rows[3].slice(4, 8), '   ╔', 'the frame\'s corner');
    assert.ok(rows[22] === '' && rows[24] === '', 'blank rows are empty strings');
    assert.ok(rows.every((row) => !row.endsWith(' ')), 'trailing blanks trimmed');

    // The frame keeps flickering in new colours: nothing more is said.
    const count = title.length;
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal((await texts(page)).length, count, 'the flicker is not read out again');

    await page.keyboard.press('Space');
    await waitForScreenText(page, 'the plane menu\'s text', (rows) => rows !== null && rows.some((row) => row.includes('1 - LORENZ ORBITS XY')));
    await page.keyboard.press('1');
    await waitForScreenText(page, 'the sound menu\'s text', (rows) => rows !== null && rows.some((row) => row.includes('0 - Sound / Delay  OFF')));
    await page.keyboard.press('0');
    for (const value of ['10', '28', '2.7']) {
      await page.keyboard.type(value);
      await page.keyboard.press('Enter');
    }
    const all = await web.waitFor('null for the orbit', async () => {
      const list = await texts(page);
      return list.length > 0 && list[list.length - 1].rows === null ? list : false;
    });
    // Every character typed at the prompts was handed on, each in a state of its own.
    const entries = all.slice(count).map((entry) => entry.rows?.[9]).filter((row) => row?.includes('? '));
    for (const shown of ['? 1', '? 10', '? 2', '? 28', '? 2.', '? 2.7']) {
      assert.ok(entries.some((row) => row.endsWith(shown)), `"${shown}" among ${JSON.stringify(entries)}`);
    }
    await page.keyboard.press('Escape');
    await waitForScreenText(page, 'the menu again', (rows) => rows !== null && rows.some((row) => row.includes('1 - LORENZ ORBITS XY')));
    await page.close();
  });
});

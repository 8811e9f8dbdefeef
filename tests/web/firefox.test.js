// The browser build in Firefox (Debian's firefox-esr, driven over WebDriver BiDi): the
// start page, the title, a menu, a prompt, the orbit against the tracer, and F1 with the
// end page; the on-screen keys and the page's manners with Tab.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as web from './support.js';

const { TITLE_LINE, PLANE_MENU_LINE, SOUND_MENU_LINE, PROMPTS } = web.SCREEN_TEXTS;

const missing = web.missingTool() ?? (web.findFirefox() === null
  ? 'no firefox-esr or firefox on PATH (install Debian\'s firefox-esr, or set QUORVALE_FIREFOX)' : null);
const session = web.browserSession({ launch: web.startFirefox, missing });
const skip = session.skip;


describe('the browser build in Firefox', { skip }, () => {
  test('start page, title, menus, prompts, the orbit on the tracer\'s pixels, Esc, and F1 to the end page', async () => {
    const { page, messages } = await web.openProgram(session.browser, session.url);
    const start = web.screenText(await web.readPicture(page));
    assert.ok(start.some((line) => line.includes('Click, tap, Enter or Space to start')), start.join('\n'));
    assert.equal((await web.status(page)).runs, 0);
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    // (WebDriver BiDi names the space bar by its character.)
    await page.keyboard.press(' ');
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.keyboard.press('1');
    await web.waitForText(page, SOUND_MENU_LINE);
    await page.keyboard.press('0');
    await web.catchFirstOrbitPicture(page);
    for (const [index, value] of ['10', '28', '2.7'].entries()) {
      await web.waitForText(page, PROMPTS[index]);
      await page.keyboard.type(value);
      await web.waitForText(page, `${PROMPTS[index]}? ${value}`);
      await page.keyboard.press('Enter');
    }
    const frame = await web.firstOrbitPicture(page);
    assert.equal(await web.orbitFrameMismatch(frame, 'xy', '10', '28', '2.7'), null);
    await page.keyboard.press('Escape');
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.keyboard.press('F1');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    assert.ok(await page.$eval('#end-page', (element) => !element.hidden));
    assert.deepEqual(messages.filter((line) => line.startsWith('pageerror')), []);
    await page.close();
  });

  test('without an audio device the sound note says so, and promises nothing of a click anywhere', async (t) => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    const audio = await web.waitFor('the sound settled', async () => {
      const now = await web.status(page);
      return now.audio === 'web-audio' || now.audio === 'silent' ? now : false;
    });
    if (audio.audio === 'web-audio') {
      t.skip('this machine has an audio output that Firefox plays on');
      await page.close();
      return;
    }
    const note = () => page.$eval('#sound-note', (element) => (element.hidden ? '' : element.innerText));
    assert.equal(audio.audioReasonKind, 'no-output');
    assert.match(await note(), /no audio output/);
    assert.doesNotMatch(await note(), /anywhere/);
    assert.equal(await page.$eval('#sound-on', (button) => button.textContent), 'Try the sound again');
    // The button tries again, and the page says the same afterwards.
    await page.click('#sound-on');
    await web.waitFor('the second attempt to end', async () => (await web.status(page)).audioReasonKind === 'no-output'
                      && /no audio output/.test(await note()));
    await page.close();
  });

  test('Tab leaves the picture, the browser\'s keys pass it by, and the on-screen keys work', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    await page.evaluate(() => {
      window.keptKeys = [];
      window.addEventListener('keydown', (event) => window.keptKeys.push([event.key, event.defaultPrevented]));
    });
    await page.keyboard.down('Control');
    await page.keyboard.press('f');
    await page.keyboard.up('Control');
    await page.keyboard.press('F6');
    await page.keyboard.press('Tab');
    const kept = await page.evaluate(() => window.keptKeys.filter(([key]) => key !== 'Control'));
    assert.deepEqual(kept, [['f', false], ['F6', false], ['Tab', false]]);
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');
    assert.equal((await web.status(page)).state, 'running');
    await page.click('#keys-toggle');
    await page.click('#keys button[data-code="Space"]');
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.click('#keys button[data-code="F1"]');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    await page.close();
  });
});

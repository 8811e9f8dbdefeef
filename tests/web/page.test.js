// The page around the program: what it says it is, its help, its loading and its plain
// failures, the sound that comes back at a later gesture, the offline copy and the app
// manifest, and its accessibility (axe-core, contrast, 400 % zoom, the screen's text for a
// screen reader).

import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import * as web from './support.js';

const { TITLE_LINE, PLANE_MENU_LINE } = web.SCREEN_TEXTS;

const session = web.browserSession();
const skip = session.skip;


const scratch = [];

after(() => {
  for (const directory of scratch) {
    rmSync(directory, { recursive: true, force: true });
  }
});

// A copy of the site to break or change, served on its own origin; `under` puts it in a
// subfolder of what is served.
async function serveCopy({ under = '' } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'quorvale-site-'));
  scratch.push(root);
  const site = path.join(root, under);
  mkdirSync(path.dirname(site), { recursive: true });
  cpSync(web.siteDirectory, site, { recursive: true });
  if (under !== '') {
    writeFileSync(path.join(root, 'index.html'), `<!doctype html><title>demos</title><a href="${under}/">quorvale</a>`);
  }
  const copyServer = await web.startServer({ directory: root });
  return { site, url: copyServer.url + (under === '' ? '' : under + '/'), stop: () => copyServer.stop(),
           answers: () => copyServer.answers() };
}

function visibleText(page, selector) {
  return page.$eval(selector, (element) => (element.closest('[hidden]') ? null : element.innerText));
}

describe('the page', { skip }, () => {
  test('says what it is: title, description, icons, manifest, and Chromium can install it', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    assert.match(await page.title(), /^quorvale: .*Lorenz attractor/);
    const head = await page.evaluate(() => ({
      description: document.querySelector('meta[name="description"]').content,
      icons: [...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]')].map((link) => link.href),
      manifest: document.querySelector('link[rel="manifest"]').href,
    }));
    assert.match(head.description, /Lorenz attractor/);
    for (const icon of head.icons) {
      const answer = await page.evaluate(async (url) => {
        const response = await fetch(url);
        return { status: response.status, type: response.headers.get('Content-Type'), size: (await response.blob()).size };
      }, icon);
      assert.equal(answer.status, 200, icon);
      assert.match(answer.type, /^image\/(png|svg\+xml)/, icon);
      assert.ok(answer.size > 200, `${icon}: ${answer.size} bytes`);
    }
    const manifest = JSON.parse(readFileSync(path.join(web.siteDirectory, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.name, 'quorvale');
    assert.ok(['fullscreen', 'standalone'].includes(manifest.display));
    assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'));
    const cdp = await page.createCDPSession();
    await web.waitFor('the service worker', () => page.evaluate(() => navigator.serviceWorker.controller !== null
                                                                 || navigator.serviceWorker.ready.then(() => true)));
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const { errors } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the help panel opens from its button, lists the keys with their touch equivalents, and Esc closes it',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.click('#help-button');
    const help = await visibleText(page, '#help');
    assert.ok(help !== null, 'the help is shown');
    for (const words of [/F1[^\n]*End the program[^\n]*At a prompt it acts after Enter/,
                         /Esc[^\n]*at the end of the pass/, /tap the picture/, /Tab/, /Ctrl/, /offline/]) {
      assert.match(help, words);
    }
    assert.equal(await page.evaluate(() => document.activeElement.id), 'help-close');
    await page.keyboard.press('Escape');
    await web.waitFor('the help to close', async () => (await visibleText(page, '#help')) === null
                                                     || !(await page.$eval('#help', (dialog) => dialog.open)));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'help-button', 'the focus goes back');
    // The help's Esc never reached the program: it is still at its start page.
    assert.equal((await web.status(page)).state, 'start');
    await page.close();
  });

  test('Alt+Enter and F11 switch full screen on and off, as on the desktop, and the program sees neither', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await web.waitFor('full screen', () => page.evaluate(() => document.fullscreenElement !== null));
    await page.keyboard.press('F11');
    await web.waitFor('full screen to end', () => page.evaluate(() => document.fullscreenElement === null));
    // Neither was the title's "any key".
    assert.ok(web.screenText(await web.readPicture(page)).some((line) => line.includes(TITLE_LINE)));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.close();
  });

  test('loading shows its progress, and the start page follows', async () => {
    const page = await session.browser.newPage();
    // The offline copy of an earlier visit would serve the module without a request.
    await page.setBypassServiceWorker(true);
    await page.setRequestInterception(true);
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    page.on('request', (request) => {
      if (request.url().endsWith('.wasm')) {
        held.then(() => request.continue());
      } else {
        request.continue();
      }
    });
    await page.goto(session.url, { waitUntil: 'domcontentloaded' });
    await web.waitFor('the loading notice', () => page.evaluate(() => typeof quorvalePage === 'object'));
    assert.match(await visibleText(page, '#loading'), /Loading quorvale/);
    release();
    await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
    const wasmSize = statSync(path.join(web.siteDirectory, 'quorvale.wasm')).size;
    assert.equal((await web.status(page)).loadedBytes, wasmSize);
    assert.equal(await visibleText(page, '#loading'), null, 'the notice goes');
    await page.close();
  });

  test('a missing script or module, no WebAssembly and a page opened from a file are told plainly, with a retry',
       async () => {
    const copy = await serveCopy();
    try {
      const cases = [
        ['quorvale.js', {}, /quorvale\.js, could not be loaded: it is missing from the server/],
        ['quorvale.wasm', {}, /quorvale\.wasm, could not be loaded: the server answered "404[^"]*" \(the file is missing there\)/],
        [null, { beforeLoad: () => { delete window.WebAssembly; } }, /does not run WebAssembly/],
      ];
      for (const [file, options, message] of cases) {
        if (file !== null) {
          rmSync(path.join(copy.site, file));
        }
        const page = await session.browser.newPage();
        await page.setBypassServiceWorker(true);
        if (options.beforeLoad) {
          await page.evaluateOnNewDocument(options.beforeLoad);
        }
        await page.goto(copy.url, { waitUntil: 'load' });
        const shown = await web.waitFor(`the failure of ${file}`, () => visibleText(page, '#failure'));
        assert.match(shown, message);
        assert.doesNotMatch(shown, /Aborted|both async and sync/);
        assert.equal(await visibleText(page, '#loading'), null);
        if (file !== null) {
          // Put back, the page starts at "Try again".
          cpSync(path.join(web.siteDirectory, file), path.join(copy.site, file));
          await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#retry')]);
          await web.waitFor('the start page after a retry', () => page.evaluate(() => typeof quorvalePage === 'object'
                                                                              && quorvalePage.state === 'start'));
        }
        await page.close();
      }
      // Opened from the disk, not from a server.
      const page = await session.browser.newPage();
      await page.goto(`file://${path.join(web.siteDirectory, 'index.html')}`, { waitUntil: 'load' });
      assert.match(await web.waitFor('the failure from a file', () => visibleText(page, '#failure')),
                   /opened from a file: browsers load its module, quorvale\.wasm, only from a web server/);
      await page.close();
    } finally {
      await copy.stop();
    }
  });

  test('sound the browser would not start comes back with a later click, and the page says so meanwhile',
       async () => {
    // The browser refuses the first AudioContext, as it does one made without a user
    // activation: it stays suspended. The program is started by an event without one (and
    // the page is told so: the test's own calls into the page would count as activations).
    const context = await session.browser.createBrowserContext();
    const page = await context.newPage();
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(navigator, 'userActivation', { value: { isActive: false, hasBeenActive: false } });
      const Real = window.AudioContext;
      let refused = false;
      window.AudioContext = class extends Real {
        constructor(options) {
          super(options);
          if (!refused) {
            refused = true;
            this.suspend();
            this.resume = () => new Promise(() => {});
          }
        }
      };
      const timer = setInterval(() => {
        if (window.quorvalePage && quorvalePage.state === 'start') {
          clearInterval(timer);
          document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter' }));
        }
      }, 20);
    });
    await page.goto(session.url, { waitUntil: 'load' });
    await web.waitForText(page, TITLE_LINE);
    const silent = await web.waitFor('the silent timer', async () => {
      const status = await web.status(page);
      return status.audio === 'silent' ? status : false;
    });
    assert.equal(silent.audioReasonKind, 'blocked');
    assert.match(await visibleText(page, '#sound-note'), /only timed silently: click or tap anywhere to turn it on/);
    // The chime goes on, timed silently.
    await web.waitFor('the rising chime', async () => (await web.status(page)).tonesStarted >= 11);
    // A click anywhere (here the page's controls, which the program never sees) brings it back.
    await page.click('#panel', { offset: { x: 2, y: 2 } });
    const sounding = await web.waitFor('the sound', async () => {
      const status = await web.status(page);
      return status.audio === 'web-audio' && status.audioState === 'running' && status.playedSamples > 0 ? status : false;
    });
    assert.equal(sounding.audioReason, '');
    assert.equal(await visibleText(page, '#sound-note'), null);
    // The program goes on with it.
    await page.focus('#screen');
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    await context.close();
  });

  test('without AudioWorklet the page says at once that the tones will be timed silently, and runs', async () => {
    const { page } = await web.openProgram(session.browser, session.url, {
      beforeLoad: () => { delete window.AudioWorkletNode; },
    });
    assert.match(await visibleText(page, '#sound-note'), /no AudioWorklet, so the tones will only be timed silently/);
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    assert.equal((await web.status(page)).audio, 'silent');
    assert.equal(await page.$eval('#sound-on', (button) => button.hidden), true, 'nothing to retry');
    await page.close();
  });

  test('works offline after one visit, from a subfolder, and a new build replaces the old cache', async () => {
    const copy = await serveCopy({ under: 'demos/quorvale' });
    try {
      const page = await session.browser.newPage();
      await page.goto(copy.url, { waitUntil: 'load' });
      await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
      const scope = await web.waitFor('the offline copy', () => page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        return registration.active && registration.active.state === 'activated' ? registration.scope : false;
      }));
      // The worker answers for the folder's address with and without its last slash.
      assert.equal(scope, copy.url.slice(0, -1));
      const firstCaches = await page.evaluate(() => caches.keys());
      assert.equal(firstCaches.length, 1);
      await page.setOfflineMode(true);
      await page.reload({ waitUntil: 'load' });
      await web.waitFor('the start page offline', () => page.evaluate(() => quorvalePage.state === 'start'));
      await page.click('#screen');
      await web.waitForText(page, TITLE_LINE);
      await page.goto(copy.url.slice(0, -1), { waitUntil: 'load' });
      assert.equal(page.url(), copy.url, 'offline, the address without its slash leads to the one with it');
      await web.waitFor('the start page offline, from the address without its slash',
                        () => page.evaluate(() => quorvalePage.state === 'start'));
      await page.setOfflineMode(false);
      assert.equal(await visibleText(page, '#update-notice'), null, 'no newer build yet');
      // A new build: another version in its worker. The first load after it is still the
      // old build, and says that the new one is ready; a reload brings it.
      const worker = path.join(copy.site, 'sw.js');
      writeFileSync(worker, readFileSync(worker, 'utf8').replace(/const version = '[^']*'/, "const version = 'next'"));
      await page.reload({ waitUntil: 'load' });
      await web.waitFor('the new cache alone', async () => {
        await page.evaluate(() => navigator.serviceWorker.getRegistration().then((registration) => registration.update()));
        const names = await page.evaluate(() => caches.keys());
        return names.length === 1 && names[0] === 'quorvale-next';
      });
      await web.waitFor('the note that a newer version is ready', async () =>
        /newer version/.test(await visibleText(page, '#update-notice') ?? ''));
      await page.click('#update-reload');
      await web.waitFor('the start page of the new build', () => page.evaluate(() =>
        typeof quorvalePage === 'object' && quorvalePage.state === 'start'));
      assert.equal(await visibleText(page, '#update-notice'), null);
      await page.close();
    } finally {
      await copy.stop();
    }
  });
});

describe('the page on the wire', { skip }, () => {
  test('a first visit transfers each file once, compressed, and the service worker keeps them without a second '
       + 'transfer', async () => {
    const copy = await serveCopy();
    const context = await session.browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.goto(copy.url, { waitUntil: 'load' });
      await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
      await web.waitFor('the offline copy', () => page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        return registration.active && registration.active.state === 'activated';
      }));
      const cached = await page.evaluate(async () => {
        const cache = await caches.open((await caches.keys())[0]);
        return (await cache.keys()).map((request) => new URL(request.url).pathname);
      });
      assert.deepEqual(cached.sort(), ['/', '/manifest.webmanifest', '/quorvale.js', '/quorvale.wasm']);
      const bodies = new Map();
      for (const answer of copy.answers()) {
        if (answer.method === 'GET' && answer.status === 200) {
          bodies.set(answer.path, [...(bodies.get(answer.path) ?? []), answer.bytes]);
        }
      }
      const twice = [...bodies].filter(([, sent]) => sent.length > 1).map(([where]) => where);
      assert.deepEqual(twice, [], 'files sent more than once');
      assert.ok(!(bodies.has('/') && bodies.has('/index.html')), 'index.html sent once');
      const wasm = statSync(path.join(copy.site, 'quorvale.wasm')).size;
      assert.ok(bodies.get('/quorvale.wasm')[0] < wasm * 0.5, `the module sent as ${bodies.get('/quorvale.wasm')[0]} bytes`);
      const total = [...bodies.values()].flat().reduce((sum, bytes) => sum + bytes, 0);
      assert.ok(total < 200 * 1024, `${total} bytes in all`);
      // The next visit asks whether each file is still current, and gets no body again.
      await page.close();
    } finally {
      await context.close();
      await copy.stop();
    }
  });

  test('the back button brings the page back from the back-forward cache', async () => {
    const copy = await serveCopy();
    const context = await session.browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.goto(copy.url, { waitUntil: 'load' });
      await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
      // (The offline copy's worker takes the page over once it is ready: a page away then
      // would be left out of the cache for that.)
      await web.waitFor('the offline copy in charge', () => page.evaluate(() => navigator.serviceWorker.controller !== null));
      await page.evaluate(() => {
        window.keptInMemory = true;
        window.addEventListener('pageshow', (event) => { window.restored = event.persisted; });
      });
      await page.goto(copy.url + 'icons/', { waitUntil: 'load' });
      await page.goBack({ waitUntil: 'load' });
      const back = await page.evaluate(() => ({
        restored: window.restored === true && window.keptInMemory === true,
        reasons: JSON.stringify(performance.getEntriesByType('navigation')[0]?.notRestoredReasons ?? null),
      }));
      assert.ok(back.restored, `not restored: ${back.reasons}`);
      await page.close();
    } finally {
      await context.close();
      await copy.stop();
    }
  });
});

describe('the page for everyone', { skip }, () => {
  test('axe-core finds no violation at the start page, the title, with the keys, in the help and at the end page',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const found = {};
    found.start = await web.axeViolations(page);
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    found.title = await web.axeViolations(page);
    await page.click('#keys-toggle');
    found.keys = await web.axeViolations(page);
    await page.click('#help-button');
    found.help = await web.axeViolations(page);
    await page.keyboard.press('Escape');
    await page.click('#keys-toggle');
    await page.focus('#screen');
    await page.keyboard.press('F1');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    found.end = await web.axeViolations(page);
    assert.deepEqual(found, { start: [], title: [], keys: [], help: [], end: [] });
    await page.close();
  });

  test('every control stands out at least 3:1 from what is around it, and its text 4.5:1 from its own colour',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    await page.click('#keys-toggle');
    const failures = await page.evaluate(() => {
      const channels = (colour) => colour.match(/[\d.]+/g).slice(0, 3).map(Number);
      const luminance = (colour) => {
        const [r, g, b] = channels(colour).map((value) => {
          const c = value / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const ratio = (a, b) => {
        const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (light + 0.05) / (dark + 0.05);
      };
      // The page and every panel behind the controls is black or near it.
      const around = 'rgb(17, 17, 17)';
      const found = [];
      for (const control of document.querySelectorAll('button, [tabindex]')) {
        if (control.closest('[hidden]') || control.closest('dialog')) {
          continue;
        }
        const style = getComputedStyle(control);
        if (control.id === 'screen') {
          continue;
        }
        const edge = ratio(style.borderTopColor, around);
        const text = ratio(style.color, style.backgroundColor);
        if (edge < 3 || text < 4.5) {
          found.push(`${control.id || control.textContent}: edge ${edge.toFixed(2)}, text ${text.toFixed(2)}`);
        }
      }
      return found;
    });
    assert.deepEqual(failures, []);
    await page.close();
  });

  test('at 400 % zoom the start page, the controls, the help and the end page all fit and can be used', async () => {
    // A visitor of its own (the keys' choice of another would carry over).
    const context = await session.browser.createBrowserContext();
    const page = await context.newPage();
    // A 1280 x 960 window at 400 %.
    await page.setViewport({ width: 320, height: 240, deviceScaleFactor: 4 });
    await page.goto(session.url, { waitUntil: 'load' });
    await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
    const inView = (selector) => page.$$eval(selector, (elements) => elements.filter((element) => !element.closest('[hidden]'))
      .map((element) => {
        const rectangle = element.getBoundingClientRect();
        const inside = rectangle.left >= 0 && rectangle.top >= 0 && rectangle.right <= window.innerWidth
                       && rectangle.bottom <= window.innerHeight;
        return inside ? null : `${element.id || element.textContent.trim()}: ${JSON.stringify(rectangle)}`;
      }).filter((problem) => problem !== null));
    assert.deepEqual(await inView('#toolbar button'), []);
    await page.click('#help-button');
    // The help scrolls within the window; its end can be reached.
    assert.deepEqual(await inView('#help-close'), []);
    await page.$eval('#help p:last-of-type', (paragraph) => paragraph.scrollIntoView());
    assert.deepEqual(await inView('#help p:last-of-type'), []);
    await page.keyboard.press('Escape');
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    await page.focus('#screen');
    await page.keyboard.press('F1');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    await page.$eval('#restart', (button) => button.scrollIntoView());
    assert.deepEqual(await inView('#end-page p, #restart'), []);
    await page.click('#restart');
    await web.waitForText(page, TITLE_LINE);
    // With the keys too, everything can be reached: the panel scrolls.
    await page.click('#keys-toggle');
    await page.$eval('#keys-toggle', (button) => button.scrollIntoView());
    assert.deepEqual(await inView('#keys-toggle'), []);
    await context.close();
  });

  test('a screen reader hears each screen, what is typed, and a description while the orbit draws', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const region = await page.$eval('#screen-live', (element) => [element.getAttribute('aria-live'),
                                                                  element.closest('main') !== null]);
    assert.deepEqual(region, ['polite', true]);
    // What has been said since the last look, once the live region shows the last of it.
    let heard = 0;
    const said = async (what, expected) => {
      const lines = await web.waitFor(what, () => page.evaluate((from, pattern) => {
        const since = quorvaleAccess.said.slice(from);
        const live = document.getElementById('screen-live').textContent;
        return since.length > 0 && new RegExp(pattern).test(since.join('\n')) && live === since[since.length - 1]
          ? since : false;
      }, heard, expected.source));
      heard += lines.length;
      return lines.join('\n');
    };
    assert.match(await said('the start page', /Click, tap, Enter or Space to start/),
                 /quorvale\nClick, tap, Enter or Space to start\nThe title screen flashes in changing colours\./);
    await page.click('#screen');
    assert.match(await said('the title', /Hit any key to start/), /Quorvale![^]*by:\s+Vexmoor[^]*Hit any key to start/);
    await page.keyboard.press('Space');
    assert.match(await said('the plane menu', /1 - LORENZ ORBITS XY/), /2 - LORENZ ORBITS XZ[^]*3 - LORENZ ORBITS YZ/);
    await page.keyboard.press('1');
    await said('the sound menu', /0 - Sound \/ Delay {2}OFF/);
    await page.keyboard.press('0');
    assert.match(await said('the first prompt', /Prandtl Number/), /Enter a value for Prandtl Number \(try 10\) \?$/);
    // Typing is heard as the characters typed, and an erasure as such; the title's flicker,
    // which changes only colours, is never read out again.
    await page.keyboard.press('1');
    assert.equal(await said('the 1 typed', /1/), '1');
    await page.keyboard.press('5');
    assert.equal(await said('the 5 typed', /5/), '5');
    await page.keyboard.press('Backspace');
    assert.equal(await said('the erasure', /erased/), 'erased 5');
    await page.keyboard.press('0');
    await said('the 0 typed', /0/);
    for (const [index, value] of [[1, '28'], [2, '2.7']]) {
      await page.keyboard.press('Enter');
      await said(`prompt ${index + 1}`, index === 1 ? /Rayleigh/ : /3D Parametre/);
      await page.keyboard.type(value);
      await said(`the ${value} typed`, new RegExp(value.replace('.', '\\.').slice(-1) + '$'));
    }
    await page.keyboard.press('Enter');
    assert.match(await said('the orbit', /The orbit is being drawn/), /Esc goes back to the plane menu/);
    assert.match(await page.$eval('#screen-copy', (element) => element.textContent), /^The orbit is being drawn/);
    await page.keyboard.press('Escape');
    await said('the plane menu again', /1 - LORENZ ORBITS XY/);
    await page.close();
  });

  test('the reader\'s words: the title without its notes and frame, numbers typed at a person\'s pace, and an error '
       + 'report as its own line', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const saidSince = (from) => page.evaluate((start) => quorvaleAccess.said.slice(start), from);
    const heardUntil = async (what, pattern) => {
      const from = await page.evaluate(() => quorvaleAccess.said.length);
      return async () => web.waitFor(what, async () => {
        const since = await saidSince(from);
        return since.some((line) => pattern.test(line)) ? since : false;
      });
    };
    let heard = await heardUntil('the title', /Hit any key to start/);
    await page.click('#screen');
    const title = (await heard()).find((line) => line.includes('Hit any key to start'));
    assert.match(title, /^Quorvale!\nby: {3}Vexmoor\n\S[^\n]*\nHit any key to start$/);
    assert.ok(title.length < 80, `${title.length} characters: ${title}`);
    assert.match(await page.$eval('#screen-copy', (element) => element.textContent), /^Quorvale!\n/);
    await page.keyboard.press('Space');
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.keyboard.press('1');
    await web.waitForText(page, web.SCREEN_TEXTS.SOUND_MENU_LINE);
    await page.keyboard.press('0');
    // Typed as a person types, with the cursor blinking all along: every character is heard
    // within a second, before Enter takes the line away.
    for (const [index, value] of ['10', '2.6666', '1e30'].entries()) {
      await web.waitForText(page, web.SCREEN_TEXTS.PROMPTS[index]);
      const from = await page.evaluate(() => quorvaleAccess.said.length);
      for (const character of value) {
        const before = await page.evaluate(() => quorvaleAccess.said.length);
        await page.keyboard.press(character);
        const started = Date.now();
        await web.waitFor(`"${character}" of ${value} heard`, async () => (await saidSince(before)).includes(character));
        assert.ok(Date.now() - started < 1000, `"${character}" heard after ${Date.now() - started} ms`);
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
      assert.equal((await saidSince(from)).join(''), value);
      heard = await heardUntil(index < 2 ? 'the next prompt' : 'the error report', index < 2 ? /\?$/ : /Error/);
      await page.keyboard.press('Enter');
      const next = await heard();
      if (index === 2) {
        assert.deepEqual(next.filter((line) => !line.startsWith('The orbit')), [next.find((line) => /Error/.test(line))]);
        assert.match(next[next.length - 1], /^Error 6 at pgm-ctr: [1-9][0-9]*$/);
      }
    }
    await page.close();
  });
});

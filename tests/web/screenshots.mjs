// The page's pictures for the README, taken by hand (not a test):
//   node tests/web/screenshots.mjs [OUTPUT_FOLDER]
// after `make web`: an emulated phone upright at a prompt and sideways at the orbit, both
// with their on-screen keys and used by taps alone, the phone upright at the plane menu with
// Zoom on, a tablet held sideways at a prompt, the start page, the help panel on a
// desktop-sized page, a recording under way and a phone's Download and Share after one (docs/
// by default). Also prints the first visit's load time to the start page and
// what it transferred, and the same for a visit served by the offline copy.

import path from 'node:path';
import { KnownDevices } from 'puppeteer-core';
import * as web from './support.js';

const output = path.resolve(process.argv[2] || path.join(web.repository, 'docs'));
const missing = web.missingTool();
if (missing !== null) {
  console.error(`screenshots: ${missing}`);
  process.exit(1);
}

const tap = (page, code) => page.tap(`#keys button[data-code="${code}"]`);
// A tap on the picture as the title's "any key", a moment after the tap that started the
// program (at once, the two would be one double tap).
async function tapAfterStart(page) {
  await web.waitFor('a moment after the start', async () => {
    const now = await web.status(page);
    return now.now - now.startedAt > 400;
  });
  await page.tap('#screen');
}
const server = await web.startServer();
const browser = await web.startBrowser();
try {
  // The first visit and a second one: load time to the start page, bytes over the wire.
  const context = await browser.browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1024, height: 768 });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  let bytes = 0;
  cdp.on('Network.loadingFinished', (event) => { bytes += event.encodedDataLength; });
  for (const visit of ['first visit', 'second visit']) {
    bytes = 0;
    await page.goto(server.url, { waitUntil: 'load' });
    const at = await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.firstFrameAt !== null
      && quorvalePage.state === 'start' && quorvalePage.firstFrameAt));
    const toStart = bytes;
    // Let the offline copy finish filling its cache on the first visit.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    console.log(`${visit}: the start page ${at.toFixed(0)} ms after the navigation began, `
                + `${(toStart / 1024).toFixed(1)} kB over the network by then, `
                + `${(bytes / 1024).toFixed(1)} kB with the offline copy's own`);
  }
  await context.close();

  const portrait = await browser.browser.newPage();
  // At two device pixels a CSS pixel, to keep the files small.
  const smaller = (device) => ({ ...device, viewport: { ...device.viewport, deviceScaleFactor: 2 } });
  await portrait.emulate(smaller(KnownDevices['iPhone 13']));
  await portrait.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => portrait.evaluate(() => quorvalePage.state === 'start'));
  await portrait.tap('#screen');
  await web.waitForText(portrait, 'Hit any key to start');
  await tapAfterStart(portrait);
  await web.waitForText(portrait, '1 - LORENZ ORBITS XY');
  await tap(portrait, 'Digit1');
  await web.waitForText(portrait, '0 - Sound / Delay  OFF');
  await tap(portrait, 'Digit0');
  for (const code of ['Digit1', 'Digit0', 'Enter', 'Digit2', 'Digit8', 'Enter', 'Digit2', 'Period', 'Digit7']) {
    await tap(portrait, code);
  }
  await web.waitForText(portrait, '? 2.7');
  await portrait.screenshot({ path: path.join(output, 'web-phone-portrait.png') });
  await portrait.close();

  const landscape = await browser.browser.newPage();
  // The orbit at one device pixel a CSS pixel: its thin lines make a large file otherwise.
  const landscapeDevice = KnownDevices['iPhone 13 landscape'];
  await landscape.emulate({ ...landscapeDevice, viewport: { ...landscapeDevice.viewport, deviceScaleFactor: 1 } });
  await landscape.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => landscape.evaluate(() => quorvalePage.state === 'start'));
  await landscape.tap('#screen');
  await web.waitForText(landscape, 'Hit any key to start');
  await tapAfterStart(landscape);
  await web.waitForText(landscape, '1 - LORENZ ORBITS XY');
  await tap(landscape, 'Digit2');
  await web.waitForText(landscape, '0 - Sound / Delay  OFF');
  await tap(landscape, 'Digit0');
  for (const code of ['Digit1', 'Digit0', 'Enter', 'Digit2', 'Digit8', 'Enter', 'Digit2', 'Period', 'Digit7']) {
    await tap(landscape, code);
  }
  await web.waitForText(landscape, '? 2.7');
  const polls = (await web.status(landscape)).keyPolls;
  await tap(landscape, 'Enter');
  // The silent orbit polls the keys once a pass.
  await web.waitFor('a few passes of the orbit', async () => (await web.status(landscape)).keyPolls > polls + 12);
  await landscape.screenshot({ path: path.join(output, 'web-phone-landscape.png') });
  await landscape.close();

  // Upright at the plane menu, with Zoom on: the text large enough to read.
  const menu = await browser.browser.newPage();
  await menu.emulate(smaller(KnownDevices['iPhone 13']));
  await menu.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => menu.evaluate(() => quorvalePage.state === 'start'));
  await menu.tap('#zoom');
  await menu.tap('#screen');
  await web.waitForText(menu, 'Hit any key to start');
  await tapAfterStart(menu);
  await web.waitForText(menu, '1 - LORENZ ORBITS XY');
  await menu.screenshot({ path: path.join(output, 'web-phone-portrait-menu.png') });
  await menu.evaluate(() => window.localStorage.removeItem('quorvale.zoom'));
  await menu.close();

  // A tablet held sideways, at a prompt: the keys in four columns beside the picture.
  const tablet = await browser.browser.newPage();
  await tablet.emulate({ ...KnownDevices['iPad landscape'],
                         viewport: { ...KnownDevices['iPad landscape'].viewport, deviceScaleFactor: 1 } });
  await tablet.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => tablet.evaluate(() => quorvalePage.state === 'start'));
  await tablet.tap('#screen');
  await web.waitForText(tablet, 'Hit any key to start');
  await tapAfterStart(tablet);
  await web.waitForText(tablet, '1 - LORENZ ORBITS XY');
  await tap(tablet, 'Digit1');
  await web.waitForText(tablet, '0 - Sound / Delay  OFF');
  await tap(tablet, 'Digit0');
  for (const code of ['Digit1', 'Digit0', 'Enter', 'Digit2', 'Digit8']) {
    await tap(tablet, code);
  }
  await web.waitForText(tablet, '? 28');
  await tablet.screenshot({ path: path.join(output, 'web-tablet-landscape.png') });
  await tablet.close();

  const start = await browser.browser.newPage();
  await start.setViewport({ width: 640, height: 480 });
  await start.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => start.evaluate(() => quorvalePage.state === 'start'
                                                             && quorvalePage.firstFrameAt !== null));
  await start.screenshot({ path: path.join(output, 'web-start-page.png') });
  await start.close();

  const desktop = await browser.browser.newPage();
  await desktop.setViewport({ width: 1024, height: 768 });
  await desktop.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => desktop.evaluate(() => quorvalePage.state === 'start'));
  await desktop.click('#help-button');
  await desktop.screenshot({ path: path.join(output, 'web-help.png') });
  await desktop.close();
  // Recording: the note with the time while the singing orbit records, on a desktop-sized page.
  const recording = await browser.browser.newPage();
  await recording.setViewport({ width: 1024, height: 768 });
  await recording.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => recording.evaluate(() => quorvalePage.state === 'start'));
  await recording.click('#screen');
  await web.waitForText(recording, 'Hit any key to start');
  await recording.keyboard.press('Space');
  await web.waitForText(recording, '1 - LORENZ ORBITS XY');
  await recording.keyboard.press('1');
  await web.waitForText(recording, '0 - Sound / Delay  OFF');
  await recording.keyboard.press('1');
  for (const value of ['10', '28', '2.7']) {
    await recording.keyboard.type(value);
    await recording.keyboard.press('Enter');
  }
  await recording.click('#record');
  await web.waitFor('three seconds recorded', () => recording.$eval('#record-time', (clock) => clock.textContent === '0:03'));
  await recording.mouse.move(1000, 740);
  await recording.screenshot({ path: path.join(output, 'web-record.png') });
  await recording.close();

  // After Stop on a phone, whose browser can share files: Download and Share under the keys.
  // (Headless Chromium has no share sheet; the page is given one that takes any file.)
  const phone = await browser.browser.newPage();
  await phone.emulate(smaller(KnownDevices['iPhone 13']));
  await phone.evaluateOnNewDocument(() => {
    navigator.canShare = (data) => Array.isArray(data.files) && data.files.length > 0;
    navigator.share = () => Promise.resolve();
  });
  await phone.goto(server.url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => phone.evaluate(() => quorvalePage.state === 'start'));
  await phone.tap('#screen');
  await web.waitForText(phone, 'Hit any key to start');
  await phone.tap('#record-key');
  await web.waitFor('two seconds recorded', () => phone.$eval('#record-time', (clock) => clock.textContent === '0:02'));
  await phone.tap('#record-stop');
  await web.waitFor('the recording', () => phone.evaluate(() => quorvaleRecord.state === 'done'));
  await phone.screenshot({ path: path.join(output, 'web-record-share.png') });
  await phone.close();
  console.log('screenshots: web-phone-portrait.png, web-phone-landscape.png, web-phone-portrait-menu.png, '
              + 'web-tablet-landscape.png, web-start-page.png, web-help.png, web-record.png and web-record-share.png '
              + `in ${output}`);
} finally {
  await browser.stop();
  await server.stop();
}

// Measures the browser build in headless Chromium, by hand (not part of the tests):
//   node bench/web/measure.mjs [--singing-seconds N] [--orbit-seconds N] [--cpu-seconds N]
//                              [--viewport WIDTHxHEIGHT] [--screenshots DIR]
// after `make web` and the native build of quorvale-trace's folder (build/test). It needs the
// browser tests' npm packages (scripts/install-deps installs them). QUORVALE_WEB_DIR names
// another build's folder to measure.
//
// Prints: page load to the start page and to the title, the transfer size of the page (its
// index.html, .js and .wasm), the processor time of the whole browser (every process of
// headless Chromium, drawing in software) over N seconds at each screen (the start page, the
// title, the plane menu, a prompt, the error report, the end page, and the silent orbit in a
// hidden tab), the silent orbit's points per second (10, 28, 2.7 on the XY plane), the time
// from Esc to the menu, and the singing pace over N seconds of the audio clock. With
// --screenshots it saves the start page, the title and an orbit as PNG files there. The page
// is 1280 x 960 CSS pixels at one device pixel each unless --viewport says otherwise.

import { readdirSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import * as web from '../../tests/web/support.js';

const options = { singingSeconds: 30, orbitSeconds: 5, cpuSeconds: 10, screenshots: null,
                  viewport: { width: 1280, height: 960 } };
for (let index = 2; index < process.argv.length; index += 2) {
  const [name, value] = [process.argv[index], process.argv[index + 1]];
  if (name === '--singing-seconds') options.singingSeconds = Number(value);
  else if (name === '--orbit-seconds') options.orbitSeconds = Number(value);
  else if (name === '--cpu-seconds') options.cpuSeconds = Number(value);
  else if (name === '--viewport' && /^\d+x\d+$/.test(value)) {
    const [width, height] = value.split('x').map(Number);
    options.viewport = { width, height };
  }
  else if (name === '--screenshots') options.screenshots = value;
  else {
    console.error(`measure: unknown option ${name}`);
    process.exit(2);
  }
}
const missing = web.missingTool();
if (missing !== null) {
  console.error(`measure: ${missing}`);
  process.exit(1);
}

const SILENT_PASS_POINTS = 10001;
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Processor time of a process and all its descendants, in clock ticks (1/100 s on Linux),
// from /proc. A process that ends during a measurement takes its ticks with it.
const TICKS_PER_SECOND = 100;
function treeTicks(rootPid) {
  const parents = new Map();
  const ticks = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'ascii');
      // The fields after the command name, which is in parentheses and may hold blanks.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const [pid, count] of ticks) {
    for (let ancestor = pid; ancestor > 1; ancestor = parents.get(ancestor) ?? 0) {
      if (ancestor === rootPid) {
        total += count;
        break;
      }
    }
  }
  return total;
}

// The whole browser's use of one core, in per cent, over `seconds` of doing nothing here.
async function browserCpuPercent(browserPid, seconds) {
  const startTicks = treeTicks(browserPid);
  const startTime = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const ticks = treeTicks(browserPid) - startTicks;
  const wallSeconds = Number(process.hrtime.bigint() - startTime) / 1e9;
  return 100 * ticks / TICKS_PER_SECOND / wallSeconds;
}

async function enterParameters(page) {
  for (const [prompt, value] of [['Prandtl Number', '10'], ['Rayleigh Number', '28'], ['3D Parametre', '2.7']]) {
    await web.waitForText(page, prompt);
    await page.keyboard.type(value);
    await page.keyboard.press('Enter');
  }
}

async function toPrompts(page, planeKey, soundKey) {
  await page.keyboard.press('Space');
  await web.waitForText(page, '1 - LORENZ ORBITS XY');
  await page.keyboard.press(planeKey);
  await web.waitForText(page, '0 - Sound / Delay  OFF');
  await page.keyboard.press(soundKey);
  await enterParameters(page);
}

// The picture's width and its top text row as the page last drew them, on pages that keep the
// screen's picture in a canvas of its own (older builds) and on those that hand it out.
function pictureReaders() {
  window.measuredPictureWidth = () => (quorvalePage.status().pictureWidth
                                       ?? document.getElementById('picture').width);
  window.measuredPictureTop = () => {
    if (typeof quorvalePage.picture === 'function') {
      const picture = quorvalePage.picture();
      return picture.data.subarray(0, picture.width * 16 * 4);
    }
    return document.getElementById('picture').getContext('2d').getImageData(0, 0, 720, 16).data;
  };
}

const server = await web.startServer();
const browser = await web.startBrowser();
try {
  const shot = async (page, name) => {
    if (options.screenshots !== null) {
      await page.screenshot({ path: path.join(options.screenshots, name) });
    }
  };

  // The whole browser's processor time at each screen, the page left alone meanwhile.
  {
    const browserPid = browser.browser.process().pid;
    const settle = () => sleep(1500);
    const figures = [];
    const measureHere = async (screen) => {
      await settle();
      figures.push([screen, await browserCpuPercent(browserPid, options.cpuSeconds)]);
    };
    const { page } = await web.openProgram(browser.browser, server.url);
    await page.setViewport(options.viewport);
    await measureHere('start page');
    await page.click('#screen');
    await web.waitForText(page, 'Hit any key to start');
    await measureHere('title');
    await page.keyboard.press('Space');
    await web.waitForText(page, '1 - LORENZ ORBITS XY');
    await measureHere('plane menu');
    await page.keyboard.press('1');
    await web.waitForText(page, '0 - Sound / Delay  OFF');
    await page.keyboard.press('0');
    await web.waitForText(page, 'Prandtl Number');
    await measureHere('prompt');
    for (const value of ['1e30', '28', '2.7']) {
      await page.keyboard.type(value);
      await page.keyboard.press('Enter');
    }
    await web.waitForText(page, 'Error 6 at pgm-ctr');
    await measureHere('error report');
    await page.keyboard.press('a');
    await web.waitFor('the end page', async () => (await web.status(page)).state === 'ended');
    await measureHere('end page');
    await page.close();

    const orbit = await web.openProgram(browser.browser, server.url);
    await orbit.page.setViewport(options.viewport);
    await orbit.page.click('#screen');
    await web.waitForText(orbit.page, 'Hit any key to start');
    await toPrompts(orbit.page, '1', '0');
    await web.waitFor('the orbit', async () => (await web.readPicture(orbit.page)).width === 640);
    const other = await browser.browser.newPage();
    await other.bringToFront();
    const hiddenFrom = await web.status(orbit.page);
    await measureHere('silent orbit, hidden');
    const hiddenTo = await web.status(orbit.page);
    const passes = hiddenTo.keyPolls - hiddenFrom.keyPolls;
    await other.close();
    await orbit.page.close();
    console.log(`whole browser, % of one core over ${options.cpuSeconds} s (load average before: `
                + `${readFileSync('/proc/loadavg', 'ascii').split(' ').slice(0, 3).join(' ')}):`);
    for (const [screen, percent] of figures) {
      console.log(`  ${screen.padEnd(22)} ${percent.toFixed(1)} %`);
    }
    console.log(`  (the hidden silent orbit ran ${passes} passes of ${SILENT_PASS_POINTS} points meanwhile)`);
  }

  // Load to start page and to title: performance.now() counts from the navigation's start.
  const { page } = await web.openProgram(browser.browser, server.url, { beforeLoad: pictureReaders });
  const loaded = await web.status(page);
  await page.setViewport(options.viewport);
  await shot(page, 'web-start-page.png');
  await page.evaluate(() => {
    window.titleShownAt = null;
    // The title's first frame: the note border lights the top row, which the start page
    // leaves black.
    quorvalePage.onFrame = () => {
      if (window.measuredPictureWidth() !== 720 || quorvalePage.state !== 'running') {
        return;
      }
      const top = window.measuredPictureTop();
      if (top.some((value, index) => index % 4 !== 3 && value !== 0)) {
        window.titleShownAt = performance.now();
        quorvalePage.onFrame = null;
      }
    };
  });
  await page.evaluate(() => {
    window.gestureAt = null;
    window.addEventListener('pointerdown', () => { window.gestureAt = performance.now(); }, { capture: true, once: true });
  });
  await page.click('#screen');
  await web.waitForText(page, 'Hit any key to start');
  const [gestureAt, titleAt] = await page.evaluate(() => [window.gestureAt, window.titleShownAt]);
  await sleep(1500);
  await shot(page, 'web-title.png');
  console.log(`page load to start page: ${loaded.firstFrameAt.toFixed(0)} ms`);
  console.log(`start gesture to title: ${(titleAt - gestureAt).toFixed(0)} ms`
              + ` (page load to title with an immediate gesture: ${(loaded.firstFrameAt + titleAt - gestureAt).toFixed(0)} ms)`);

  // The silent orbit: passes counted by their key polls over a stretch of wall time.
  await toPrompts(page, '1', '0');
  await web.waitFor('the orbit', async () => (await web.readPicture(page)).width === 640);
  await sleep(500);
  const first = await web.status(page);
  await sleep(options.orbitSeconds * 1000);
  const last = await web.status(page);
  const pointsPerSecond = (last.keyPolls - first.keyPolls) * SILENT_PASS_POINTS / ((last.now - first.now) / 1000);
  console.log(`silent orbit: ${(pointsPerSecond / 1e6).toFixed(2)} M points/s over ${options.orbitSeconds} s`);
  await shot(page, 'web-orbit.png');
  // Esc is read at the start of a pass: the time from the key to the menu's first frame.
  await page.evaluate(() => {
    window.escapeAt = null;
    window.menuShownAt = null;
    window.addEventListener('keydown', () => { window.escapeAt = performance.now(); }, { capture: true, once: true });
    quorvalePage.onFrame = () => {
      if (window.escapeAt !== null && window.measuredPictureWidth() === 720) {
        window.menuShownAt = performance.now();
        quorvalePage.onFrame = null;
      }
    };
  });
  await page.keyboard.press('Escape');
  // Waited for without reading the canvas, which would hold the page up itself.
  await web.waitFor('the menu', () => page.evaluate(() => window.menuShownAt !== null));
  const [escapeAt, menuShownAt] = await page.evaluate(() => [window.escapeAt, window.menuShownAt]);
  await web.waitForText(page, '1 - LORENZ ORBITS XY');
  console.log(`Esc during the silent orbit to the text frame: ${(menuShownAt - escapeAt).toFixed(1)} ms`);

  // Sizes: the files, and their bodies as scripts/serve-web sends them (gzip, level 9);
  // bench/web/transfer.mjs counts a whole first visit as the browser sees it.
  let transfer = 0;
  for (const name of ['quorvale.wasm', 'quorvale.js', 'index.html']) {
    const bytes = readFileSync(path.join(web.siteDirectory, name));
    const sent = gzipSync(bytes, { level: 9 }).length;
    transfer += sent;
    console.log(`${name}: ${bytes.length} bytes, ${sent} compressed`);
  }
  console.log(`transfer size of index.html, .js and .wasm, compressed: ${transfer} bytes`);

  // The singing pace on the audio clock.
  await page.keyboard.press('1');
  await web.waitForText(page, '0 - Sound / Delay  OFF');
  await page.keyboard.press('1');
  await enterParameters(page);
  const singingFrom = await web.waitFor('the singing', async () => {
    const status = await web.status(page);
    return status.tonesStarted > 40 ? status : false;
  });
  const audioSeconds = (status) => status.playedSamples / status.sampleRate;
  const singingTo = await web.waitFor('the singing run', async () => {
    const status = await web.status(page);
    return audioSeconds(status) - audioSeconds(singingFrom) >= options.singingSeconds ? status : false;
  }, (options.singingSeconds + 60) * 1000, 200);
  const audioSpan = audioSeconds(singingTo) - audioSeconds(singingFrom);
  const wallSpan = (singingTo.now - singingFrom.now) / 1000;
  console.log(`singing: ${((singingTo.tonesStarted - singingFrom.tonesStarted) / audioSpan).toFixed(2)} points per`
              + ` second of audio over ${audioSpan.toFixed(1)} s (audio clock ${(audioSpan / wallSpan).toFixed(3)} s`
              + ` per wall second; ${singingTo.starvedSamples - singingFrom.starvedSamples} samples of underrun)`);
  await page.close();
} finally {
  await browser.stop();
  await server.stop();
}

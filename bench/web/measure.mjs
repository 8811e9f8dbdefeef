// Measures the browser build in headless Chromium, by hand (not part of the tests):
//   node bench/web/measure.mjs [--singing-seconds N] [--orbit-seconds N] [--screenshots DIR]
// after `make web` and the native build of quorvale-trace's folder (build/test). It needs the
// browser tests' npm packages (scripts/install-deps installs them).
//
// Prints: page load to the start frame and to the title, the silent orbit's points per
// second (10, 28, 2.7 on the XY plane), the sizes of the .wasm and the .js, and the singing
// pace over N seconds of the audio clock. With --screenshots it saves the start frame, the
// title and an orbit as PNG files there.

import { statSync } from 'node:fs';
import path from 'node:path';
import * as web from '../../tests/web/support.js';

const options = { singingSeconds: 30, orbitSeconds: 5, screenshots: null };
for (let index = 2; index < process.argv.length; index += 2) {
  const [name, value] = [process.argv[index], process.argv[index + 1]];
  if (name === '--singing-seconds') options.singingSeconds = Number(value);
  else if (name === '--orbit-seconds') options.orbitSeconds = Number(value);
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

const server = await web.startServer();
const browser = await web.startBrowser();
try {
  const shot = async (page, name) => {
    if (options.screenshots !== null) {
      await page.screenshot({ path: path.join(options.screenshots, name) });
    }
  };

  // Load to start frame and to title: performance.now() counts from the navigation's start.
  const { page } = await web.openProgram(browser.browser, server.url);
  const loaded = await web.status(page);
  await shot(page, 'web-start-frame.png');
  await page.evaluate(() => {
    window.titleShownAt = null;
    // The title's first frame: the note border lights the top row, which the start frame
    // leaves black.
    quorvalePage.onFrame = () => {
      const picture = document.getElementById('picture');
      if (picture.width !== 720 || quorvalePage.state !== 'running') {
        return;
      }
      const top = picture.getContext('2d').getImageData(0, 0, 720, 16).data;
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
  console.log(`page load to start frame: ${loaded.firstFrameAt.toFixed(0)} ms`);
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
      if (window.escapeAt !== null && document.getElementById('picture').width === 720) {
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

  // Sizes.
  for (const name of ['quorvale.wasm', 'quorvale.js', 'index.html']) {
    console.log(`${name}: ${statSync(path.join(web.siteDirectory, name)).size} bytes`);
  }

  // The singing pace on the audio clock.
  await page.keyboard.press('1');
  await web.waitForText(page, '0 - Sound / Delay  OFF');
  await page.keyboard.press('1');
  await enterParameters(page);
  const singingFrom = await web.waitFor('the singing', async () => {
    const status = await web.status(page);
    return status.tonesStarted > 40 ? status : false;
  });
  const audioSeconds = (status) => status.playedFrames / status.sampleRate;
  const singingTo = await web.waitFor('the singing run', async () => {
    const status = await web.status(page);
    return audioSeconds(status) - audioSeconds(singingFrom) >= options.singingSeconds ? status : false;
  }, (options.singingSeconds + 60) * 1000, 200);
  const audioSpan = audioSeconds(singingTo) - audioSeconds(singingFrom);
  const wallSpan = (singingTo.now - singingFrom.now) / 1000;
  console.log(`singing: ${((singingTo.tonesStarted - singingFrom.tonesStarted) / audioSpan).toFixed(2)} points per`
              + ` second of audio over ${audioSpan.toFixed(1)} s (audio clock ${(audioSpan / wallSpan).toFixed(3)} s`
              + ` per wall second; ${singingTo.starvedFrames - singingFrom.starvedFrames} frames of underrun)`);
  await page.close();
} finally {
  await browser.stop();
  await server.stop();
}

// What the browser tests share: the page served on 127.0.0.1 by scripts/serve-web, the
// system's Chromium driven by puppeteer-core, and readers for the canvas (text cells by
// their glyphs, graphics pixels by their palette colours).

import { spawn } from 'node:child_process';
import { after, before } from 'node:test';
import { existsSync, mkdtempSync, readFileSync, rmSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gunzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repository = path.resolve(here, '..', '..');
export const siteDirectory = process.env.QUORVALE_WEB_DIR || path.join(repository, 'build', 'web');
export const traceBinary = process.env.QUORVALE_TRACE || path.join(repository, 'build', 'test', 'quorvale-trace');
// The desktop's compositor as a program (tests/tools/compose_screen.cpp).
export const composeBinary = process.env.QUORVALE_COMPOSE
  || path.join(repository, 'build', 'test', 'tests', 'quorvale-compose-screen');
const fontPath = process.env.QUORVALE_FONT || '/usr/share/consolefonts/default8x16.psf.gz';

export const TEXT_WIDTH = 720;
export const TEXT_HEIGHT = 400;
export const GRAPHICS_WIDTH = 640;
export const GRAPHICS_HEIGHT = 480;
// Generous bounds for a loaded 2-core machine; every wait ends as soon as its condition holds.
export const LONG_WAIT_MS = 60000;

// The palette as the page shows it (6-bit values, two bits per primary).
const paletteValues = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F];
export const PALETTE = paletteValues.map((value) => {
  const primary = (twoThirds, oneThird) => ((value >> twoThirds) & 1) * 0xAA + ((value >> oneThird) & 1) * 0x55;
  return [primary(2, 5), primary(1, 4), primary(0, 3)];
});
// The program's own screen texts that the tests look for.
export const SCREEN_TEXTS = {
  TITLE_LINE: 'Hit any key to start',
  PLANE_MENU_LINE: '1 - LORENZ ORBITS XY',
  SOUND_MENU_LINE: '0 - Sound / Delay  OFF',
  PROMPTS: ['Enter a value for Prandtl Number (try 10) ', 'Entre a value for Rayleigh Number (try 28) ',
            'Entre a value for 3D Parametre (try 2.7) '],
};
export const BRIGHT_COLOURS = [9, 10, 11, 12, 13, 14, 15];

// The first of `names` on PATH that can be run, or the program `variable` names when it is
// set; null when there is none.
function findProgram(variable, names) {
  const candidates = process.env[variable] ? [process.env[variable]] : [];
  for (const directory of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      candidates.push(path.join(directory, name));
    }
  }
  for (const candidate of candidates) {
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not this one
    }
  }
  return null;
}

// Finds Chromium: QUORVALE_CHROMIUM, else the first chromium on PATH; null when there is none.
export function findChromium() {
  return findProgram('QUORVALE_CHROMIUM', ['chromium', 'chromium-browser']);
}

// Why the browser tests cannot run here, or null when they can.
export function missingTool() {
  if (findChromium() === null) {
    return 'no chromium on PATH (install Debian\'s chromium, or set QUORVALE_CHROMIUM)';
  }
  if (!existsSync(path.join(siteDirectory, 'index.html'))) {
    return `no browser build in ${siteDirectory} (run 'make web')`;
  }
  return null;
}

export async function waitFor(what, condition, timeoutMs = LONG_WAIT_MS, intervalMs = 20) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// The static server on a free port of 127.0.0.1, serving the site (or another folder).
// `answers()` reads its log: one {method, path, status, bytes} per answer so far.
export async function startServer({ directory = siteDirectory } = {}) {
  const workDirectory = mkdtempSync(path.join(tmpdir(), 'quorvale-serve-'));
  const portFile = path.join(workDirectory, 'port');
  const logFile = path.join(workDirectory, 'log');
  const server = spawn('python3', [path.join(repository, 'scripts', 'serve-web'), '--port', '0', '--quiet',
                                   '--directory', directory, '--port-file', portFile, '--log', logFile],
                       { stdio: ['ignore', 'ignore', 'inherit'] });
  let exited = false;
  server.on('exit', () => { exited = true; });
  await waitFor('the web server', () => exited || existsSync(portFile), 20000);
  if (exited) {
    throw new Error('scripts/serve-web did not start');
  }
  const port = Number(readFileSync(portFile, 'ascii').trim());
  return {
    url: `http://127.0.0.1:${port}/`,
    answers() {
      if (!existsSync(logFile)) {
        return [];
      }
      return readFileSync(logFile, 'utf8').split('\n').filter((line) => line !== '').map((line) => {
        const [method, where, answer, bytes] = line.split(' ');
        return { method, path: where, status: Number(answer), bytes: Number(bytes) };
      });
    },
    async stop() {
      if (!exited) {
        server.kill('SIGTERM');
        await waitFor('the web server to stop', () => exited, 10000);
      }
      rmSync(workDirectory, { recursive: true, force: true });
    },
  };
}

// Headless Chromium with a fresh profile and none of its background traffic; `extraArgs`
// are further command-line switches.
export async function startBrowser({ extraArgs = [] } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'quorvale-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...extraArgs];
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');  // Chromium refuses to start as root with its sandbox
  }
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args,
                                           defaultViewport: { width: GRAPHICS_WIDTH, height: GRAPHICS_HEIGHT } });
  return {
    browser,
    async stop() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page of the program, loaded and showing its start page. Console errors are kept.
export async function openProgram(browser, url, { beforeLoad } = {}) {
  const page = await browser.newPage();
  const messages = [];
  page.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => messages.push(`pageerror: ${error.message}`));
  if (beforeLoad) {
    await page.evaluateOnNewDocument(beforeLoad);
  }
  await page.goto(url, { waitUntil: 'load' });
  await waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'
                                                            && quorvalePage.firstFrameAt !== null));
  return { page, messages };
}

export function status(page) {
  return page.evaluate(() => quorvalePage.status());
}

// The screen's picture as the page last composed it, before scaling: {width, height, data
// (RGBA)}. Builds that kept it in a canvas of its own are read there (measurements compare
// with them).
export async function readPicture(page) {
  return readPixels(page, () => {
    if (typeof quorvalePage.picture === 'function') {
      return quorvalePage.picture();
    }
    const canvas = document.getElementById('picture');
    return { width: canvas.width, height: canvas.height,
             data: canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data };
  });
}

// A canvas's pixels.
export async function readCanvas(page, id) {
  return readPixels(page, (canvasId) => {
    const canvas = document.getElementById(canvasId);
    return { width: canvas.width, height: canvas.height,
             data: canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data };
  }, id);
}

// Pixels read in the page by `source` (a function of `argument` giving {width, height,
// data}), carried out of it as base64 (an array of numbers would keep the page busy for
// longer than a display frame).
export async function readPixels(page, source, argument) {
  const result = await page.evaluate((sourceText, sourceArgument) => {
    // eslint-disable-next-line no-new-func
    const image = new Function(`return (${sourceText})`)()(sourceArgument);
    const data = image.data;
    let text = '';
    for (let offset = 0; offset < data.length; offset += 0x8000) {
      text += String.fromCharCode.apply(null, data.subarray(offset, offset + 0x8000));
    }
    return { width: image.width, height: image.height, data: btoa(text) };
  }, source.toString(), argument);
  return { width: result.width, height: result.height, data: new Uint8Array(Buffer.from(result.data, 'base64')) };
}

// ---- Text cells by their glyphs ----------------------------------------------------------

let glyphs = null;
function fontGlyphs() {
  if (glyphs === null) {
    const font = gunzipSync(readFileSync(fontPath));
    if (font[0] !== 0x36 || font[1] !== 0x04 || font[3] !== 16) {
      throw new Error(`${fontPath} is not an 8x16 PSF1 font`);
    }
    glyphs = [];
    for (let code = 0; code < 256; ++code) {
      glyphs.push(Array.from(font.subarray(4 + code * 16, 4 + code * 16 + 16)));
    }
  }
  return glyphs;
}

// The character codes of one text row (1-25) of a 720 x 400 picture, read from the glyphs'
// shapes: each cell's pixels that differ from its background colour form a shape, matched
// against the font. -1 for a cell that matches no glyph.
export function textRowCodes(picture, row) {
  if (picture.width !== TEXT_WIDTH || picture.height !== TEXT_HEIGHT) {
    throw new Error(`not a text picture: ${picture.width} x ${picture.height}`);
  }
  const font = fontGlyphs();
  const codes = [];
  for (let column = 0; column < 80; ++column) {
    const pixel = (x, y) => {
      const index = ((row - 1) * 16 + y) * TEXT_WIDTH * 4 + (column * 9 + x) * 4;
      return picture.data[index] << 16 | picture.data[index + 1] << 8 | picture.data[index + 2];
    };
    // The 9th column of a cell is the background for all but the line-drawing characters,
    // and the cursor keeps to the bottom rows: the background is the colour of (8, 0).
    const background = pixel(8, 0);
    const shape = [];
    for (let y = 0; y < 16; ++y) {
      let bits = 0;
      for (let x = 0; x < 8; ++x) {
        if (pixel(x, y) !== background) {
          bits |= 0x80 >> x;
        }
      }
      shape.push(bits);
    }
    let found = -1;
    for (let code = 0; code < 256 && found < 0; ++code) {
      if (font[code].every((bits, y) => bits === shape[y])) {
        found = code;
      }
    }
    // A blank cell matches the space first (0 and 255 are blank too).
    codes.push(found);
  }
  return codes;
}

// The row as text: printable ASCII as itself, other codes as '?'.
export function textRow(picture, row) {
  return textRowCodes(picture, row)
    .map((code) => (code >= 32 && code < 127 ? String.fromCharCode(code) : (code === 0 || code === 255 ? ' ' : '?')))
    .join('');
}

export function screenText(picture) {
  const rows = [];
  for (let row = 1; row <= 25; ++row) {
    rows.push(textRow(picture, row));
  }
  return rows;
}

export async function waitForText(page, text, timeoutMs = LONG_WAIT_MS) {
  let last = [];
  try {
    return await waitFor(`"${text}" on the screen`, async () => {
      const picture = await readPicture(page);
      if (picture.width !== TEXT_WIDTH) {
        last = [`(a ${picture.width} x ${picture.height} picture)`];
        return false;
      }
      last = screenText(picture);
      return last.some((line) => line.includes(text)) ? picture : false;
    }, timeoutMs, 50);
  } catch (error) {
    error.message += '; the screen showed:\n' + last.filter((line) => line.trim() !== '').join('\n');
    throw error;
  }
}

// ---- Graphics pixels ---------------------------------------------------------------------

// The colour number of every pixel of a 640 x 480 RGBA image, -1 for a colour off the palette.
export function colourNumbers(image) {
  const lookup = new Map(PALETTE.map(([r, g, b], number) => [r << 16 | g << 8 | b, number]));
  const numbers = new Int8Array(image.width * image.height);
  for (let index = 0; index < numbers.length; ++index) {
    const key = image.data[index * 4] << 16 | image.data[index * 4 + 1] << 8 | image.data[index * 4 + 2];
    numbers[index] = lookup.has(key) ? lookup.get(key) : -1;
  }
  return numbers;
}

// The distinct pixels quorvale-trace draws, in the order the orbit first reaches them, as
// "column,row" keys; no more than `enough` of them.
export async function tracedPixels(argumentsList, enough) {
  const tracer = spawn(traceBinary, argumentsList, { stdio: ['ignore', 'pipe', 'ignore'] });
  const order = [];
  const seen = new Set();
  let rest = '';
  await new Promise((resolve, reject) => {
    tracer.on('error', reject);
    tracer.stdout.on('data', (chunk) => {
      const lines = (rest + chunk.toString('ascii')).split('\n');
      rest = lines.pop();
      for (const line of lines) {
        const fields = line.split(' ');
        // "n x y z col row drawn freq"
        if (fields.length >= 7 && /^\d+$/.test(fields[0]) && fields[6] === '1') {
          const key = `${fields[4]},${fields[5]}`;
          if (!seen.has(key)) {
            seen.add(key);
            order.push(key);
            if (order.length >= enough) {
              tracer.kill();
            }
          }
        }
      }
    });
    tracer.on('close', resolve);
  });
  return order;
}

// ---- The orbit against the tracer, at any page size --------------------------------------

// Keeps the first frame the page draws with a lit graphics pixel, as the renderer made it
// (the unscaled picture), and how many silent passes had been polled since the last text
// frame; firstOrbitPicture reads it out.
export function catchFirstOrbitPicture(page) {
  return page.evaluate(() => {
    window.firstOrbitPicture = null;
    quorvalePage.onFrame = () => {
      const picture = quorvalePage.picture();
      const polls = quorvalePage.status().keyPolls;
      if (picture.width !== 640) {
        window.textFramePolls = polls;
        return;
      }
      const data = picture.data;
      for (let index = 0; index < data.length; index += 4) {
        if (data[index] !== 0 || data[index + 1] !== 0 || data[index + 2] !== 0) {
          const copy = document.createElement('canvas');
          copy.id = 'first-orbit-picture';
          copy.hidden = true;
          copy.width = 640;
          copy.height = 480;
          copy.getContext('2d').putImageData(new ImageData(data, 640, 480), 0, 0);
          document.body.appendChild(copy);
          window.firstOrbitPicture = { passes: polls - window.textFramePolls };
          quorvalePage.onFrame = null;
          return;
        }
      }
    };
  });
}

export async function firstOrbitPicture(page) {
  const frame = await waitFor('the first frame of the orbit', () => page.evaluate(() => window.firstOrbitPicture));
  const image = await readCanvas(page, 'first-orbit-picture');
  await page.evaluate(() => document.getElementById('first-orbit-picture').remove());
  return { width: image.width, height: image.height, data: image.data, passes: frame.passes };
}

// Why a frame of the silent orbit of sigma, r, b on a plane is not the tracer's, or null:
// a frame shows the program between two of its runs, so its lit pixels must be exactly the
// pixels of the orbit's first points up to some point, in bright colours.
export async function orbitFrameMismatch(frame, plane, sigma, r, b) {
  const silentPassPoints = 10001;
  const colours = colourNumbers(frame);
  const lit = new Map();
  for (let index = 0; index < colours.length; ++index) {
    if (colours[index] !== 0) {
      lit.set(`${index % 640},${Math.floor(index / 640)}`, colours[index]);
    }
  }
  if (lit.size < 50) {
    return `only ${lit.size} pixels in the first frame`;
  }
  const points = (frame.passes + 1) * silentPassPoints + 1;
  const order = await tracedPixels(['--plane', plane, '--sound', 'off', '--sigma', sigma, '--r', r, '--b', b,
                                    '--points', String(points)], lit.size + 1);
  const rank = new Map(order.map((pixel, index) => [pixel, index]));
  const offOrbit = [...lit.keys()].filter((pixel) => !rank.has(pixel));
  if (offOrbit.length > 0) {
    return `lit pixels off the orbit: ${offOrbit.slice(0, 10).join(' ')}`;
  }
  const stretch = Math.max(...[...lit.keys()].map((pixel) => rank.get(pixel))) + 1;
  const unlit = order.slice(0, stretch).filter((pixel) => !lit.has(pixel));
  if (unlit.length > 0) {
    return `orbit pixels unlit: ${unlit.slice(0, 10).join(' ')}`;
  }
  const wrong = [...new Set([...lit.values()].filter((colour) => !BRIGHT_COLOURS.includes(colour)))];
  return wrong.length > 0 ? `colours outside 9-15: ${wrong.join(' ')}` : null;
}

// ---- Firefox ------------------------------------------------------------------------------

// Finds Firefox: QUORVALE_FIREFOX, else firefox-esr or firefox on PATH; null when there is none.
export function findFirefox() {
  return findProgram('QUORVALE_FIREFOX', ['firefox-esr', 'firefox']);
}

// Headless Firefox driven over WebDriver BiDi, with a fresh profile of puppeteer's; `env`
// adds to its environment.
export async function startFirefox({ env = {} } = {}) {
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: findFirefox(), headless: true,
                                           env: { ...process.env, ...env },
                                           defaultViewport: { width: GRAPHICS_WIDTH, height: GRAPHICS_HEIGHT } });
  return { browser, async stop() { await browser.close(); } };
}

// ---- A sound device for Firefox --------------------------------------------------------------

// Finds PulseAudio: QUORVALE_PULSEAUDIO, else pulseaudio on PATH; null when there is none.
export function findPulseAudio() {
  return findProgram('QUORVALE_PULSEAUDIO', ['pulseaudio']);
}

// A PulseAudio server of the tests' own, its one sink a null sink, on a socket in a fresh
// folder (nothing of the user's session is used or touched). Without a sound device Firefox
// keeps every AudioContext suspended; with this one it plays, into nothing. `env` is what a
// browser needs to play there.
export async function startSoundServer() {
  const folder = mkdtempSync(path.join(tmpdir(), 'quorvale-pulse-'));
  const socket = path.join(folder, 'native');
  const server = spawn(findPulseAudio(), ['--daemonize=no', '-n', '--exit-idle-time=-1', '--use-pid-file=no',
                                          '-F', '/dev/null', '--load=module-null-sink sink_name=quorvale',
                                          `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
                       { env: { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder },
                         stdio: ['ignore', 'ignore', 'pipe'] });
  let exited = false;
  let errors = '';
  server.stderr.on('data', (chunk) => { errors += chunk; });
  server.on('exit', () => { exited = true; });
  server.on('error', () => { exited = true; });
  await waitFor('the sound server', () => exited || existsSync(socket), 20000);
  if (exited) {
    rmSync(folder, { recursive: true, force: true });
    throw new Error(`pulseaudio did not start:\n${errors}`);
  }
  return {
    env: { PULSE_SERVER: `unix:${socket}` },
    async stop() {
      if (!exited) {
        server.kill('SIGTERM');
        await waitFor('the sound server to stop', () => exited, 10000);
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Firefox that plays its sound into a sound server of its own.
export async function startFirefoxWithSound() {
  const sound = await startSoundServer();
  try {
    const firefox = await startFirefox({ env: sound.env });
    return { browser: firefox.browser, async stop() { await firefox.stop(); await sound.stop(); } };
  } catch (error) {
    await sound.stop();
    throw error;
  }
}

// ---- Accessibility ------------------------------------------------------------------------

// axe-core's violations on the page as it is now, as "rule: target" lines.
export async function axeViolations(page) {
  const loaded = await page.evaluate(() => typeof window.axe === 'object');
  if (!loaded) {
    await page.addScriptTag({ path: path.join(here, 'node_modules', 'axe-core', 'axe.min.js') });
  }
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((violation) =>
      `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  });
  return violations;
}

// The accessible names of the buttons under an element, in order, as the browser computes them.
export async function buttonNames(page, selector) {
  const tree = await page.accessibility.snapshot({ root: await page.$(selector), interestingOnly: false });
  const names = [];
  const visit = (node) => {
    if (node.role === 'button') {
      names.push(node.name);
    }
    (node.children || []).forEach(visit);
  };
  visit(tree);
  return names;
}

// ---- One browser for the tests of a file ---------------------------------------------------

// Starts the page's server and a browser (`launch`: startBrowser or startFirefox) before the
// tests of the file that calls it, and stops both after them. `session.browser` is
// puppeteer's browser and `session.url` the page's address once they run; `session.skip` is
// false, or why the tests cannot run here (`missing`, as missingTool says it).
export function browserSession({ launch = startBrowser, missing = missingTool() } = {}) {
  const session = { skip: missing === null ? false : missing, browser: null, url: null };
  let server = null;
  let launched = null;
  before(async () => {
    if (session.skip) {
      return;
    }
    server = await startServer();
    launched = await launch();
    session.url = server.url;
    session.browser = launched.browser;
  });
  after(async () => {
    await launched?.stop();
    await server?.stop();
  });
  return session;
}

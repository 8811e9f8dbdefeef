// What a first visit to the browser build transfers, as the browser counts it, by hand (not
// part of the tests):
//   node bench/web/transfer.mjs [--server SCRIPT]
// after `make web`. It serves build/web (QUORVALE_WEB_DIR names another build's folder) with
// scripts/serve-web (or SCRIPT, another version of it that takes the same --port,
// --directory, --port-file and --quiet), opens the page once in a fresh headless Chromium
// profile, waits until the service worker has taken its offline copy, and prints every
// transfer the page and the worker made (Resource Timing's transferSize: headers and body
// as they came over the wire; 0 for what came from the HTTP cache), and their sum.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import * as web from '../../tests/web/support.js';

let serverScript = path.join(web.repository, 'scripts', 'serve-web');
for (let index = 2; index < process.argv.length; index += 2) {
  const [name, value] = [process.argv[index], process.argv[index + 1]];
  if (name === '--server' && value) serverScript = path.resolve(value);
  else {
    console.error(`transfer: unknown option ${name}`);
    process.exit(2);
  }
}
const missing = web.missingTool();
if (missing !== null) {
  console.error(`transfer: ${missing}`);
  process.exit(1);
}

const work = mkdtempSync(path.join(tmpdir(), 'quorvale-transfer-'));
const portFile = path.join(work, 'port');
const server = spawn('python3', [serverScript, '--port', '0', '--quiet', '--directory', web.siteDirectory,
                                 '--port-file', portFile], { stdio: ['ignore', 'ignore', 'inherit'] });
const { browser, stop } = await web.startBrowser();
try {
  await web.waitFor('the web server', () => existsSync(portFile), 20000);
  const url = `http://127.0.0.1:${Number(readFileSync(portFile, 'ascii'))}/`;
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: 'load' });
  await web.waitFor('the start page', () => page.evaluate(() => quorvalePage.state === 'start'));
  await web.waitFor('the offline copy', () => page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return registration.active?.state === 'activated' && navigator.serviceWorker.controller !== null;
  }));
  const entries = (list) => list.map((entry) => ({ name: new URL(entry.name).pathname, bytes: entry.transferSize }));
  const byPage = await page.evaluate(() => [...performance.getEntriesByType('navigation'),
                                            ...performance.getEntriesByType('resource')]
    .map((entry) => ({ name: entry.name, transferSize: entry.transferSize })));
  const target = await browser.waitForTarget((candidate) => candidate.type() === 'service_worker', { timeout: 10000 });
  const worker = await target.worker();
  const byWorker = await worker.evaluate(() => performance.getEntriesByType('resource')
    .map((entry) => ({ name: entry.name, transferSize: entry.transferSize })));
  let total = 0;
  for (const [who, list] of [['page', entries(byPage)], ['service worker', entries(byWorker)]]) {
    for (const entry of list) {
      console.log(`${who.padEnd(14)} ${entry.name.padEnd(26)} ${String(entry.bytes).padStart(8)} bytes`);
      total += entry.bytes;
    }
  }
  console.log(`first visit: ${byPage.length + byWorker.length} requests, ${total} bytes (${(total / 1000).toFixed(1)} kB)`);
} finally {
  await stop();
  server.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
}

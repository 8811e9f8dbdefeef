import * as web from './support.js';
import { KnownDevices } from 'puppeteer-core';
const server = await web.startServer();
const browser = await web.startBrowser();
const out = process.argv[2] || '/tmp/wp';
try {
  for (const [name, device] of [['desktop', null], ['portrait', KnownDevices['iPhone 13']], ['landscape', KnownDevices['iPhone 13 landscape']]]) {
    const page = await browser.browser.newPage();
    const msgs = [];
    page.on('console', (m) => msgs.push(m.text()));
    page.on('pageerror', (e) => msgs.push('pageerror ' + e.message));
    if (device) await page.emulate(device); else await page.setViewport({ width: 1024, height: 640 });
    await page.goto(server.url, { waitUntil: 'load' });
    try { await web.waitFor('start', () => page.evaluate(() => window.quorvalePage && quorvalePage.state === 'start' && quorvalePage.firstFrameAt !== null), 15000); } catch (e) { console.log(msgs, await page.evaluate(() => document.body.innerText)); await page.screenshot({ path: `${out}/${name}-fail.png` }); throw e; }
    await page.screenshot({ path: `${out}/${name}-start.png` });
    if (device) await page.tap('#screen'); else await page.click('#screen');
    await web.waitForText(page, 'Hit any key to start');
    await page.screenshot({ path: `${out}/${name}-title.png` });
    console.log(name, msgs.join(' | '));
    await page.close();
  }
} finally {
  await browser.stop();
  await server.stop();
}

// Lighthouse's scores of the browser build, by hand (not part of the tests):
//   node bench/web/lighthouse.mjs [--runs N] [--json DIR]
// after `make web`. It serves build/web (QUORVALE_WEB_DIR names another build's folder) with
// scripts/serve-web, starts Debian's Chromium headless, and runs Lighthouse (pinned in
// tests/web/package-lock.json) on the page as a phone (Lighthouse's mobile preset: a
// Moto G Power-sized screen, a slow 4G and a 4 x slower processor, simulated) and as a
// desktop. It prints each category's score and the performance metrics of each run, and
// the median score over N runs (3 unless told); --json keeps every report there.

import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import * as web from '../../tests/web/support.js';

const require = createRequire(path.join(web.repository, 'tests', 'web', 'package.json'));
const lighthouse = (await import(require.resolve('lighthouse'))).default;
const desktopConfig = (await import(require.resolve('lighthouse/core/config/desktop-config.js'))).default;

const options = { runs: 3, json: null };
for (let index = 2; index < process.argv.length; index += 2) {
  const [name, value] = [process.argv[index], process.argv[index + 1]];
  if (name === '--runs' && /^[1-9][0-9]*$/.test(value ?? '')) options.runs = Number(value);
  else if (name === '--json' && value) options.json = value;
  else {
    console.error(`lighthouse: unknown option ${name}`);
    process.exit(2);
  }
}
const missing = web.missingTool();
if (missing !== null) {
  console.error(`lighthouse: ${missing}`);
  process.exit(1);
}
if (options.json !== null) {
  mkdirSync(options.json, { recursive: true });
}

const server = await web.startServer();
const { browser, stop } = await web.startBrowser({ extraArgs: ['--remote-debugging-port=0'] });
const port = Number(new URL(browser.wsEndpoint()).port);
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
const metrics = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time', 'cumulative-layout-shift',
                 'speed-index'];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  for (const [name, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
    const scores = Object.fromEntries(categories.map((category) => [category, []]));
    for (let run = 1; run <= options.runs; ++run) {
      const result = await lighthouse(server.url, { port, output: 'json', logLevel: 'error', onlyCategories: categories },
                                      config);
      const report = result.lhr;
      if (options.json !== null) {
        writeFileSync(path.join(options.json, `${name}-${run}.json`), result.report);
      }
      const line = categories.map((category) => {
        const score = Math.round(report.categories[category].score * 100);
        scores[category].push(score);
        return `${category} ${score}`;
      });
      const measured = metrics.map((metric) => `${metric} ${report.audits[metric].displayValue}`);
      console.log(`${name} run ${run}: ${line.join(', ')}; ${measured.join(', ')}`);
      const failing = Object.values(report.audits).filter((audit) => audit.scoreDisplayMode === 'binary'
                                                          && audit.score === 0).map((audit) => audit.id);
      if (failing.length > 0) {
        console.log(`  failing audits: ${failing.join(', ')}`);
      }
    }
    console.log(`${name} (median of ${options.runs}): `
                + categories.map((category) => `${category} ${median(scores[category])}`).join(', '));
  }
} finally {
  await stop();
  await server.stop();
}

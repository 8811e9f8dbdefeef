// The videos quorvale writes, played by the browsers' own <video> (Debian's Chromium and
// Firefox): quorvale-trace --video makes a singing pass as .mp4 and as .webm; in each browser
// the metadata loads with the right size and duration, time advances as it plays, the sound
// is decoded, and the last frame drawn to a canvas shows the orbit the tracer traces.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import * as web from './support.js';

const WIDTH = 1440;
const HEIGHT = 1080;
const PASS_ARGUMENTS = ['--plane', 'xy', '--sound', 'on', '--sigma', '10', '--r', '28', '--b', '2.6666667'];
const SUNG_PASS_POINTS = 1001;

// Why these tests cannot run here, or null.
function missingVideoTool(findBrowser, name) {
  if (findBrowser() === null) {
    return `no ${name} on PATH`;
  }
  const help = spawnSync(web.traceBinary, ['--help'], { encoding: 'utf8' });
  if (help.status !== 0 || !help.stdout.includes('--video')) {
    return `no quorvale-trace with --video at ${web.traceBinary} (build it with FFmpeg's libraries)`;
  }
  return null;
}

// The videos, their frame counts, and the page that plays them, served from one folder.
function videoSession(launch, missing) {
  const session = { skip: missing === null ? false : missing, browser: null, url: null, frames: {} };
  let folder = null;
  let server = null;
  let launched = null;
  before(async () => {
    if (session.skip) {
      return;
    }
    folder = mkdtempSync(path.join(tmpdir(), 'quorvale-video-page-'));
    for (const extension of ['mp4', 'webm']) {
      const made = spawnSync(web.traceBinary, ['--video', path.join(folder, `orbit.${extension}`), ...PASS_ARGUMENTS,
                                               '--passes', '1', '--seed', '7'], { encoding: 'utf8' });
      assert.equal(made.status, 0, made.stderr);
      session.frames[extension] = Number(made.stdout.split(' ')[1]);
    }
    writeFileSync(path.join(folder, 'index.html'),
                  '<!doctype html><meta charset="utf-8"><title>videos</title><body></body>');
    server = await web.startServer({ directory: folder });
    launched = await launch();
    session.url = server.url;
    session.browser = launched.browser;
  });
  after(async () => {
    await launched?.stop();
    await server?.stop();
    if (folder) {
      rmSync(folder, { recursive: true, force: true });
    }
  });
  return session;
}

// Plays the video in the page: its metadata, how far time got in a short play, whether sound
// was decoded, and the last frame's pixels as the 640 x 480 picture's lit pixels (each looked
// at in the middle of the block it is enlarged to).
async function playInPage(page, name, type) {
  return page.evaluate(async (fileName, mimeType, width, height) => {
    const bytes = await (await fetch(fileName)).blob();
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    document.body.append(video);
    const event = (target, kind) => new Promise((resolve, reject) => {
      target.addEventListener(kind, resolve, { once: true });
      target.addEventListener('error', () => reject(new Error(`${fileName}: ${video.error?.message}`)), { once: true });
    });
    const metadata = event(video, 'loadedmetadata');
    video.src = URL.createObjectURL(new Blob([bytes], { type: mimeType }));
    await metadata;
    const facts = { width: video.videoWidth, height: video.videoHeight, duration: video.duration };
    await video.play();
    const started = performance.now();
    while (video.currentTime < 0.6 && performance.now() - started < 20000) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    video.pause();
    facts.played = video.currentTime;
    facts.audioBytes = video.webkitAudioDecodedByteCount ?? null;
    facts.hasAudio = video.mozHasAudio ?? null;
    const seeked = event(video, 'seeked');
    video.currentTime = video.duration - 0.05;
    await seeked;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(video, 0, 0, width, height);
    const data = context.getImageData(0, 0, width, height).data;
    const lit = [];
    for (let row = 0; row < 480; row++) {
      const y = Math.floor((row + 0.5) * height / 480);
      for (let column = 0; column < 640; column++) {
        const x = Math.floor((column + 0.5) * width / 640);
        const offset = (y * width + x) * 4;
        if (Math.max(data[offset], data[offset + 1], data[offset + 2]) > 96) {
          lit.push(`${column},${row}`);
        }
      }
    }
    facts.lit = lit;
    return facts;
  }, name, type, WIDTH, HEIGHT);
}

function describeBrowser(label, launch, findBrowser, program) {
  const session = videoSession(launch, missingVideoTool(findBrowser, program));
  describe(`quorvale's videos in ${label}`, { skip: session.skip }, () => {
    for (const [extension, type] of [['mp4', 'video/mp4'], ['webm', 'video/webm']]) {
      test(`the .${extension} plays: metadata, duration, time, sound, and the orbit in its last frame`, async (t) => {
        const page = await session.browser.newPage();
        await page.goto(session.url, { waitUntil: 'load' });
        const facts = await playInPage(page, `orbit.${extension}`, type);
        await page.close();
        assert.equal(facts.width, WIDTH);
        assert.equal(facts.height, HEIGHT);
        assert.ok(Math.abs(facts.duration - session.frames[extension] / 60) <= 1 / 60 + 0.01,
                  `duration ${facts.duration} for ${session.frames[extension]} frames`);
        assert.ok(facts.played >= 0.6, `time got to ${facts.played}`);
        if (facts.audioBytes !== null) {
          assert.ok(facts.audioBytes > 0, 'no sound decoded');
        }
        if (facts.hasAudio !== null) {
          assert.equal(facts.hasAudio, true);
        }
        const traced = new Set(await web.tracedPixels([...PASS_ARGUMENTS, '--points', String(SUNG_PASS_POINTS)],
                                                      SUNG_PASS_POINTS));
        const lit = new Set(facts.lit);
        const shown = [...traced].filter((key) => lit.has(key)).length;
        const stray = [...lit].filter((key) => !traced.has(key)).length;
        // Lossy pictures: nearly every traced pixel lit, nearly nothing else.
        t.diagnostic(`duration ${facts.duration} s, played to ${facts.played} s, sound ${facts.audioBytes ?? facts.hasAudio}, `
                     + `${shown} of ${traced.size} traced pixels shown, ${stray} stray`);
        assert.ok(shown >= 0.95 * traced.size, `${shown} of ${traced.size} traced pixels shown`);
        assert.ok(stray <= 0.02 * traced.size, `${stray} lit pixels the tracer does not draw`);
      });
    }
  });
}

describeBrowser('Chromium', () => web.startBrowser({ extraArgs: ['--autoplay-policy=no-user-gesture-required'] }),
                web.findChromium, 'chromium');
describeBrowser('Firefox', web.startFirefox, web.findFirefox, 'firefox-esr');

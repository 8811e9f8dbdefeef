// Recording on the page: the singing run recorded with the Record button in Chromium and in
// Firefox (which plays into a sound server of the test's own), the file taken from the
// Download button. ffprobe finds a video and a sound track, both as long as the recording
// was, the orbit's first point shows when its tone sounds, and the tones decoded from its
// sound are the tracer's, tone for tone. With the sound
// off and reduced motion, a recording made from the keyboard has a steady picture and no
// sound track, and the page says so; Share hands the file to the Web Share API. Record on
// the start page opens the sound, and the video holds the title's chime. A recording at its
// limit stops by itself and says why.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import * as web from './support.js';

const { TITLE_LINE, PLANE_MENU_LINE, SOUND_MENU_LINE, PROMPTS } = web.SCREEN_TEXTS;

const TIMER_INPUT_HZ = 1193182;
// The sound is decoded at this rate, whatever the browser's audio output ran at.
const DECODED_RATE_HZ = 48000;
const UNIT_SAMPLES = 2048 * DECODED_RATE_HZ / TIMER_INPUT_HZ;
const SUNG_TONE_SAMPLES = 6 * UNIT_SAMPLES;
const FIRST_SUNG_HZ = 534;
const RISING_CHIME_TONES = 11;
const SUNG_TONES_RECORDED = 400;
// The wave swings between about +0.2 and -0.2. A stretch this quiet and this long is no
// part of a tone but a silence (before the singing, or where the page's sound came late).
const SOUND_LEVEL = 0.1;
const SILENCE_LEVEL = 0.05;
const SILENCE_SAMPLES = 40;
// Lossy sound (Opus) moves the zero crossings a little.
const FREQUENCY_TOLERANCE = 0.01;
const SHARE_OF_TONES_MEASURED = 0.8;
const SHARE_OF_MEASURED_MATCHING = 0.97;
// A recording's tracks begin and end with the recorder, which starts and stops a moment
// after the page asks it to.
const DURATION_TOLERANCE_S = 0.35;
const FRAME_RATE = 30;
// The orbit's first point, where quorvale-trace draws it (column, row).
const FIRST_POINT = [372, 225];
// Picture and sound agree within three of the video's frames (1/30 s apart, further in
// Firefox): a busy page's frames come late.
const SYNC_FRAMES = 3;
const FILE_NAME = /^quorvale-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.webm$/;

function onPath(name) {
  return (process.env.PATH || '').split(path.delimiter).some((directory) => {
    try {
      accessSync(path.join(directory, name), constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}
const missingFfmpeg = ['ffprobe', 'ffmpeg'].some((tool) => !onPath(tool))
  ? 'no ffprobe or ffmpeg on PATH (install Debian\'s ffmpeg)' : null;

// Runs a program to its end: its standard output as a Buffer.
function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    let errors = '';
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => { errors += chunk; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(Buffer.concat(out))
      : reject(new Error(`${program} ${args.join(' ')} exited with ${code}: ${errors}`))));
  });
}

// The file's streams and, for each, where its last packet ends (seconds).
async function probe(file) {
  const info = JSON.parse(await run('ffprobe', ['-v', 'error', '-show_format', '-show_streams', '-show_packets',
                                                '-of', 'json', file]));
  const ends = new Map();
  for (const packet of info.packets) {
    const end = Number(packet.pts_time) + (Number(packet.duration_time) || 0);
    ends.set(packet.stream_index, Math.max(ends.get(packet.stream_index) ?? 0, end));
  }
  const streams = info.streams.map((stream) => ({
    type: stream.codec_type, codec: stream.codec_name, width: stream.width, height: stream.height,
    end: ends.get(stream.index) ?? 0, packets: info.packets.filter((packet) => packet.stream_index === stream.index),
  }));
  return { streams, duration: Number(info.format.duration), format: info.format.format_name };
}

// The time of the first frame of the video in which the picture's pixel (x, y) is lit: the
// brightest pixel of the 8 x 8 around it (the next few points of the orbit lie there too,
// and nothing of the prompt's screen), as decoded, well above black.
async function firstLitFrameTime(file, width, x, y) {
  const scale = width / 640;
  const even = (value) => value - (value % 2);
  const left = even(Math.round(x * scale) - 4);
  const top = even(Math.round(y * scale) - 4);
  const output = await run('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v:0', '-vf',
                                      `crop=8:8:${left}:${top},signalstats,`
                                      + 'metadata=mode=print:key=lavfi.signalstats.YMAX:file=-', '-f', 'null', '-']);
  let time = null;
  for (const line of output.toString('ascii').split('\n')) {
    const frame = /pts_time:([0-9.]+)/.exec(line);
    if (frame) {
      time = Number(frame[1]);
    }
    const brightest = /YMAX=([0-9]+)/.exec(line);
    if (brightest && Number(brightest[1]) > 64) {
      return time;
    }
  }
  return null;
}

async function decodedSound(file) {
  const bytes = await run('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a:0', '-ac', '1', '-ar',
                                     String(DECODED_RATE_HZ), '-f', 'f32le', '-']);
  return new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
}

// The sound with its silences taken out: what is left is the singing, one tone after another
// on the tone-unit grid. (The page's sound has no gaps; a late page would leave one, which
// delays the tones after it but takes nothing away.)
function withoutSilences(samples) {
  const kept = [];
  let quietFrom = null;
  let begun = false;
  for (let index = 0; index < samples.length; ++index) {
    const level = Math.abs(samples[index]);
    if (!begun) {
      if (level < SOUND_LEVEL) {
        continue;
      }
      // The step out of silence is half done between the last quiet sample and this one.
      begun = true;
    }
    if (level < SILENCE_LEVEL) {
      quietFrom ??= index;
      continue;
    }
    if (quietFrom !== null) {
      if (index - quietFrom < SILENCE_SAMPLES) {
        for (let quiet = quietFrom; quiet < index; ++quiet) {
          kept.push(samples[quiet]);
        }
      }
      quietFrom = null;
    }
    kept.push(samples[index]);
  }
  return Float32Array.from(kept);
}

const timerHz = (frequency) => TIMER_INPUT_HZ / Math.floor(TIMER_INPUT_HZ / frequency);

// The pitch sounding from sample `start` to `end`, from its rising zero crossings; the
// half-cycle of the tone before (`previousHz`) that may still sound at `start` is left out.
// Null when fewer than two whole periods lie inside.
function measuredHz(samples, start, end, previousHz) {
  const from = start + 2 + DECODED_RATE_HZ / previousHz / 2;
  const crossings = [];
  for (let index = Math.max(1, Math.ceil(from)); index <= Math.min(samples.length - 1, Math.floor(end)); ++index) {
    const before = samples[index - 1];
    const after = samples[index];
    if (before < 0 && after >= 0) {
      crossings.push(index - 1 + before / (before - after));
    }
  }
  if (crossings.length < 3) {
    return null;
  }
  return (crossings.length - 1) * DECODED_RATE_HZ / (crossings[crossings.length - 1] - crossings[0]);
}

async function tracedFrequencies(count) {
  const output = await run(web.traceBinary, ['--plane', 'xy', '--sound', 'on', '--sigma', '10', '--r', '28', '--b',
                                             '2.7', '--points', String(count)]);
  return output.toString('ascii').split('\n').map((line) => line.split(' '))
    .filter((fields) => fields.length === 8 && /^\d+$/.test(fields[0])).map((fields) => Number(fields[7]));
}

// The recording the Download button offers: its name and its bytes.
async function downloaded(page) {
  const offered = await page.evaluate(async () => {
    const link = document.getElementById('record-download');
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let text = '';
    for (let offset = 0; offset < bytes.length; offset += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(offset, offset + 0x8000));
    }
    return { name: link.download, hidden: link.hidden, data: btoa(text) };
  });
  return { name: offered.name, hidden: offered.hidden, bytes: Buffer.from(offered.data, 'base64') };
}

// The duration a <video> of the Download button's file reports once its metadata loaded.
function playedDuration(page) {
  return page.evaluate((limit) => new Promise((resolve, reject) => {
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'metadata';
    const timer = setTimeout(() => reject(new Error('the video\'s metadata did not load')), limit);
    video.addEventListener('loadedmetadata', () => {
      clearTimeout(timer);
      resolve(video.duration);
    });
    video.addEventListener('error', () => {
      clearTimeout(timer);
      reject(new Error(`the video did not load: ${video.error && video.error.message}`));
    });
    video.src = document.getElementById('record-download').href;
  }), web.LONG_WAIT_MS);
}

function recordState(page) {
  return page.evaluate(() => ({ state: quorvaleRecord.state, last: quorvaleRecord.last && {
    milliseconds: quorvaleRecord.last.milliseconds, withSound: quorvaleRecord.last.withSound,
    type: quorvaleRecord.last.type }, error: quorvaleRecord.error,
    note: document.getElementById('record-text').textContent, live: document.getElementById('record-live').textContent,
    share: !document.getElementById('record-share').hidden }));
}

// The page's sound on: a browser may keep it from starting at the first gesture (Firefox,
// when its sound server is slow to answer on a busy machine). The sound note's button tries
// again, as a visitor would, and gives the picture its focus back; where the page offers
// no button, a click on the picture (which types nothing at a prompt) is the next gesture.
// (The page takes an output that did not start at a gesture for none at all, and then only
// its button tries again.)
async function soundOn(page) {
  await web.waitFor('the sound to start', async () => {
    const status = await web.status(page);
    if (status.audio === 'silent') {
      const button = await page.$('#sound-on');
      const offered = await button.evaluate((element) => !element.closest('[hidden]'));
      await (offered ? button.click() : page.click('#screen'));
    }
    return status.audio === 'web-audio';
  }, web.LONG_WAIT_MS, 500);
}

// Records the singing run of 10, 28, 2.7 from its last prompt on, for SUNG_TONES_RECORDED
// tones, and checks the file the Download button gives.
async function recordSingingRun(browser, url, spaceKey, log) {
  const { page, messages } = await web.openProgram(browser, url);
  const folder = mkdtempSync(path.join(tmpdir(), 'quorvale-record-'));
  try {
    await page.click('#screen');
    await web.waitForText(page, TITLE_LINE);
    await page.keyboard.press(spaceKey);
    await web.waitForText(page, PLANE_MENU_LINE);
    await page.keyboard.press('1');
    await web.waitForText(page, SOUND_MENU_LINE);
    await page.keyboard.press('1');
    await web.waitForText(page, PROMPTS[0]);
    await soundOn(page);
    for (const [index, value] of ['10', '28'].entries()) {
      await web.waitForText(page, PROMPTS[index]);
      await page.keyboard.type(value);
      await web.waitForText(page, `${PROMPTS[index]}? ${value}`);
      await page.keyboard.press('Enter');
    }
    await web.waitForText(page, PROMPTS[2]);
    await page.keyboard.type('2.7');
    await web.waitForText(page, `${PROMPTS[2]}? 2.7`);
    // The keys went through while the title's rising chime played: the recording begins
    // once it has been heard to its end (the page pauses its quiet output then), so that
    // the first tone in it is the orbit's first.
    try {
      await web.waitFor('the end of the rising chime', async () => {
        const status = await web.status(page);
        return status.tonesStarted === RISING_CHIME_TONES && status.soundPaused;
      });
    } catch (error) {
      error.message += `: ${JSON.stringify(await web.status(page))}`;
      throw error;
    }
    assert.equal((await web.status(page)).audio, 'web-audio', 'the page has sound');
    // A click on Record gives the keys back to the picture.
    await page.click('#record');
    // (The sound, paused while quiet, resumes first.)
    await web.waitFor('the recording to start', async () => (await recordState(page)).state === 'recording');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.keyboard.press('Enter');
    const first = await web.waitFor('the singing', async () => {
      const status = await web.status(page);
      return status.tonesStarted > RISING_CHIME_TONES ? status : false;
    });
    await web.waitFor(`${SUNG_TONES_RECORDED} sung tones`, async () =>
      (await web.status(page)).tonesStarted >= first.tonesStarted + SUNG_TONES_RECORDED);
    await page.click('#record-stop');
    const done = await web.waitFor('the recording', async () => {
      const state = await recordState(page);
      return state.state === 'done' ? state : false;
    });
    assert.equal(done.last.withSound, true);
    assert.match(done.note, /^Recorded 0:0\d, WebM, \d+ kB\.$/);
    assert.match(done.live, /^Recording stopped\. The video lasts \d+ seconds: download it/);
    const file = await downloaded(page);
    assert.match(file.name, FILE_NAME);
    assert.equal(file.hidden, false);
    const saved = path.join(folder, file.name);
    writeFileSync(saved, file.bytes);
    const seconds = done.last.milliseconds / 1000;

    const probed = await probe(saved);
    assert.equal(probed.format, 'matroska,webm');
    const video = probed.streams.filter((stream) => stream.type === 'video');
    const sound = probed.streams.filter((stream) => stream.type === 'audio');
    assert.equal(video.length, 1, 'one video track');
    assert.equal(sound.length, 1, 'one sound track');
    assert.match(video[0].codec, /^vp[89]$/);
    assert.equal(sound[0].codec, 'opus');
    assert.equal(video[0].width * 3, video[0].height * 4, `a 4:3 picture: ${video[0].width} x ${video[0].height}`);
    assert.ok(Math.abs(probed.duration - seconds) < 0.05, `the file says ${probed.duration} s, recorded ${seconds} s`);
    for (const stream of [video[0], sound[0]]) {
      assert.ok(Math.abs(stream.end - seconds) < DURATION_TOLERANCE_S,
                `the ${stream.type} track lasts ${stream.end.toFixed(3)} s, the recording ${seconds.toFixed(3)} s`);
    }
    // A steady picture: frames all along, not only where the canvas changed.
    assert.ok(video[0].packets.length >= seconds * FRAME_RATE / 3,
              `${video[0].packets.length} frames in ${seconds.toFixed(1)} s`);

    // The browser's own player knows its length (MediaRecorder writes none: the page does).
    const played = await playedDuration(page);
    assert.ok(Math.abs(played - seconds) < 0.05, `the browser's player says ${played} s, recorded ${seconds} s`);

    // Picture and sound together: the orbit's first point shows when its tone sounds. (The
    // page draws a point as its tone is rendered, some 0.12 s before it is heard; the
    // recording holds the picture back by that much.)
    const samples = await decodedSound(saved);
    const firstSound = samples.findIndex((value) => Math.abs(value) >= SOUND_LEVEL) / DECODED_RATE_HZ;
    const firstPoint = await firstLitFrameTime(saved, video[0].width, FIRST_POINT[0], FIRST_POINT[1]);
    assert.notEqual(firstPoint, null, 'the first point never shows');
    log(`the first point shows at ${firstPoint.toFixed(3)} s, its tone sounds at ${firstSound.toFixed(3)} s`);
    const frameSeconds = video[0].end / video[0].packets.length;
    assert.ok(Math.abs(firstPoint - firstSound) < SYNC_FRAMES * frameSeconds,
              `the first point shows at ${firstPoint.toFixed(3)} s, its tone at ${firstSound.toFixed(3)} s`);

    const singing = withoutSilences(samples);
    const tones = Math.floor(singing.length / SUNG_TONE_SAMPLES) - 1;
    // (The page's tones run a little ahead of what is heard and recorded.)
    assert.ok(tones >= SUNG_TONES_RECORDED * 0.9, `only ${tones} tones in the sound`);
    const frequencies = await tracedFrequencies(tones);
    assert.equal(frequencies[0], FIRST_SUNG_HZ);
    let measured = 0;
    const wrong = [];
    let previousHz = timerHz(frequencies[0]);
    for (let index = 0; index < tones; ++index) {
      const expected = timerHz(frequencies[index]);
      const found = measuredHz(singing, index * SUNG_TONE_SAMPLES, (index + 1) * SUNG_TONE_SAMPLES, previousHz);
      previousHz = expected;
      if (found === null) {
        continue;
      }
      measured += 1;
      if (Math.abs(found / expected - 1) > FREQUENCY_TOLERANCE) {
        wrong.push(`tone ${index + 1}: ${found.toFixed(1)} Hz, not ${expected.toFixed(1)} Hz`);
      }
    }
    log(`recorded ${seconds.toFixed(3)} s: the video ${video[0].end.toFixed(3)} s in ${video[0].packets.length} `
        + `frames, the sound ${sound[0].end.toFixed(3)} s; ${tones} tones, ${measured} measured, ${wrong.length} off`);
    assert.ok(measured >= tones * SHARE_OF_TONES_MEASURED, `only ${measured} of ${tones} tones measured`);
    assert.ok(wrong.length <= measured * (1 - SHARE_OF_MEASURED_MATCHING),
              `${wrong.length} of ${measured} tones off the tracer's:\n${wrong.slice(0, 20).join('\n')}`);
    assert.deepEqual(messages.filter((line) => line.startsWith('pageerror')), []);
    // Recording again replaces the video; Close takes it away.
    await page.click('#record-dismiss');
    assert.equal((await recordState(page)).state, 'idle');
    assert.ok(await page.$eval('#record-note', (element) => element.hidden));
  } finally {
    rmSync(folder, { recursive: true, force: true });
    await page.close();
  }
}

describe('recording on the page in Chromium', { skip: missingFfmpeg ?? web.missingTool() ?? false }, () => {
  const session = web.browserSession();

  test('the singing run recorded: a WebM with picture and sound as long as the recording, the tracer\'s tones in it',
       async (t) => {
    await recordSingingRun(session.browser, session.url, 'Space', (line) => t.diagnostic(line));
  });

  test('with the sound off and reduced motion: a steady picture without a sound track, said so; '
       + 'the keyboard records, and Share offers the file', async () => {
    const { page } = await web.openProgram(session.browser, session.url, {
      beforeLoad: () => {
        delete window.AudioContext;
        delete window.webkitAudioContext;
        // A browser that can share files (a phone's).
        window.sharedFiles = [];
        navigator.canShare = (data) => Array.isArray(data.files) && data.files.every((file) => file instanceof File);
        navigator.share = (data) => {
          window.sharedFiles.push(...data.files.map((file) => ({ name: file.name, type: file.type, size: file.size })));
          return Promise.resolve();
        };
      },
    });
    const folder = mkdtempSync(path.join(tmpdir(), 'quorvale-record-'));
    try {
      await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
      await page.click('#screen');
      await web.waitForText(page, TITLE_LINE);
      assert.equal((await web.status(page)).audio, 'silent');
      assert.equal((await web.status(page)).reducedMotion, true);
      // Tab reaches the Record button, Enter presses it, and the focus stays there.
      for (let tabs = 0; tabs < 5 && await page.evaluate(() => document.activeElement.id) !== 'record'; ++tabs) {
        await page.keyboard.press('Tab');
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), 'record');
      await page.keyboard.press('Enter');
      const recording = await recordState(page);
      assert.equal(recording.state, 'recording');
      assert.equal(recording.note, 'Recording without sound (the sound is off)');
      assert.equal(recording.live, 'Recording started, without sound: the sound is off.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'record');
      assert.equal(await page.$eval('#record', (button) => button.getAttribute('aria-label')), 'Stop recording');
      assert.deepEqual(await web.axeViolations(page), [], 'the recording\'s note');
      await web.waitFor('two seconds on the recording\'s clock', () => page.$eval('#record-time',
        (clock) => (clock.hidden ? false : clock.textContent === '0:02')));
      await page.keyboard.press('Space');
      const done = await web.waitFor('the recording', async () => {
        const state = await recordState(page);
        return state.state === 'done' ? state : false;
      });
      assert.equal(done.last.withSound, false);
      assert.match(done.note, /^Recorded 0:0\d, WebM, \d+ kB, without sound\.$/);
      assert.match(done.live, /without sound: download it or share it with the buttons below\.$/);
      assert.equal(done.share, true, 'Share is offered');
      assert.deepEqual(await web.axeViolations(page), [], 'the Download and Share controls');
      const file = await downloaded(page);
      assert.match(file.name, FILE_NAME);
      const saved = path.join(folder, file.name);
      writeFileSync(saved, file.bytes);
      const probed = await probe(saved);
      const seconds = done.last.milliseconds / 1000;
      assert.deepEqual(probed.streams.map((stream) => stream.type), ['video']);
      assert.ok(Math.abs(probed.streams[0].end - seconds) < DURATION_TOLERANCE_S,
                `the video lasts ${probed.streams[0].end} s, the recording ${seconds} s`);
      // The calm title repaints seldom; the video has its frames all the same.
      assert.ok(probed.streams[0].packets.length >= seconds * FRAME_RATE / 3,
                `${probed.streams[0].packets.length} frames in ${seconds.toFixed(1)} s`);
      await page.click('#record-share');
      const shared = await web.waitFor('the shared file', () => page.evaluate(() => window.sharedFiles[0]));
      assert.deepEqual(shared, { name: file.name, type: 'video/webm', size: file.bytes.length });
      // The program was not held up: the menu comes at a key as ever.
      await page.focus('#screen');
      await page.keyboard.press('Space');
      await web.waitForText(page, PLANE_MENU_LINE);
    } finally {
      rmSync(folder, { recursive: true, force: true });
      await page.close();
    }
  });

  test('Record on the start page opens the sound at its press: the video holds the title\'s rising chime',
       async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    const folder = mkdtempSync(path.join(tmpdir(), 'quorvale-record-'));
    try {
      assert.equal((await web.status(page)).audio, 'none');
      await page.click('#record');
      await web.waitFor('the recording to start', async () => (await recordState(page)).state === 'recording');
      assert.equal((await recordState(page)).note, 'Recording');
      await page.click('#screen');
      await web.waitForText(page, TITLE_LINE);
      const ended = await web.waitFor('the rising chime rendered', async () => {
        const status = await web.status(page);
        return status.tonesStarted === RISING_CHIME_TONES && status.tonePlayerState !== 1 ? status : false;
      });
      await web.waitFor('the rising chime heard to its end',
                        async () => (await web.status(page)).playedSamples >= ended.renderedSamples);
      await page.click('#record');
      const done = await web.waitFor('the recording', async () => {
        const state = await recordState(page);
        return state.state === 'done' ? state : false;
      });
      assert.equal(done.last.withSound, true);
      const file = await downloaded(page);
      const saved = path.join(folder, file.name);
      writeFileSync(saved, file.bytes);
      const samples = await decodedSound(saved);
      const onset = samples.findIndex((value) => Math.abs(value) >= SOUND_LEVEL);
      assert.ok(onset > 0, 'no sound in the video');
      const toneSamples = 64 * UNIT_SAMPLES;
      const heard = [];
      for (let step = 0; step < RISING_CHIME_TONES; ++step) {
        const found = measuredHz(samples, onset + step * toneSamples, onset + (step + 1) * toneSamples,
                                 timerHz(440 + 44 * Math.max(0, step - 1)));
        heard.push(found === null ? null : Math.round(found));
      }
      assert.deepEqual(heard, Array.from({ length: RISING_CHIME_TONES }, (_, step) => Math.round(timerHz(440 + 44 * step))));
    } finally {
      rmSync(folder, { recursive: true, force: true });
      await page.close();
    }
  });

  test('a recording at its limit stops by itself, says why, and keeps what it recorded', async () => {
    const { page } = await web.openProgram(session.browser, session.url);
    try {
      await page.click('#screen');
      await web.waitForText(page, TITLE_LINE);
      await page.evaluate(() => { quorvaleRecord.limits.milliseconds = 2000; });
      await page.click('#record');
      const done = await web.waitFor('the recording to stop by itself', async () => {
        const state = await recordState(page);
        return state.state === 'done' ? state : false;
      });
      assert.match(done.note, /^Recording stopped: it reached its limit of 2 seconds\. 0:02, WebM, \d+ kB\.$/);
      assert.match(done.live, /^Recording stopped: it reached its limit of 2 seconds\. The video lasts 2 seconds/);
      const file = await downloaded(page);
      assert.ok(file.bytes.length > 1000, `${file.bytes.length} bytes`);
      assert.equal(await page.$eval('#record-label', (label) => label.textContent), 'Record');
    } finally {
      await page.close();
    }
  });
});

const missingFirefox = web.findFirefox() === null
  ? 'no firefox-esr or firefox on PATH (install Debian\'s firefox-esr, or set QUORVALE_FIREFOX)' : null;
const missingSoundServer = web.findPulseAudio() === null ? 'no pulseaudio on PATH (install Debian\'s pulseaudio)' : null;

describe('recording on the page in Firefox',
         { skip: missingFfmpeg ?? web.missingTool() ?? missingFirefox ?? missingSoundServer ?? false }, () => {
  const session = web.browserSession({ launch: web.startFirefoxWithSound,
                                       missing: web.missingTool() ?? missingFirefox ?? missingSoundServer });

  test('the singing run recorded: a WebM with picture and sound as long as the recording, the tracer\'s tones in it',
       async (t) => {
    // (WebDriver BiDi names the space bar by its character.)
    await recordSingingRun(session.browser, session.url, ' ', (line) => t.diagnostic(line));
  });
});

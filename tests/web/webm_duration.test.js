// The Duration the page writes into a recorded WebM's header (quorvale_webm_duration.js), on WebM
// heads built here in the shapes browsers record: Chromium's (no Duration, a segment of
// unknown size), Firefox's (a Duration of 0 as a placeholder, an empty SeekHead), one of
// known size, and those it must leave alone (a SeekHead that points past Info, a duration
// already there, a file that is no WebM or is cut short).

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { repository } from './support.js';

// The patcher is a page script of its own, and needs no page.
const patcherText = readFileSync(path.join(repository, 'src', 'host', 'web', 'quorvale_webm_duration.js'), 'utf8');
// eslint-disable-next-line no-new-func
const { patch } = new Function(`${patcherText}; return quorvaleWebmDuration;`)();

const ID = { ebml: [0x1A, 0x45, 0xDF, 0xA3], segment: [0x18, 0x53, 0x80, 0x67], info: [0x15, 0x49, 0xA9, 0x66],
             seekHead: [0x11, 0x4D, 0x9B, 0x74], tracks: [0x16, 0x54, 0xAE, 0x6B], cluster: [0x1F, 0x43, 0xB6, 0x75],
             timecodeScale: [0x2A, 0xD7, 0xB1], duration: [0x44, 0x89], muxingApp: [0x4D, 0x80] };
const UNKNOWN_SIZE = [0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF];

// An element: its ID, its size in `sizeLength` bytes (or the unknown size), its content.
function element(id, content, { sizeLength = 1, unknown = false } = {}) {
  let size = [];
  if (unknown) {
    size = UNKNOWN_SIZE;
  } else {
    let rest = content.length;
    for (let index = 0; index < sizeLength; ++index) {
      size.unshift(rest % 256);
      rest = Math.floor(rest / 256);
    }
    size[0] |= 0x80 >> (sizeLength - 1);
  }
  return [...id, ...size, ...content];
}
const float64 = (value) => {
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setFloat64(0, value);
  return [...bytes];
};
const text = (value) => [...Buffer.from(value, 'ascii')];

// A WebM's head: the EBML header, then a segment of `children`, then a cluster's first bytes.
const cluster = element(ID.cluster, [0xE7, 0x81, 0x00], { unknown: true });
function webm(children, segmentOptions = { unknown: true }) {
  const header = element(ID.ebml, element([0x42, 0x82], text('webm')));
  const content = [...children.flat(), ...cluster];
  return Uint8Array.from([...header, ...element(ID.segment, content, segmentOptions)]);
}
const info = (...children) => element(ID.info, children.flat());
const scale = (nanoseconds) => element(ID.timecodeScale, [(nanoseconds >> 16) & 0xFF, (nanoseconds >> 8) & 0xFF,
                                                          nanoseconds & 0xFF]);
const tracks = element(ID.tracks, [0xAE, 0x80]);

function applied(bytes, milliseconds) {
  const patched = patch(bytes, milliseconds);
  if (patched === null) {
    return null;
  }
  return Uint8Array.from([...patched.before, ...patched.info, ...bytes.subarray(patched.after)]);
}

// The Duration in a head's Info, as a number of its time units, read back independently:
// the bytes after the Duration ID and its size byte.
function durationIn(bytes) {
  for (let at = 0; at + 11 <= bytes.length; ++at) {
    if (bytes[at] === 0x44 && bytes[at + 1] === 0x89 && bytes[at + 2] === 0x88) {
      return new DataView(bytes.buffer, bytes.byteOffset + at + 3, 8).getFloat64(0);
    }
  }
  return null;
}

describe('the WebM duration', () => {
  test('Chromium\'s head gets a Duration in its Info, which grows by it, and nothing else changes', () => {
    const original = webm([info(scale(1000000), element(ID.muxingApp, text('Chrome'))), tracks]);
    const result = applied(original, 4253.5);
    assert.notEqual(result, null);
    assert.equal(durationIn(result), 4253.5);
    // Info's size is written again in 8 bytes: 11 for the Duration and 7 for the longer size.
    assert.equal(result.length, original.length + 18);
    const infoAt = original.indexOf(0x15);
    assert.deepEqual([...result.subarray(0, infoAt)], [...original.subarray(0, infoAt)]);
    const tail = tracks.length + cluster.length;
    assert.deepEqual([...result.subarray(result.length - tail)], [...original.subarray(original.length - tail)]);
  });

  test('Firefox\'s placeholder of 0 is written over in place, with its empty SeekHead', () => {
    const original = webm([element(ID.seekHead, [], { sizeLength: 8 }),
                           info(scale(1000000), element(ID.duration, float64(0)), element(ID.muxingApp, text('QT')))]);
    const result = applied(original, 6031.25);
    assert.equal(result.length, original.length);
    assert.equal(durationIn(result), 6031.25);
    const differing = [...result].map((byte, index) => (byte === original[index] ? -1 : index)).filter((i) => i >= 0);
    assert.ok(differing.length > 0 && differing.length <= 8, `${differing.length} bytes changed`);
  });

  test('a time scale other than a millisecond gives the Duration in its units', () => {
    const result = applied(webm([info(scale(500000))]), 1000);
    assert.equal(durationIn(result), 2000);
  });

  test('a segment of known size grows by what Info grew', () => {
    const original = webm([info(scale(1000000)), tracks], { sizeLength: 8 });
    const result = applied(original, 1500);
    assert.equal(durationIn(result), 1500);
    const sizeAt = element(ID.ebml, element([0x42, 0x82], text('webm'))).length + 4;
    const size = (bytes) => Number(new DataView(bytes.buffer, bytes.byteOffset + sizeAt, 8).getBigUint64(0)
                                   & 0x00FFFFFFFFFFFFFFn);
    assert.equal(size(result), size(original) + 18);
    assert.equal(size(result), result.length - sizeAt - 8);
  });

  for (const [name, bytes] of [
    ['a SeekHead that points at what follows Info', webm([element(ID.seekHead, [0x4D, 0xBB, 0x80]), info(scale(1000000))])],
    ['a Duration already there', webm([info(scale(1000000), element(ID.duration, float64(1234)))])],
    ['no Info before the first cluster', webm([tracks])],
    ['no EBML header', Uint8Array.from([0x1F, 0x43, 0xB6, 0x75, 0x80])],
    ['a head cut inside Info', webm([info(scale(1000000), element(ID.muxingApp, text('Chrome')))]).subarray(0, 40)],
    ['nothing', new Uint8Array(0)],
  ]) {
    test(`${name}: left as it is`, () => {
      assert.equal(patch(bytes, 1000), null);
    });
  }
});

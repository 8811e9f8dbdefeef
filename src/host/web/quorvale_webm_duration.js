// MediaRecorder's WebM has no duration in its header (it is written as it goes), so players
// show no length and cannot seek in it. This gives the segment's Info a Duration: Chromium's
// has none, and gets one inserted (its segment has no SeekHead whose positions that would
// move); Firefox's has a placeholder of 0, written over in place. A file with a duration,
// or of another shape, is left as it is.
var quorvaleWebmDuration = (function () {
  'use strict';
  const ebml_id = 0x1A45DFA3;
  const segment_id = 0x18538067;
  const info_id = 0x1549A966;
  const seek_head_id = 0x114D9B74;
  const cluster_id = 0x1F43B675;
  const timecode_scale_id = 0x2AD7B1;
  const duration_id = 0x4489;
  const head_bytes = 1 << 16;

  // An element's ID (its marker bits kept) or size (an unknown size is -1) at `at`:
  // {value, length}, or null past the end or for a malformed one.
  function readNumber(bytes, at, keepMarker) {
    if (at >= bytes.length) {
      return null;
    }
    const first = bytes[at];
    let length = 1;
    while (length <= 8 && (first & (0x100 >> length)) === 0) {
      length += 1;
    }
    if (length > 8 || at + length > bytes.length) {
      return null;
    }
    let value = keepMarker ? first : first & (0xFF >> length);
    let allOnes = value === (0xFF >> length);
    for (let index = 1; index < length; ++index) {
      value = value * 256 + bytes[at + index];
      allOnes = allOnes && bytes[at + index] === 0xFF;
    }
    return { value: !keepMarker && allOnes ? -1 : value, length };
  }

  function readElement(bytes, at) {
    const id = readNumber(bytes, at, true);
    if (id === null) {
      return null;
    }
    const size = readNumber(bytes, at + id.length, false);
    if (size === null) {
      return null;
    }
    return { id: id.value, start: at, data: at + id.length + size.length, size: size.value, sizeLength: size.length };
  }

  function readUnsigned(bytes, at, length) {
    let value = 0;
    for (let index = 0; index < length; ++index) {
      value = value * 256 + bytes[at + index];
    }
    return value;
  }

  // A size in exactly `length` bytes, or null when it does not fit.
  function encodeSize(value, length) {
    if (value >= Math.pow(2, 7 * length) - 1) {
      return null;
    }
    const out = new Uint8Array(length);
    let rest = value;
    for (let index = length - 1; index >= 0; --index) {
      out[index] = rest % 256;
      rest = Math.floor(rest / 256);
    }
    out[0] |= 0x80 >> (length - 1);
    return out;
  }

  // The file's head with a Duration of `milliseconds` in its Info: {before, info, after}
  // (`after` the offset of the rest of the file), or null when it cannot or need not. A
  // Duration of 0 (Firefox writes one as a placeholder) is written over in place.
  function patch(bytes, milliseconds) {
    const header = readElement(bytes, 0);
    if (header === null || header.id !== ebml_id || header.size < 0) {
      return null;
    }
    const segment = readElement(bytes, header.data + header.size);
    if (segment === null || segment.id !== segment_id) {
      return null;
    }
    let positionsKept = false;
    for (let at = segment.data; ;) {
      const element = readElement(bytes, at);
      if (element === null || element.size < 0 || element.id === cluster_id) {
        return null;
      }
      if (element.id === seek_head_id && element.size > 0) {
        positionsKept = true;
      }
      if (element.id === info_id) {
        return patchInfo(bytes, segment, element, milliseconds, positionsKept);
      }
      at = element.data + element.size;
    }
  }

  function patchInfo(bytes, segment, info, milliseconds, positionsKept) {
    if (info.data + info.size > bytes.length) {
      return null;
    }
    let scale = 1000000;
    let duration = null;
    for (let child = info.data; child < info.data + info.size;) {
      const inner = readElement(bytes, child);
      if (inner === null || inner.size < 0) {
        return null;
      }
      if (inner.id === duration_id) {
        duration = inner;
      }
      if (inner.id === timecode_scale_id && inner.size >= 1 && inner.size <= 6) {
        scale = readUnsigned(bytes, inner.data, inner.size);
      }
      child = inner.data + inner.size;
    }
    if (scale <= 0) {
      return null;
    }
    const units = milliseconds * 1000000 / scale;
    if (duration !== null) {
      const view = new DataView(bytes.buffer, bytes.byteOffset + duration.data, duration.size);
      const written = duration.size === 8 ? view.getFloat64(0) : duration.size === 4 ? view.getFloat32(0) : NaN;
      if (written !== 0) {
        return null;
      }
      const before = bytes.slice(0, info.data + info.size);
      const place = new DataView(before.buffer, duration.data, duration.size);
      if (duration.size === 8) {
        place.setFloat64(0, units);
      } else {
        place.setFloat32(0, units);
      }
      return { before, info: new Uint8Array(0), after: info.data + info.size };
    }
    if (positionsKept) {
      // Inserting would move what the SeekHead points at.
      return null;
    }
    // Duration: ID 0x4489, size 8, a big-endian double in the segment's time units.
    const added = new Uint8Array(11);
    added[0] = 0x44;
    added[1] = 0x89;
    added[2] = 0x88;
    new DataView(added.buffer).setFloat64(3, units);
    const content = bytes.subarray(info.data, info.data + info.size);
    const size = encodeSize(info.size + added.length, 8);
    const id = bytes.subarray(info.start, info.data - info.sizeLength);
    const grown = new Uint8Array(id.length + size.length + content.length + added.length);
    grown.set(id, 0);
    grown.set(size, id.length);
    grown.set(content, id.length + size.length);
    grown.set(added, id.length + size.length + content.length);
    const before = bytes.slice(0, info.start);
    if (segment.size >= 0) {
      // A segment of known size grows by what Info grew.
      const segmentSize = encodeSize(segment.size + grown.length - (info.data + info.size - info.start),
                                     segment.sizeLength);
      if (segmentSize === null) {
        return null;
      }
      before.set(segmentSize, segment.data - segment.sizeLength);
    }
    return { before, info: grown, after: info.data + info.size };
  }

  // The recording as a Blob with its duration written in; the same Blob where it cannot be.
  async function withDuration(blob, milliseconds) {
    try {
      const head = new Uint8Array(await blob.slice(0, head_bytes).arrayBuffer());
      const patched = patch(head, milliseconds);
      if (patched === null) {
        return blob;
      }
      return new Blob([patched.before, patched.info, blob.slice(patched.after)], { type: blob.type });
    } catch (error) {
      return blob;
    }
  }

  return { withDuration, patch };
})();

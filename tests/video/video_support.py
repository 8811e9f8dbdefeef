"""Reading video files back with Debian's ffprobe and ffmpeg, for the video tests: the
streams and the container as ffprobe reports them, the top-level boxes of an MP4, decoded
frames and samples, and the PSNR of one file's pictures against another's.

A test module calls `require_tools()` first: without ffprobe or ffmpeg the tests are
skipped, saying which (exit status 77 from `run_tests`)."""

import argparse
import json
import re
import shutil
import struct
import subprocess
import sys
import unittest

SKIPPED = 77


def require_tools():
    missing = [tool for tool in ("ffprobe", "ffmpeg") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {' and '.join(missing)} not installed (Debian's ffmpeg package)")
        sys.exit(SKIPPED)


def parse_options(*names):
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument(f"--{name}", required=True)
    options, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return options


def run_tests():
    require_tools()
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)


def probe(path):
    """ffprobe's streams and format of `path`, as dictionaries (streams in file order)."""
    result = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                             path], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"ffprobe cannot read {path}: {result.stderr.strip()}")
    return json.loads(result.stdout)


def stream_of(info, kind):
    streams = [stream for stream in info["streams"] if stream["codec_type"] == kind]
    return streams[0] if streams else None


def decoded_frame_count(path):
    """The pictures ffmpeg decodes from `path`, and its decoding errors (empty when none)."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-f", "framecrc",
                             "-"], capture_output=True, text=True, timeout=600)
    frames = sum(1 for line in result.stdout.splitlines() if line and not line.startswith("#"))
    return frames, result.stderr.strip()


def decoded_seconds(path):
    """How long the pictures ffmpeg decodes from `path` last, by their timestamps."""
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "frame=pts_time", "-of", "csv=p=0", path],
                            capture_output=True, text=True, timeout=600)
    times = [float(line) for line in result.stdout.split() if re.match(r"^-?[0-9.]+$", line)]
    return max(times) if times else 0.0


def frame_hashes(path, pixel_format="rgb24", raw_size=None):
    """One MD5 per decoded picture of `path`, in order, of its pixels in `pixel_format`. With
    `raw_size` ("WxH") the file is raw 0xAARRGGBB words (bgra bytes) of that size."""
    source = ["-f", "rawvideo", "-pix_fmt", "bgra", "-s", raw_size, "-i", path] if raw_size else ["-i", path]
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", *source, "-map", "0:v:0", "-pix_fmt",
                             pixel_format, "-f", "framemd5", "-"], capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise AssertionError(f"ffmpeg cannot decode {path}: {result.stderr.strip()}")
    return [line.rsplit(",", 1)[1].strip() for line in result.stdout.splitlines() if line and line[0] != "#"]


def decoded_samples(path):
    """The sound of `path` decoded to 32-bit float, as bytes."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-f", "f32le",
                             "-c:a", "pcm_f32le", "-"], capture_output=True, timeout=600)
    if result.returncode != 0:
        raise AssertionError(f"ffmpeg cannot decode the sound of {path}: {result.stderr.decode().strip()}")
    return result.stdout


# The encoder's own conversion to 4:2:0 (BT.709, limited range, chroma averaged over each
# 2 x 2 block), for comparing pictures where the codecs work.
ENCODER_YUV = "scale=out_color_matrix=bt709:out_range=tv:flags=area+full_chroma_inp,format=yuv420p"


def psnr(reference, lossy, domain="rgb", first_frame=0):
    """The PSNR in decibels of `lossy`'s pictures against `reference`'s, taken in pairs by
    their order from `first_frame` on: a dictionary of ffmpeg's figures (for RGB r, g, b,
    average, min, max). In "rgb" as a viewer sees them; in "yuv420p" against the reference
    converted as the encoder converts it, which leaves out what 4:2:0 itself loses."""
    trim = f"trim=start_frame={first_frame},setpts=N/(60*TB)"
    left = f"{trim},format=gbrp" if domain == "rgb" else f"{trim},{ENCODER_YUV}"
    right = f"{trim},format=gbrp" if domain == "rgb" else f"{trim},format=yuv420p"
    result = subprocess.run(["ffmpeg", "-v", "info", "-nostdin", "-i", reference, "-i", lossy, "-lavfi",
                             f"[0:v]{left}[a];[1:v]{right}[b];[a][b]psnr", "-f", "null", "-"],
                            capture_output=True, text=True, timeout=900)
    match = re.search(r"PSNR (.*)", result.stderr)
    if result.returncode != 0 or not match:
        raise AssertionError(f"ffmpeg's psnr failed: {result.stderr[-2000:]}")
    return {key: float(value) if value != "inf" else float("inf")
            for key, value in re.findall(r"(\w+):([0-9.]+|inf)", match.group(1))}


def mp4_boxes(path):
    """The top-level boxes of an MP4 file, as (type, size) in file order."""
    boxes = []
    with open(path, "rb") as file:
        data = file.read()
    offset = 0
    while offset + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[offset:offset + 8])
        if size == 1:
            size = struct.unpack(">Q", data[offset + 8:offset + 16])[0]
        if size < 8:
            break
        boxes.append((kind.decode("latin-1"), size))
        offset += size
    return boxes

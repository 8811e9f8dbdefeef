#!/usr/bin/env python3
"""The title screen's rising chime, as the real program sounds it.

Runs quorvale with SDL's offscreen video driver and its disk audio driver, which writes the
raw samples (32-bit floats, mono, 48 kHz: the format the program opens) to a file at roughly
real-time pace. Once the chime is in the file the program is ended with SIGTERM, and the
samples must show eleven tones of 2 clock ticks (64 tone units, about 109.85 ms) each, at the
pitches the PC's timer gives 440, 484, ... 880 Hz (1,193,182 / floor(1,193,182 / f) Hz),
measured from the wave within 0.5 %, following one another with no gap.

Everything is measured by counting samples, never by wall time.

  test_chime_audio.py --binary PATH [--trace PATH]
  test_chime_audio.py --analyze CAPTURE     (check a capture made otherwise)
"""

import argparse
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

SAMPLE_RATE_HZ = 48_000
TIMER_INPUT_HZ = 1_193_182
UNIT_SECONDS = 2048 / TIMER_INPUT_HZ
TONE_SECONDS = 64 * UNIT_SECONDS  # 2 clock ticks
CHIME_HZ = [440 + 44 * step for step in range(11)]
FREQUENCY_TOLERANCE = 0.005
DURATION_TOLERANCE_SECONDS = 0.004  # a tone change waits for the end of a half-cycle


def timer_frequency_hz(frequency_hz):
    return TIMER_INPUT_HZ / (TIMER_INPUT_HZ // frequency_hz)


def read_samples(path):
    with open(path, "rb") as capture:
        data = capture.read()
    count = len(data) // 4
    return struct.unpack("<%df" % count, data[: count * 4])


def rising_crossings(samples):
    """Upward zero crossings, interpolated between samples."""
    crossings = []
    for index in range(1, len(samples)):
        before, after = samples[index - 1], samples[index]
        if before < 0 <= after:
            crossings.append(index - 1 + before / (before - after))
    return crossings


def tone_segments(samples):
    """Runs of periods of one pitch: (first crossing, last crossing, periods, frequency).
    Silence, and the ripple of a band-limited edge in it, separate the runs."""
    longest_period = SAMPLE_RATE_HZ / 30
    shortest_period = SAMPLE_RATE_HZ / 2000
    crossings = rising_crossings(samples)
    segments = []
    start = None
    for index in range(1, len(crossings)):
        period = crossings[index] - crossings[index - 1]
        if not shortest_period <= period <= longest_period:
            start = None
            continue
        if start is not None:
            run_period = (crossings[index - 1] - crossings[start]) / (index - 1 - start)
            if abs(period / run_period - 1) < 0.02:
                segments[-1] = (crossings[start], crossings[index], index - start)
                continue
        start = index - 1
        segments.append((crossings[start], crossings[index], 1))
    return [(first, last, periods, periods * SAMPLE_RATE_HZ / (last - first))
            for first, last, periods in segments]


def find_chime(samples):
    """Returns (problems, report lines) for the first run of segments that starts at 440 Hz."""
    segments = tone_segments(samples)
    # A tone change splits the period in which it happens; such single periods are no tone.
    tones = [segment for segment in segments if segment[2] >= 4]
    problems = []
    lines = []
    start = next((index for index, tone in enumerate(tones)
                  if abs(tone[3] / timer_frequency_hz(440) - 1) < FREQUENCY_TOLERANCE), None)
    if start is None:
        return ["no tone at 440 Hz found in %d samples" % len(samples)], lines
    chime = tones[start:start + len(CHIME_HZ)]
    if len(chime) < len(CHIME_HZ):
        problems.append("only %d tones after the first 440 Hz tone" % len(chime))
    for step, tone in enumerate(chime):
        first, last, periods, measured = tone
        expected = timer_frequency_hz(CHIME_HZ[step])
        # A tone lasts from its first crossing to the first crossing of the next one; the
        # last one to its last crossing plus a period.
        end = chime[step + 1][0] if step + 1 < len(chime) else last + (last - first) / periods
        duration = (end - first) / SAMPLE_RATE_HZ
        lines.append("tone %2d: %8.3f Hz (timer %8.3f Hz, %+.3f %%), %7.2f ms from sample %d"
                     % (step + 1, measured, expected, (measured / expected - 1) * 100, duration * 1000, first))
        if abs(measured / expected - 1) > FREQUENCY_TOLERANCE:
            problems.append("tone %d sounds at %.3f Hz, not %.3f Hz" % (step + 1, measured, expected))
        if abs(duration - TONE_SECONDS) > DURATION_TOLERANCE_SECONDS:
            problems.append("tone %d lasts %.2f ms, not %.2f ms" % (step + 1, duration * 1000, TONE_SECONDS * 1000))
        if step + 1 < len(chime):
            # No gap: the next tone's first period begins where this tone's last one ends.
            gap = chime[step + 1][0] - last
            if gap > 1.5 * SAMPLE_RATE_HZ / expected:
                problems.append("a gap of %.2f ms after tone %d" % (gap * 1000 / SAMPLE_RATE_HZ, step + 1))
    if len(chime) == len(CHIME_HZ):
        total = (chime[-1][1] - chime[0][0]) / SAMPLE_RATE_HZ
        lines.append("chime: %.1f ms in all" % (total * 1000))
    return problems, lines


def report(problems, lines):
    for line in lines:
        print(line)
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


def run_program(binary):
    with tempfile.TemporaryDirectory() as directory:
        capture = os.path.join(directory, "speaker.raw")
        environment = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="disk",
                           SDL_DISKAUDIOFILE=capture)
        program = subprocess.Popen([binary], env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The chime lasts about 1.2 s of samples; the disk driver writes them at roughly
        # real-time pace. Wait, with a bound, until the file holds it (or the program ends).
        problems, lines = ["the program wrote no chime"], []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and program.poll() is None:
            time.sleep(0.5)
            if os.path.exists(capture) and os.path.getsize(capture) > 4 * SAMPLE_RATE_HZ * 1.5:
                problems, lines = find_chime(read_samples(capture))
                if not problems:
                    break
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        try:
            _, errors = program.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()
            _, errors = program.communicate()
            problems.append("the program did not end within 10 s of SIGTERM")
        if os.path.exists(capture):
            problems, lines = find_chime(read_samples(capture))
        if program.returncode != 0:
            problems.append("exit status %s; standard error: %s"
                            % (program.returncode, errors.decode(errors="replace").strip()))
        return report(problems, lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary")
    parser.add_argument("--trace")  # not needed here
    parser.add_argument("--analyze", metavar="CAPTURE")
    arguments = parser.parse_args()
    if arguments.analyze:
        return report(*find_chime(read_samples(arguments.analyze)))
    if not arguments.binary:
        parser.error("--binary is required")
    return run_program(arguments.binary)


if __name__ == "__main__":
    sys.exit(main())

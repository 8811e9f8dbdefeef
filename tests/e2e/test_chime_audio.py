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
import subprocess
import sys
import tempfile
import time

from audio_support import SAMPLE_RATE_HZ, find_chime, read_samples, report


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

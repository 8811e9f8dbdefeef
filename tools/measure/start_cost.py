#!/usr/bin/env python3
"""Measures what a start of the desktop program costs: the wall time of `quorvale --version`
(the dynamic loader's work and nothing else), the time from the program's start to its
window being shown in Xvfb (found by xdotool's polling, so to within about 0.1 s), and at the plane menu the resident memory (VmRSS) and the
number of shared objects mapped. Each is the median of several runs, with the smallest and
largest beside it. Runs under its own Xvfb (the end-to-end tests' support) with SDL's dummy
audio driver.

    tools/measure/start_cost.py --binary build/release/quorvale [--runs 5]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import e2e_support as e2e  # noqa: E402


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def mapped_objects(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return len({line.split()[-1] for line in maps if ".so" in line.rsplit("/", 1)[-1]})


def version_seconds(binary):
    started = time.monotonic()
    subprocess.run([binary, "--version"], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def one_run(binary):
    with e2e.Session(binary, audio="dummy", screen=e2e.LARGE_SCREEN, start_program=False) as session:
        started = time.monotonic()
        session.start()
        window = session.find_window()
        shown = time.monotonic() - started
        e2e.go_to_plane_menu(session, window)
        # The menu has settled: what the program holds while it waits there.
        time.sleep(1.0)
        return shown, resident_kib(session.process.pid), mapped_objects(session.process.pid)


def spread(values, unit, scale=1.0):
    values = [value * scale for value in values]
    return f"{statistics.median(values):.1f}{unit} (from {min(values):.1f} to {max(values):.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    versions = [version_seconds(options.binary) for _ in range(max(options.runs, 20))]
    runs = [one_run(options.binary) for _ in range(options.runs)]
    print(f"{options.binary}:")
    print(f"  --version: {spread(versions, ' ms', 1000)}")
    print(f"  window shown after: {spread([run[0] for run in runs], ' ms', 1000)}")
    print(f"  resident at the plane menu: {spread([run[1] for run in runs], ' MiB', 1 / 1024)}")
    print(f"  shared objects mapped at the plane menu: {spread([run[2] for run in runs], '')}")


if __name__ == "__main__":
    main()

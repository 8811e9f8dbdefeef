#!/usr/bin/env python3
"""Measures what a live video recording costs: the program's CPU (user + system time of the
whole process, as a share of one core) at the title, in the plane menu and while the orbit
is sung, without a recording and with --record-video to each kind of file, and the file's
size per minute of each stretch. Runs the program under its own Xvfb (the end-to-end
tests' support) with SDL's dummy audio driver, so the silent timer drives the sound.

    tools/measure/recording_cost.py --binary build/release/quorvale [--seconds 20]
        [--kinds none,.mp4,.webm,.mkv]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import e2e_support as e2e  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def size(path):
    return os.path.getsize(path) if path and os.path.exists(path) else 0


def measure(session, path, seconds):
    """CPU share and bytes per minute over `seconds` from now."""
    cpu_before, size_before, started = cpu_seconds(session.process.pid), size(path), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    cpu = (cpu_seconds(session.process.pid) - cpu_before) / elapsed
    return cpu, (size(path) - size_before) * 60 / elapsed


def run(binary, extension, seconds):
    with e2e.Session(binary, audio="dummy", screen=(1600, 1200), start_program=False) as session:
        path = os.path.join(session.directory, "run" + extension) if extension else None
        session.arguments = ["--record-video", path] if path else []
        session.start()
        window = session.find_window()
        e2e.wait_for_text(session, window, e2e.TITLE_LINE, timeout_s=30)
        figures = {"title": measure(session, path, seconds)}
        session.key(window, "space")
        e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE)
        figures["menu"] = measure(session, path, seconds)
        session.type_text(window, "1")
        e2e.wait_for_text(session, window, e2e.SOUND_MENU_FIRST_LINE)
        session.type_text(window, "1")
        for prompt, entry in zip(e2e.PROMPT_LINES, ["10", "28", "2.7"]):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        session.screenshot_when(window, e2e.graphics_lit, what="the orbit", interval_s=0.05)
        figures["singing"] = measure(session, path, seconds)
        session.key(window, "F1")
        session.wait_for_exit(30)
        return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--kinds", default="none,.mp4,.webm,.mkv",
                        help="the runs to measure: none (no recording) and extensions")
    options = parser.parse_args()
    for kind in options.kinds.split(","):
        extension = "" if kind == "none" else kind
        figures = run(options.binary, extension, options.seconds)
        line = ", ".join(f"{stretch} {cpu * 100:5.1f} % CPU" + (f" {per_minute / 1e6:6.1f} MB/min" if extension else "")
                         for stretch, (cpu, per_minute) in figures.items())
        print(f"{extension or 'no recording':>12}: {line}", flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Compares builds of the benchmarks in one run, by hand (not part of the tests):

    bench/compare_builds.py [--rounds N] [--core C] [--min-time S] [--filter REGEX]
                            [--fadd-cycles K] NAME=PROGRAM [NAME=PROGRAM ...]

Each round runs every PROGRAM (a quorvale_bench of some build) once, one after the other,
pinned to core C (14 unless told; none with --core none) with Google Benchmark's JSON
output, so that a change in the machine's load or clock falls on every build alike. It
prints, for each benchmark and build, the median, the lowest and the highest time per item
(ns; the benchmark's own time where it counts no items) over the rounds. Where a run has
them, it adds two figures worked out within that run, before the medians are taken:
- "soft / x87": BM_SoftLorenzStep over BM_LorenzStep;
- "x87 step cycles": BM_LorenzStep in cycles, with the x87's addition latency (BM_Add of
  the hardware real, a chain of dependent additions) taken as K cycles (6 unless told).

Exit status: 0, or 2 for bad options, 1 when a program cannot be run or gives no results.
"""

import json
import re
import shutil
import statistics
import subprocess
import sys

USAGE = ("usage: bench/compare_builds.py [--rounds N] [--core C|none] [--min-time S] [--filter REGEX] "
         "[--fadd-cycles K] NAME=PROGRAM [NAME=PROGRAM ...]")

RATIO = "soft / x87"
CYCLES = "x87 step cycles"


def fail(status, message):
    print(f"compare_builds: {message}", file=sys.stderr)
    sys.exit(status)


def positive_number(name, text, kind):
    try:
        value = kind(text)
    except ValueError:
        value = 0
    if value <= 0:
        fail(2, f"{name} needs a positive number, not {text!r}\n{USAGE}")
    return value


def parse_options(arguments):
    options = {"rounds": 7, "core": "14", "min_time": "0.2", "filter": "", "fadd_cycles": 6.0, "builds": []}
    index = 0
    while index < len(arguments):
        argument = arguments[index]
        if argument in ("--rounds", "--core", "--min-time", "--filter", "--fadd-cycles"):
            if index + 1 >= len(arguments):
                fail(2, f"{argument} needs a value\n{USAGE}")
            value = arguments[index + 1]
            index += 2
            if argument == "--rounds":
                options["rounds"] = positive_number(argument, value, int)
            elif argument == "--core":
                if value != "none" and not re.fullmatch(r"[0-9]+", value):
                    fail(2, f"--core needs a core number or none, not {value!r}")
                options["core"] = value
            elif argument == "--min-time":
                positive_number(argument, value, float)
                options["min_time"] = value
            elif argument == "--filter":
                try:
                    re.compile(value)
                except re.error as error:
                    fail(2, f"--filter is not a regular expression: {error}")
                options["filter"] = value
            else:
                options["fadd_cycles"] = positive_number(argument, value, float)
            continue
        name, separator, program = argument.partition("=")
        if not separator or not name or not program or argument.startswith("-"):
            fail(2, f"not NAME=PROGRAM: {argument!r}\n{USAGE}")
        if any(name == known for known, _ in options["builds"]):
            fail(2, f"the build name {name!r} is given twice")
        options["builds"].append((name, program))
        index += 1
    if not options["builds"]:
        fail(2, USAGE)
    if options["core"] != "none" and shutil.which("taskset") is None:
        fail(1, "taskset is not installed (util-linux); run with --core none")
    return options


def run_once(program, options):
    command = [program, "--benchmark_format=json", f"--benchmark_min_time={options['min_time']}"]
    if options["filter"]:
        command.append(f"--benchmark_filter={options['filter']}")
    if options["core"] != "none":
        command = ["taskset", "-c", options["core"]] + command
    try:
        result = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as error:
        fail(1, f"cannot run {program}: {error.strerror}")
    if result.returncode != 0:
        fail(1, f"{program} ended with status {result.returncode}: {result.stderr.strip()[-500:]}")
    try:
        benchmarks = json.loads(result.stdout)["benchmarks"]
    except (ValueError, KeyError, TypeError):
        fail(1, f"{program} gave no benchmark results in JSON")
    times = {}
    for benchmark in benchmarks:
        if benchmark.get("run_type", "iteration") != "iteration":
            continue
        items = benchmark.get("items_per_second")
        times[benchmark["name"]] = 1e9 / items if items else float(benchmark["real_time"])
    if not times:
        fail(1, f"{program} ran no benchmark (filter {options['filter']!r})")
    if "BM_SoftLorenzStep" in times and "BM_LorenzStep" in times:
        times[RATIO] = times["BM_SoftLorenzStep"] / times["BM_LorenzStep"]
    if "BM_Add<Hardware>" in times and "BM_LorenzStep" in times:
        times[CYCLES] = times["BM_LorenzStep"] / times["BM_Add<Hardware>"] * options["fadd_cycles"]
    return times


def main(arguments):
    options = parse_options(arguments)
    samples = {}
    for _ in range(options["rounds"]):
        for name, program in options["builds"]:
            for benchmark, value in run_once(program, options).items():
                samples.setdefault(benchmark, {}).setdefault(name, []).append(value)
    name_width = max(len(benchmark) for benchmark in samples)
    build_width = max(len(name) for name, _ in options["builds"])
    for benchmark in sorted(samples, key=lambda key: (key in (RATIO, CYCLES), key)):
        for name, _ in options["builds"]:
            values = samples[benchmark].get(name)
            if not values:
                continue
            print(f"{benchmark:<{name_width}}  {name:<{build_width}}  median {statistics.median(values):9.3f}  "
                  f"min {min(values):9.3f}  max {max(values):9.3f}  n={len(values)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

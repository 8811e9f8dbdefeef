"""bench/compare_builds.py against stand-in benchmark programs: the medians and the spread
of each build over the rounds, the soft / x87 ratio and the x87 step in cycles worked out
within each run (so their medians are not the ratios of the medians), and a clear message
with a failing status for bad options and for programs that fail or give no results.

Exit status: 0 when all is well, 1 with a report otherwise.
"""

import os
import pathlib
import stat
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "bench" / "compare_builds.py"

# A benchmark program that gives, run after run, the next of these times (ns per item), as
# Google Benchmark's JSON output would.
STAND_IN = """#!{python}
import json, pathlib, sys
counter = pathlib.Path({counter!r})
run = int(counter.read_text()) if counter.exists() else 0
counter.write_text(str(run + 1))
times = {times!r}
benchmarks = [{{"name": name, "run_type": "iteration", "real_time": 1.0, "items_per_second": 1e9 / values[run]}}
              for name, values in times.items()]
json.dump({{"context": {{}}, "benchmarks": benchmarks}}, sys.stdout)
"""

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def stand_in(directory, name, times):
    path = pathlib.Path(directory) / name
    path.write_text(STAND_IN.format(python=sys.executable, counter=str(path) + ".count", times=times))
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


def run(*arguments):
    return subprocess.run([sys.executable, str(TOOL), *arguments], capture_output=True, text=True, check=False)


def figures(output):
    """{(benchmark, build): (median, min, max, n)} from the tool's lines."""
    table = {}
    for line in output.splitlines():
        head, _, rest = line.partition("  median ")
        benchmark, build = head.rsplit(None, 1)
        fields = rest.split()
        table[(benchmark.strip(), build)] = (float(fields[0]), float(fields[2]), float(fields[4]), fields[5])
    return table


with tempfile.TemporaryDirectory() as directory:
    before = stand_in(directory, "before", {
        "BM_SoftLorenzStep": [20, 30, 40],
        "BM_LorenzStep": [5, 20, 10],
        "BM_Add<Hardware>": [2, 2.5, 2],
    })
    after = stand_in(directory, "after", {"BM_SoftLorenzStep": [10, 10, 16], "BM_LorenzStep": [10, 10, 8]})
    result = run("--rounds", "3", "--core", "none", "--fadd-cycles", "6", f"before={before}", f"after={after}")
    check(result.returncode == 0, f"a comparison ended with {result.returncode}: {result.stderr}")
    if result.returncode == 0:
        table = figures(result.stdout)
        expected = {
            ("BM_SoftLorenzStep", "before"): (30, 20, 40, "n=3"),
            ("BM_LorenzStep", "before"): (10, 5, 20, "n=3"),
            ("BM_SoftLorenzStep", "after"): (10, 10, 16, "n=3"),
            # Per run 4, 1.5 and 4: the median is 4, where the medians' ratio is 3.
            ("soft / x87", "before"): (4, 1.5, 4, "n=3"),
            ("soft / x87", "after"): (1, 1, 2, "n=3"),
            # Per run 15, 48 and 30 cycles.
            ("x87 step cycles", "before"): (30, 15, 48, "n=3"),
        }
        for key, figure in expected.items():
            got = table.get(key)
            check(got is not None and all(abs(a - b) < 1e-3 for a, b in zip(got[:3], figure[:3])) and
                  got[3] == figure[3], f"{key}: {got} instead of {figure}")
        check(("x87 step cycles", "after") not in table, "cycles without the addition chain to calibrate them")
        lines = result.stdout.splitlines()
        check(lines[-1].startswith("x87 step cycles") or lines[-1].startswith("soft / x87"),
              "the worked-out figures come after the benchmarks")

    broken = pathlib.Path(directory) / "broken"
    broken.write_text(f"#!{sys.executable}\nimport sys\nprint('not json')\n")
    broken.chmod(0o755)
    failing = pathlib.Path(directory) / "failing"
    failing.write_text(f"#!{sys.executable}\nimport sys\nsys.stderr.write('no such benchmark')\nsys.exit(3)\n")
    failing.chmod(0o755)
    cases = [
        ("no build", [], 2, "usage"),
        ("not NAME=PROGRAM", ["before"], 2, "not NAME=PROGRAM"),
        ("a name twice", [f"a={before}", f"a={after}"], 2, "twice"),
        ("rounds of zero", ["--rounds", "0", f"a={before}"], 2, "positive number"),
        ("rounds not a number", ["--rounds", "many", f"a={before}"], 2, "positive number"),
        ("a core that is no number", ["--core", "-1", f"a={before}"], 2, "core number"),
        ("a bad filter", ["--filter", "(", f"a={before}"], 2, "regular expression"),
        ("an option without its value", [f"a={before}", "--rounds"], 2, "needs a value"),
        ("a missing program", ["--core", "none", f"a={directory}/none"], 1, "cannot run"),
        ("output that is not JSON", ["--core", "none", f"a={broken}"], 1, "no benchmark results"),
        ("a failing program", ["--core", "none", f"a={failing}"], 1, "status 3: no such benchmark"),
    ]
    for name, arguments, status, message in cases:
        result = run(*arguments)
        check(result.returncode == status and message in result.stderr and "Traceback" not in result.stderr,
              f"{name}: status {result.returncode}, {result.stderr.strip()!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("compare_builds: all checks passed")

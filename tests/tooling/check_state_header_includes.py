"""The machine's state stays the device's own: device/machine_state.hpp is included by the
device's own sources (src/device/*.cpp) and by nothing else. A host, the program, a tool, a
benchmark, a fuzzer or the tests' support that included it would see, and could reach, every
service's state, and a change to any service would rebuild it again. A unit or program test
that genuinely needs a service's inside may include it, saying why on the line before.

The check first runs on a small tree of its own, in which it must find each kind of wrong
include, so that it cannot pass by finding nothing.

Exit status: 0 when all is well, 1 with a report otherwise."""

import os
import re
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STATE_HEADER = "src/device/machine_state.hpp"
SCANNED = ["src", "tests", "bench", "fuzz", "tools"]
SOURCE_ENDINGS = (".cpp", ".hpp", ".h", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def resolves_to_state_header(root, including_file, name):
    """Whether `name`, included from `including_file`, is the state header: looked up
    beside the including file first, then from src/ (the include path of every target)."""
    candidates = [os.path.join(os.path.dirname(including_file), name), os.path.join(root, "src", name)]
    state = os.path.realpath(os.path.join(root, STATE_HEADER))
    return any(os.path.realpath(candidate) == state for candidate in candidates if os.path.exists(candidate))


def allowed(relative, previous_line):
    if relative.startswith("src/device/") and relative.endswith(".cpp"):
        return True
    # A test of a service's inside, which says why.
    is_test = re.match(r"tests/(unit|program)/[^/]+_test\.cpp$", relative) is not None
    return is_test and previous_line.strip().startswith("//")


def wrong_includes(root):
    """(file, line number) of every include of the state header that is not allowed, and
    how many allowed ones there are."""
    wrong = []
    allowed_count = 0
    for top in SCANNED:
        for directory, subdirectories, files in os.walk(os.path.join(root, top)):
            subdirectories[:] = [name for name in subdirectories if name not in ("node_modules", "build")]
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    lines = source.read().splitlines()
                for number, line in enumerate(lines, start=1):
                    match = INCLUDE.match(line)
                    if not match or not resolves_to_state_header(root, path, match.group(1)):
                        continue
                    previous = lines[number - 2] if number >= 2 else ""
                    if allowed(relative, previous):
                        allowed_count += 1
                    else:
                        wrong.append((relative, number))
    return wrong, allowed_count


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def self_check():
    """The check on a tree of its own: every wrong kind found, every right kind let be."""
    with tempfile.TemporaryDirectory() as root:
        write(root, STATE_HEADER, "#pragma once\n")
        write(root, "src/device/tone.cpp", '#include "device/machine_state.hpp"\n')
        write(root, "tests/unit/tone_test.cpp", '// The player\'s own count of units.\n#include "device/machine_state.hpp"\n')
        expected_wrong = {
            ("src/host/sdl/sdl_host.cpp", 2): '#include <atomic>\n  #  include "device/machine_state.hpp"\n',
            ("src/device/tone.hpp", 1): '#include "device/machine_state.hpp"\n',
            ("src/orbit/singing.cpp", 1): '#include "device/machine_state.hpp"\n',
            ("tests/support/machine_test.hpp", 1): '#include "device/machine_state.hpp"\n',
            ("tests/unit/keyboard_test.cpp", 1): '#include "device/machine_state.hpp"\n',
            ("tests/unit/clock_test.cpp", 1): '#include "../../src/device/machine_state.hpp"\n',
            ("tools/quorvale_trace.cpp", 1): '#include "device/machine_state.hpp"\n',
            ("bench/orbit_bench.cpp", 1): '#include "device/machine_state.hpp"\n',
            ("fuzz/read_number_fuzz.cpp", 1): '#include "device/machine_state.hpp"\n',
        }
        for (relative, _), text in expected_wrong.items():
            write(root, relative, text)
        # Not the state header: another file of the same name elsewhere.
        write(root, "src/host/web/machine_state.hpp", "#pragma once\n")
        write(root, "src/host/web/web_host.cpp", '#include "machine_state.hpp"\n')
        wrong, allowed_count = wrong_includes(root)
        problems = []
        if set(wrong) != set(expected_wrong):
            problems.append(f"self-check: found {sorted(wrong)}, expected {sorted(expected_wrong)}")
        if allowed_count != 2:
            problems.append(f"self-check: {allowed_count} allowed includes found, expected 2")
        return problems


def main():
    problems = self_check()
    if problems:
        print("\n".join(problems))
        return 1
    if not os.path.exists(os.path.join(ROOT, STATE_HEADER)):
        print(f"{STATE_HEADER} is missing")
        return 1
    wrong, allowed_count = wrong_includes(ROOT)
    if allowed_count == 0:
        print(f"no device source includes {STATE_HEADER}: the scan found nothing")
        return 1
    if wrong:
        print(f"{STATE_HEADER} is the device's own; it is included by:")
        for relative, number in wrong:
            print(f"  {relative}:{number}")
        print("Reach the machine through device/host_contract.hpp and the services' own functions.")
        return 1
    print(f"{STATE_HEADER}: included only by the device's sources ({allowed_count})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

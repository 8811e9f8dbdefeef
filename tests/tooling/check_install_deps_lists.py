"""scripts/install-deps brings the package lists up to date itself, once, when a list it needs
is missing (an architecture just enabled), knows a package it asks for not at all or only at
an older version than the one installed, or names a version the archive no longer has; and
leaves fresh lists alone.

The script runs in a copy of the tree's layout, against stand-ins for apt-get, apt-cache,
apt-config, dpkg, dpkg-query, dpkg-deb and sudo that keep their state in files and write
what they were asked to a log. dpkg's own version comparison is used.

Exit status: 0 when all is well, 1 with a report otherwise, 77 (skipped) without dpkg."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIPPED = 77
ARCHITECTURES = ["amd64", "arm64", "i386", "armhf", "ppc64el", "s390x"]
UNPACKED = "zlib1g-dev:s390x"

# The stand-ins. $STATE holds: lists/ (the package lists, one empty file each), candidate
# (the version apt-cache gives before an update), candidate-after (after it), available (the
# versions the archive has), installed (the version dpkg-query gives), updated (after an
# update), log.
FAKES = {
    "apt-get": r'''#!/bin/bash
echo "apt-get $*" >>"$STATE/log"
case " $* " in
  *" update "*)
    touch "$STATE/updated"
    for architecture in %(architectures)s; do : >"$STATE/lists/archive_binary-${architecture}_Packages"; done;;
  *" download "*)
    wanted=${@: -1}
    grep -qx "${wanted#*=}" "$STATE/available" || exit 100
    : >"${wanted%%%%=*}.deb";;
esac
''',
    "apt-cache": r'''#!/bin/bash
if [ -e "$STATE/updated" ]; then version=$(cat "$STATE/candidate-after"); else version=$(cat "$STATE/candidate"); fi
echo "$2:"
echo "  Installed: (none)"
echo "  Candidate: $version"
''',
    "apt-config": r'''#!/bin/bash
echo "$2='$STATE/lists/'"
''',
    "dpkg": r'''#!/bin/bash
case $1 in
  --print-architecture) echo amd64;;
  --print-foreign-architectures) printf '%%s\n' arm64 i386 armhf ppc64el s390x;;
  --compare-versions) exec %(dpkg)s "$@";;
  *) exit 1;;
esac
''',
    "dpkg-query": r'''#!/bin/bash
case $2 in
  *Status*) printf 'install ok installed';;
  *Version*) [ "$3" = zlib1g-dev:s390x ] && [ -s "$STATE/installed" ] && cat "$STATE/installed" || exit 1;;
esac
''',
    "dpkg-deb": r'''#!/bin/bash
echo "dpkg-deb $*" >>"$STATE/log"
mkdir -p "$3"
''',
    "sudo": r'''#!/bin/bash
exec "$@"
''',
}

# (what, architectures with lists, candidate, candidate after an update, available, installed,
#  what the log must hold, in order, and whether an update is expected)
CASES = [
    ("fresh lists are left alone", ARCHITECTURES, "1:1.2.13", "1:1.2.13", ["1:1.2.13"], "",
     ["apt-get download zlib1g-dev:s390x=1:1.2.13"], False),
    ("a list missing for an architecture just enabled", ARCHITECTURES[:-1], "1:1.2.13", "1:1.2.13", ["1:1.2.13"], "",
     ["apt-get update", "apt-get download zlib1g-dev:s390x=1:1.2.13"], True),
    ("a package the lists do not know", ARCHITECTURES, "(none)", "1:1.2.13", ["1:1.2.13"], "",
     ["apt-get update", "apt-get download zlib1g-dev:s390x=1:1.2.13"], True),
    ("lists older than the version installed", ARCHITECTURES, "1:1.2.11", "1:1.2.13", ["1:1.2.13"], "1:1.2.13",
     ["apt-get update", "apt-get download zlib1g-dev:s390x=1:1.2.13"], True),
    ("a version the archive no longer has", ARCHITECTURES, "1:1.2.11", "1:1.2.13", ["1:1.2.13"], "",
     ["apt-get download zlib1g-dev:s390x=1:1.2.11", "apt-get update",
      "apt-get download zlib1g-dev:s390x=1:1.2.13"], True),
]


def prepared_tree(folder):
    """A copy of the script in the tree's layout, with the browser tests' packages installed."""
    os.makedirs(os.path.join(folder, "scripts"))
    shutil.copy(os.path.join(ROOT, "scripts", "install-deps"), os.path.join(folder, "scripts"))
    modules = os.path.join(folder, "tests", "web", "node_modules")
    os.makedirs(modules)
    for name in (os.path.join(folder, "tests", "web", "package-lock.json"),
                 os.path.join(modules, ".installed-from-lock")):
        with open(name, "w") as lock:
            lock.write("{}\n")
    return os.path.join(folder, "scripts", "install-deps")


def run_case(case, dpkg):
    what, with_lists, before, after, available, installed_version, expected, updates = case
    with tempfile.TemporaryDirectory(prefix="quorvale-lists-") as folder:
        script = prepared_tree(os.path.join(folder, "tree"))
        fakes = os.path.join(folder, "bin")
        state = os.path.join(folder, "state")
        os.makedirs(fakes)
        os.makedirs(os.path.join(state, "lists"))
        for name, text in FAKES.items():
            path = os.path.join(fakes, name)
            with open(path, "w") as program:
                program.write(text % {"architectures": " ".join(ARCHITECTURES), "dpkg": dpkg})
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        for architecture in with_lists:
            open(os.path.join(state, "lists", f"archive_binary-{architecture}_Packages"), "w").close()
        for name, value in (("candidate", before), ("candidate-after", after), ("available", "\n".join(available)),
                            ("installed", installed_version), ("log", "")):
            with open(os.path.join(state, name), "w") as text:
                text.write(value + ("\n" if value else ""))
        environment = dict(os.environ, PATH=fakes + os.pathsep + "/usr/bin:/bin", STATE=state)
        result = subprocess.run(["/bin/bash", script], env=environment, capture_output=True, text=True, timeout=120)
        with open(os.path.join(state, "log")) as text:
            # As root apt-get download is told to stay root (its sandbox user could not write here).
            log = [line.strip().replace(" -o APT::Sandbox::User=root", "") for line in text
                   if not line.startswith("dpkg-deb")]
    problems = []
    if result.returncode != 0:
        problems.append(f"{what}: install-deps ended with status {result.returncode}: {result.stderr.strip()!r}")
    if log != expected:
        problems.append(f"{what}: apt-get was asked {log!r}, not {expected!r}")
    if ("updating the package lists" in result.stdout) != updates:
        problems.append(f"{what}: install-deps said {result.stdout.strip()!r}")
    return problems


def main():
    dpkg = shutil.which("dpkg")
    if dpkg is None:
        print("skipped: dpkg is not installed; its version comparison is needed")
        return SKIPPED
    problems = [problem for case in CASES for problem in run_case(case, dpkg)]
    for problem in problems:
        print(f"FAILED  {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

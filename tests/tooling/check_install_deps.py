"""Every program that the Makefile, the scripts, the CMake files and the tests call is
provided by a package that scripts/install-deps installs, so that the README's commands work
on a fresh Debian 12 (where, say, ninja is not there unless it is asked for).

The programs come from two places, both printed when the check fails:
- EXPLICIT_PROGRAMS below: programs that are called in ways a scan cannot see (by CMake's
  generator, as the compiler, from a list of candidates);
- a scan of the Makefile's recipes, the shell scripts' commands, CMake's find_program and
  COMMAND lines, the compilers and emulators of the cross toolchain files, and the programs
  the Python tests start (a list of arguments that begins with a literal name).

A program counts as provided when dpkg says that its path (or the file the path leads to)
belongs to a package in install-deps' list, to a package one of those depends on (within
two steps: g++ brings g++-12, which holds the compiler), or to a package every Debian system
has (Essential, or of priority required: coreutils, grep, sed, util-linux ...).

Every package of another architecture that install-deps installs or unpacks (libgtest-dev:arm64)
needs that architecture enabled, which install-deps must do itself.

On a system without apt-get, install-deps must name the packages to install there and stop.

Exit status: 0 when all is well, 1 with a report otherwise, 77 (skipped) without dpkg.
"""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIPPED = 77

# Programs called where no scan finds them, with the reason.
EXPLICIT_PROGRAMS = {
    "c++": "the C++ compiler CMake uses by default",
    "ninja": "the generator of scripts/run-fuzzers (cmake -G Ninja)",
    "clang++-16": "the fuzzers' compiler, a candidate in scripts/run-fuzzers",
    "pkg-config": "how CMake finds SDL2's and X11's flags",
    "python3": "runs the end-to-end tests and these checks",
    "Xvfb": "the end-to-end tests' X server",
    "xdotool": "types into the window in the end-to-end tests",
    "xwd": "takes the end-to-end tests' screenshots",
    "gzip": "unpacks the console font at build time",
    "clang-format-14": "the formatting check and make format (scripts/check-format)",
    "qemu-i386": "runs the i386 build's tracer (the Makefile's CROSS_ALSO_TRACE_i386)",
    "emcmake": "configures the browser build (make web)",
    "em++": "the browser build's compiler (make web)",
    "chromium": "the browser the browser tests drive (tests/web)",
    "firefox-esr": "the second browser the browser tests drive (tests/web/firefox.test.js)",
    "ffprobe": "reads the streams of the videos the browser tests record (tests/web/record.test.js)",
    "ffmpeg": "decodes the sound of the videos the browser tests record (tests/web/record.test.js)",
    "pulseaudio": "the sound server Firefox plays into while the browser tests record (tests/web/support.js)",
}

SHELL_WORDS = {
    "if", "then", "else", "elif", "fi", "for", "in", "do", "done", "while", "until", "case", "esac",
    "function", "select", "time", "!", "{", "}", "(", ")", "[[", "]]", "[", "]",
    "cd", "echo", "printf", "exit", "return", "export", "set", "shift", "local", "read", "test",
    "true", "false", "source", ".", "eval", "exec", "trap", "wait", "shopt", "command", "type",
    "declare", "readonly", "unset", "break", "continue", "let", "getopts", "umask", "ulimit", "hash",
    "pushd", "popd", "builtin", "alias", "kill", "jobs",
}
# Words that only prefix the program they run.
PREFIXES = {"env", "sudo", "exec", "nice", "timeout", "xargs", "command", "!"}


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


# ---------------------------------------------------------------------------------------
# What install-deps installs


def listed_packages(option="--list"):
    result = run([os.path.join(ROOT, "scripts", "install-deps"), option])
    if result.returncode != 0:
        raise SystemExit(f"scripts/install-deps {option} failed: {result.stderr.strip()}")
    return [line.strip() for line in result.stdout.splitlines() if line.strip()]


def check_architectures():
    """Every package of another architecture comes with that architecture enabled."""
    enabled = set(listed_packages("--architectures"))
    problems = []
    for package in listed_packages() + listed_packages("--unpacked"):
        name, _, architecture = package.partition(":")
        if architecture and architecture not in ("any", "native") and architecture not in enabled:
            problems.append(f"{package} is of the {architecture} architecture, which install-deps does not enable: "
                            "add it to cross_architectures")
        elif architecture:
            print(f"ok  {package:30} architecture {architecture} enabled by install-deps")
    return problems


def dependencies_of(packages):
    """The packages that `packages` depend on directly (alternatives all counted)."""
    if not packages:
        return set()
    result = run(["dpkg-query", "-W", "-f=${Package}\t${Depends}, ${Pre-Depends}\n", *packages])
    found = set()
    for line in result.stdout.splitlines():
        _, _, depends = line.partition("\t")
        for clause in depends.split(","):
            for alternative in clause.split("|"):
                name = alternative.strip().split(" ")[0].split(":")[0]
                if name:
                    found.add(name)
    return found


def base_packages():
    """Packages every Debian system has: Essential ones and those of priority required."""
    result = run(["dpkg-query", "-W", "-f=${Package}\t${Essential}\t${Priority}\n"])
    base = set()
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and (fields[1] == "yes" or fields[2] == "required"):
            base.add(fields[0])
    return base


# ---------------------------------------------------------------------------------------
# What the project calls


def strip_comment(line):
    """The line without a shell or make comment (a # that starts a word)."""
    return re.sub(r"(^|\s)#.*$", "", line)


SUBSTITUTED = "_substituted_"


def command_words(text):
    """The words in command position of a shell command line: at its start, after each of
    ; && || | ( and after the words that only prefix a program (env, sudo ...), and those
    of every $(...) and `...` inside it."""
    words = []

    def substitute(match):
        words.extend(command_words(match.group(1)))
        # Glued to what stands around it, so that `name=$(...)` stays an assignment.
        return SUBSTITUTED
    text = re.sub(r"\$\(([^()]*)\)", substitute, text)
    text = re.sub(r"`([^`]*)`", substitute, text)
    # Redirections are not commands: 2>&1, >&2, &>file, 2>/dev/null.
    text = re.sub(r"[0-9]*[<>]+&?[0-9-]*|&>", " ", text)
    try:
        lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|()")
        lexer.whitespace_split = True
        tokens = list(lexer)
    except ValueError:
        return words
    expect_command, after_prefix = True, False
    for token in tokens:
        if token and set(token) <= set(";&|()"):
            expect_command, after_prefix = True, False
            continue
        if not expect_command:
            continue
        if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", token) or (after_prefix and token.startswith("-")):
            continue
        if token in PREFIXES or token in ("if", "then", "else", "elif", "do", "while", "until", "{"):
            after_prefix = token in PREFIXES
            continue
        if token != SUBSTITUTED:
            words.append(token)
        expect_command, after_prefix = False, False
    return words


def make_variables(text):
    variables = {"MAKE": "make", "SHELL": "/bin/sh"}
    for line in text.splitlines():
        match = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)\s*(?:\?=|:=|=)\s*(.*)$", line)
        if match and match.group(1) not in variables:
            variables[match.group(1)] = match.group(2).strip()
    return variables


def expand_make(text, variables, depth=0):
    if depth > 10:
        return text

    def replace(match):
        inner = match.group(1)
        if inner.startswith("shell "):
            return "$(" + inner[len("shell "):] + ")"
        return expand_make(variables.get(inner, ""), variables, depth + 1)
    return re.sub(r"\$[({]([^(){}]*)[)}]", replace, text)


def note_generator(text, where, found):
    """CMake runs its generator's build tool itself."""
    if re.search(r"-G\s*[\"']?Ninja", text):
        found.setdefault("ninja", where)


def scan_makefile(path, found):
    with open(path) as source:
        text = source.read()
    variables = make_variables(text)
    for number, line in enumerate(text.splitlines(), 1):
        if re.match(r"^[A-Za-z_][A-Za-z0-9_]*\s*(?:\?=|:=|=)", line):
            # $(shell ...) in an assignment runs a command.
            for inner in re.findall(r"\$\(shell ([^)]*)\)", line):
                for word in command_words(inner):
                    found.setdefault(word, f"{os.path.relpath(path, ROOT)}:{number}")
            continue
        if not line.startswith("\t"):
            continue
        recipe = expand_make(strip_comment(line.lstrip("\t").lstrip("@-+")), variables)
        for word in command_words(recipe):
            found.setdefault(word, f"{os.path.relpath(path, ROOT)}:{number}")
        note_generator(recipe, f"{os.path.relpath(path, ROOT)}:{number}", found)


def scan_shell_script(path, found):
    with open(path) as source:
        lines = source.read().splitlines()
    functions = {match.group(1) for line in lines
                 for match in [re.match(r"^\s*(?:function\s+)?([A-Za-z_][A-Za-z0-9_-]*)\s*\(\)", line)] if match}
    in_array = False
    for number, line in enumerate(lines, 1):
        code = strip_comment(line)
        # The inside of an array assignment (a list of package names) is data, not commands.
        if in_array:
            in_array = ")" not in code
            continue
        if re.match(r"^\s*[A-Za-z_][A-Za-z0-9_]*=\(.*\)\s*$", code):
            # A whole array on one line: only what its $(...) run counts.
            for inner in re.findall(r"\$\(([^()]*)\)", code):
                for word in command_words(inner):
                    found.setdefault(word, f"{os.path.relpath(path, ROOT)}:{number}")
            continue
        if re.match(r"^\s*[A-Za-z_][A-Za-z0-9_]*=\($", code.rstrip()) or re.match(r"^\s*[A-Za-z_][A-Za-z0-9_]*=\([^)]*$", code):
            in_array = True
            continue
        for word in command_words(code):
            if word not in functions:
                found.setdefault(word, f"{os.path.relpath(path, ROOT)}:{number}")
        note_generator(code, f"{os.path.relpath(path, ROOT)}:{number}", found)


def scan_cmake(path, found):
    with open(path) as source:
        text = source.read()
    where = os.path.relpath(path, ROOT)
    for match in re.finditer(r"find_program\(\s*\w+\s+([^)]*)\)", text):
        words = match.group(1).split()
        names = words[words.index("NAMES") + 1:] if "NAMES" in words else words[:1]
        for name in names:
            if name.isupper() or name.startswith("$"):
                break
            found.setdefault(name, where)
    for match in re.finditer(r"\bCOMMAND\s+([^\s)]+)", text):
        word = match.group(1)
        if not word.startswith("$") and "/" not in word:
            found.setdefault(word, where)
    note_generator(text, where, found)


def scan_toolchain(path, found):
    """A cross toolchain file's compilers and the emulator that runs its programs."""
    with open(path) as source:
        text = source.read()
    where = os.path.relpath(path, ROOT)
    for match in re.finditer(r"set\(\s*CMAKE_(?:C|CXX)_COMPILER\s+([^\s)]+)", text):
        found.setdefault(match.group(1), where)
    for match in re.finditer(r"set\(\s*CMAKE_CROSSCOMPILING_EMULATOR\s+([^;\s)]+)", text):
        found.setdefault(match.group(1), where)


def scan_python(path, found):
    with open(path) as source:
        text = source.read()
    where = os.path.relpath(path, ROOT)
    for match in re.finditer(r"\[\s*\"([A-Za-z][A-Za-z0-9_.+-]*)\"\s*,", text):
        name = match.group(1)
        # Only names that are programs somewhere: a list of words is not a command line.
        if shutil.which(name) is not None:
            found.setdefault(name, where)


def project_programs(cmake_files):
    """The programs this project builds itself: add_executable targets, and the tools that the
    build makes one of from each tools/*.cpp (tools/quorvale_trace.cpp is quorvale-trace)."""
    names = set()
    for cmake_file in cmake_files:
        with open(cmake_file) as source:
            names.update(re.findall(r"add_executable\(\s*([A-Za-z0-9_.+-]+)", source.read()))
    for tool in glob.glob(os.path.join(ROOT, "tools", "**", "*.cpp"), recursive=True):
        names.add(os.path.splitext(os.path.basename(tool))[0].replace("_", "-"))
    return names


def is_shell_script(path):
    try:
        with open(path, "rb") as source:
            first = source.readline()
    except OSError:
        return False
    return first.startswith(b"#!") and (b"sh" in first.split(b"/")[-1] or b"bash" in first)


def called_programs():
    found = {}
    for makefile in glob.glob(os.path.join(ROOT, "Makefile")) + glob.glob(os.path.join(ROOT, "*.mk")):
        scan_makefile(makefile, found)
    for script in sorted(glob.glob(os.path.join(ROOT, "scripts", "*")) + glob.glob(os.path.join(ROOT, ".ci", "*"))):
        if os.path.isfile(script) and is_shell_script(script):
            scan_shell_script(script, found)
    cmake_files = glob.glob(os.path.join(ROOT, "CMakeLists.txt")) + glob.glob(os.path.join(ROOT, "cmake", "*.cmake"))
    cmake_files += glob.glob(os.path.join(ROOT, "*", "**", "CMakeLists.txt"), recursive=True)
    for cmake_file in sorted(set(cmake_files)):
        if not os.path.relpath(cmake_file, ROOT).startswith(("build", ".git", "node_modules")):
            scan_cmake(cmake_file, found)
    for toolchain in sorted(glob.glob(os.path.join(ROOT, "cmake", "toolchains", "*.cmake"))):
        scan_toolchain(toolchain, found)
    python_files = glob.glob(os.path.join(ROOT, "tests", "**", "*.py"), recursive=True)
    python_files += [path for path in glob.glob(os.path.join(ROOT, "scripts", "*")) if path.endswith(".py")]
    for python_file in sorted(python_files):
        if "node_modules" not in python_file:
            scan_python(python_file, found)
    programs = {}
    for word, where in found.items():
        # The project's own files and programs, variables and words that are not names of programs.
        if word in project_programs(cmake_files) or "/" in word or "$" in word or word in SHELL_WORDS or not re.match(r"^[A-Za-z0-9][A-Za-z0-9_.+-]*$", word):
            continue
        programs[word] = where
    for word, reason in EXPLICIT_PROGRAMS.items():
        programs.setdefault(word, reason)
    return programs


# ---------------------------------------------------------------------------------------
# Which package provides a program


def owning_packages(path):
    """The packages dpkg names for `path`, trying the path as found, the file it leads to,
    and both under the merged /usr (/bin is /usr/bin)."""
    candidates = [path, os.path.realpath(path)]
    for candidate in list(candidates):
        for merged, plain in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/")):
            if candidate.startswith(merged):
                candidates.append(plain + candidate[len(merged):])
            elif candidate.startswith(plain):
                candidates.append(merged + candidate[len(plain):])
    for candidate in candidates:
        result = run(["dpkg", "-S", candidate])
        if result.returncode == 0:
            packages = set()
            for line in result.stdout.splitlines():
                owners, _, owned = line.rpartition(": ")
                if owned.strip() == candidate:
                    packages.update(owner.strip().split(":")[0] for owner in owners.split(","))
            if packages:
                return candidate, packages
    return None, set()


def check_programs():
    listed = listed_packages()
    provided = set(listed)
    frontier = set(listed)
    for _ in range(2):
        frontier = dependencies_of(sorted(frontier)) - provided
        provided |= frontier
    base = base_packages()
    problems = []
    for program, where in sorted(called_programs().items()):
        paths = installed_paths(program)
        if not paths:
            problems.append(f"{program} ({where}) is not installed, and no package in install-deps' list "
                            "provides it: add the package that does")
            continue
        owners = [(owned_path, packages) for owned_path, packages in map(owning_packages, paths) if packages]
        good = [(owned_path, packages & (provided | base)) for owned_path, packages in owners
                if packages & (provided | base)]
        if good:
            owned_path, packages = good[0]
            print(f"ok  {program:18} {owned_path} from {', '.join(sorted(packages))}")
        elif owners:
            owned_path, packages = owners[0]
            problems.append(f"{program} ({where}) is {owned_path} from {', '.join(sorted(packages))}, "
                            "which install-deps does not install: add it to the list")
        else:
            problems.append(f"{program} ({where}) is {', '.join(paths)}, which no Debian package provides")
    return problems


def installed_paths(program):
    """Every file the name runs, along PATH and in the system's own directories: a private
    installation earlier on PATH (pyenv's python3, say) does not hide Debian's."""
    directories = os.environ.get("PATH", "").split(os.pathsep) + ["/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin",
                                                                 "/sbin"]
    paths = []
    for directory in directories:
        candidate = os.path.join(directory, program)
        if directory and os.path.isfile(candidate) and os.access(candidate, os.X_OK) and candidate not in paths:
            paths.append(candidate)
    return paths


def check_without_apt():
    """install-deps on a system without apt-get: the Fedora and Arch packages, status 1."""
    with tempfile.TemporaryDirectory() as empty:
        result = subprocess.run(["/bin/bash", os.path.join(ROOT, "scripts", "install-deps")],
                                env={"PATH": empty, "HOME": empty}, capture_output=True, text=True, timeout=60)
    problems = []
    if result.returncode != 1:
        problems.append(f"without apt-get, install-deps ended with status {result.returncode}, not 1")
    for manager in ("dnf install", "pacman -S"):
        if manager not in result.stderr:
            problems.append(f"without apt-get, install-deps did not say `{manager} ...`: {result.stderr!r}")
    return problems


def main():
    if shutil.which("dpkg") is None or shutil.which("dpkg-query") is None:
        print("skipped: dpkg is not installed; this check reads Debian's package database")
        return SKIPPED
    problems = check_programs() + check_architectures() + check_without_apt()
    for problem in problems:
        print(f"MISSING  {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

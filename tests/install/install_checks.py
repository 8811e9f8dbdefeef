"""Checks of what quorvale installs: the desktop entry and metadata against Debian's
validators, the tree that `cmake --install` puts in place, and the Debian package that
CPack builds (lintian, then installed and removed again with dpkg).

Each check is one subcommand, run by ctest:

    install_checks.py --build-dir DIR --source-dir DIR --version X.Y.Z [--cmake CMAKE]
                      [--cpack CPACK] [--architecture ARCH] [--launcher WORDS]
                      [--module-dir DIR] CHECK

The installed program links no FFmpeg library; its video module (quorvale-video.so, in
--module-dir under the prefix) is installed and packaged, and the installed program finds it
there: it records a short video under Xvfb (skipped without Xvfb).

A cross build names the Debian architecture of its package (--architecture arm64) and the
emulator its programs run under (--launcher qemu-aarch64|-L|/usr/aarch64-linux-gnu).

A check whose tool is missing, or which may not change this machine, exits with status 77
(ctest's skip) after saying why.
"""

import argparse
import gzip
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zlib

SKIP = 77
APPLICATION_ID = "io.github.quorvale.Quorvale"
PACKAGE = "quorvale"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
PROGRAMS = ("quorvale", "quorvale-trace")
VIDEO_MODULE = "quorvale-video.so"
FFMPEG_LIBRARIES = ("libavformat", "libavcodec", "libavutil", "libswscale", "libswresample")


class CheckFailed(Exception):
    """A check found what it was looking for wrong."""


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def require_tool(name, package):
    path = shutil.which(name)
    if path is None:
        skip(f"{name} is not installed (Debian package {package})")
    return path


def run(command, check=True, **options):
    """Runs a command with its output captured; a failure shows everything it printed."""
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **options)
    if check and result.returncode != 0:
        raise CheckFailed(f"{' '.join(command)} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def desktop_entry_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys[key] = value
    return keys


def read_png(path):
    """(width, height, rows of (red, green, blue, alpha) tuples) of an 8-bit RGBA PNG."""
    with open(path, "rb") as file:
        data = file.read()
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    position, compressed, width, height = 8, b"", 0, 0
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        expect(zlib.crc32(kind + body) == crc, f"{path}: bad CRC in chunk {kind!r}")
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            expect((depth, colour_type) == (8, 6), f"{path}: not 8-bit RGBA")
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for row_index in range(height):
        start = row_index * (stride + 1)
        filter_type, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for index in range(stride):
            left = line[index - 4] if index >= 4 else 0
            up = previous[index]
            up_left = previous[index - 4] if index >= 4 else 0
            if filter_type == 1:
                line[index] = (line[index] + left) & 0xFF
            elif filter_type == 2:
                line[index] = (line[index] + up) & 0xFF
            elif filter_type == 3:
                line[index] = (line[index] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                estimate = left + up - up_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
                predictor = (left, up, up_left)[distances.index(min(distances))]
                line[index] = (line[index] + predictor) & 0xFF
        rows.append([tuple(line[index:index + 4]) for index in range(0, stride, 4)])
        previous = line
    return width, height, rows


# The program's bright colours 9-15, in which the attractor is drawn.
BRIGHT_COLOURS = {(0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF), (0xFF, 0x55, 0x55),
                  (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)}


def check_icon(path, size):
    """The icon is size x size, on a dark opaque tile, with the attractor in at least two
    bright colours of the program's palette."""
    width, height, rows = read_png(path)
    expect((width, height) == (size, size), f"{path} is {width}x{height}, not {size}x{size}")
    centre = rows[size // 2][size // 2]
    expect(centre[3] == 255, f"{path}: the tile is not opaque at the centre")
    opaque = [pixel[:3] for row in rows for pixel in row if pixel[3] == 255]
    dark = sum(1 for red, green, blue in opaque if max(red, green, blue) < 0x40)
    bright = {pixel for pixel in opaque if pixel in BRIGHT_COLOURS}
    expect(dark > len(opaque) // 3, f"{path}: the tile is not dark")
    expect(len(bright) >= 2, f"{path}: the attractor shows {len(bright)} of the program's bright colours")


def open_reproducible_gzip(path):
    """Opens a file compressed as Debian compresses (gzip -9n: best level, no file name and
    no time stamp in the header) as text."""
    with open(path, "rb") as file:
        header = file.read(10)
    expect(header[:2] == b"\x1f\x8b", f"{path} is not gzip")
    expect(header[3] & 0x08 == 0, f"{path} keeps the original file name (gzip without -n)")
    expect(header[4:8] == b"\0\0\0\0", f"{path} keeps a time stamp (gzip without -n)")
    expect(header[8] == 2, f"{path} is not compressed at the best level (-9)")
    return gzip.open(path, "rt", encoding="utf-8")


def expected_tree(programs_dir, module_dir):
    icons = [f"share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png" for size in ICON_SIZES]
    icons.append(f"share/icons/hicolor/scalable/apps/{APPLICATION_ID}.svg")
    return sorted([f"{programs_dir}/quorvale", f"{programs_dir}/quorvale-trace", f"{module_dir}/{VIDEO_MODULE}",
                   f"share/applications/{APPLICATION_ID}.desktop",
                   f"share/metainfo/{APPLICATION_ID}.metainfo.xml",
                   "share/man/man1/quorvale-trace.1.gz", "share/man/man6/quorvale.6.gz",
                   "share/doc/quorvale/copyright"] + icons)


def files_under(root):
    found = []
    for folder, _, files in os.walk(root):
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def check_installed_data(prefix_root, programs_dir, options):
    """What the installed files say about each other: the desktop entry runs an installed
    program and names an installed icon, the metadata launches the desktop entry and
    provides the installed programs, every icon is what it claims to be."""
    entry = desktop_entry_keys(os.path.join(prefix_root, f"share/applications/{APPLICATION_ID}.desktop"))
    expect(entry.get("Exec", "").split()[0] in PROGRAMS, f"Exec={entry.get('Exec')} is not an installed program")
    expect(entry.get("Icon") == APPLICATION_ID, f"Icon={entry.get('Icon')} is not the installed icon")
    expect(entry.get("Terminal") == "false", "the desktop entry asks for a terminal")

    metainfo = ElementTree.parse(os.path.join(prefix_root, f"share/metainfo/{APPLICATION_ID}.metainfo.xml"))
    expect(metainfo.findtext("id") == APPLICATION_ID, "the metadata's id is not the application id")
    expect(metainfo.findtext("launchable") == f"{APPLICATION_ID}.desktop", "the metadata launches another entry")
    provided = sorted(binary.text for binary in metainfo.iter("binary"))
    expect(provided == sorted(PROGRAMS), f"the metadata provides {provided}")
    releases = [release.get("version") for release in metainfo.iter("release")]
    expect(releases and releases[0] == options.version,
           f"the newest release in the metadata is {releases[:1]}, not {options.version}")

    for size in ICON_SIZES:
        check_icon(os.path.join(prefix_root, f"share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png"), size)
    svg = ElementTree.parse(os.path.join(prefix_root, f"share/icons/hicolor/scalable/apps/{APPLICATION_ID}.svg"))
    expect(svg.getroot().tag == "{http://www.w3.org/2000/svg}svg", "the scalable icon is not SVG")
    expect(len(svg.getroot().findall("{http://www.w3.org/2000/svg}path")) >= 2, "the scalable icon has no orbit")

    for manual in ("share/man/man1/quorvale-trace.1.gz", "share/man/man6/quorvale.6.gz"):
        with open_reproducible_gzip(os.path.join(prefix_root, manual)) as text:
            page = text.read()
        expect(page.startswith('.\\"') and "\n.TH " in page, f"{manual} is not a roff manual page")
        expect(options.version in page, f"{manual} does not name version {options.version}")

    programs = os.path.join(prefix_root, programs_dir)
    version = run([*options.launcher, os.path.join(programs, "quorvale"), "--version"])
    expect(options.version in version.stdout, f"quorvale --version printed {version.stdout!r}")
    run([*options.launcher, os.path.join(programs, "quorvale-trace"), "--help"])
    check_program_without_ffmpeg(os.path.join(programs, "quorvale"), options)
    module = os.path.join(prefix_root, options.module_dir, VIDEO_MODULE)
    mode = os.stat(module).st_mode & 0o777
    expect(mode == 0o644, f"{module} has mode {mode:o}, not 644")
    check_records_a_video(os.path.join(programs, "quorvale"), options)


def check_program_without_ffmpeg(program, options):
    """The program names no FFmpeg library, and (for this machine's own programs) the loader
    maps none at its start: only its video module does."""
    needed = run(["readelf", "-d", program]).stdout if shutil.which("readelf") else ""
    mapped = run(["ldd", program]).stdout if shutil.which("ldd") and not options.launcher else ""
    for listing, tool in ((needed, "readelf -d"), (mapped, "ldd")):
        found = [line.strip() for line in listing.splitlines() if any(name in line for name in FFMPEG_LIBRARIES)]
        expect(not found, f"{tool} {program} lists FFmpeg's libraries: {found}")
    print(f"ldd {program}:\n{mapped or '(not run)'}")


def check_records_a_video(program, options, environment=None):
    """The installed program finds its installed video module: --record-video in Xvfb makes
    a video, and SIGTERM ends it with status 0 and a finished file."""
    if shutil.which("Xvfb") is None:
        print("the video recording of the installed program is not checked: Xvfb is not installed")
        return
    sys.path.insert(0, os.path.join(options.source_dir, "tests", "e2e"))
    import e2e_support as e2e
    e2e.LAUNCHER = options.launcher
    with tempfile.TemporaryDirectory(prefix="quorvale-installed-video-") as folder:
        target = os.path.join(folder, "run.mkv")
        x_server = e2e.Xvfb()
        try:
            env = dict(environment or os.environ, DISPLAY=x_server.display, SDL_AUDIODRIVER="dummy",
                       XDG_RUNTIME_DIR=folder)
            env.pop("WAYLAND_DISPLAY", None)
            env.pop("SDL_VIDEODRIVER", None)
            with open(os.path.join(folder, "stderr.txt"), "wb") as stderr:
                process = subprocess.Popen(e2e.program_command(program, ["--record-video", target]), env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                                           start_new_session=True)
            try:
                # The file takes its name once the window is up and the recording has begun.
                deadline = time.monotonic() + 60.0
                while not (os.path.exists(target) and os.path.getsize(target) > 0) and process.poll() is None:
                    expect(time.monotonic() < deadline, "the installed program made no video within 60 s")
                    time.sleep(0.1)
                process.send_signal(signal.SIGTERM)
                status = process.wait(30.0)
            finally:
                e2e.stop_process(process, 5.0)
        finally:
            x_server.stop()
        with open(os.path.join(folder, "stderr.txt"), errors="replace") as text:
            said = text.read()
        expect(status == 0, f"the installed quorvale --record-video exited with {status}: {said}")
        expect("video recording is not available" not in said, f"the installed program did not find its module: "
                                                                f"{said}")
        expect(os.path.getsize(target) > 0, f"the installed program's video is empty: {said}")
        if shutil.which("ffprobe"):
            streams = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                           target]).stdout.split()
            expect(streams == ["video", "audio"], f"the installed program's video holds the streams {streams}")
        print(f"the installed program recorded a video of {os.path.getsize(target)} bytes")


def check_desktop_entry(options):
    validator = require_tool("desktop-file-validate", "desktop-file-utils")
    result = run([validator, os.path.join(options.source_dir, "data", f"{APPLICATION_ID}.desktop")], check=False)
    print(result.stdout + result.stderr)
    # The validator's hints are advice; anything it prints is worth a look, so none is allowed.
    expect(result.returncode == 0 and not (result.stdout + result.stderr).strip(), "desktop-file-validate complained")


def check_metainfo(options):
    validator = require_tool("appstreamcli", "appstream")
    run([validator, "validate", "--no-net", "--explain",
         os.path.join(options.source_dir, "data", f"{APPLICATION_ID}.metainfo.xml")])


def check_install_tree(options):
    """cmake --install into a DESTDIR holds exactly the expected files, under the prefix."""
    with tempfile.TemporaryDirectory(prefix="quorvale-install-") as destination:
        prefix = "/opt/quorvale-test"
        environment = dict(os.environ, DESTDIR=destination)
        run([options.cmake, "--install", options.build_dir, "--prefix", prefix], env=environment)
        prefix_root = destination + prefix
        found = files_under(destination)
        expect(all(path.startswith(prefix.lstrip("/") + "/") for path in found),
               f"files outside the prefix: {[path for path in found if not path.startswith('opt/')]}")
        expected = expected_tree("bin", options.module_dir)
        installed = files_under(prefix_root)
        expect(installed == expected,
               f"installed tree differs:\n  missing {sorted(set(expected) - set(installed))}\n"
               f"  unexpected {sorted(set(installed) - set(expected))}")
        check_installed_data(prefix_root, "bin", options)


def package_dir(options):
    return os.path.join(options.build_dir, "install-test", "package")


def built_package(options):
    folder = package_dir(options)
    packages = [name for name in os.listdir(folder) if name.endswith(".deb")] if os.path.isdir(folder) else []
    expect(len(packages) == 1, f"expected one package in {folder}, found {packages}")
    return os.path.join(folder, packages[0])


def check_build_package(options):
    require_tool("dpkg-shlibdeps", "dpkg-dev")
    folder = package_dir(options)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # dpkg-shlibdeps reads the libraries of the package's architecture.
    environment = dict(os.environ)
    if options.architecture:
        environment["DEB_HOST_ARCH"] = options.architecture
    run([options.cpack, "-G", "DEB", "-B", folder, "--config", os.path.join(options.build_dir, "CPackConfig.cmake")],
        env=environment)
    package = built_package(options)

    def field(name):
        return run(["dpkg-deb", "-f", package, name]).stdout.strip()

    depends = [item.split()[0] for item in field("Depends").split(", ")]
    # The video encoder's FFmpeg libraries (the tracer's --video and the desktop's video module).
    for library in ("libc6", "libsdl2-2.0-0", "libstdc++6", "libgcc-s1", "libavformat59", "libavcodec59",
                    "libswscale6", "libavutil57"):
        expect(library in depends, f"Depends lacks {library}: {depends}")
    expect(not any(item.endswith("-dev") for item in depends), f"Depends names a -dev package: {depends}")
    expect(field("Section") == "science", f"Section is {field('Section')}")
    expect(field("Architecture") == options.architecture, f"Architecture is {field('Architecture')}")
    expect(field("Version") == f"{options.version}-1", f"Version is {field('Version')}")

    contents = run(["dpkg-deb", "-c", package]).stdout
    files = sorted(line.split()[-1][len("./usr/"):] for line in contents.splitlines() if not line.startswith("d"))
    expected = sorted(expected_tree("bin", options.module_dir) + ["share/doc/quorvale/changelog.Debian.gz"])
    expect(files == expected, f"package contents differ:\n  missing {sorted(set(expected) - set(files))}\n"
                              f"  unexpected {sorted(set(files) - set(expected))}")
    with tempfile.TemporaryDirectory(prefix="quorvale-package-") as unpacked:
        run(["dpkg-deb", "-x", package, unpacked])
        with open_reproducible_gzip(os.path.join(unpacked, "usr/share/doc/quorvale/changelog.Debian.gz")) as text:
            first = text.readline()
        expect(first.startswith(f"quorvale ({options.version}-1) "), f"the changelog starts with {first!r}")
        if shutil.which("file"):
            for program in [f"bin/{name}" for name in PROGRAMS] + [f"{options.module_dir}/{VIDEO_MODULE}"]:
                description = run(["file", "-b", os.path.join(unpacked, "usr", program)]).stdout
                expect("stripped" in description and "not stripped" not in description,
                       f"{program} is not stripped: {description}")
        # The package's program finds the package's module.
        check_program_without_ffmpeg(os.path.join(unpacked, "usr/bin/quorvale"), options)
        check_records_a_video(os.path.join(unpacked, "usr/bin/quorvale"), options)
    print(contents)


def check_lintian(options):
    lintian = require_tool("lintian", "lintian")
    package = built_package(options)
    # Errors fail the check; warnings and notes are shown for the reader.
    result = run([lintian, "--fail-on", "error", "--display-info", package], check=False)
    print(result.stdout + result.stderr)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    expect(result.returncode == 0 and not errors, f"lintian found errors:\n" + "\n".join(errors))


def machine_architecture():
    return run(["dpkg", "--print-architecture"]).stdout.strip()


def package_status():
    result = run(["dpkg-query", "-W", "-f", "${db:Status-Status}", PACKAGE], check=False)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def check_dpkg_cycle(options):
    """dpkg -i, the program from PATH, dpkg -r, dpkg -P: nothing of the package is left.
    The package is purged again whatever happens, so the machine ends as it started."""
    if shutil.which("dpkg") is None or shutil.which("dpkg-query") is None:
        skip("dpkg is not available on this machine")
    if os.geteuid() != 0:
        skip("installing the package with dpkg -i needs root (it runs as root in CI)")
    if options.architecture != machine_architecture():
        skip(f"the package is for {options.architecture}: its programs cannot be run from PATH on this "
             f"{machine_architecture()} machine (no binfmt_misc)")
    if package_status() not in ("not-installed", "config-files"):
        skip(f"a {PACKAGE} package is already installed here ({package_status()}); not touching it")
    package = built_package(options)
    listing = run(["dpkg-deb", "-c", package]).stdout.splitlines()
    paths = [line.split()[-1][1:].rstrip("/") for line in listing]
    files = [path for path, line in zip(paths, listing) if not line.startswith("d")]
    folders = [path for path, line in zip(paths, listing) if line.startswith("d") and path]
    present = [path for path in files if os.path.lexists(path)]
    if present:
        skip(f"files of the package already exist here and would be overwritten: {present}")
    new_folders = [folder for folder in folders if not os.path.isdir(folder)]

    # A timeout or Ctrl+C still runs the clean-up below.
    def stop(number, _frame):
        raise CheckFailed(f"stopped by signal {number}")
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        run(["dpkg", "-i", package])
        expect(package_status() == "installed", f"after dpkg -i the package is {package_status()}")
        for path in files:
            expect(os.path.isfile(path), f"{path} was not installed")
        environment = dict(os.environ, PATH="/usr/local/bin:/usr/bin:/bin")
        found = shutil.which("quorvale", path=environment["PATH"])
        expect(found == "/usr/bin/quorvale", f"PATH finds {found}, not the package's /usr/bin/quorvale")
        version = run(["quorvale", "--version"], env=environment)
        expect(options.version in version.stdout, f"quorvale --version printed {version.stdout!r}")
        run(["quorvale-trace", "--help"], env=environment)
        check_records_a_video("/usr/bin/quorvale", options, environment)

        run(["dpkg", "-r", PACKAGE])
        left = [path for path in files if os.path.lexists(path)]
        expect(not left, f"dpkg -r left {left}")
        run(["dpkg", "-P", PACKAGE])
        expect(package_status() == "not-installed", f"after dpkg -P the package is {package_status()}")
        left = [folder for folder in new_folders if os.path.lexists(folder)]
        expect(not left, f"dpkg -P left the folders {left}")
    finally:
        if package_status() != "not-installed":
            run(["dpkg", "-P", PACKAGE], check=False)


CHECKS = {
    "desktop-entry": check_desktop_entry,
    "metainfo": check_metainfo,
    "install-tree": check_install_tree,
    "build-package": check_build_package,
    "lintian": check_lintian,
    "dpkg-cycle": check_dpkg_cycle,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--architecture", default=None, help="the package's Debian architecture")
    parser.add_argument("--launcher", default="", help="the emulator's words, separated by '|'")
    parser.add_argument("--module-dir", default="lib/quorvale", help="the video module's folder under the prefix")
    parser.add_argument("check", choices=sorted(CHECKS))
    options = parser.parse_args()
    options.launcher = [word for word in options.launcher.split("|") if word]
    if options.architecture is None and shutil.which("dpkg"):
        options.architecture = machine_architecture()
    try:
        CHECKS[options.check](options)
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())

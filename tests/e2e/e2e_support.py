"""Support for the end-to-end tests: the real quorvale binary in a private Xvfb server.

A test starts an X server on a free display, starts the program in it with a chosen audio
driver, finds its window by title, types into it with xdotool, takes screenshots with xwd
(parsed here, no image library needed), asks the window to close the way a window manager
does (WM_DELETE_WINDOW) and waits, with a bound, for the process to end. Everything started
is stopped again, whatever happens.

Only the Python standard library is used; libX11 is reached through ctypes for the one
request no command-line tool makes (a close request sent to the window).

Typical use:

    options = e2e_support.parse_options()
    with e2e_support.Session(options.binary) as session:
        window = session.find_window()
        session.key(window, "space")
        picture = session.screenshot(window)
        session.close_window(window)
        assert session.wait_for_exit(5.0) == 0
"""

import argparse
import ctypes
import ctypes.util
import glob
import gzip
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

WINDOW_TITLE = "quorvale"

# The pictures the program shows and the shape they are shown in.
GRAPHICS_WIDTH, GRAPHICS_HEIGHT = 640, 480
TEXT_WIDTH, TEXT_HEIGHT = 720, 400
TEXT_COLUMNS, TEXT_ROWS = 80, 25

# The colours of colour numbers 0-15 in the default palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
BRIGHT_COLOURS = set(PALETTE[9:16])
BLACK = PALETTE[0]


class E2EError(AssertionError):
    """A step of an end-to-end test did not happen within its bound."""


def parse_options(argv=None):
    """Reads --binary, --trace and --launcher; the rest of the command line goes to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True, help="the quorvale program")
    parser.add_argument("--trace", required=True, help="the quorvale-trace tool")
    parser.add_argument("--launcher", default="",
                        help="the emulator a cross build's programs run under, its words separated by '|' "
                             "(qemu-aarch64|-L|/usr/aarch64-linux-gnu)")
    options, rest = parser.parse_known_args(sys.argv[1:] if argv is None else argv)
    options.unittest_argv = [sys.argv[0]] + rest
    global LAUNCHER
    LAUNCHER = [word for word in options.launcher.split("|") if word]
    return options


def run_tests(test_case_classes_module=None):
    """parse_options, then unittest.main on the calling module; the options are returned
    to the tests through e2e_support.OPTIONS."""
    global OPTIONS
    OPTIONS = parse_options()
    unittest.main(module=test_case_classes_module or "__main__", argv=OPTIONS.unittest_argv, verbosity=2)


OPTIONS = None
# The emulator command that a cross build's programs are started through (there is no
# binfmt_misc registration to start them by name); empty for the machine's own programs.
LAUNCHER = []


def program_command(program, arguments=()):
    """The command line that runs `program` (a path) with `arguments` on this machine."""
    return [*LAUNCHER, os.path.abspath(program), *arguments]


def wait_until(condition, timeout_s, interval_s=0.05, what="condition"):
    """Polls `condition` until it gives a true value, which is returned; raises E2EError
    after `timeout_s` seconds."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise E2EError(f"timed out after {timeout_s} s waiting for {what}")
        time.sleep(interval_s)


# ---------------------------------------------------------------------------------------
# The X server


class Xvfb:
    """A private Xvfb server on a display it picks itself (-displayfd)."""

    def __init__(self, width=1280, height=1024, depth=24, timeout_s=20.0):
        if shutil.which("Xvfb") is None:
            raise E2EError("Xvfb is not installed (scripts/install-deps installs it)")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x{depth}",
             "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        try:
            self.display = ":" + self._read_display_number(read_end, timeout_s)
        except BaseException:
            os.close(read_end)
            self.stop()
            raise
        os.close(read_end)

    def _read_display_number(self, read_end, timeout_s):
        text = b""
        deadline = time.monotonic() + timeout_s
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise E2EError("Xvfb did not report its display number")
            ready, _, _ = select.select([read_end], [], [], remaining)
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise E2EError("Xvfb exited before it was ready")
                text += chunk
        return text.decode().strip()

    def stop(self):
        stop_process(self.process, 5.0)


DUMMY_XORG_CONF = """\
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "layout"
  Screen "screen"
EndSection
"""


class DummyXorg(Xvfb):
    """A private Xorg server with the dummy video driver, whose outputs (DUMMY0, DUMMY1 ...)
    xrandr can switch on, place and size as real monitors: on a display it picks itself.
    Raises unittest.SkipTest when Xorg or its dummy driver is missing or cannot start here
    (the server needs root, or a system that lets a user start it)."""

    def __init__(self, width=1024, height=768, timeout_s=30.0):
        if shutil.which("Xorg") is None or not glob.glob("/usr/lib/xorg/modules/drivers/dummy_drv.so"):
            raise unittest.SkipTest("Xorg's dummy driver is not installed (scripts/install-deps installs "
                                    "xserver-xorg-core and xserver-xorg-video-dummy)")
        self.directory = tempfile.mkdtemp(prefix="quorvale-xorg-")
        configuration = os.path.join(self.directory, "xorg.conf")
        with open(configuration, "w") as text:
            text.write(DUMMY_XORG_CONF)
        os.mkdir(os.path.join(self.directory, "conf.d"))
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xorg", "-config", configuration, "-configdir", os.path.join(self.directory, "conf.d"),
             "-logfile", os.path.join(self.directory, "Xorg.log"), "-nolisten", "tcp", "-noreset",
             "-displayfd", str(write_end)],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        try:
            self.display = ":" + self._read_display_number(read_end, timeout_s)
        except E2EError as failure:
            self.stop()
            raise unittest.SkipTest(f"Xorg with the dummy driver cannot start here ({failure})") from None
        finally:
            os.close(read_end)
        width_height = f"{width}x{height}"
        if subprocess.run(["xrandr", "--output", "DUMMY0", "--mode", width_height], env=dict(os.environ, DISPLAY=self.display),
                          capture_output=True).returncode != 0:
            self.stop()
            raise E2EError(f"the dummy driver's first output takes no {width_height}")

    def stop(self):
        super().stop()
        shutil.rmtree(self.directory, ignore_errors=True)


def stop_process(process, timeout_s):
    """Ends a process we started (and its session), gently first."""
    if process is None or process.poll() is not None:
        return
    for sent in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sent)
        except (ProcessLookupError, PermissionError):
            try:
                process.send_signal(sent)
            except ProcessLookupError:
                return
        try:
            process.wait(timeout_s)
            return
        except subprocess.TimeoutExpired:
            continue


# ---------------------------------------------------------------------------------------
# Closing a window as a window manager does


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_close_request(display, window_id):
    """Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window: the request a window manager
    makes when the user clicks the close button. (xdotool's windowclose destroys the window
    instead, which is not what a user does.)"""
    library_name = ctypes.util.find_library("X11") or "libX11.so.6"
    xlib = ctypes.CDLL(library_name)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise E2EError(f"cannot connect to {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(connection, window_id, 0, 0, ctypes.byref(event)):
            raise E2EError("XSendEvent refused the close request")
        xlib.XFlush(connection)
    finally:
        xlib.XCloseDisplay(connection)


# ---------------------------------------------------------------------------------------
# Screenshots


class Image:
    """A screenshot, width x height pixels, read as (red, green, blue) tuples on demand."""

    def __init__(self, width, height, data, start, bytes_per_line, bytes_per_pixel, endian, channels):
        self.width = width
        self.height = height
        self._data = data
        self._start = start
        self._bytes_per_line = bytes_per_line
        self._bytes_per_pixel = bytes_per_pixel
        self._endian = endian
        self._channels = channels

    def pixel(self, x, y):
        offset = self._start + y * self._bytes_per_line + x * self._bytes_per_pixel
        value = int.from_bytes(self._data[offset:offset + self._bytes_per_pixel], self._endian)
        return tuple(((value >> shift) & scale) * 255 // scale if scale else 0 for shift, scale in self._channels)

    def row(self, y, left=0, right=None):
        return [self.pixel(x, y) for x in range(left, self.width if right is None else right)]

    def colours(self, left=0, top=0, right=None, bottom=None):
        """How often each colour occurs in the region (the whole picture by default)."""
        found = {}
        for y in range(top, self.height if bottom is None else bottom):
            for colour in self.row(y, left, right):
                found[colour] = found.get(colour, 0) + 1
        return found

    def lit_bounds(self, left=0, top=0, right=None, bottom=None):
        """(left, top, right, bottom), exclusive, of the pixels that are not black, or None."""
        right = self.width if right is None else right
        bottom = self.height if bottom is None else bottom
        xs, ys = [], []
        for y in range(top, bottom):
            lit = [x for x, colour in enumerate(self.row(y, left, right), left) if colour != BLACK]
            if lit:
                xs += [lit[0], lit[-1]]
                ys.append(y)
        if not ys:
            return None
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1

    def write_ppm(self, path):
        """Saves the picture (for a person looking at a failure)."""
        with open(path, "wb") as out:
            out.write(f"P6 {self.width} {self.height} 255\n".encode())
            for y in range(self.height):
                out.write(bytes(component for colour in self.row(y) for component in colour))


def _mask_shift_and_scale(mask):
    if mask == 0:
        return 0, 0
    shift = (mask & -mask).bit_length() - 1
    return shift, mask >> shift


def parse_xwd(data):
    """Parses an X Window Dump of a TrueColor / DirectColor ZPixmap, as xwd writes it."""
    if len(data) < 100:
        raise E2EError("xwd output too short")
    header = struct.unpack(">25I", data[:100])
    (header_size, file_version, pixmap_format, pixmap_depth, width, height, _xoffset,
     byte_order, _bitmap_unit, _bitmap_bit_order, _bitmap_pad, bits_per_pixel, bytes_per_line,
     _visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb, _colormap_entries,
     colour_count, _window_width, _window_height, _window_x, _window_y,
     _window_border) = header
    if file_version != 7 or pixmap_format != 2:
        raise E2EError(f"unexpected xwd format (version {file_version}, format {pixmap_format})")
    if bits_per_pixel not in (24, 32) or pixmap_depth < 24:
        raise E2EError(f"unsupported xwd pixel size {bits_per_pixel}")
    start = header_size + 12 * colour_count
    if len(data) < start + bytes_per_line * height:
        raise E2EError("xwd output truncated")
    channels = [_mask_shift_and_scale(mask) for mask in (red_mask, green_mask, blue_mask)]
    return Image(width, height, data, start, bytes_per_line, bits_per_pixel // 8,
                 "little" if byte_order == 0 else "big", channels)


# ---------------------------------------------------------------------------------------
# The text screen's glyphs

FONT_PATH = "/usr/share/consolefonts/default8x16.psf.gz"
_font = None


def font_rows(code):
    """The 16 rows of 8 dots (most significant bit leftmost) of a code page 437 glyph, from
    the Debian font the program embeds."""
    global _font
    if _font is None:
        with gzip.open(FONT_PATH, "rb") as packed:
            data = packed.read()
        if data[:2] != b"\x36\x04" or data[3] != 16:
            raise E2EError(f"{FONT_PATH} is not an 8 x 16 PSF1 font")
        _font = data[4:4 + 256 * 16]
    return _font[code * 16:(code + 1) * 16]


def glyph_dots(code):
    """The glyph as the VGA shows it in its 9-dot text cells: 16 rows of 9 booleans, the
    ninth column a copy of the eighth for the line-drawing codes C0h-DFh, blank otherwise."""
    dots = []
    for bits in font_rows(code):
        row = [bool(bits & (0x80 >> column)) for column in range(8)]
        row.append(row[7] if 0xC0 <= code <= 0xDF else False)
        dots.append(row)
    return dots


def text_cell_samples(image, row, column):
    """The colours at the centres of the 9 x 16 picture pixels of text cell (row, column),
    both from 1, in a screenshot of the whole window. Exact when the picture is shown at
    least about twice its size, where only the window pixels between two picture pixels
    are blended."""
    left, top, width, height = picture_rectangle(image.width, image.height)
    samples = []
    for dot_row in range(16):
        picture_y = (row - 1) * 16 + dot_row
        y = top + int((picture_y + 0.5) * height / TEXT_HEIGHT)
        samples.append([image.pixel(left + int(((column - 1) * 9 + dot + 0.5) * width / TEXT_WIDTH), y)
                        for dot in range(9)])
    return samples


def snap_to_palette(colour, tolerance=24):
    """The palette colour within `tolerance` of `colour` in every channel, else None. Where a
    picture is scaled by no whole factor, pixels next to an edge may carry a trace of their
    neighbour; this is what a reader of the screen would still call that colour."""
    for entry in PALETTE:
        if all(abs(component - expected) <= tolerance for component, expected in zip(colour, entry)):
            return entry
    return None


def cell_colour_if_glyph(image, row, column, code):
    """The one palette colour the cell's glyph is drawn in when the cell shows `code` on
    black, else None."""
    colours = set()
    for sample_row, dot_row in zip(text_cell_samples(image, row, column), glyph_dots(code)):
        for sample, ink in zip(sample_row, dot_row):
            colour = snap_to_palette(sample)
            if ink:
                colours.add(colour)
            elif colour != BLACK:
                return None
    if len(colours) != 1 or BLACK in colours or None in colours:
        return None
    return colours.pop()


def cell_is_blank(image, row, column):
    return all(snap_to_palette(colour) == BLACK
               for sample_row in text_cell_samples(image, row, column) for colour in sample_row)


def text_at(image, row, column, text):
    """True when the screenshot shows `text` from (row, column) on, each glyph in a palette
    colour on black."""
    for offset, character in enumerate(text):
        code = ord(character)
        if character == " ":
            if not cell_is_blank(image, row, column + offset):
                return False
        elif cell_colour_if_glyph(image, row, column + offset, code) not in PALETTE:
            return False
    return True


# ---------------------------------------------------------------------------------------
# Where the picture lies in the window


def picture_rectangle(output_width, output_height):
    """The 4:3 rectangle (left, top, width, height) the program shows its picture in, for a
    window of this many pixels: the largest 4:3 rectangle that fits, centred (a whole
    multiple of 640 x 480 where that is the largest, sharply scaled otherwise)."""
    if output_width * 3 <= output_height * 4:
        width, height = output_width, output_width * 3 // 4
    else:
        width, height = output_height * 4 // 3, output_height
    return (output_width - width) // 2, (output_height - height) // 2, width, height


def graphics_pixel_block(window_width, window_height, column, row):
    """The window pixels (left, top, right, bottom; right and bottom exclusive) that show
    graphics pixel (column, row), for nearest-neighbour or sharp scaling."""
    left, top, width, height = picture_rectangle(window_width, window_height)
    x0 = left + column * width // GRAPHICS_WIDTH
    x1 = left + (column + 1) * width // GRAPHICS_WIDTH
    y0 = top + row * height // GRAPHICS_HEIGHT
    y1 = top + (row + 1) * height // GRAPHICS_HEIGHT
    return x0, y0, max(x1, x0 + 1), max(y1, y0 + 1)


def text_cell_rectangle(window_width, window_height, row, column):
    """The window pixels (left, top, right, bottom) of text cell (row, column), both from 1."""
    left, top, width, height = picture_rectangle(window_width, window_height)
    x0 = left + (column - 1) * width // TEXT_COLUMNS
    x1 = left + column * width // TEXT_COLUMNS
    y0 = top + (row - 1) * height // TEXT_ROWS
    y1 = top + row * height // TEXT_ROWS
    return x0, y0, x1, y1


# ---------------------------------------------------------------------------------------
# One run of the program


class Session:
    """Xvfb plus one run of the program in it. Use as a context manager.

    audio: "dummy" (no sound, SDL's dummy driver), "disk" (SDL writes the raw samples to
    `session.audio_path`), or None (the environment's own choice).
    extra_env: more variables for the program; a value of None removes the variable.
    x_server: the X server's class, made with the screen's width and height (Xvfb, or
    DummyXorg for monitors xrandr can change).
    """

    def __init__(self, binary, audio="dummy", extra_env=None, screen=(1280, 1024),
                 start_program=True, arguments=(), x_server=Xvfb):
        self.binary = os.path.abspath(binary)
        self.arguments = list(arguments)
        self.audio = audio
        self.extra_env = dict(extra_env or {})
        self.screen = screen
        self.start_program_now = start_program
        self.x_server = x_server
        self.xvfb = None
        self.process = None
        self.directory = None
        self.audio_path = None
        self._stdout_path = None
        self._stderr_path = None
        self.exit_status = None

    def __enter__(self):
        try:
            self.directory = tempfile.mkdtemp(prefix="quorvale-e2e-")
            self.xvfb = self.x_server(*self.screen)
            if self.start_program_now:
                self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    @property
    def display(self):
        return self.xvfb.display

    def environment(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        # A runtime directory of our own keeps library warnings about it away.
        env["XDG_RUNTIME_DIR"] = self.directory
        if self.audio == "disk":
            self.audio_path = os.path.join(self.directory, "audio.raw")
            env["SDL_AUDIODRIVER"] = "disk"
            env["SDL_DISKAUDIOFILE"] = self.audio_path
        elif self.audio == "dummy":
            env["SDL_AUDIODRIVER"] = "dummy"
        for name, value in self.extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self):
        self._stdout_path = os.path.join(self.directory, "stdout.txt")
        self._stderr_path = os.path.join(self.directory, "stderr.txt")
        with open(self._stdout_path, "wb") as stdout, open(self._stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(program_command(self.binary, self.arguments), env=self.environment(),
                                            stdin=subprocess.DEVNULL,
                                            stdout=stdout, stderr=stderr, start_new_session=True)

    def stdout(self):
        with open(self._stdout_path, "rb") as text:
            return text.read().decode(errors="replace")

    def stderr(self):
        with open(self._stderr_path, "rb") as text:
            return text.read().decode(errors="replace")

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_for_exit(self, timeout_s):
        """The exit status; raises E2EError when the program still runs after timeout_s."""
        try:
            self.exit_status = self.process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            raise E2EError(f"the program did not end within {timeout_s} s") from None
        return self.exit_status

    def signal(self, number):
        self.process.send_signal(number)

    def close(self):
        stop_process(self.process, 5.0)
        if self.xvfb is not None:
            self.xvfb.stop()
            self.xvfb = None
        if self.directory is not None and os.environ.get("QUORVALE_E2E_KEEP") is None:
            shutil.rmtree(self.directory, ignore_errors=True)

    # --- X tools --------------------------------------------------------------------------

    def run_tool(self, arguments, timeout_s=20.0, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        result = subprocess.run(arguments, env=env, capture_output=True, timeout=timeout_s)
        if check and result.returncode != 0:
            raise E2EError(f"{' '.join(arguments)} failed: {result.stderr.decode(errors='replace').strip()}")
        return result

    def _viewable_windows_titled(self, title):
        result = self.run_tool(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False)
        return [int(line) for line in result.stdout.split()]

    def find_window(self, timeout_s=30.0, title=WINDOW_TITLE):
        """The program's window, found by its title once it is mapped and has been drawn.
        SDL may replace the X window when it sets up its renderer, so the newest match is
        taken and looked up again until it stays the same."""
        def settled_window():
            if not self.running():
                raise E2EError(f"the program ended (status {self.process.poll()}) before its window "
                               f"appeared; stderr: {self.stderr()!r}")
            windows = self._viewable_windows_titled(title)
            if not windows:
                return None
            candidate = windows[-1]
            time.sleep(0.1)
            return candidate if self._viewable_windows_titled(title)[-1:] == [candidate] else None
        return wait_until(settled_window, timeout_s, what=f"a window titled {title!r}")

    def window_size(self, window):
        result = self.run_tool(["xdotool", "getwindowgeometry", "--shell", str(window)])
        values = dict(line.split("=", 1) for line in result.stdout.decode().split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, window):
        self.run_tool(["xdotool", "windowfocus", "--sync", str(window)], timeout_s=10.0, check=False)

    def key(self, window, *keys, delay_ms=30):
        """Presses and releases each named key (X keysym names, combinations like alt+Return)."""
        self.focus(window)
        self.run_tool(["xdotool", "key", "--clearmodifiers", "--delay", str(delay_ms), *keys])

    def type_text(self, window, text, delay_ms=30):
        """Types `text` as a user would, through the keyboard layout."""
        self.focus(window)
        self.run_tool(["xdotool", "type", "--clearmodifiers", "--delay", str(delay_ms), text])

    def resize(self, window, width, height):
        self.run_tool(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)],
                      timeout_s=10.0, check=False)
        wait_until(lambda: self.window_size(window) == (width, height), 10.0,
                   what=f"the window to become {width} x {height}")

    def screenshot(self, window):
        result = self.run_tool(["xwd", "-id", str(window), "-silent", "-nobdrs"])
        return parse_xwd(result.stdout)

    def screenshot_when(self, window, condition, timeout_s=20.0, what="the expected picture", interval_s=0.1):
        """Takes screenshots until `condition(image)` holds; returns that image. On a
        time-out the last screenshot is kept in the session directory for a person to see."""
        last = [None]

        def attempt():
            last[0] = self.screenshot(window)
            return condition(last[0])
        try:
            wait_until(attempt, timeout_s, interval_s=interval_s, what=what)
        except E2EError:
            if last[0] is not None:
                saved = os.path.join(tempfile.gettempdir(), f"quorvale-e2e-failure-{os.getpid()}.ppm")
                last[0].write_ppm(saved)
                raise E2EError(f"timed out after {timeout_s} s waiting for {what}; last screenshot in {saved}")
            raise
        return last[0]

    def close_window(self, window):
        send_close_request(self.display, window)


def traced_pixels_in_order(trace_binary, arguments, enough=None, timeout_s=300.0):
    """The distinct pixels the orbit tracer draws, in the order the orbit first reaches
    them, as (column, row); read as the tracer writes, and no further than `enough` pixels
    when that is given, so long traces stay cheap."""
    order, seen = [], set()
    with subprocess.Popen(program_command(trace_binary, arguments), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as tracer:
        deadline = time.monotonic() + timeout_s
        for line in tracer.stdout:
            fields = line.split()
            if len(fields) == 8 and fields[6] == b"1":
                pixel = (int(fields[4]), int(fields[5]))
                if pixel not in seen:
                    seen.add(pixel)
                    order.append(pixel)
                    if enough is not None and len(order) >= enough:
                        tracer.kill()
                        tracer.wait()
                        return order
            if time.monotonic() > deadline:
                tracer.kill()
                raise E2EError("quorvale-trace took too long")
        if tracer.wait() != 0:
            raise E2EError("quorvale-trace failed")
    return order


def run_trace(trace_binary, arguments, timeout_s=60.0):
    """Runs quorvale-trace and gives its point lines as tuples
    (n, x, y, z, column, row, drawn, frequency) with x, y, z as the hex-float text."""
    result = subprocess.run(program_command(trace_binary, arguments), capture_output=True, timeout=timeout_s)
    if result.returncode != 0:
        raise E2EError(f"quorvale-trace failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    points = []
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if len(fields) == 8 and fields[0].isdigit():
            n, x, y, z, column, row, drawn, frequency = fields
            points.append((int(n), x, y, z, int(column), int(row), drawn == "1", frequency))
    return points


# ---------------------------------------------------------------------------------------
# The program's screens, as a user gets from one to the next

# A screen on which the window opens at three times 640 x 480: every graphics pixel a
# 3 x 3 block, and text shown large enough to read glyphs back exactly.
LARGE_SCREEN = (2048, 1600)

PLANE_MENU_FIRST_LINE = (7, 10, "1 - LORENZ ORBITS XY")
SOUND_MENU_FIRST_LINE = (8, 10, "0 - Sound / Delay  OFF")
PROMPT_LINE = (10, 10, "Enter a value for Prandtl Number (try 10) ")
# The three prompts, in the order they are asked.
PROMPT_LINES = [PROMPT_LINE,
                (10, 10, "Entre a value for Rayleigh Number (try 28) "),
                (10, 10, "Entre a value for 3D Parametre (try 2.7) ")]
TITLE_LINE = (6, 21, "Quorvale!")


def wait_for_text(session, window, line, timeout_s=20.0):
    row, column, text = line
    return session.screenshot_when(window, lambda image: text_at(image, row, column, text), timeout_s,
                                   what=f"{text!r} at row {row}, column {column}")


def go_to_plane_menu(session, window):
    wait_for_text(session, window, TITLE_LINE)
    session.key(window, "space")
    return wait_for_text(session, window, PLANE_MENU_FIRST_LINE)


def go_to_first_prompt(session, window, plane_key="1", sound_key="0"):
    go_to_plane_menu(session, window)
    session.type_text(window, plane_key)
    wait_for_text(session, window, SOUND_MENU_FIRST_LINE)
    session.type_text(window, sound_key)
    return wait_for_text(session, window, PROMPT_LINE)


def graphics_lit(image):
    """True when the screenshot shows a graphics picture with something drawn on it."""
    left, top, width, height = picture_rectangle(image.width, image.height)
    step_x, step_y = max(1, width // GRAPHICS_WIDTH), max(1, height // GRAPHICS_HEIGHT)
    for y in range(top + step_y // 2, top + height, step_y * 4):
        for x in range(left + step_x // 2, left + width, step_x):
            if image.pixel(x, y) != BLACK:
                return True
    return False

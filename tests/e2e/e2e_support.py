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
    """Reads --binary and --trace; the rest of the command line goes to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True, help="the quorvale program")
    parser.add_argument("--trace", required=True, help="the quorvale-trace tool")
    options, rest = parser.parse_known_args(sys.argv[1:] if argv is None else argv)
    options.unittest_argv = [sys.argv[0]] + rest
    return options


def run_tests(test_case_classes_module=None):
    """parse_options, then unittest.main on the calling module; the options are returned
    to the tests through e2e_support.OPTIONS."""
    global OPTIONS
    OPTIONS = parse_options()
    unittest.main(module=test_case_classes_module or "__main__", argv=OPTIONS.unittest_argv, verbosity=2)


OPTIONS = None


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
    """A screenshot: width x height pixels, each an (red, green, blue) tuple."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # list of rows, each a list of (r, g, b)

    def pixel(self, x, y):
        return self.rows[y][x]

    def colours(self):
        found = {}
        for row in self.rows:
            for colour in row:
                found[colour] = found.get(colour, 0) + 1
        return found

    def region(self, left, top, width, height):
        return Image(width, height, [row[left:left + width] for row in self.rows[top:top + height]])

    def write_ppm(self, path):
        """Saves the picture (for a person looking at a failure)."""
        with open(path, "wb") as out:
            out.write(f"P6 {self.width} {self.height} 255\n".encode())
            for row in self.rows:
                out.write(bytes(component for colour in row for component in colour))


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
    bytes_per_pixel = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    channels = [_mask_shift_and_scale(mask) for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * bytes_per_pixel]
        row = []
        for x in range(0, width * bytes_per_pixel, bytes_per_pixel):
            value = int.from_bytes(line[x:x + bytes_per_pixel], endian)
            row.append(tuple(((value >> shift) & scale) * 255 // scale if scale else 0
                             for shift, scale in channels))
        rows.append(row)
    return Image(width, height, rows)


# ---------------------------------------------------------------------------------------
# Where the picture lies in the window


def picture_rectangle(output_width, output_height):
    """The 4:3 rectangle (left, top, width, height) the program shows its picture in, for a
    window of this many pixels: 640 x 480 scaled by the largest whole factor that fits, or,
    in a window smaller than that, the largest 4:3 rectangle; centred."""
    scale = min(output_width // GRAPHICS_WIDTH, output_height // GRAPHICS_HEIGHT)
    if scale >= 1:
        width, height = GRAPHICS_WIDTH * scale, GRAPHICS_HEIGHT * scale
    elif output_width * 3 <= output_height * 4:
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
    """

    def __init__(self, binary, audio="dummy", extra_env=None, screen=(1280, 1024),
                 start_program=True):
        self.binary = os.path.abspath(binary)
        self.audio = audio
        self.extra_env = dict(extra_env or {})
        self.screen = screen
        self.start_program_now = start_program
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
            self.xvfb = Xvfb(*self.screen)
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
            self.process = subprocess.Popen([self.binary], env=self.environment(), stdin=subprocess.DEVNULL,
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

    def screenshot_when(self, window, condition, timeout_s=20.0, what="the expected picture"):
        """Takes screenshots until `condition(image)` holds; returns that image. On a
        time-out the last screenshot is kept in the session directory for a person to see."""
        last = [None]

        def attempt():
            last[0] = self.screenshot(window)
            return condition(last[0])
        try:
            wait_until(attempt, timeout_s, interval_s=0.1, what=what)
        except E2EError:
            if last[0] is not None:
                saved = os.path.join(tempfile.gettempdir(), f"quorvale-e2e-failure-{os.getpid()}.ppm")
                last[0].write_ppm(saved)
                raise E2EError(f"timed out after {timeout_s} s waiting for {what}; last screenshot in {saved}")
            raise
        return last[0]

    def close_window(self, window):
        send_close_request(self.display, window)


def run_trace(trace_binary, arguments, timeout_s=60.0):
    """Runs quorvale-trace and gives its point lines as tuples
    (n, x, y, z, column, row, drawn, frequency) with x, y, z as the hex-float text."""
    result = subprocess.run([trace_binary, *arguments], capture_output=True, timeout=timeout_s)
    if result.returncode != 0:
        raise E2EError(f"quorvale-trace failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    points = []
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if len(fields) == 8 and fields[0].isdigit():
            n, x, y, z, column, row, drawn, frequency = fields
            points.append((int(n), x, y, z, int(column), int(row), drawn == "1", frequency))
    return points

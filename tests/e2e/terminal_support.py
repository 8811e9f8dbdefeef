"""Support for the terminal host's end-to-end tests: quorvale --terminal in a tmux pane of a
chosen size, on a tmux server of the test's own, driven with send-keys and read back with
capture-pane -e cell by cell, with each cell's colours.

The pane runs a small shell script that records the terminal's mode (stty -g) before and
after the program, and its exit status, in files of the test's own folder; the pane then
stays open, so the screen after the program is there to be read."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

import e2e_support as e2e

TMUX = shutil.which("tmux")

# The terminal's SGR colour numbers of the PC's colour numbers 0-15 (red and blue swap
# places; 8-15 are the bright forms).
PC_TO_TERMINAL = [((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8) for pc in range(16)]
BRIGHT_TERMINAL_COLOURS = {PC_TO_TERMINAL[pc] for pc in range(9, 16)}
BLACK, LIGHT_GREY = 0, 7

SGR = re.compile(r"\x1b\[([0-9;]*)m")


class Cell:
    __slots__ = ("char", "fg", "bg", "blink")

    def __init__(self, char=" ", fg=None, bg=None, blink=False):
        self.char, self.fg, self.bg, self.blink = char, fg, bg, blink

    def __repr__(self):
        return f"Cell({self.char!r}, fg={self.fg}, bg={self.bg}, blink={self.blink})"


def parse_capture(text, columns, rows):
    """The cells of `capture-pane -p -e` output: rows x columns, each with its character, its
    foreground and background (0-15, None for the terminal's default) and blink. tmux
    carries the attributes from one line to the next and leaves out trailing blanks."""
    grid = [[Cell() for _ in range(columns)] for _ in range(rows)]
    fg, bg, blink = None, None, False
    for row, line in enumerate(text.split("\n")[:rows]):
        column, index = 0, 0
        while index < len(line):
            match = SGR.match(line, index)
            if match:
                numbers = [int(part) if part else 0 for part in match.group(1).split(";")]
                for number in numbers:
                    if number == 0:
                        fg, bg, blink = None, None, False
                    elif number == 5:
                        blink = True
                    elif number == 25:
                        blink = False
                    elif 30 <= number <= 37:
                        fg = number - 30
                    elif 90 <= number <= 97:
                        fg = number - 90 + 8
                    elif number == 39:
                        fg = None
                    elif 40 <= number <= 47:
                        bg = number - 40
                    elif 100 <= number <= 107:
                        bg = number - 100 + 8
                    elif number == 49:
                        bg = None
                index = match.end()
                continue
            if column < columns:
                grid[row][column] = Cell(line[index], fg, bg, blink)
            column += 1
            index += 1
    return grid


def text_of(grid, row, column, length):
    """The characters of `length` cells from (row, column), 1-based."""
    return "".join(cell.char for cell in grid[row - 1][column - 1:column - 1 + length])


class TmuxSession:
    """quorvale --terminal in a detached tmux pane of columns x rows."""

    def __init__(self, binary, columns=80, rows=25, arguments=("--terminal",), extra_env=None, command=None):
        if TMUX is None:
            raise e2e.E2EError("tmux is not installed (scripts/install-deps installs it)")
        self.binary = os.path.abspath(binary)
        self.columns, self.rows = columns, rows
        self.arguments = list(arguments)
        self.extra_env = dict(extra_env or {})
        self.command = command
        self.directory = None

    def __enter__(self):
        self.directory = tempfile.mkdtemp(prefix="quorvale-terminal-")
        self.socket = os.path.join(self.directory, "tmux.socket")
        environment = {"SDL_AUDIODRIVER": "dummy", **self.extra_env}
        assignments = " ".join(f"{name}={shlex.quote(value)}" for name, value in environment.items())
        program = self.command or " ".join(
            shlex.quote(word) for word in e2e.program_command(self.binary, self.arguments))
        script = os.path.join(self.directory, "run.sh")
        # A shell of the test's own keeps its standard error (its prompt) on the terminal.
        redirection = "" if self.command else f"2> {self.path('stderr')}"
        with open(script, "w") as text:
            # A handler, not an ignore: the program gets Ctrl+C's SIGINT as it would from
            # an interactive shell, and this script lives on to record its end.
            text.write(f"""trap : INT QUIT
stty -g > {self.path('stty-before')}
sh -c 'echo $$ > {self.path('pid')}; exec "$@"' sh env {assignments} {program} {redirection}
echo $? > {self.path('status.tmp')}
mv {self.path('status.tmp')} {self.path('status')}
stty -g > {self.path('stty-after')}
exec sleep 600
""")
        self.tmux("new-session", "-d", "-x", str(self.columns), "-y", str(self.rows), "-s", "q",
                  f"exec sh {shlex.quote(script)}")
        self.tmux("set-option", "-t", "q", "status", "off")
        self.tmux("resize-window", "-t", "q", "-x", str(self.columns), "-y", str(self.rows))
        return self

    def __exit__(self, *exception):
        subprocess.run([TMUX, "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.directory, ignore_errors=True)
        return False

    def path(self, name):
        return os.path.join(self.directory, name)

    def tmux(self, *words):
        result = subprocess.run([TMUX, "-S", self.socket, *words], capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise e2e.E2EError(f"tmux {' '.join(words)} failed: {result.stderr}")
        return result.stdout

    def keys(self, *keys):
        for key in keys:
            self.tmux("send-keys", "-t", "q", key)
            time.sleep(0.03)

    def type_text(self, text):
        self.tmux("send-keys", "-t", "q", "-l", text)

    def capture(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-t", "q"), self.columns, self.rows)

    def capture_when(self, condition, timeout_s=20.0, what="the expected screen"):
        last = []

        def attempt():
            last[:] = [self.capture()]
            return last[0] if condition(last[0]) else None

        try:
            return e2e.wait_until(attempt, timeout_s, interval_s=0.1, what=what)
        except e2e.E2EError as failure:
            screen = "\n".join("".join(cell.char for cell in row) for row in (last[0] if last else []))
            raise e2e.E2EError(f"{failure}; the pane shows:\n{screen}") from None

    def resize(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.tmux("resize-window", "-t", "q", "-x", str(columns), "-y", str(rows))

    def program_pid(self):
        return int(e2e.wait_until(lambda: self._read("pid"), 10.0, what="the program's pid"))

    def signal(self, number):
        os.kill(self.program_pid(), number)

    def _read(self, name):
        try:
            with open(self.path(name)) as text:
                return text.read().strip() or None
        except FileNotFoundError:
            return None

    def wait_for_exit(self, timeout_s=10.0):
        """The program's exit status, once it and the script's stty after it are done."""
        status = e2e.wait_until(lambda: self._read("status") is not None and self._read("stty-after") is not None,
                                timeout_s, what="the program's end")
        return int(self._read("status")) if status else None

    def terminal_mode_kept(self):
        return self._read("stty-before") == self._read("stty-after")

    def stderr(self):
        with open(self.path("stderr")) as text:
            return text.read()


def text_screen_at(grid, first_row=1, first_column=1):
    """The 80 x 25 screen at its place in the terminal."""
    return [row[first_column - 1:first_column - 1 + 80] for row in grid[first_row - 1:first_row - 1 + 25]]


def braille_layout(columns, rows, cell_width=1, cell_height=2):
    """Where the terminal host puts the braille picture: (first row, first column, columns,
    rows), the largest 4:3 area of the terminal, centred (terminal/terminal_picture)."""
    width = columns
    height = (width * cell_width * 3 + 2 * cell_height) // (4 * cell_height)
    if height > rows:
        height = rows
        width = (height * cell_height * 4 + (3 * cell_width) // 2) // (3 * cell_width)
    return (rows - height) // 2 + 1, (columns - width) // 2 + 1, width, height


BRAILLE_BITS = [[0x01, 0x02, 0x04, 0x40], [0x08, 0x10, 0x20, 0x80]]


def braille_dot_of_pixel(pixel, layout):
    """The dot (x, y) that graphics pixel (column, row) is drawn as."""
    _, _, width, height = layout
    x, y = pixel
    return x * 2 * width // 640, y * 4 * height // 480


def lit_braille_dots(grid, layout):
    """The dots lit in the picture's cells, with each cell's foreground."""
    first_row, first_column, width, height = layout
    dots, colours = set(), {}
    for row in range(height):
        for column in range(width):
            cell = grid[first_row - 1 + row][first_column - 1 + column]
            code = ord(cell.char) - 0x2800
            if not 0 < code <= 0xFF:
                continue
            colours[(column, row)] = cell.fg
            for dot_x in range(2):
                for dot_y in range(4):
                    if code & BRAILLE_BITS[dot_x][dot_y]:
                        dots.add((column * 2 + dot_x, row * 4 + dot_y))
    return dots, colours


def stop_on_exit(process):
    """Ends a process we started."""
    if process.poll() is None:
        process.send_signal(signal.SIGKILL)
        process.wait()

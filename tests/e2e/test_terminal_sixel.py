"""quorvale --terminal in xterm with sixel graphics (-ti vt340) under Xvfb: the terminal
says it has them when asked, and the orbit's pixels, read back from a screenshot of the
terminal's window, are the orbit tracer's points in their pass's colour."""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

import e2e_support as e2e

ORBIT_ARGUMENTS = ["--plane", "xy", "--sigma", "10", "--r", "28", "--b", "2.7", "--sound", "on"]
TITLE = "quorvale-in-xterm"
WHITE = (255, 255, 255)
# xterm takes sixel colours in percent, so a third of full is 84 or 85.
COLOUR_TOLERANCE = 3


class SixelInXterm(unittest.TestCase):
    def setUp(self):
        if shutil.which("xterm") is None:
            self.skipTest("xterm is not installed (scripts/install-deps installs it)")
        self.directory = tempfile.mkdtemp(prefix="quorvale-xterm-")
        self.addCleanup(shutil.rmtree, self.directory, True)
        self.xvfb = e2e.Xvfb(1280, 1024)
        self.addCleanup(self.xvfb.stop)
        self.env = dict(os.environ, DISPLAY=self.xvfb.display, SDL_AUDIODRIVER="dummy")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.status_path = os.path.join(self.directory, "status")
        program = " ".join(shlex.quote(word) for word in e2e.program_command(e2e.OPTIONS.binary, ["--terminal"]))
        # 120 x 45 cells of xterm's 6 x 13 font hold the 640 x 480 picture and a line more.
        self.xterm = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-geometry", "120x45", "-bg", "white", "-fg", "black", "-title", TITLE,
             "-e", "sh", "-c", f"{program}; echo $? > {shlex.quote(self.status_path)}"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(e2e.stop_process, self.xterm, 5.0)

    def tool(self, *words):
        return subprocess.run(list(words), env=self.env, capture_output=True, timeout=20)

    def window(self):
        def found():
            result = self.tool("xdotool", "search", "--name", TITLE)
            return result.stdout.split()[0].decode() if result.returncode == 0 and result.stdout.split() else None
        return e2e.wait_until(found, 20.0, what="xterm's window")

    def screenshot(self, window):
        return e2e.parse_xwd(self.tool("xwd", "-id", window, "-silent", "-nobdrs").stdout)

    def screenshot_when(self, window, condition, what):
        def attempt():
            image = self.screenshot(window)
            return image if condition(image) else None
        return e2e.wait_until(attempt, 30.0, interval_s=0.1, what=what)

    @staticmethod
    def picture(image):
        """The sixel picture: the box of everything not the terminal's white background, and
        its pixels as a dictionary of the lit ones (not black) by (column, row)."""
        left, top, right, bottom = image.width, image.height, -1, -1
        for y in range(image.height):
            row = image.row(y)
            for x, colour in enumerate(row):
                if colour != WHITE:
                    left, top, right, bottom = min(left, x), min(top, y), max(right, x), max(bottom, y)
        if right < 0:
            return None, {}
        lit = {}
        for y in range(top, bottom + 1):
            for x, colour in enumerate(image.row(y, left, right + 1)):
                if colour != e2e.BLACK:
                    lit[(x, y - top)] = colour
        return (left, top, right - left + 1, bottom - top + 1), lit

    def test_the_singing_orbit_in_sixel_graphics_is_the_tracers_points_pixel_for_pixel(self):
        window = self.window()
        self.tool("xdotool", "windowfocus", "--sync", window)
        # The title's 80 x 25 screen on its black background, in the middle of the window.
        self.screenshot_when(window, lambda image: image.pixel(image.width // 2, image.height // 4) == e2e.BLACK,
                             "the title screen")
        # Keys typed ahead wait in the key queue: the title, both menus, the three prompts.
        self.tool("xdotool", "type", "--delay", "30", " 11")
        self.tool("xdotool", "type", "--delay", "30", "10\r28\r2.7\r")
        order = e2e.traced_pixels_in_order(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--points", "1001"])

        def drawn(image):
            box, lit = self.picture(image)
            return box is not None and box[2:] == (e2e.GRAPHICS_WIDTH, e2e.GRAPHICS_HEIGHT) and len(lit) >= 100

        image = self.screenshot_when(window, drawn, "a 640 x 480 sixel picture with the orbit's first points")
        box, lit = self.picture(image)
        rank = {pixel: index for index, pixel in enumerate(order)}
        off_orbit = [pixel for pixel in lit if pixel not in rank]
        self.assertEqual(off_orbit[:20], [], "lit pixels that are not the orbit's")
        stretch = max(rank[pixel] for pixel in lit) + 1
        missing = [pixel for pixel in order[:stretch] if pixel not in lit]
        # The picture is read while the orbit is drawn: only its newest point may be missing.
        self.assertLessEqual(len(missing), 1, missing)
        colours = {e2e.snap_to_palette(colour, COLOUR_TOLERANCE) for colour in lit.values()}
        self.assertEqual(len(colours), 1, f"one pass, one colour: {colours}")
        self.assertIn(colours.pop(), e2e.BRIGHT_COLOURS)

        self.tool("xdotool", "key", "F1")
        self.assertEqual(e2e.wait_until(self.status, 10.0, what="the program's end"), "0")

    def status(self):
        """The program's exit status, once the shell has written it."""
        try:
            with open(self.status_path) as status:
                return status.read().strip() or None
        except FileNotFoundError:
            return None


if __name__ == "__main__":
    e2e.run_tests()

"""The command line: --help and --version, usage errors, a recording file that cannot be
written, and --fullscreen, which fills the screen with the largest 4:3 picture (on a
1366 x 768 screen 1024 x 768, not 640 x 480), as F11 and Alt+Enter do, and back."""

import os
import subprocess
import unittest

import e2e_support as e2e

LAPTOP_SCREEN = (1366, 768)


def run(arguments, env=None):
    return subprocess.run([e2e.OPTIONS.binary, *arguments], capture_output=True, timeout=30,
                          env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL)


class CommandLine(unittest.TestCase):
    def test_help_and_version_print_and_exit_zero_without_a_display(self):
        without_display = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
        for option in ("--help", "-h"):
            result = run([option], without_display)
            self.assertEqual(result.returncode, 0)
            self.assertIn(b"--record-audio FILE.wav", result.stdout)
            self.assertEqual(result.stderr, b"")
        result = run(["--version"], without_display)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^quorvale [0-9]+\.[0-9]+\.[0-9]+\n$")
        self.assertEqual(result.stderr, b"")

    def test_an_unknown_argument_gives_usage_on_standard_error_and_status_2(self):
        for arguments, named in ((["--bogus"], "--bogus"), (["extra"], "extra"), (["--record-audio"], "file name")):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(named.encode(), result.stderr)
                self.assertIn(b"Usage: quorvale", result.stderr)

    def test_help_and_version_that_cannot_be_written_say_write_error_and_exit_1(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option, into="/dev/full"):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([e2e.OPTIONS.binary, option], stdout=full, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=30)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"quorvale: write error: No space left on device\n")
            with self.subTest(option=option, into="a pipe whose reader has gone"):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    result = subprocess.run([e2e.OPTIONS.binary, option], stdout=write_end, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=30)
                finally:
                    os.close(write_end)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"quorvale: write error: Broken pipe\n")

    def test_an_argument_with_control_characters_is_echoed_escaped_on_one_line(self):
        result = run(["--odd\nname\x1b[31m"])
        self.assertEqual(result.returncode, 2)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines[0], "quorvale: unknown option '--odd\\nname\\x1b[31m'")
        self.assertEqual(len(lines), 3)

    def test_a_recording_that_cannot_be_written_is_refused_before_a_window_opens(self):
        result = run(["--record-audio", "/nonexistent-folder/song.wav"], {"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().count("\n"), 1)
        self.assertIn("/nonexistent-folder/song.wav", result.stderr.decode())

    def fills_the_laptop_screen(self, image):
        # 1024 x 768 in the middle: the note border reaches from x = 171 to 1195.
        bounds = image.lit_bounds()
        return ((image.width, image.height) == LAPTOP_SCREEN and bounds is not None
                and 171 <= bounds[0] < 171 + 13 and 1195 - 13 < bounds[2] <= 1195)

    def test_fullscreen_fills_the_screen_and_f11_and_alt_enter_toggle_it(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=LAPTOP_SCREEN,
                         arguments=["--fullscreen"]) as session:
            window = session.find_window()
            session.screenshot_when(window, self.fills_the_laptop_screen, what="the title filling the screen")
            for key in ("F11", "alt+Return"):
                with self.subTest(key=key):
                    session.key(window, key)
                    window = session.find_window()
                    e2e.wait_until(lambda: session.window_size(window) == (640, 480), 20.0,
                                   what="the window back at 640 x 480")
                    session.screenshot_when(window, lambda image: image.lit_bounds() is not None
                                            and image.lit_bounds()[0] < 8 and image.lit_bounds()[2] > 632,
                                            what="the picture filling the window")
                    session.key(window, key)
                    window = session.find_window()
                    session.screenshot_when(window, self.fills_the_laptop_screen, what="the screen filled again")
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)
            self.assertEqual(session.stderr(), "")


class TracerCommandLine(unittest.TestCase):
    def run_tracer(self, arguments, stdout=subprocess.PIPE):
        return subprocess.run([*e2e.LAUNCHER, os.path.abspath(e2e.OPTIONS.trace), *arguments], stdout=stdout,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=30)

    def test_help_that_cannot_be_written_says_write_error_and_exits_1(self):
        with open("/dev/full", "wb") as full:
            result = self.run_tracer(["--help"], stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"quorvale-trace: write error: No space left on device\n")

    def test_control_characters_in_arguments_are_echoed_escaped(self):
        for arguments, line in ((["--odd\nname\x1b[31m"], "quorvale-trace: unknown option: --odd\\nname\\x1b[31m"),
                                (["stray\r"], "quorvale-trace: unexpected argument: stray\\r"),
                                (["--plane", "x\x07y"], "quorvale-trace: bad value for --plane: 'x\\x07y'")):
            with self.subTest(arguments=arguments):
                result = self.run_tracer(arguments)
                self.assertEqual(result.returncode, 2)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(lines[0], line)
                # Nothing of the argument spills onto lines of its own: the usage follows as
                # it follows any unknown option.
                self.assertEqual(lines[1:], self.run_tracer(["--unknown"]).stderr.decode().splitlines()[1:])


if __name__ == "__main__":
    e2e.run_tests()

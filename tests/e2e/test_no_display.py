"""Starting without any display: one line on standard error naming the cause, a failure status."""

import os
import subprocess
import tempfile
import unittest

import e2e_support


class NoDisplay(unittest.TestCase):
    def run_program(self, **settings):
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR")}
        env["SDL_AUDIODRIVER"] = "dummy"
        env.update(settings)
        return subprocess.run([e2e_support.OPTIONS.binary], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)

    def assert_refused(self, result):
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, f"standard error: {result.stderr!r}")
        self.assertTrue(result.stderr.endswith(b"\n"))
        self.assertIn("display", lines[0])
        return lines[0]

    def test_without_display_or_wayland_it_refuses_with_one_line(self):
        # Without XDG_RUNTIME_DIR libwayland complains on standard error: that must not show.
        line = self.assert_refused(self.run_program())
        self.assertIn("DISPLAY", line)

    def test_a_display_that_cannot_be_reached_is_named(self):
        with tempfile.TemporaryDirectory() as runtime:
            line = self.assert_refused(self.run_program(DISPLAY=":231", XDG_RUNTIME_DIR=runtime))
        self.assertIn(":231", line)

    def test_a_named_video_driver_that_cannot_start_says_why_in_words(self):
        cases = [({"SDL_VIDEODRIVER": "x11"},
                  "quorvale: cannot open a window: no X display for SDL_VIDEODRIVER=x11 (DISPLAY is not set)"),
                 ({"SDL_VIDEODRIVER": "x11", "DISPLAY": ":231"},
                  "quorvale: cannot open a window: the X display could not be reached "
                  "(SDL_VIDEODRIVER=x11, DISPLAY=:231)")]
        for settings, expected in cases:
            with self.subTest(**settings), tempfile.TemporaryDirectory() as runtime:
                result = self.run_program(XDG_RUNTIME_DIR=runtime, **settings)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(errors="replace"), expected + "\n")
        with tempfile.TemporaryDirectory() as runtime:
            result = self.run_program(XDG_RUNTIME_DIR=runtime, SDL_VIDEODRIVER="nonsense\x1b")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(errors="replace"),
                         r"^quorvale: cannot open a window: SDL_VIDEODRIVER=nonsense\\x1b names a video driver "
                         r"SDL does not have \(it has [A-Za-z0-9_, ]*x11[A-Za-z0-9_, ]*\)\n$")


if __name__ == "__main__":
    e2e_support.run_tests()

"""Full screen follows the window's real state and the screen's size: without a window
manager a fullscreen window is fitted again when the screen changes size (xrandr), and
F11 goes on toggling; under a window manager (openbox) a change the manager makes itself
(wmctrl) is followed, and the next F11 goes the other way."""

import os
import shutil
import subprocess
import unittest

import e2e_support as e2e

SMALLER_SCREEN = (800, 600)
# The modeline xrandr adds for the smaller screen (Xvfb offers only its start-up size).
MODELINE_800X600 = ["40", "800", "840", "968", "1056", "600", "601", "605", "628"]
SETTLE_S = 20.0


def fills(session, window, size):
    return lambda: session.window_size(window) == size


def picture_fills_window(image):
    """The title's note border reaches the window's sides, as a picture laid out for it."""
    bounds = image.lit_bounds()
    if bounds is None:
        return False
    left, top, width, height = e2e.picture_rectangle(image.width, image.height)
    cell = width / e2e.TEXT_COLUMNS
    return left <= bounds[0] < left + cell and left + width - cell < bounds[2] <= left + width


class WithoutWindowManager(unittest.TestCase):
    def test_a_fullscreen_window_follows_a_change_of_the_screens_size(self):
        if shutil.which("xrandr") is None:
            self.skipTest("xrandr is not installed (scripts/install-deps installs x11-xserver-utils)")
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=(1280, 1024),
                         arguments=["--fullscreen"]) as session:
            window = session.find_window()
            e2e.wait_until(fills(session, window, (1280, 1024)), SETTLE_S, what="the window filling the screen")
            session.run_tool(["xrandr", "--newmode", "800x600", *MODELINE_800X600])
            session.run_tool(["xrandr", "--addmode", "screen", "800x600"])
            session.run_tool(["xrandr", "-s", "800x600"])
            e2e.wait_until(fills(session, window, SMALLER_SCREEN), SETTLE_S, what="the window fitted to 800 x 600")
            session.screenshot_when(window, picture_fills_window, what="the picture laid out for 800 x 600")
            # F11 twice: out of full screen and back in, on the screen as it is now.
            session.key(window, "F11")
            e2e.wait_until(fills(session, window, (640, 480)), SETTLE_S, what="the window back at 640 x 480")
            session.key(window, "F11")
            e2e.wait_until(fills(session, window, SMALLER_SCREEN), SETTLE_S, what="full screen at 800 x 600")
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)


class OnTwoMonitorsWithoutWindowManager(unittest.TestCase):
    """Xorg's dummy driver with two outputs side by side, as two monitors: DUMMY0 at the left,
    DUMMY1 beside it."""

    def position(self, session, window):
        info = session.run_tool(["xwininfo", "-id", str(window)]).stdout.decode()
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def test_full_screen_fills_the_monitor_the_window_is_on_and_follows_its_size_both_ways(self):
        if shutil.which("xrandr") is None:
            self.skipTest("xrandr is not installed (scripts/install-deps installs x11-xserver-utils)")
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=(1024, 768), x_server=e2e.DummyXorg,
                         start_program=False) as session:
            session.run_tool(["xrandr", "--addmode", "DUMMY1", "800x600"])
            session.run_tool(["xrandr", "--output", "DUMMY1", "--mode", "800x600", "--right-of", "DUMMY0"])
            session.start()
            window = session.find_window()
            session.run_tool(["xdotool", "windowmove", "--sync", str(window), "1100", "50"])
            e2e.wait_until(lambda: self.position(session, window)[:2] == (1100, 50), SETTLE_S,
                           what="the window on the second monitor")
            windowed = self.position(session, window)
            session.key(window, "F11")
            e2e.wait_until(lambda: self.position(session, window) == (1024, 0, 800, 600), SETTLE_S,
                           what="full screen on the second monitor")
            # The monitor grows, then shrinks: the window follows it each time.
            for mode, size in (("1024x768", (1024, 768)), ("640x480", (640, 480))):
                session.run_tool(["xrandr", "--addmode", "DUMMY1", mode], check=False)
                session.run_tool(["xrandr", "--output", "DUMMY1", "--mode", mode])
                e2e.wait_until(lambda: self.position(session, window) == (1024, 0, *size), SETTLE_S,
                               what=f"the window fitted to the monitor at {mode}")
            # Out of full screen and in again: the monitor as it is now.
            session.key(window, "F11")
            e2e.wait_until(lambda: self.position(session, window) == windowed, SETTLE_S,
                           what="the window back where it was")
            session.key(window, "F11")
            e2e.wait_until(lambda: self.position(session, window) == (1024, 0, 640, 480), SETTLE_S,
                           what="full screen on the second monitor at 640 x 480")
            session.screenshot_when(window, picture_fills_window, what="the picture laid out for 640 x 480")
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)


class UnderAWindowManager(unittest.TestCase):
    def setUp(self):
        for tool in ("openbox", "wmctrl"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed (scripts/install-deps installs it)")

    def start_window_manager(self, session):
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=session.display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(e2e.stop_process, manager, 5.0)
        e2e.wait_until(lambda: session.run_tool(["wmctrl", "-m"], check=False).returncode == 0, SETTLE_S,
                       what="openbox to run")

    def wm_state(self, session, window, change):
        session.run_tool(["wmctrl", "-i", "-r", str(window), "-b", change])

    def test_f11_follows_full_screen_as_the_window_manager_changed_it(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=(1280, 1024), start_program=False) as session:
            self.start_window_manager(session)
            session.start()
            window = session.find_window()
            windowed = session.window_size(window)
            # In by F11, out by the window manager: the next F11 goes in again.
            session.key(window, "F11")
            e2e.wait_until(fills(session, window, (1280, 1024)), SETTLE_S, what="full screen by F11")
            self.wm_state(session, window, "remove,fullscreen")
            e2e.wait_until(lambda: session.window_size(window) != (1280, 1024), SETTLE_S,
                           what="the window manager to leave full screen")
            session.key(window, "F11")
            e2e.wait_until(fills(session, window, (1280, 1024)), SETTLE_S, what="full screen by F11 again")
            # Out by F11, in by the window manager: the next F11 goes out.
            session.key(window, "F11")
            e2e.wait_until(lambda: session.window_size(window) != (1280, 1024), SETTLE_S, what="out by F11")
            self.wm_state(session, window, "add,fullscreen")
            e2e.wait_until(fills(session, window, (1280, 1024)), SETTLE_S, what="full screen by the window manager")
            session.key(window, "F11")
            e2e.wait_until(lambda: session.window_size(window) != (1280, 1024), SETTLE_S,
                           what="out of full screen by F11")
            self.assertNotEqual(windowed, (1280, 1024))
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)


if __name__ == "__main__":
    e2e.run_tests()

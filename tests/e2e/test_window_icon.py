"""The window carries the application's icon: the same 64-pixel picture that is installed
in the icon theme, so the window, the launcher and the menus show one icon."""

import os
import sys
import unittest

import e2e_support as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
import install_checks  # noqa: E402  (the PNG reader of the install checks)

APPLICATION_ID = install_checks.APPLICATION_ID


def window_icon(session, window):
    """(width, height, ARGB words) of the window's _NET_WM_ICON property."""
    output = session.run_tool(["xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON"]).stdout.decode()
    name, _, values = output.partition("=")
    if name.strip() != "_NET_WM_ICON" or not values.strip():
        raise e2e.E2EError(f"the window has no icon: {output.strip()!r}")
    words = [int(value) for value in values.replace("\n", "").split(",")]
    return words[0], words[1], words[2:2 + words[0] * words[1]]


class WindowIcon(unittest.TestCase):
    def test_the_window_shows_the_installed_64_pixel_icon(self):
        icon_path = os.path.join(os.path.dirname(os.path.abspath(e2e.OPTIONS.binary)), "icons", "hicolor",
                                 "64x64", "apps", f"{APPLICATION_ID}.png")
        width, height, rows = install_checks.read_png(icon_path)
        expected = [alpha << 24 | red << 16 | green << 8 | blue for row in rows for red, green, blue, alpha in row]
        with e2e.Session(e2e.OPTIONS.binary) as session:
            window = session.find_window()
            icon_width, icon_height, pixels = window_icon(session, window)
        self.assertEqual((icon_width, icon_height), (width, height))
        differing = [index for index, (shown, wanted) in enumerate(zip(pixels, expected)) if shown != wanted]
        self.assertEqual(differing[:5], [], f"{len(differing)} icon pixels differ, first at "
                         f"{[(index % width, index // width) for index in differing[:5]]}")


if __name__ == "__main__":
    e2e.run_tests()

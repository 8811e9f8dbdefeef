"""--reduced-motion: the title screen's frame takes new colours at most three times a second
(screenshots of the window over a few seconds count the changes they see, which can be
fewer than there were but never more), while a key still ends the title screen at once."""

import time
import unittest

import e2e_support as e2e

WATCHED_SECONDS = 3.0
# The frame's top line, left part: one colour per column, drawn anew on every pass.
WATCHED_CELLS = [(4, column) for column in range(9, 21)]
FRAME_LINE_GLYPH = 205
CALM_CHANGES_A_SECOND = 3


def frame_colours(image):
    return tuple(e2e.cell_colour_if_glyph(image, row, column, FRAME_LINE_GLYPH) for row, column in WATCHED_CELLS)


def watch_the_frame(session, window):
    """The changes of the frame's colours the screenshots saw, and the seconds watched."""
    row, column, text = e2e.TITLE_LINE
    first = session.screenshot_when(window, lambda image: e2e.text_at(image, row, column, text)
                                    and None not in frame_colours(image), what="the finished title screen")
    shown = frame_colours(first)
    changes = 0
    samples = 0
    start = time.monotonic()
    while time.monotonic() - start < WATCHED_SECONDS:
        colours = frame_colours(session.screenshot(window))
        samples += 1
        if None not in colours and colours != shown:
            changes += 1
            shown = colours
    return changes, samples, time.monotonic() - start


class ReducedMotion(unittest.TestCase):
    def test_the_title_frame_changes_colour_at_most_three_times_a_second_and_a_key_ends_it(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN, arguments=["--reduced-motion"]) as session:
            window = session.find_window()
            changes, samples, seconds = watch_the_frame(session, window)
            self.assertGreaterEqual(changes, 1, "the frame no longer changes at all")
            self.assertLessEqual(changes, CALM_CHANGES_A_SECOND * seconds + 1,
                                 f"{changes} changes seen in {samples} screenshots over {seconds:.1f} s")
            session.key(window, "space")
            session.screenshot_when(window, lambda image: e2e.text_at(image, 7, 10, "1 - LORENZ ORBITS XY"),
                                    what="the plane menu")

    def test_without_it_the_screenshots_see_the_frame_change_in_nearly_every_one(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            changes, samples, seconds = watch_the_frame(session, window)
            self.assertGreaterEqual(changes, samples // 2, f"{changes} changes in {samples} screenshots")


if __name__ == "__main__":
    e2e.run_tests()

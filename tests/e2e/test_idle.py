"""Waiting costs next to nothing: the whole process's CPU time, read from /proc/PID/stat over
ten seconds on each waiting screen, stays within its goal (title screen 10 % of one core,
a prompt 2 %, the menus and the run-time error report 1 %), while the title still flickers
with a whole redraw of its frame in every presented frame.

CPU time, not wall time, is measured, so a loaded machine slows the test down but does not
change what it finds. The window is 1280 x 960 (twice 640 x 480), every frame composed and
sent in software as on a machine without a graphics processor; there is no sound device,
so the tones are timed by the silent timer."""

import os
import sys
import time
import unittest

import audio_support as audio
import e2e_support as e2e

SCREEN = (1600, 1200)
MEASURED_SECONDS = 10.0
# Goals in per cent of one core.
TITLE_GOAL = 10.0
PROMPT_GOAL = 2.0
MENU_GOAL = 1.0
REPORT_GOAL = 1.0
# The rising chime runs the silent timer at the tone-unit rate; the title is measured
# once it has ended (it lasts about 1.2 s).
CHIME_SECONDS = 1.5
SCREENSHOTS_OF_THE_TITLE = 6

FRAME_TOP_ROW, FRAME_BOTTOM_ROW = 4, 19
FRAME_LEFT_COLUMN, FRAME_RIGHT_COLUMN = 8, 73
CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def log(text):
    print("  " + text, file=sys.stderr)


def cpu_seconds(pid):
    """User plus system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS_PER_SECOND


def cell_ink_colour(image, row, column):
    """The bright palette colour most of the cell's pixels show (its glyph's ink), or None."""
    x0, y0, x1, y1 = e2e.text_cell_rectangle(image.width, image.height, row, column)
    counts = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            colour = e2e.snap_to_palette(image.pixel(x, y))
            if colour in e2e.BRIGHT_COLOURS:
                counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get) if counts else None


def frame_pairing_broken(image):
    """Where the title's frame shows two redraws at once: each column's top and bottom glyph
    are drawn in one colour, each row's left and right glyph in one colour, and the four
    corners in the colour of column 72. The list of cells that break it (empty when none)."""
    broken = []
    for column in range(FRAME_LEFT_COLUMN + 1, FRAME_RIGHT_COLUMN):
        top = cell_ink_colour(image, FRAME_TOP_ROW, column)
        if top is None or top != cell_ink_colour(image, FRAME_BOTTOM_ROW, column):
            broken.append(("column", column))
    corner = cell_ink_colour(image, FRAME_TOP_ROW, FRAME_RIGHT_COLUMN - 1)
    for row in (FRAME_TOP_ROW, FRAME_BOTTOM_ROW):
        for column in (FRAME_LEFT_COLUMN, FRAME_RIGHT_COLUMN):
            if cell_ink_colour(image, row, column) != corner:
                broken.append(("corner", row, column))
    for row in range(FRAME_TOP_ROW + 1, FRAME_BOTTOM_ROW):
        left = cell_ink_colour(image, row, FRAME_LEFT_COLUMN)
        if left is None or left != cell_ink_colour(image, row, FRAME_RIGHT_COLUMN):
            broken.append(("row", row))
    return broken


def frame_colours(image):
    return [cell_ink_colour(image, FRAME_TOP_ROW, column)
            for column in range(FRAME_LEFT_COLUMN + 1, FRAME_RIGHT_COLUMN)]


class Idle(unittest.TestCase):
    def measure(self, session, screen, goal):
        pid = session.process.pid
        before, started = cpu_seconds(pid), time.monotonic()
        time.sleep(MEASURED_SECONDS)
        used, elapsed = cpu_seconds(pid) - before, time.monotonic() - started
        self.assertTrue(session.running(), f"the program ended at the {screen}")
        share = 100.0 * used / elapsed
        log(f"{screen}: {share:.1f} % of a core ({used:.2f} s of CPU in {elapsed:.1f} s)")
        self.assertLessEqual(share, goal, f"the {screen} uses {share:.1f} % of a core")

    def test_every_waiting_screen_stays_within_its_share_of_a_core(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=SCREEN) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            time.sleep(CHIME_SECONDS)
            self.measure(session, "title screen", TITLE_GOAL)
            session.key(window, "space")
            e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE)
            self.measure(session, "plane menu", MENU_GOAL)
            session.type_text(window, "1")
            e2e.wait_for_text(session, window, e2e.SOUND_MENU_FIRST_LINE)
            self.measure(session, "sound menu", MENU_GOAL)
            session.type_text(window, "0")
            e2e.wait_for_text(session, window, e2e.PROMPT_LINES[0])
            self.measure(session, "prompt", PROMPT_GOAL)
            # A Prandtl number so large that the first step overflows: the error report.
            for prompt, entry in zip(e2e.PROMPT_LINES, ["1e30", "28", "2.7"]):
                e2e.wait_for_text(session, window, prompt)
                session.type_text(window, entry)
                session.key(window, "Return")
            e2e.wait_for_text(session, window, (2, 1, "Error 6 at pgm-ctr: "))
            self.measure(session, "error report", REPORT_GOAL)
            session.key(window, "space")
            self.assertEqual(session.wait_for_exit(10.0), 0)

    def test_every_presented_title_frame_shows_one_whole_redraw_in_new_colours(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=SCREEN) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            shots = []
            for _ in range(SCREENSHOTS_OF_THE_TITLE):
                shots.append(session.screenshot(window))
                time.sleep(0.05)
            for index, image in enumerate(shots):
                self.assertEqual(frame_pairing_broken(image), [], f"screenshot {index} mixes two redraws")
            # The frame keeps flickering: no two screenshots show the same colours.
            colourings = {tuple(frame_colours(image)) for image in shots}
            self.assertEqual(len(colourings), len(shots), "the frame did not change between screenshots")
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)


class SilenceWithASoundDevice(unittest.TestCase):
    """With a sound device (SDL's disk driver, which keeps time), a waiting screen with no
    tone queued hands the device no stream of silence: the samples it takes over a while
    are a small part of what real time would give. The next tone still begins as it did:
    the falling chime after F1 is whole, tone after tone, in the device's samples."""

    # What the device may take while the program waits: buffers now and then, not a stream.
    LARGEST_SHARE_OF_REAL_TIME = 0.25
    WATCHED_SECONDS = 3.0

    def test_a_waiting_menu_renders_no_stream_of_silence_and_the_next_tone_is_whole(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=SCREEN) as session:
            window = session.find_window()
            # The rising chime heard to its end first, and a little of the silence after it.
            e2e.wait_until(lambda: not audio.find_chime(audio.read_samples(session.audio_path))[0], 30.0,
                           interval_s=0.25, what="the rising chime in the device's samples")
            e2e.go_to_plane_menu(session, window)
            time.sleep(0.5)  # two buffers of silence after the chime, before the device rests
            before, started = os.path.getsize(session.audio_path), time.monotonic()
            time.sleep(self.WATCHED_SECONDS)  # the window over which the device's samples are counted
            taken = (os.path.getsize(session.audio_path) - before) // 4
            elapsed = time.monotonic() - started
            log(f"plane menu: the device took {taken} samples in {elapsed:.1f} s")
            self.assertLess(taken, self.LARGEST_SHARE_OF_REAL_TIME * elapsed * audio.SAMPLE_RATE_HZ)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)
            samples = audio.read_samples(session.audio_path)
            problems, lines = audio.find_chime(samples[before // 4:], audio.FALLING_CHIME_HZ)
            self.assertEqual(problems, [], "\n".join(lines))


if __name__ == "__main__":
    e2e.run_tests()

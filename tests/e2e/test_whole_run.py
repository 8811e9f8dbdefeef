"""One whole run as a user meets it, in the singing setting.

The title screen with its rising chime; any key; plane "1" and sound "1"; the prompts
answered 10, 28 and 2.7; the orbit drawn and sung; Esc, which takes effect once the pass
being sung has run out, back to the plane menu; F1, which clears the screen, sounds the
falling chime and ends the program with status 0 once the chime has ended.

The program is driven only by keys (xdotool) and checked only by screenshots, its exit
status and the sound SDL's disk driver captured. The sound is measured by counting samples:
the rising chime (11 tones of 64 tone units, 440 to 880 Hz), then the sung tones of 6 units
each, one for every point of the passes drawn (a whole number of 1001-point passes, the
first tone at 534 Hz, every pitch the orbit's own), then the falling chime (880 to 440 Hz),
all of it, its last tone ending in silence before the capture ends: the program did not end
before the chime had sounded.
"""

import sys
import time
import unittest

import audio_support as audio
import e2e_support as e2e

ORBIT_ARGUMENTS = ["--plane", "xy", "--sound", "on", "--sigma", "10", "--r", "28", "--b", "2.7"]
ENTRIES = ["10", "28", "2.7"]
POINTS_PER_PASS = 1001
SUNG_TONE_UNITS = 6  # 0.2 clock ticks
CHIME_UNITS = len(audio.CHIME_HZ) * audio.CHIME_TONE_UNITS
FIRST_SUNG_HZ = 534
# The orbit is taken as begun once this many of its pixels show; it is sung at about 97
# points a second.
FIRST_PIXELS_SEEN = 20
UNSETTLED_PIXELS = 40
# A sung tone lasts about 494 samples; at low pitches too few periods lie inside to measure
# one, and those are left out. Most are measured.
SHARE_OF_SUNG_TONES_MEASURED = 0.8
# Bounds for conditions, generous for a loaded machine: a singing pass lasts about 10.3 s.
PASS_BOUND_S = 60.0
EXIT_BOUND_S = 30.0


def log(text):
    print("  " + text, file=sys.stderr)


def drawn_pixels_in_order(points):
    """The distinct pixels (column, row) the traced points draw, in the order first drawn."""
    order, seen = [], set()
    for _n, _x, _y, _z, column, row, drawn, _frequency in points:
        if drawn and (column, row) not in seen:
            seen.add((column, row))
            order.append((column, row))
    return order


def graphics_colour(image, column, row):
    """The palette colour a screenshot shows for graphics pixel (column, row), or None."""
    left, top, right, bottom = e2e.graphics_pixel_block(image.width, image.height, column, row)
    return e2e.snap_to_palette(image.pixel((left + right - 1) // 2, (top + bottom - 1) // 2))


def picture_is_black(image, step=12):
    left, top, width, height = e2e.picture_rectangle(image.width, image.height)
    return all(image.pixel(x, y) == e2e.BLACK
               for y in range(top, top + height, step) for x in range(left, left + width, step))


def cells_blank(image, line):
    row, column, text = line
    return all(e2e.cell_is_blank(image, row, column + offset) for offset in range(len(text)))


class WholeRun(unittest.TestCase):
    def test_a_singing_run_from_the_title_to_f1_ends_after_the_falling_chime(self):
        first_pass = e2e.run_trace(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--points", str(POINTS_PER_PASS)])
        first_pass_pixels = drawn_pixels_in_order(first_pass)
        started = time.monotonic()
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            e2e.wait_for_text(session, window, (17, 30, "Hit any key to start"))
            session.key(window, "space")
            e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE)
            session.type_text(window, "1")
            e2e.wait_for_text(session, window, e2e.SOUND_MENU_FIRST_LINE)
            session.type_text(window, "1")
            for prompt, entry in zip(e2e.PROMPT_LINES, ENTRIES):
                e2e.wait_for_text(session, window, prompt)
                session.type_text(window, entry)
                session.key(window, "Return")

            def orbit_begun(image):
                prompt_row, prompt_column, _ = e2e.PROMPT_LINES[-1]
                return (e2e.cell_is_blank(image, prompt_row, prompt_column)
                        and all(graphics_colour(image, *pixel) in e2e.BRIGHT_COLOURS
                                for pixel in first_pass_pixels[:FIRST_PIXELS_SEEN]))

            orbit = session.screenshot_when(window, orbit_begun, what="the orbit's first pixels", interval_s=0.05)
            # Esc soon after the orbit has begun: the pass being sung still runs out.
            session.key(window, "Escape")
            self.check_orbit_picture(orbit, first_pass_pixels)

            e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE, timeout_s=PASS_BOUND_S)
            log("plane menu again after %.1f s" % (time.monotonic() - started))
            session.key(window, "F1")
            self.wait_for_cleared_screen(session, window)
            status = session.wait_for_exit(EXIT_BOUND_S)
            log("ended with status %d after %.1f s" % (status, time.monotonic() - started))
            self.assertEqual(status, 0)
            self.assertEqual(session.stderr(), "")
            samples = audio.read_samples(session.audio_path)
        self.check_sound(samples)

    def check_orbit_picture(self, image, pixels_in_order):
        """The graphics screen shows the orbit's first pixels, in order and in one bright
        colour (one pass), and nothing else."""
        colours = [graphics_colour(image, column, row) for column, row in pixels_in_order]
        lit = [index for index, colour in enumerate(colours) if colour != e2e.BLACK]
        pass_colours = {colours[index] for index in lit}
        self.assertEqual(len(pass_colours), 1, f"the pass is drawn in {pass_colours}")
        self.assertIn(pass_colours.pop(), e2e.BRIGHT_COLOURS)
        # Drawn in order: every pixel before the last ones lit is lit too. The frame in the
        # screenshot was read from screen memory while the program drew, so the newest few
        # may show without some just before them.
        settled = max(0, lit[-1] - UNSETTLED_PIXELS)
        unlit = [pixels_in_order[index] for index in range(settled) if colours[index] == e2e.BLACK]
        self.assertEqual(unlit[:10], [], "orbit pixels skipped")
        on_orbit = set(pixels_in_order)
        strays = [(column, row) for row in range(0, e2e.GRAPHICS_HEIGHT, 4) for column in range(0, e2e.GRAPHICS_WIDTH, 4)
                  if (column, row) not in on_orbit and graphics_colour(image, column, row) != e2e.BLACK]
        self.assertEqual(strays[:10], [], "lit pixels off the orbit")
        log("orbit screenshot: the first %d of the pass's pixels lit" % len(lit))

    def wait_for_cleared_screen(self, session, window):
        """F1 clears the screen at once; the window stays open while the chime sounds."""
        deadline = time.monotonic() + EXIT_BOUND_S
        while True:
            if not session.running():
                self.fail("the program ended before its cleared screen was seen")
            try:
                image = session.screenshot(window)
            except e2e.E2EError:
                if not session.running():
                    self.fail("the program ended before its cleared screen was seen")
                raise
            if cells_blank(image, e2e.PLANE_MENU_FIRST_LINE) and picture_is_black(image):
                return
            if time.monotonic() > deadline:
                self.fail("the screen was not cleared after F1")

    def check_sound(self, samples):
        """The capture, on the one grid of tone units that every start and stop lies on: the
        rising chime from the first sound on, the falling chime up to the last, and between
        them one unbroken stretch of sung tones. The program races ahead of its tones, so
        the singing may follow the rising chime at once, and the falling chime may follow
        the singing at once; or a silence may lie between them."""
        runs = audio.sound_runs(samples)
        log("capture: %d samples, sound runs %s" % (len(samples), runs))
        self.assertGreaterEqual(len(runs), 1, "the capture holds no sound")
        chime_samples = CHIME_UNITS * audio.UNIT_SAMPLES
        half_unit = audio.UNIT_SAMPLES / 2

        # The capture goes on after the falling chime: its last tone ended in silence, and
        # only then did the program end.
        last = runs[-1]
        self.assertIsNotNone(last.end, "the sound was cut off: the program ended while a tone sounded")
        for run in runs:
            self.assertIsNotNone(audio.whole_units(run.units), f"{run} is no whole number of tone units")

        rising_start = runs[0].start
        rising_end = rising_start + chime_samples
        falling_start = last.end - chime_samples
        self.assertGreaterEqual(runs[0].end, rising_end - half_unit, f"the rising chime is cut short: {runs[0]}")
        self.assertLessEqual(last.start, falling_start + half_unit, f"the falling chime is cut short: {last}")
        singing_follows_chime = runs[0].end > rising_end + half_unit
        chime_follows_singing = last.start < falling_start - half_unit
        first_sung_run = 0 if singing_follows_chime else 1
        last_sung_run = len(runs) - 1 if chime_follows_singing else len(runs) - 2
        self.assertEqual(first_sung_run, last_sung_run, f"the singing broke off, or is missing: {runs}")
        sung_start = rising_end if singing_follows_chime else runs[first_sung_run].start
        sung_end = falling_start if chime_follows_singing else runs[last_sung_run].end

        sung_units = audio.whole_units((sung_end - sung_start) / audio.UNIT_SAMPLES)
        self.assertIsNotNone(sung_units, "the singing is no whole number of tone units")
        self.assertEqual(sung_units % SUNG_TONE_UNITS, 0, f"{sung_units} units of singing")
        sung_tones = sung_units // SUNG_TONE_UNITS
        self.assertGreater(sung_tones, 0)
        self.assertEqual(sung_tones % POINTS_PER_PASS, 0, f"{sung_tones} tones sung: not whole passes")
        log("sung: %d tones (%d passes) of %d units%s%s"
            % (sung_tones, sung_tones // POINTS_PER_PASS, SUNG_TONE_UNITS,
               ", right after the rising chime" if singing_follows_chime else "",
               ", the falling chime right after them" if chime_follows_singing else ""))

        points = e2e.run_trace(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--points", str(sung_tones)])
        self.assertEqual(len(points), sung_tones)
        frequencies = [int(point[7]) for point in points]
        self.assertEqual(frequencies[0], FIRST_SUNG_HZ)

        problems = []
        chime = [(frequency, audio.CHIME_TONE_UNITS) for frequency in audio.RISING_CHIME_HZ]
        found, rising = audio.check_tones(samples, rising_start, chime, "rising chime")
        problems += found
        found, sung = audio.check_tones(samples, sung_start, [(frequency, SUNG_TONE_UNITS) for frequency in frequencies],
                                        "sung", previous_hz=audio.RISING_CHIME_HZ[-1] if singing_follows_chime else None)
        problems += found[:20]
        chime = [(frequency, audio.CHIME_TONE_UNITS) for frequency in audio.FALLING_CHIME_HZ]
        found, falling = audio.check_tones(samples, falling_start, chime, "falling chime",
                                           previous_hz=frequencies[-1] if chime_follows_singing else None)
        problems += found
        self.assertEqual(problems, [])
        self.assertNotIn(None, rising)
        self.assertNotIn(None, falling)
        self.assertIsNotNone(sung[0], "the first sung tone could not be measured")
        share = sum(1 for value in sung if value is not None) / len(sung)
        log("sung tones measured: %.1f %%" % (share * 100))
        self.assertGreaterEqual(share, SHARE_OF_SUNG_TONES_MEASURED)


if __name__ == "__main__":
    e2e.run_tests()

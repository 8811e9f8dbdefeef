"""A run-time error in the window: the report on the text screen and on standard error, the
window kept open until a key is pressed or it is closed, exit status 0."""

import re
import unittest

import e2e_support as e2e

REPORT_START = (2, 1, "Error 6 at pgm-ctr: ")
PROMPTS = [(10, 10, "Enter a value for Prandtl Number (try 10) "),
           (10, 10, "Entre a value for Rayleigh Number (try 28) "),
           (10, 10, "Entre a value for 3D Parametre (try 2.7) ")]


def number_on_screen(image, row, column):
    digits = ""
    while column <= e2e.TEXT_COLUMNS:
        shown = [str(digit) for digit in range(10)
                 if e2e.cell_colour_if_glyph(image, row, column, ord(str(digit))) is not None]
        if not shown:
            break
        digits += shown[0]
        column += 1
    return digits


class RunTimeErrorReport(unittest.TestCase):
    def show_report(self, session):
        """Enters a Prandtl number so large that the first step overflows."""
        window = session.find_window()
        e2e.go_to_first_prompt(session, window)
        for prompt, entry in zip(PROMPTS, ["1e30", "28", "2.7"]):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        image = e2e.wait_for_text(session, window, REPORT_START)
        return window, image

    def test_the_report_stays_until_a_key_is_pressed(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window, image = self.show_report(session)
            location = number_on_screen(image, 2, len(REPORT_START[2]) + 1)
            self.assertRegex(location, r"^[1-9][0-9]*$")
            self.assertEqual(image.pixel(0, 0), e2e.BLACK)
            # Light grey on black, the report's colours.
            self.assertEqual(e2e.cell_colour_if_glyph(image, 2, 1, ord("E")), e2e.PALETTE[7])
            self.assertTrue(session.running(), "the window closed before a key was pressed")
            self.assertEqual(session.stderr(), f"Error 6 at pgm-ctr: {location}\n")
            session.key(window, "space")
            self.assertEqual(session.wait_for_exit(10.0), 0)

    def test_closing_the_window_ends_the_report(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window, _ = self.show_report(session)
            session.close_window(window)
            self.assertEqual(session.wait_for_exit(10.0), 0)
            self.assertRegex(session.stderr(), re.compile(r"^Error 6 at pgm-ctr: [1-9][0-9]*\n$"))


if __name__ == "__main__":
    e2e.run_tests()

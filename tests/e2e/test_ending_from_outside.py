"""Closing the window, SIGINT, SIGTERM and SIGHUP end the program wherever it is, with status 0."""

import signal
import sys
import time
import unittest

import e2e_support as e2e

# The program ends well under a second after the request; the bound only keeps a broken
# build from hanging the test run on a loaded machine.
EXIT_BOUND_S = 10.0


def close_window(session, window):
    session.close_window(window)


def interrupt(session, _window):
    session.signal(signal.SIGINT)


def terminate(session, _window):
    session.signal(signal.SIGTERM)


def hang_up(session, _window):
    session.signal(signal.SIGHUP)


ENDINGS = {"window closed": close_window, "SIGINT": interrupt, "SIGTERM": terminate, "SIGHUP": hang_up}


class EndingFromOutside(unittest.TestCase):
    def assert_ends(self, session, window, ending):
        started = time.monotonic()
        ENDINGS[ending](session, window)
        status = session.wait_for_exit(EXIT_BOUND_S)
        elapsed = time.monotonic() - started
        print(f"  {ending}: ended after {elapsed:.3f} s", file=sys.stderr)
        self.assertEqual(status, 0)
        self.assertEqual(session.stderr(), "")

    def test_while_a_prompt_waits_for_its_entry(self):
        for ending in ENDINGS:
            with self.subTest(ending=ending), e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
                window = session.find_window()
                e2e.go_to_first_prompt(session, window)
                session.type_text(window, "12")  # half an entry, no Enter
                self.assert_ends(session, window, ending)

    def test_while_the_title_screen_redraws_its_frame(self):
        for ending in ("window closed", "SIGTERM"):
            with self.subTest(ending=ending), e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
                window = session.find_window()
                e2e.wait_for_text(session, window, e2e.TITLE_LINE)
                self.assert_ends(session, window, ending)

    def test_while_a_menu_polls_the_keyboard(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_plane_menu(session, window)
            self.assert_ends(session, window, "SIGINT")


if __name__ == "__main__":
    e2e.run_tests()

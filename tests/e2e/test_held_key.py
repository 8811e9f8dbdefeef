"""A key held down while the singing orbit reads no keys (it looks once a pass, about every
ten seconds): the keyboard's repeats do not pile up ahead of the next key, so Esc pressed
after a key held for three seconds is back at the plane menu within two passes."""

import time
import unittest

import e2e_support as e2e
import test_whole_run

HELD_SECONDS = 3.0
# A sung pass lasts about 10.3 s, paced by the tones' timer, not by the machine's speed:
# two passes and a margin for the program's start of the menu.
TWO_PASSES_S = 2 * 10.3 + 10.0


class HeldKey(unittest.TestCase):
    def test_esc_after_a_key_held_for_three_seconds_is_read_within_two_passes(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_first_prompt(session, window, sound_key="1")
            for prompt, entry in zip(e2e.PROMPT_LINES, test_whole_run.ENTRIES):
                e2e.wait_for_text(session, window, prompt)
                session.type_text(window, entry)
                session.key(window, "Return")
            session.screenshot_when(window, e2e.graphics_lit, what="the orbit being sung")
            session.focus(window)
            session.run_tool(["xdotool", "keydown", "a"])
            try:
                time.sleep(HELD_SECONDS)  # the key is held this long: the keyboard repeats it
            finally:
                session.run_tool(["xdotool", "keyup", "a"])
            session.key(window, "Escape")
            e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE, timeout_s=TWO_PASSES_S)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(test_whole_run.EXIT_BOUND_S), 0)


if __name__ == "__main__":
    e2e.run_tests()

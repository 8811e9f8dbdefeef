"""Keys held with a modifier the PC keyboard did not have (Super, and Hyper, which X reports
beside Super) deliver nothing: at a menu, Super+x and Hyper+x do not end the program as x
does, and neither do they count as a menu's digit."""

import unittest

import e2e_support as e2e


class ForeignModifierKeys(unittest.TestCase):
    def test_super_and_hyper_with_a_menu_key_are_ignored_and_the_plain_keys_still_work(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_plane_menu(session, window)
            # Keys are taken in the order typed: had any of these been delivered, the program
            # would have ended (x) or left the plane menu (1) before the plain 1 below.
            session.key(window, "super+x", "Hyper_L+x", "super+1", "Super_R+X")
            session.type_text(window, "1")
            e2e.wait_for_text(session, window, e2e.SOUND_MENU_FIRST_LINE)
            self.assertTrue(session.running())
            session.key(window, "super+x")
            session.type_text(window, "x")
            self.assertEqual(session.wait_for_exit(20.0), 0)


if __name__ == "__main__":
    e2e.run_tests()

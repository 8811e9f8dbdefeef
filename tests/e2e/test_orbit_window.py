"""The orbit in the window: from the title through both menus and the three prompts to the
drawing, checked pixel by pixel against the orbit tracer; Esc back to the menus; the window
closed at the end."""

import unittest

import e2e_support as e2e

ORBIT_ARGUMENTS = ["--plane", "xy", "--sound", "off", "--sigma", "10", "--r", "28", "--b", "2.7"]
# The orbit is traced until it has reached a few more pixels than the window shows lit; this
# many points reach far more than the program draws before it is first seen.
TRACED_POINTS = 40_000_000
FIRST_PIXELS = 40
PROMPTS = [(10, 10, "Enter a value for Prandtl Number (try 10) "),
           (10, 10, "Entre a value for Rayleigh Number (try 28) "),
           (10, 10, "Entre a value for 3D Parametre (try 2.7) ")]


def lit_pixels(image):
    """The graphics pixels (column, row) not black, with their colours, in a screenshot of
    a window showing the picture at its own size."""
    lit = {}
    for row in range(e2e.GRAPHICS_HEIGHT):
        for column, colour in enumerate(image.row(row, 0, e2e.GRAPHICS_WIDTH)):
            if colour != e2e.BLACK:
                lit[(column, row)] = colour
    return lit


class OrbitWindow(unittest.TestCase):
    def test_the_orbit_is_drawn_on_its_own_pixels_in_bright_colours_until_esc(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_first_prompt(session, window)
            for prompt, entry in zip(PROMPTS, ["10", "28", "2.7"]):
                e2e.wait_for_text(session, window, prompt)
                session.type_text(window, entry)
                if entry != "2.7":
                    session.key(window, "Return")
            # At 640 x 480 a graphics pixel is a window pixel, and the screenshot is quick
            # enough to catch the orbit's beginning.
            session.resize(window, e2e.GRAPHICS_WIDTH, e2e.GRAPHICS_HEIGHT)
            prompt_screen = session.screenshot_when(window, lambda shot: (shot.width, shot.height) == (
                e2e.GRAPHICS_WIDTH, e2e.GRAPHICS_HEIGHT) and e2e.graphics_lit(shot), what="the prompt at 640 x 480")
            prompt_lit = set(lit_pixels(prompt_screen))
            first = e2e.traced_pixels_in_order(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--points", "10000"],
                                               enough=FIRST_PIXELS)

            def orbit_begun(shot):
                # The prompt has been cleared away and the orbit's first pixel is lit.
                still_lit = sum(1 for x, y in prompt_lit if shot.pixel(x, y) != e2e.BLACK)
                return shot.pixel(*first[0]) != e2e.BLACK and still_lit < len(prompt_lit) // 2

            session.key(window, "Return")
            image = session.screenshot_when(window, orbit_begun, what="the orbit", interval_s=0.02)
            lit = lit_pixels(image)
            order = e2e.traced_pixels_in_order(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--points", str(TRACED_POINTS)],
                                               enough=int(len(lit) * 1.05) + 100)
            rank = {pixel: index for index, pixel in enumerate(order)}

            # The window shows exactly the pixels of the orbit's first points, for some number
            # of points: everything lit comes early in the orbit's order, and every pixel of
            # that stretch is lit. The picture is taken while the orbit is being drawn, so
            # the stretch's last pixels may be still missing.
            off_orbit = [pixel for pixel in lit if pixel not in rank]
            self.assertEqual(off_orbit[:20], [], "lit pixels that are not on the orbit")
            stretch = max(rank[pixel] for pixel in lit) + 1
            missing = [pixel for pixel in order[:stretch] if pixel not in lit]
            self.assertLessEqual(len(missing), len(lit) * 0.05 + 50, f"{len(missing)} orbit pixels unlit")
            self.assertEqual(order[:FIRST_PIXELS], first)
            for pixel in first:
                self.assertIn(lit.get(pixel), e2e.BRIGHT_COLOURS, pixel)
            wrong_colours = {colour for colour in lit.values() if colour not in e2e.BRIGHT_COLOURS}
            self.assertEqual(wrong_colours, set())

            # A first key is read and dropped at the start of a pass, the Esc at the next.
            session.type_text(window, "a")
            session.key(window, "Escape")
            session.resize(window, 3 * e2e.GRAPHICS_WIDTH, 3 * e2e.GRAPHICS_HEIGHT)
            e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE)
            session.close_window(window)
            self.assertEqual(session.wait_for_exit(10.0), 0)


if __name__ == "__main__":
    e2e.run_tests()

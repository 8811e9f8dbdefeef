"""What happens to the window from outside: resizing keeps the picture 4:3 and sharp, a
hidden window keeps the program running, Alt+Enter belongs to the window alone."""

import sys
import unittest

import e2e_support as e2e

# Resident memory the program may use however large its window is made.
LARGEST_RESIDENT_MB = 200
# What a window may need beyond its own surface, however large it and its screen are.
LARGEST_BEYOND_SURFACE_MB = 120


class WindowLargerThanTheScreen:
    """A screenshot of a window at the screen's top left corner that is larger than the
    screen (xwd gives the part on the screen), read as the whole window: pixels off the
    screen read as black."""

    def __init__(self, on_screen, width, height):
        self.on_screen, self.width, self.height = on_screen, width, height

    def pixel(self, x, y):
        if x < self.on_screen.width and y < self.on_screen.height:
            return self.on_screen.pixel(x, y)
        return e2e.BLACK


def cell_lit(image, row, column):
    x0, y0, x1, y1 = e2e.text_cell_rectangle(image.width, image.height, row, column)
    return any(image.pixel(x, y) != e2e.BLACK for y in range(y0, y1, 2) for x in range(x0, x1, 2))


def title_in_place(image):
    """The title's "Quorvale!" where the layout puts it (row 6, columns 21 to 29), blank
    cells beside it, and the note border in the top left cell. (The picture is scaled twice
    there, once composed and once by the renderer, so glyphs are not compared dot by dot.)"""
    row, column, text = e2e.TITLE_LINE
    return (all(cell_lit(image, row, column + offset) for offset in range(len(text)))
            and not cell_lit(image, row, column - 1) and not cell_lit(image, row, column + len(text))
            and cell_lit(image, 1, 1))


def resident_mb(pid):
    """The most resident memory the process has had (VmHWM), in megabytes."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM in /proc/PID/status")

def current_resident_mb(pid):
    """The resident memory the process has now (VmRSS), in megabytes."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS in /proc/PID/status")


def picture_follows_layout(image):
    """The title screen lies in the layout's 4:3 rectangle: black outside it, and the note
    border reaching from its first column to its last and from its first row to row 22."""
    left, top, width, height = e2e.picture_rectangle(image.width, image.height)
    right, bottom = left + width, top + height
    if e2e.BLACK != image.pixel(0, 0) or e2e.BLACK != image.pixel(image.width - 1, image.height - 1):
        return False
    bounds = image.lit_bounds()
    if bounds is None:
        return False
    lit_left, lit_top, lit_right, lit_bottom = bounds
    cell_width, cell_height = width / e2e.TEXT_COLUMNS, height / e2e.TEXT_ROWS
    return (left <= lit_left < left + cell_width and right - cell_width < lit_right <= right
            and top <= lit_top < top + cell_height
            and top + 21 * cell_height < lit_bottom <= top + 22 * cell_height + 1)


def longest_blend(image, lines):
    """The longest run of pixels that are no palette colour (nor nearly one), along the
    given lines (each a list of (x, y)): how far the scaling smears an edge."""
    longest = 0
    for line in lines:
        run = 0
        for x, y in line:
            run = 0 if e2e.snap_to_palette(image.pixel(x, y)) is not None else run + 1
            longest = max(longest, run)
    return longest


class WindowChanges(unittest.TestCase):
    def test_any_window_size_shows_the_picture_at_4_to_3_in_the_layout_rectangle(self):
        sizes = [(1280, 960), (1000, 700), (1500, 800), (700, 1000), (500, 300), (400, 700), (1920, 1440)]
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            for width, height in sizes:
                with self.subTest(size=(width, height)):
                    session.resize(window, width, height)
                    session.screenshot_when(window, lambda image: (image.width, image.height) == (width, height)
                                            and picture_follows_layout(image), timeout_s=60.0,
                                            what=f"the layout at {width} x {height}")
            self.assertTrue(session.running())

    def test_text_scaled_by_no_whole_factor_stays_sharp(self):
        # 720 x 400 text in a 1280 x 960 rectangle is 1.78 x 2.4. Plain linear filtering
        # would mix neighbouring picture pixels everywhere and smear each edge; sharp scaling
        # blends only the window pixels where two picture pixels meet.
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.resize(window, 1280, 960)
            image = session.screenshot_when(window, lambda shot: (shot.width, shot.height) == (1280, 960)
                                            and picture_follows_layout(shot))
            # Along the middle of each picture row (and column) every edge across it is one
            # window pixel wide at most.
            rows = [[(x, int((picture_y + 0.5) * 960 / e2e.TEXT_HEIGHT)) for x in range(1280)]
                    for picture_y in range(e2e.TEXT_HEIGHT)]
            columns = [[(int((picture_x + 0.5) * 1280 / e2e.TEXT_WIDTH), y) for y in range(960)]
                       for picture_x in range(0, e2e.TEXT_WIDTH, 2)]
            self.assertLessEqual(longest_blend(image, rows), 2)
            self.assertLessEqual(longest_blend(image, columns), 2)
            # And the middle of every picture pixel shows its own colour, unmixed.
            for row, column, text in [e2e.TITLE_LINE, (17, 30, "Hit any key to start")]:
                self.assertTrue(e2e.text_at(image, row, column, text), text)

    def test_a_hidden_window_keeps_the_program_running_and_answering_keys(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.run_tool(["xdotool", "windowunmap", "--sync", str(window)])
            # Keys sent straight to the unmapped window, as no focus can reach it.
            session.run_tool(["xdotool", "key", "--window", str(window), "space"])
            session.run_tool(["xdotool", "type", "--window", str(window), "--delay", "100", "21"])
            session.run_tool(["xdotool", "windowmap", "--sync", str(window)])
            window = session.find_window()
            e2e.wait_for_text(session, window, (8, 10, "LORENZ ORBITS XZ"))
            session.close_window(window)
            self.assertEqual(session.wait_for_exit(10.0), 0)

    def test_a_huge_window_keeps_its_memory_small_and_its_picture(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=(1280, 1024)) as session:
            window = session.find_window()
            pid = session.process.pid
            # Made larger than any screen by another program: the window comes back to the
            # largest size kept (8192 a side), and is drawn where it can be seen, from a
            # picture no larger than the screen.
            session.run_tool(["xdotool", "windowsize", str(window), "32767", "32767"], check=False)
            e2e.wait_until(lambda: session.window_size(window) == (8192, 8192), 20.0,
                           what="the window back at 8192 x 8192")
            self.assertTrue(session.running())
            # Still larger than the screen: the title's line, in the part of the window on it.
            session.run_tool(["xdotool", "windowmove", "--sync", str(window), "0", "0"], check=False)
            session.run_tool(["xdotool", "windowsize", str(window), "2560", "1920"], check=False)
            e2e.wait_until(lambda: session.window_size(window) == (2560, 1920), 20.0,
                           what="the window at 2560 x 1920")
            session.screenshot_when(window, lambda shot: title_in_place(WindowLargerThanTheScreen(shot, 2560, 1920)),
                                    what="the title's line in the part of the window on the screen")
            used = resident_mb(pid)
            print(f"  resident at most {used:.0f} MB", file=sys.stderr)
            self.assertLess(used, LARGEST_RESIDENT_MB)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(10.0), 0)

    def test_a_window_of_8000_by_6000_on_a_large_screen_needs_little_beyond_its_surface(self):
        # The window's own surface (its shared memory image) is 8000 x 6000 x 4 bytes; the
        # composed picture and the renderer's texture stay within a bound beyond it.
        width, height = 8000, 6000
        surface_mb = width * height * 4 / (1024 * 1024)
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=(8192, 6144)) as session:
            window = session.find_window()
            pid = session.process.pid
            session.run_tool(["xdotool", "windowmove", "--sync", str(window), "0", "0"], check=False)
            session.resize(window, 1280, 960)
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            before = current_resident_mb(pid)
            session.resize(window, width, height)
            # Drawn at that size: the title's line where the layout puts it.
            session.screenshot_when(window, lambda shot: (shot.width, shot.height) == (width, height)
                                    and title_in_place(shot), timeout_s=60.0, what="the title at 8000 x 6000")
            beyond = resident_mb(pid) - before - surface_mb
            print(f"  beyond the surface: {beyond:.0f} MB", file=sys.stderr)
            self.assertLess(beyond, LARGEST_BEYOND_SURFACE_MB)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(20.0), 0)

    def test_alt_enter_never_reaches_the_program(self):
        with e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_first_prompt(session, window)
            # At the prompt a key without a character code would be echoed as a blank glyph
            # and move the entry on by one column: the 7 must stand where the entry begins.
            # Toggled twice, the window is as it was (also here, without a window manager).
            session.key(window, "alt+Return")
            session.key(window, "alt+Return")
            session.type_text(window, "7")
            session.resize(window, 1280, 960)
            e2e.wait_for_text(session, window, (10, 53, " 7"))
            session.close_window(window)
            self.assertEqual(session.wait_for_exit(10.0), 0)


if __name__ == "__main__":
    e2e.run_tests()

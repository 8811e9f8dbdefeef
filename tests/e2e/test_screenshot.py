"""F12 saves the window's picture as a PNG in the user's XDG pictures folder, says where on
standard error, never overwrites a file, and never reaches the program; the PNG holds the
very picture the window shows (at 1280 x 960, the window's own size here)."""

import os
import re
import struct
import tempfile
import time
import unittest
import zlib

import e2e_support as e2e

SCREEN = (1600, 1200)  # the window opens at 1280 x 960
SAVED = re.compile(r"^quorvale: picture saved as (.+\.png)$", re.MULTILINE)
FRAME_CELLS = ([(4, column) for column in range(8, 74)] + [(19, column) for column in range(8, 74)]
               + [(row, column) for row in range(5, 19) for column in (8, 73)])
# A singing orbit that falls into its fixed point at once: after its 201st point (about two
# seconds) it lights no new pixel for the rest of its ten-second pass, so the window stands
# still; the next pass only recolours that one pixel, and then stands still again.
STILL_ORBIT_ENTRIES = ["10", " -10", "10"]  # a leading blank: xdotool takes "-10" for an option


def read_png(path):
    """(width, height, rows of (red, green, blue)) of an 8-bit RGB PNG without filters, as
    the program writes it; anything else fails the test."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    offset, idat, header = 8, b"", None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        crc, = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise AssertionError(f"bad CRC in chunk {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        offset += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 2, 0):
        raise AssertionError(f"unexpected PNG format {header}")
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise AssertionError("unexpected PNG filter")
        rows.append([tuple(line[1 + 3 * x:4 + 3 * x]) for x in range(width)])
    return width, height, rows


def window_rows(image):
    return [image.row(y) for y in range(image.height)]


class Screenshot(unittest.TestCase):
    def session(self):
        session = e2e.Session(e2e.OPTIONS.binary, screen=SCREEN, start_program=False)
        session.__enter__()
        self.addCleanup(session.close)
        home = os.path.join(session.directory, "home")
        self.pictures = os.path.join(home, "Bilder")
        os.makedirs(self.pictures)
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as settings:
            settings.write('# written by the test\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
        session.extra_env.update({"HOME": home, "XDG_CONFIG_HOME": None})
        session.start()
        return session

    def press_f12(self, session, window):
        """F12; the path it says it saved to (waited for with a bound)."""
        before = len(SAVED.findall(session.stderr()))
        session.key(window, "F12")
        paths = e2e.wait_until(lambda: SAVED.findall(session.stderr())[before:], 20.0, what="the saved picture")
        path = paths[0]
        self.assertEqual(os.path.dirname(path), self.pictures)
        return path

    def test_f12_at_the_title_saves_the_window_picture_under_a_new_name_each_time(self):
        session = self.session()
        window = session.find_window()
        e2e.wait_for_text(session, window, e2e.TITLE_LINE)
        first = self.press_f12(session, window)
        second = self.press_f12(session, window)
        self.assertNotEqual(first, second)
        self.assertEqual(sorted(os.listdir(self.pictures)), sorted([os.path.basename(first), os.path.basename(second)]))
        image = session.screenshot(window)
        width, height, saved = read_png(first)
        self.assertEqual((width, height), (image.width, image.height))
        self.assertEqual((width, height), (1280, 960))
        shown = window_rows(image)
        # The frame flickers between the two pictures; everything else is the same, pixel
        # for pixel, and the frame's glyphs stand on the same pixels.
        frame_pixels = set()
        for row, column in FRAME_CELLS:
            x0, y0, x1, y1 = e2e.text_cell_rectangle(width, height, row, column)
            frame_pixels.update((x, y) for y in range(y0 - 1, y1 + 1) for x in range(x0 - 1, x1 + 1))
        differences = [(x, y) for y in range(height) for x in range(width)
                       if (x, y) not in frame_pixels and saved[y][x] != shown[y][x]]
        self.assertEqual(differences[:10], [], "the saved picture is not the window's")
        ink_differences = [(x, y) for x, y in frame_pixels
                           if 0 <= x < width and 0 <= y < height
                           and (saved[y][x] == e2e.BLACK) != (shown[y][x] == e2e.BLACK)]
        self.assertEqual(ink_differences[:10], [], "the frame's glyphs differ")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(10.0), 0)

    def test_f12_at_the_orbit_saves_the_window_picture_pixel_for_pixel(self):
        session = self.session()
        window = session.find_window()
        e2e.go_to_first_prompt(session, window, plane_key="1", sound_key="1")
        # F12 at a prompt saves too, and is not typed: the 7 stands where the entry begins.
        self.press_f12(session, window)
        session.type_text(window, "7")
        e2e.wait_for_text(session, window, (10, 53, " 7"))
        session.key(window, "BackSpace")
        for prompt, entry in zip(e2e.PROMPT_LINES, STILL_ORBIT_ENTRIES):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        session.screenshot_when(window, e2e.graphics_lit, what="the orbit")
        for attempt in range(10):
            before = session.screenshot(window)
            time.sleep(0.5)
            if window_rows(session.screenshot(window)) != window_rows(before):
                continue  # still drawing
            path = self.press_f12(session, window)
            after = session.screenshot(window)
            if window_rows(after) != window_rows(before):
                continue  # a new pass began meanwhile
            width, height, saved = read_png(path)
            self.assertEqual((width, height), (after.width, after.height))
            self.assertTrue(saved == window_rows(after), "the saved picture is not the window's")
            break
        else:
            self.fail("the orbit's picture never stood still")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(30.0), 0)


class WhereThePictureWent(unittest.TestCase):
    def f12_line(self, home):
        """The line F12 at the title says, with HOME set to `home`."""
        with e2e.Session(e2e.OPTIONS.binary, screen=SCREEN, start_program=False) as session:
            session.extra_env.update({"HOME": home, "XDG_CONFIG_HOME": None})
            session.start()
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.key(window, "F12")
            line = e2e.wait_until(lambda: [text for text in session.stderr().splitlines() if "picture" in text],
                                  20.0, what="F12's line")[0]
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(30.0), 0)
            return line

    def test_a_long_path_is_said_whole_and_escaped(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-pictures-") as root:
            home = os.path.join(root, *(["a folder with a long name, to make a long path"] * 6), "tab\there")
            os.makedirs(home)
            line = self.f12_line(home)
            saved = [name for name in os.listdir(home) if name.endswith(".png")]
            self.assertEqual(len(saved), 1)
            self.assertEqual(line, "quorvale: picture saved as " + os.path.join(home, saved[0]).replace("\t", "\\t"))

    def test_a_home_that_is_missing_or_a_file_is_said_so(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-pictures-") as root:
            missing = os.path.join(root, "removed")
            self.assertEqual(self.f12_line(missing), "quorvale: cannot save the picture: the home folder "
                             f"{missing} (from HOME): No such file or directory")
            a_file = os.path.join(root, "a-file")
            with open(a_file, "w") as text:
                text.write("not a folder")
            self.assertEqual(self.f12_line(a_file), "quorvale: cannot save the picture: the home folder "
                             f"{a_file} (from HOME): Not a directory")


if __name__ == "__main__":
    e2e.run_tests()

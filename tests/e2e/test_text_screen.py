"""The title screen in the window: every glyph where its cell says, in its cell's colour."""

import unittest

import e2e_support as e2e

NOTE_GLYPHS = (13, 14)
FRAME_CORNERS = {(4, 8): 201, (19, 8): 200, (4, 73): 187, (19, 73): 188}
TEXT_LINES = [(6, 21, "Quorvale!"), (9, 30, "by:   Vexmoor"), (17, 30, "Hit any key to start")]


def note_cells():
    for row in (1, 2, 21, 22):
        for column in range(1, 81):
            yield row, column
    for row in range(3, 21):
        for column in list(range(1, 5)) + list(range(77, 81)):
            yield row, column


def frame_cells():
    for column in range(9, 73):
        yield (4, column), 205
        yield (19, column), 205
    for row in range(5, 19):
        yield (row, 8), 186
        yield (row, 73), 186
    yield from FRAME_CORNERS.items()


class TitleScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = e2e.Session(e2e.OPTIONS.binary, screen=e2e.LARGE_SCREEN).__enter__()
        window = cls.session.find_window()
        # The frame is redrawn in new colours without end; one presented frame is taken once
        # the first frame is complete (the right side's lowest glyph is drawn last), since the
        # text lines are shown before the border and the frame are drawn.
        row, column, text = e2e.TITLE_LINE

        def finished(image):
            return e2e.text_at(image, row, column, text) and e2e.cell_colour_if_glyph(image, 18, 73, 186) is not None

        cls.image = cls.session.screenshot_when(window, finished, 20.0, what="the finished title screen")
        cls.window = window

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_the_frame_shows_its_box_drawing_glyphs_each_in_one_bright_colour(self):
        for (row, column), code in frame_cells():
            with self.subTest(row=row, column=column, code=code):
                colour = e2e.cell_colour_if_glyph(self.image, row, column, code)
                self.assertIn(colour, e2e.BRIGHT_COLOURS)

    def test_the_note_border_shows_note_glyphs_in_bright_colours(self):
        for row, column in note_cells():
            with self.subTest(row=row, column=column):
                colours = [e2e.cell_colour_if_glyph(self.image, row, column, code) for code in NOTE_GLYPHS]
                shown = [colour for colour in colours if colour is not None]
                self.assertEqual(len(shown), 1, "neither note glyph (or both)")
                self.assertIn(shown[0], e2e.BRIGHT_COLOURS)

    def test_the_lines_stand_one_row_above_where_they_were_written_and_the_rest_is_blank(self):
        for row, column, text in TEXT_LINES:
            with self.subTest(text=text):
                self.assertTrue(e2e.text_at(self.image, row, column, text))
                line_colours = {e2e.cell_colour_if_glyph(self.image, row, column + offset, ord(character))
                                for offset, character in enumerate(text) if character != " "}
                self.assertEqual(len(line_colours), 1)
                self.assertTrue(line_colours <= e2e.BRIGHT_COLOURS)
        for row in (23, 24, 25):
            for column in range(1, 81):
                self.assertTrue(e2e.cell_is_blank(self.image, row, column), (row, column))
        for column in range(9, 73):
            self.assertTrue(e2e.cell_is_blank(self.image, 5, column), (5, column))


if __name__ == "__main__":
    e2e.run_tests()

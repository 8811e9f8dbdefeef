"""quorvale --terminal in tmux: the whole run driven with send-keys and read back cell by
cell with its colours; the braille orbit against the orbit tracer; every way out (F1, x, a
run-time error, Ctrl+C, SIGTERM, SIGHUP) with the terminal's mode as it was; a resize, a
terminal too small, Ctrl+Z and fg; and the cases where no terminal can be used."""

import array
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import e2e_support as e2e
import terminal_support as terminal

ORBIT_ARGUMENTS = ["--plane", "xy", "--sigma", "10", "--r", "28", "--b", "2.7"]
TITLE = (6, 21, "Quorvale!")
PLANE_MENU = [(7, 10, "1 - LORENZ ORBITS XY"), (8, 10, "2 - LORENZ ORBITS XZ"), (9, 10, "3 - LORENZ ORBITS YZ"),
              (12, 10, "Pik 1,2, or 3, (x to exit)")]
SOUND_MENU = [(8, 10, "0 - Sound / Delay  OFF"), (9, 10, "1 - Sound / Delay  ON!"),
              (12, 10, "Choose an option  (x to exit)")]
PROMPTS = ["Enter a value for Prandtl Number (try 10) ", "Entre a value for Rayleigh Number (try 28) ",
           "Entre a value for 3D Parametre (try 2.7) "]


def shows(lines, first_row=1, first_column=1):
    """A condition: the screen holds these texts at their places."""
    def condition(grid):
        return all(terminal.text_of(grid, first_row + row - 1, first_column + column - 1, len(text)) == text
                   for row, column, text in lines)
    return condition


class TerminalTestCase(unittest.TestCase):
    def assert_menu_screen(self, grid, lines, first_row=1, first_column=1):
        """Cell for cell: each line's text in one bright colour of its own on black, and
        every other cell of the 80 x 25 screen a blank on black."""
        screen = terminal.text_screen_at(grid, first_row, first_column)
        expected_text = {}
        for row, column, text in lines:
            cells = screen[row - 1][column - 1:column - 1 + len(text)]
            self.assertEqual("".join(cell.char for cell in cells), text)
            colours = {cell.fg for cell in cells if cell.char != " "}
            self.assertEqual(len(colours), 1, f"{text!r} in {colours}")
            self.assertIn(colours.pop(), terminal.BRIGHT_TERMINAL_COLOURS, text)
            # tmux leaves out trailing blanks and the colour changes they carry, so a black
            # background may read back as the default one.
            self.assertLessEqual({cell.bg for cell in cells}, {terminal.BLACK, None}, text)
            self.assertFalse(any(cell.blink for cell in cells), text)
            for offset in range(len(text)):
                expected_text[(row, column + offset)] = True
        for row in range(1, 26):
            for column in range(1, 81):
                cell = screen[row - 1][column - 1]
                if (row, column) not in expected_text:
                    self.assertEqual(cell.char, " ", f"row {row}, column {column}")
                    self.assertIn(cell.bg, (terminal.BLACK, None), f"row {row}, column {column}")

    def go_to_plane_menu(self, session):
        session.capture_when(shows([TITLE]), what="the title")
        session.keys("Space")
        return session.capture_when(shows(PLANE_MENU), what="the plane menu")

    def enter_parameters(self, session, values=("10", "28", "2.7")):
        for prompt, value in zip(PROMPTS, values):
            session.capture_when(shows([(10, 10, prompt)]), what=repr(prompt))
            session.type_text(value)
            session.keys("Enter")

    def start_orbit(self, session, sound, values=("10", "28", "2.7")):
        """From the title to the orbit on the first plane: the sound menu's choice, then the parameters."""
        self.go_to_plane_menu(session)
        session.type_text("1")
        session.capture_when(shows(SOUND_MENU))
        session.type_text(sound)
        self.enter_parameters(session, values)

    def assert_ended_in_order(self, session, status=0):
        self.assertEqual(session.wait_for_exit(10.0), status)
        self.assertTrue(session.terminal_mode_kept(), "the terminal's mode was not put back")


class WholeRun(TerminalTestCase):
    def test_title_menus_prompts_silent_orbit_in_braille_esc_and_f1(self):
        with terminal.TmuxSession(e2e.OPTIONS.binary) as session:
            # The title's lines come before its frame, which is then drawn over and over: the
            # picture waited for is the one with the frame's top line whole.
            title = session.capture_when(
                lambda grid: shows([TITLE])(grid) and terminal.text_of(grid, 4, 8, 65) == "╔" + "═" * 64,
                what="the title in its frame")
            # The frame's double lines and the border of notes, in code page 437's glyphs.
            self.assertEqual(terminal.text_of(title, 4, 8, 1), "╔")
            self.assertEqual(terminal.text_of(title, 4, 9, 64), "═" * 64)
            self.assertLessEqual(set(terminal.text_of(title, 1, 1, 80)), {"♪", "♫"})
            self.assertIn(title[0][0].fg, terminal.BRIGHT_TERMINAL_COLOURS)

            session.keys("Space")
            menu = session.capture_when(shows(PLANE_MENU), what="the plane menu")
            self.assert_menu_screen(menu, PLANE_MENU)
            session.type_text("1")
            self.assert_menu_screen(session.capture_when(shows(SOUND_MENU), what="the sound menu"), SOUND_MENU)
            session.type_text("0")
            prompt = session.capture_when(shows([(10, 10, PROMPTS[0])]))
            self.assert_menu_screen(prompt, [(8, 10, "LORENZ ORBITS XY"), (10, 10, PROMPTS[0] + "? ")])
            self.enter_parameters(session)

            layout = terminal.braille_layout(80, 25)
            first = e2e.traced_pixels_in_order(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--sound", "off",
                                                                                     "--points", "200000"])
            wanted = {terminal.braille_dot_of_pixel(pixel, layout) for pixel in first}

            def drawn(grid):
                return wanted <= terminal.lit_braille_dots(grid, layout)[0]

            orbit = session.capture_when(drawn, what="the braille dots of the orbit's first 200 000 points")
            dots, colours = terminal.lit_braille_dots(orbit, layout)
            self.assertLessEqual(set(colours.values()), terminal.BRIGHT_TERMINAL_COLOURS)
            # Nothing is drawn outside the picture's 4:3 area.
            first_row, first_column, width, height = layout
            for row in range(25):
                for column in range(80):
                    inside = first_row - 1 <= row < first_row - 1 + height and \
                        first_column - 1 <= column < first_column - 1 + width
                    if not inside:
                        self.assertEqual(orbit[row][column].char, " ", (row, column))

            session.keys("Escape")
            self.assert_menu_screen(session.capture_when(shows(PLANE_MENU), what="the plane menu again"), PLANE_MENU)
            session.keys("F1")
            self.assert_ended_in_order(session)

    def test_over_ssh_the_titles_frame_takes_new_colours_at_most_three_times_a_second(self):
        # The colours of the frame's top line (row 4), seen as often as tmux
        # can be asked for two seconds: calm flashing lets them change at most once every
        # 350 ms, so at most 6 changes (and one more for a change at the very start).
        for remote, most in ((True, 7), (False, None)):
            environment = {"SSH_CONNECTION": "192.0.2.1 50000 192.0.2.2 22"} if remote else {}
            with self.subTest(remote=remote), terminal.TmuxSession(e2e.OPTIONS.binary,
                                                                   extra_env=environment) as session:
                session.capture_when(shows([TITLE]), what="the title")
                changes, last = 0, None
                end = time.monotonic() + 2.0
                while time.monotonic() < end:
                    colours = tuple(cell.fg for cell in session.capture()[3])
                    if last is not None and colours != last:
                        changes += 1
                    last = colours
                if most is not None:
                    # Calm, but still flickering.
                    self.assertLessEqual(changes, most)
                    self.assertGreaterEqual(changes, 2)
                else:
                    self.assertGreater(changes, 7, "the title's frame does not flicker in a local session")
                session.keys("F1")
                self.assert_ended_in_order(session)

    def test_the_singing_orbit_in_braille_lights_exactly_the_dots_of_the_tracers_first_points(self):
        with terminal.TmuxSession(e2e.OPTIONS.binary) as session:
            self.start_orbit(session, sound="1")
            layout = terminal.braille_layout(80, 25)
            order = e2e.traced_pixels_in_order(e2e.OPTIONS.trace, ORBIT_ARGUMENTS + ["--sound", "on",
                                                                                     "--points", "1001"])
            # About 97 points a second: a few hundred in the first seconds.
            grid = session.capture_when(lambda grid: len(terminal.lit_braille_dots(grid, layout)[0]) >= 60,
                                        what="the singing orbit's first dots")
            dots, colours = terminal.lit_braille_dots(grid, layout)
            prefix, seen = 0, set()
            while not dots <= seen and prefix < len(order):
                seen.add(terminal.braille_dot_of_pixel(order[prefix], layout))
                prefix += 1
            self.assertLessEqual(dots, seen, "dots lit that are not the orbit's")
            # Every earlier point is there too (the very last one may have come while the
            # frame was being read).
            self.assertLessEqual(len(seen - dots), 1, sorted(seen - dots))
            # One pass so far: one bright colour.
            self.assertEqual(len(set(colours.values())), 1)
            self.assertIn(set(colours.values()).pop(), terminal.BRIGHT_TERMINAL_COLOURS)
            session.keys("F1")
            self.assert_ended_in_order(session)


class WaysOut(TerminalTestCase):
    def test_x_in_the_plane_menu_ends_with_the_terminal_put_back(self):
        with terminal.TmuxSession(e2e.OPTIONS.binary) as session:
            self.go_to_plane_menu(session)
            session.type_text("x")
            self.assert_ended_in_order(session)

    def test_a_run_time_error_is_reported_held_until_a_key_and_written_to_standard_error(self):
        with terminal.TmuxSession(e2e.OPTIONS.binary) as session:
            self.start_orbit(session, sound="0", values=("1e30", "28", "2.7"))
            report = session.capture_when(shows([(2, 1, "Error 6 at pgm-ctr: ")]), what="the report")
            line = "".join(cell.char for cell in report[1]).rstrip()
            self.assertRegex(line, r"^Error 6 at pgm-ctr: [1-9][0-9]*$")
            # Light grey on black.
            self.assertEqual((report[1][0].fg, report[1][0].bg), (terminal.LIGHT_GREY, terminal.BLACK))
            time.sleep(0.5)
            self.assertIsNone(session._read("status"), "the report did not wait for a key")
            session.keys("Space")
            self.assert_ended_in_order(session)
            self.assertTrue(session.stderr().endswith("\n" + line + "\n"), session.stderr())

    def test_standard_error_on_the_terminal_is_held_during_the_run_and_written_after_it(self):
        program = " ".join(e2e.program_command(e2e.OPTIONS.binary, ["--terminal"]))
        with terminal.TmuxSession(e2e.OPTIONS.binary, command=program) as session:
            self.start_orbit(session, sound="0", values=("1e30", "28", "2.7"))
            report = session.capture_when(shows([(2, 1, "Error 6 at pgm-ctr: ")]), what="the report")
            line = "".join(cell.char for cell in report[1]).rstrip()
            # Nothing but the report on the screen while it is held.
            self.assertEqual([row for row in range(25) if "".join(cell.char for cell in report[row]).strip()], [1])
            session.keys("Space")
            self.assert_ended_in_order(session)
            after = [("".join(cell.char for cell in row)).rstrip() for row in session.capture()]
            self.assertIn(line, after, "the report's line was not written to standard error after the run")

    def test_ctrl_c_sigterm_and_sighup_end_the_program_with_the_terminal_put_back(self):
        for way in ("C-c", signal.SIGTERM, signal.SIGHUP):
            with self.subTest(way=str(way)), terminal.TmuxSession(e2e.OPTIONS.binary) as session:
                self.go_to_plane_menu(session)
                if way == "C-c":
                    session.keys("C-c")
                else:
                    session.signal(way)
                self.assert_ended_in_order(session)
                self.assertEqual(session.stderr(), "quorvale: no sound device (SDL's dummy audio driver keeps no "
                                 "time); tones are timed silently\n")


class Sizes(TerminalTestCase):
    def test_a_resize_redraws_the_screen_centred_and_too_small_a_terminal_says_so_until_it_grows(self):
        with terminal.TmuxSession(e2e.OPTIONS.binary) as session:
            self.go_to_plane_menu(session)
            session.resize(100, 31)
            grid = session.capture_when(shows(PLANE_MENU, 4, 11), what="the menu centred in 100 x 31")
            self.assert_menu_screen(grid, PLANE_MENU, 4, 11)
            session.resize(60, 20)
            grid = session.capture_when(lambda grid: "needs 80 x 25" in terminal.text_of(grid, 1, 1, 60),
                                        what="the size needed")
            self.assertEqual(terminal.text_of(grid, 1, 1, 60).rstrip(),
                             "quorvale needs 80 x 25 (this is 60 x 20)")
            self.assertEqual(terminal.text_of(grid, 2, 1, 60).strip(), "")
            session.resize(80, 25)
            self.assert_menu_screen(session.capture_when(shows(PLANE_MENU), what="the menu again"), PLANE_MENU)
            session.keys("F1")
            self.assert_ended_in_order(session)

    def test_a_terminal_of_40_by_10_says_what_it_needs_and_the_program_goes_on_when_it_grows(self):
        with terminal.TmuxSession(e2e.OPTIONS.binary, columns=40, rows=10) as session:
            grid = session.capture_when(lambda grid: "needs 80 x 25" in "".join(cell.char for cell in grid[0] + grid[1]))
            self.assertEqual("".join(cell.char for cell in grid[0] + grid[1]).rstrip(),
                             "quorvale needs 80 x 25 (this is 40 x 10)")
            session.resize(80, 25)
            session.capture_when(shows([TITLE]), what="the title once the terminal is large enough")
            session.keys("F1")
            self.assert_ended_in_order(session)

    def test_ctrl_z_gives_the_terminal_back_and_fg_redraws(self):
        binary = " ".join(e2e.program_command(e2e.OPTIONS.binary, ["--terminal"]))
        with terminal.TmuxSession(e2e.OPTIONS.binary, command="env PS1='ready$ ' bash --norc --noprofile -i") as session:
            session.capture_when(lambda grid: any("ready$" in terminal.text_of(grid, row, 1, 80) for row in range(1, 26)),
                                 what="bash's prompt")
            session.type_text(binary)
            session.keys("Enter")
            self.go_to_plane_menu(session)
            session.keys("C-z")
            stopped = session.capture_when(
                lambda grid: any("Stopped" in terminal.text_of(grid, row, 1, 80) for row in range(1, 26)),
                what="the shell's note of the stopped job")
            self.assertFalse(shows(PLANE_MENU)(stopped), "the menu stayed on the shell's screen")
            session.type_text("fg")
            session.keys("Enter")
            self.assert_menu_screen(session.capture_when(shows(PLANE_MENU), what="the menu after fg"), PLANE_MENU)
            session.keys("F1")
            # The shell is back once the program ends; fg gives its status.
            session.capture_when(lambda grid: sum("ready$" in terminal.text_of(grid, row, 1, 80)
                                                  for row in range(1, 26)) >= 3, what="the shell after the end")
            session.type_text("echo quorvale-status $?")
            session.keys("Enter")
            session.capture_when(lambda grid: any("quorvale-status 0" in terminal.text_of(grid, row, 1, 80)
                                                  for row in range(1, 26)), what="the exit status")


class Sound(TerminalTestCase):
    def test_a_local_session_plays_on_the_sound_device_and_a_remote_one_times_the_tones_silently(self):
        for remote in (False, True):
            with self.subTest(remote=remote):
                directory = tempfile.mkdtemp(prefix="quorvale-terminal-sound-")
                self.addCleanup(shutil.rmtree, directory, True)
                capture = os.path.join(directory, "device.raw")
                environment = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture}
                if remote:
                    environment["SSH_CONNECTION"] = "192.0.2.1 50000 192.0.2.2 22"
                with terminal.TmuxSession(e2e.OPTIONS.binary, extra_env=environment) as session:
                    session.capture_when(shows([TITLE]), what="the title")
                    if not remote:
                        # SDL's disk driver takes the rising chime's samples as a device would.
                        e2e.wait_until(lambda: os.path.exists(capture) and os.path.getsize(capture) > 48_000,
                                       10.0, what="samples on the sound device")
                    session.keys("F1")
                    self.assert_ended_in_order(session)
                    if remote:
                        self.assertFalse(os.path.exists(capture), "the sound device was opened over SSH")
                        self.assertEqual(session.stderr(), "quorvale: a remote session (SSH_CONNECTION is set) "
                                         "plays no sound here; tones are timed silently\n")
                    else:
                        self.assertEqual(session.stderr(), "")

    def test_record_audio_keeps_the_chimes_in_a_wav_file(self):
        directory = tempfile.mkdtemp(prefix="quorvale-terminal-recording-")
        self.addCleanup(shutil.rmtree, directory, True)
        path = os.path.join(directory, "chimes.wav")
        with terminal.TmuxSession(e2e.OPTIONS.binary, arguments=["--terminal", "--record-audio", path]) as session:
            session.capture_when(shows([TITLE]), what="the title")
            session.keys("F1")
            self.assert_ended_in_order(session)
        with open(path, "rb") as recording:
            data = recording.read()
        self.assertEqual((data[:4], data[8:16]), (b"RIFF", b"WAVEfmt "))
        samples = array.array("f", data[data.index(b"data") + 8:])
        # The rising chime and the falling one: more than a second of sound at 48 kHz.
        self.assertGreater(sum(1 for sample in samples if abs(sample) > 0.1), 48_000)


class NoTerminal(unittest.TestCase):
    def run_program(self, **keywords):
        environment = dict(os.environ, SDL_AUDIODRIVER="dummy", **keywords.pop("env", {}))
        return subprocess.run(e2e.program_command(e2e.OPTIONS.binary, ["--terminal"]), env=environment,
                              capture_output=True, timeout=20, **keywords)

    def test_standard_input_not_a_terminal_is_refused_with_status_2(self):
        result = self.run_program(stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"quorvale: cannot run in the terminal: standard input is not a terminal\n")

    def run_in_pty(self, arguments, env=None, stdout_closed=False, answer=None, keys=(), until=None):
        """Runs the program on a pseudo-terminal that answers the attributes query only if
        `answer` is given; types `keys` (pairs of bytes and the output that must come first)."""
        controller, terminal_side = pty.openpty()
        os.set_blocking(controller, False)
        environment = {**os.environ, "SDL_AUDIODRIVER": "dummy", "TERM": "xterm", **(env or {})}
        environment = {name: value for name, value in environment.items() if value is not None}
        process = subprocess.Popen(e2e.program_command(e2e.OPTIONS.binary, arguments), env=environment,
                                   stdin=terminal_side, stdout=subprocess.DEVNULL if stdout_closed else terminal_side,
                                   stderr=subprocess.PIPE, start_new_session=True,
                                   preexec_fn=(lambda: os.close(1)) if stdout_closed else None)
        os.close(terminal_side)
        output = b""
        started = time.monotonic()
        try:
            pending = list(keys)
            while time.monotonic() - started < 30:
                ready, _, _ = select.select([controller], [], [], 0.05)
                if ready:
                    try:
                        chunk = os.read(controller, 65536)
                    except OSError:
                        break
                    if answer is not None and b"\x1b[c" in chunk:
                        os.write(controller, answer)
                    output += chunk
                if pending and pending[0][1] in output:
                    os.write(controller, pending.pop(0)[0])
                    output = output[-1:]
                if process.poll() is not None:
                    break
            status = process.wait(timeout=10)
            return status, output, process.stderr.read()
        finally:
            terminal.stop_on_exit(process)
            os.close(controller)

    def test_closed_standard_output_and_term_dumb_are_refused_with_status_2(self):
        status, _, stderr = self.run_in_pty(["--terminal"], stdout_closed=True)
        self.assertEqual(status, 2)
        self.assertEqual(stderr, b"quorvale: cannot run in the terminal: standard output is not a terminal\n")
        status, output, stderr = self.run_in_pty(["--terminal"], env={"TERM": "dumb"})
        self.assertEqual(status, 2)
        self.assertEqual(stderr, b"quorvale: cannot run in the terminal: TERM=dumb cannot place the cursor or "
                                 b"show colours\n")
        self.assertEqual(output, b"")

    def test_without_a_display_the_refusal_says_that_terminal_runs_it_here_when_output_is_a_terminal(self):
        status, _, stderr = self.run_in_pty([], env={"DISPLAY": None, "WAYLAND_DISPLAY": None,
                                                     "SDL_VIDEODRIVER": None})
        self.assertEqual(status, 1)
        self.assertEqual(stderr, b"quorvale: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY "
                                 b"is set); 'quorvale --terminal' runs it in this terminal\n")

    def test_a_terminal_that_never_answers_the_attributes_query_gets_braille_after_a_timeout(self):
        started = time.monotonic()
        keys = [(b" ", "Quorvale!".encode()), (b"1", b"LORENZ ORBITS XY"), (b"0", b"Sound / Delay"),
                (b"10\r", b"Prandtl"), (b"28\r", b"Rayleigh"), (b"2.7\r", b"Parametre"),
                # A braille cell of the orbit, then F1 (xterm's SS3 P).
                (b"\x1bOP", "\u28ff".encode())]
        status, _, stderr = self.run_in_pty(["--terminal"], keys=keys)
        self.assertEqual(status, 0, stderr)
        self.assertGreater(time.monotonic() - started, 1.0)

    def test_a_terminal_that_says_it_has_sixel_gets_the_orbit_in_sixel(self):
        keys = [(b" ", "Quorvale!".encode()), (b"1", b"LORENZ ORBITS XY"), (b"0", b"Sound / Delay"),
                (b"10\r", b"Prandtl"), (b"28\r", b"Rayleigh"), (b"2.7\r", b"Parametre"),
                (b"\x1b[11~", b"\x1bP0;1;0q")]
        status, _, stderr = self.run_in_pty(["--terminal"], answer=b"\x1b[?62;4;22c", keys=keys)
        self.assertEqual(status, 0, stderr)


if __name__ == "__main__":
    e2e.run_tests()

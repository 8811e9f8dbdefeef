"""The program in surroundings that work against it: started with its standard streams closed,
with standard error a pipe nobody reads, its display gone, its window destroyed by another
client, too few file descriptors. Each ends in a defined way, in bounded time, with the
program's own words on standard error and nothing else."""

import os
import pty
import resource
import signal
import subprocess
import sys
import time
import unittest

import e2e_support as e2e

# Every ending here comes well under a second after its cause; the bound only keeps a broken
# build from hanging the test run on a loaded machine.
EXIT_BOUND_S = 15.0

PARAMETERS = ["10", "28", "2.7"]
RUNAWAY_PARAMETERS = ["1e30", "28", "2.7"]
REPORT_START = (2, 1, "Error 6 at pgm-ctr: ")


def log(text):
    print(f"  {text}", file=sys.stderr)


def fill_until_blocked(descriptor, chunk):
    """Writes to a blocking descriptor until it takes no more, and leaves it blocking."""
    os.set_blocking(descriptor, False)
    try:
        while True:
            os.write(descriptor, b"x" * chunk)
    except BlockingIOError:
        pass
    os.set_blocking(descriptor, True)


class HostileSession(e2e.Session):
    """A session whose program is started with chosen standard streams.

    closed: the descriptors (0, 1, 2) to start the program without.
    stderr_pipe_reader_gone: standard error is a pipe whose read end was closed first.
    limits: resource limits of the program, {resource.RLIMIT_...: value}.
    """

    def __init__(self, binary, closed=(), stderr_pipe_reader_gone=False, stderr_pipe_full=False,
                 stderr_terminal_stopped=False, limits=None, **options):
        super().__init__(binary, start_program=False, **options)
        self.closed = tuple(closed)
        self.stderr_pipe_reader_gone = stderr_pipe_reader_gone
        self.stderr_pipe_full = stderr_pipe_full
        self.stderr_terminal_stopped = stderr_terminal_stopped
        self.full_pipe_reader = None
        self.limits = dict(limits or {})

    def start(self):
        self._stdout_path = os.path.join(self.directory, "stdout.txt")
        self._stderr_path = os.path.join(self.directory, "stderr.txt")
        closed, limits = self.closed, self.limits

        def prepare_child():
            for descriptor in closed:
                os.close(descriptor)
            for kind, value in limits.items():
                resource.setrlimit(kind, (value, value))

        read_end = write_end = None
        if self.stderr_pipe_reader_gone:
            read_end, write_end = os.pipe()
            os.close(read_end)
        elif self.stderr_pipe_full:
            # A pipe as a shell makes it (blocking), filled to the brim by an earlier
            # writer; its reader stays and reads nothing until the test drains it.
            read_end, write_end = os.pipe()
            fill_until_blocked(write_end, 4096)
            self.full_pipe_reader = read_end
        elif self.stderr_terminal_stopped:
            # A terminal that has stopped reading: filled until it took no more, then read
            # once, a little, as a terminal or an SSH session that stalled leaves it.
            read_end, write_end = pty.openpty()
            fill_until_blocked(write_end, 512)
            os.read(read_end, 300)
            self.full_pipe_reader = read_end
        with open(self._stdout_path, "wb") as stdout, open(self._stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                [self.binary], env=self.environment(), stdin=subprocess.DEVNULL, stdout=stdout,
                stderr=write_end if write_end is not None else stderr, start_new_session=True,
                preexec_fn=prepare_child)
        if write_end is not None:
            os.close(write_end)

    def drain_full_pipe(self):
        """What the program wrote after the filler, once it has ended."""
        text = b""
        os.set_blocking(self.full_pipe_reader, False)
        try:
            while chunk := os.read(self.full_pipe_reader, 65536):
                text += chunk
        except BlockingIOError:
            pass
        os.close(self.full_pipe_reader)
        self.full_pipe_reader = None
        return text.lstrip(b"x").decode(errors="replace")

    def close(self):
        super().close()
        if self.full_pipe_reader is not None:
            os.close(self.full_pipe_reader)
            self.full_pipe_reader = None

    def descriptor_target(self, descriptor):
        return os.readlink(f"/proc/{self.process.pid}/fd/{descriptor}")


def enter_parameters(session, window, parameters):
    for prompt, entry in zip(e2e.PROMPT_LINES, parameters):
        e2e.wait_for_text(session, window, prompt)
        session.type_text(window, entry)
        session.key(window, "Return")


def shared_memory_created_by(pid):
    """The System V shared memory segments that process `pid` created and that still exist
    (the window's picture is one while it runs)."""
    listing = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True, check=True).stdout
    segments = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[0].isdigit() and fields[2] == str(pid):
            segments.append(int(fields[0]))
    return segments


class ClosedStandardStreams(unittest.TestCase):
    def test_a_whole_run_to_f1_with_all_three_closed_ends_with_status_0(self):
        # A sound driver that does not exist makes the program write to standard error at
        # once, which used to go into the display connection.
        with HostileSession(e2e.OPTIONS.binary, closed=(0, 1, 2), audio=None, screen=e2e.LARGE_SCREEN,
                            extra_env={"SDL_AUDIODRIVER": "nonsense"}) as session:
            session.start()
            window = session.find_window()
            for descriptor in (0, 1, 2):
                self.assertEqual(session.descriptor_target(descriptor), "/dev/null")
            e2e.go_to_first_prompt(session, window)
            enter_parameters(session, window, PARAMETERS)
            session.screenshot_when(window, e2e.graphics_lit, what="the orbit being drawn")
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 0)


class StoppedTerminal(unittest.TestCase):
    def test_sixty_pictures_said_to_a_terminal_that_has_stopped_reading_leave_the_window_answering(self):
        with HostileSession(e2e.OPTIONS.binary, stderr_terminal_stopped=True, screen=e2e.LARGE_SCREEN) as session:
            home = os.path.join(session.directory, "home")
            os.mkdir(home)
            session.extra_env.update({"HOME": home, "XDG_CONFIG_HOME": None})
            session.start()
            window = session.find_window()
            e2e.go_to_plane_menu(session, window)
            for _ in range(60):
                session.key(window, "F12")
            # Without a pictures folder of its own the home folder takes them.
            e2e.wait_until(lambda: len([name for name in os.listdir(home) if name.endswith(".png")]) == 60,
                           EXIT_BOUND_S, what="sixty pictures")
            session.key(window, "x")
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 0)


class DeadPipe(unittest.TestCase):
    def test_the_start_up_message_to_a_dead_pipe_is_dropped_and_the_program_goes_on(self):
        with HostileSession(e2e.OPTIONS.binary, stderr_pipe_reader_gone=True, audio=None,
                            screen=e2e.LARGE_SCREEN, extra_env={"SDL_AUDIODRIVER": "nonsense"}) as session:
            session.start()
            window = session.find_window()
            e2e.go_to_plane_menu(session, window)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 0)

    def test_a_run_time_error_report_to_a_dead_pipe_is_still_shown_and_held(self):
        with HostileSession(e2e.OPTIONS.binary, stderr_pipe_reader_gone=True, audio="disk",
                            screen=e2e.LARGE_SCREEN) as session:
            session.start()
            window = session.find_window()
            e2e.go_to_first_prompt(session, window)
            enter_parameters(session, window, RUNAWAY_PARAMETERS)
            e2e.wait_for_text(session, window, REPORT_START)
            self.assertTrue(session.running(), "the program ended before a key was pressed")
            session.key(window, "space")
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 0)


class FullPipe(unittest.TestCase):
    """Standard error a full pipe that nobody reads: the program's lines (the sound device's
    note first of all) are dropped after a short wait, and nothing else changes."""

    def test_f1_at_the_title_ends_it_with_status_0(self):
        with HostileSession(e2e.OPTIONS.binary, stderr_pipe_full=True, audio="dummy",
                            screen=e2e.LARGE_SCREEN) as session:
            session.start()
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 0)
            for line in session.drain_full_pipe().splitlines():
                self.assertRegex(line, r"^quorvale: ")

    def test_sigterm_at_the_title_ends_it_with_status_0(self):
        with HostileSession(e2e.OPTIONS.binary, stderr_pipe_full=True, audio="dummy",
                            screen=e2e.LARGE_SCREEN) as session:
            session.start()
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.signal(signal.SIGTERM)
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 0)


class LostDisplay(unittest.TestCase):
    def test_the_x_server_going_away_ends_it_with_one_line_and_status_1(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_first_prompt(session, window, sound_key="1")
            enter_parameters(session, window, PARAMETERS)
            session.screenshot_when(window, e2e.graphics_lit, what="the orbit being sung")
            display = session.display
            started = time.monotonic()
            session.xvfb.stop()
            session.xvfb = None
            status = session.wait_for_exit(EXIT_BOUND_S)
            log(f"display lost: ended after {time.monotonic() - started:.3f} s")
            self.assertEqual(status, 1)
            self.assertEqual(session.stderr(), f"quorvale: the connection to the display ({display}) was lost\n")
            # The X server lets go of the window's picture once it has seen the program end.
        e2e.wait_until(lambda: not shared_memory_created_by(session.process.pid), EXIT_BOUND_S,
                       what="the window's shared memory to be gone")


class WindowDestroyed(unittest.TestCase):
    def destroy(self, session, window):
        started = time.monotonic()
        session.run_tool(["xdotool", "windowclose", str(window)])
        status = session.wait_for_exit(EXIT_BOUND_S)
        log(f"window destroyed: ended after {time.monotonic() - started:.3f} s")
        self.assertEqual(status, 0)
        self.assertEqual(session.stderr(), "quorvale: the window was destroyed by another program\n")
        # The X server lets go of the window's picture once it has seen the program end.
        e2e.wait_until(lambda: not shared_memory_created_by(session.process.pid), EXIT_BOUND_S,
                       what="the window's shared memory to be gone")

    def test_while_the_title_screen_chimes_it_is_a_close(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            self.destroy(session, window)

    def test_while_the_orbit_is_sung_it_is_a_close(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN) as session:
            window = session.find_window()
            e2e.go_to_first_prompt(session, window, sound_key="1")
            enter_parameters(session, window, PARAMETERS)
            session.screenshot_when(window, e2e.graphics_lit, what="the orbit being sung")
            self.destroy(session, window)


class ScarceResources(unittest.TestCase):
    """With too few descriptors or too little address space, wherever the program runs out, it
    either opens its window (and ends normally) or refuses with its own line and status 1:
    it never hangs, spins without a window, or leaves library chatter on standard error."""

    def window_of(self, session, pid):
        """The program's mapped window, found by its process: with too few descriptors Xlib
        cannot load its locale, and the window gets no title."""
        result = session.run_tool(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        windows = result.stdout.split()
        return int(windows[-1]) if windows else None

    def outcome_with(self, limit_kind, limit):
        """'window', 'refused', or 'not loaded' when the dynamic loader itself gave up."""
        # SDL's software renderer drawing straight into the window, as the program chooses
        # without a graphics processor, on every machine: OpenGL's drivers need far more
        # memory and descriptors, and crash themselves when the address space runs out.
        with HostileSession(e2e.OPTIONS.binary, limits={limit_kind: limit}, audio="dummy",
                            extra_env={"SDL_RENDER_DRIVER": "software",
                                       "SDL_FRAMEBUFFER_ACCELERATION": "0"}) as session:
            session.start()
            pid = session.process.pid
            outcome = e2e.wait_until(
                lambda: "ended" if not session.running() else ("window" if self.window_of(session, pid) else None),
                EXIT_BOUND_S, what=f"a window or an end with the limit at {limit}")
            if outcome == "window":
                session.signal(signal.SIGTERM)
                status = session.wait_for_exit(EXIT_BOUND_S)
                # Its window shown, the program may still run out (of threads, say) and be
                # refusing just as the signal comes: the refusal's rules hold then.
                if status != 1:
                    self.assertEqual(status, 0)
                    for line in session.stderr().splitlines():
                        self.assertRegex(line, r"^quorvale: ")
                    return outcome
            else:
                status = session.wait_for_exit(EXIT_BOUND_S)
            if status == 127 and "error while loading shared libraries" in session.stderr():
                return "not loaded"
            self.assertEqual(status, 1, f"standard error: {session.stderr()!r}")
            lines = session.stderr().splitlines()
            self.assertTrue(lines, "the refusal said nothing")
            for line in lines:
                self.assertRegex(line, r"^quorvale: ")
            # At most the sound device's note before the one line that ends it.
            self.assertLessEqual(len(lines), 2, f"standard error: {session.stderr()!r}")
            return "refused: " + lines[-1]

    def sweep(self, limit_kind, limits, unit=1):
        outcomes = {}
        for limit in limits:
            with self.subTest(limit=limit):
                outcomes[limit] = self.outcome_with(limit_kind, limit * unit)
        for limit, outcome in outcomes.items():
            log(f"limit {limit}: {outcome}")
        return outcomes

    def test_a_window_made_with_few_descriptors_still_has_its_title(self):
        # With few descriptors SDL cannot convert the title through the locale and used to
        # set none; the window is found by its process and must carry its name all the same.
        titled = []
        for limit in range(5, 13):
            with HostileSession(e2e.OPTIONS.binary, limits={resource.RLIMIT_NOFILE: limit}, audio="dummy",
                                extra_env={"SDL_RENDER_DRIVER": "software",
                                           "SDL_FRAMEBUFFER_ACCELERATION": "0"}) as session:
                session.start()
                pid = session.process.pid
                window = e2e.wait_until(
                    lambda: "ended" if not session.running() else self.window_of(session, pid),
                    EXIT_BOUND_S, what=f"a window or an end with {limit} descriptors")
                if window == "ended":
                    continue
                name = session.run_tool(["xdotool", "getwindowname", str(window)], check=False).stdout
                titled.append((limit, name.decode().strip()))
                session.signal(signal.SIGTERM)
                session.wait_for_exit(EXIT_BOUND_S)
        log(f"titles by descriptor limit: {titled}")
        self.assertTrue(titled, "no limit gave a window")
        self.assertEqual([name for _, name in titled], ["quorvale"] * len(titled))

    def test_too_little_memory_is_said_in_words(self):
        # A data limit (ulimit -d) the program runs out of somewhere: whatever fails says
        # so in words, never with a C++ name.
        for megabytes in (12, 16, 20, 24, 32):
            with self.subTest(megabytes=megabytes):
                with HostileSession(e2e.OPTIONS.binary, limits={resource.RLIMIT_DATA: megabytes << 20},
                                    audio="dummy", extra_env={"SDL_RENDER_DRIVER": "software",
                                                              "SDL_FRAMEBUFFER_ACCELERATION": "0"}) as session:
                    session.start()
                    pid = session.process.pid
                    e2e.wait_until(lambda: not session.running() or self.window_of(session, pid), EXIT_BOUND_S,
                                   what="a window or an end")
                    if session.running():
                        session.signal(signal.SIGTERM)
                    session.wait_for_exit(EXIT_BOUND_S)
                    log(f"{megabytes} MB: status {session.exit_status}, {session.stderr()!r}")
                    self.assertNotIn("std::", session.stderr())
                    for line in session.stderr().splitlines():
                        self.assertRegex(line, r"^quorvale: ")

    def test_every_descriptor_limit_gives_a_window_or_one_line_and_status_1(self):
        outcomes = self.sweep(resource.RLIMIT_NOFILE, range(4, 13))
        refusals = [outcome for outcome in outcomes.values() if outcome.startswith("refused")]
        self.assertTrue(refusals, "no limit was low enough to refuse")
        self.assertIn("window", outcomes.values())
        for refusal in refusals:
            self.assertIn("descriptor", refusal)

    # Megabytes of address space at which, on Debian 12, the renderer, the sound output's
    # thread, the program thread and the window's first picture cannot be had, and one that
    # is enough. (A little above the last failing one, SDL 2.26's software renderer itself
    # crashes in a scaled copy whose scratch memory it does not check; that is left out.)
    ADDRESS_SPACE_LIMITS_MB = (24, 30, 36, 40, 256)

    def test_address_space_limits_give_a_window_or_one_line_and_status_1(self):
        outcomes = self.sweep(resource.RLIMIT_AS, self.ADDRESS_SPACE_LIMITS_MB, unit=1 << 20)
        self.assertIn("window", outcomes.values())


if __name__ == "__main__":
    e2e.run_tests()

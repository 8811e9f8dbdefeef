"""--record-audio's target at its edges, in the real program: a dangling symbolic link, the
longest legal name, a sticky folder and another user's file, a process killed or signalled
while its X server does not answer."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_support as e2e
import test_record_audio

NOBODY = 65534
EXIT_BOUND_S = 20.0


class RecordingTargetEdges(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quorvale-target-")
        os.chmod(self.folder, 0o755)
        self.addCleanup(shutil.rmtree, self.folder, True)

    def record_to_f1(self, target, user=None):
        """Runs the program with --record-audio `target` (as `user`, when given) to the title
        screen and F1; the status."""
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN, start_program=False,
                         arguments=["--record-audio", target]) as session:
            self.start(session, user)
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.key(window, "F1")
            status = session.wait_for_exit(EXIT_BOUND_S)
            self.assertEqual([line for line in session.stderr().splitlines() if "recording" in line], [])
            return status

    def start(self, session, user):
        if user is None:
            session.start()
            return
        # Another user's run: its own runtime folder, the same X server (local clients may
        # connect to Xvfb whoever they are).
        runtime = os.path.join(session.directory, "runtime")
        os.mkdir(runtime, 0o700)
        os.chown(runtime, user, user)
        os.chmod(session.directory, 0o755)
        session.extra_env["XDG_RUNTIME_DIR"] = runtime
        session._stdout_path = os.path.join(session.directory, "stdout.txt")
        session._stderr_path = os.path.join(session.directory, "stderr.txt")
        with open(session._stdout_path, "wb") as stdout, open(session._stderr_path, "wb") as stderr:
            session.process = subprocess.Popen(
                [session.binary, *session.arguments], env=session.environment(), stdin=subprocess.DEVNULL,
                stdout=stdout, stderr=stderr, start_new_session=True, user=user, group=user, extra_groups=[])

    def test_a_dangling_link_gets_its_target_made_and_stays_a_link(self):
        link = os.path.join(self.folder, "song.wav")
        os.symlink("takes/first.wav", link)
        os.mkdir(os.path.join(self.folder, "takes"))
        self.assertEqual(self.record_to_f1(link), 0)
        self.assertTrue(os.path.islink(link))
        self.assertGreater(len(test_record_audio.read_wav(os.path.join(self.folder, "takes", "first.wav"))), 0)

    def test_the_longest_legal_name_is_recorded_new_and_replaced(self):
        name = os.path.join(self.folder, "s" * 251 + ".wav")
        for kind in ("new", "replaced"):
            with self.subTest(kind=kind):
                self.assertEqual(self.record_to_f1(name), 0)
                self.assertGreater(len(test_record_audio.read_wav(name)), 0)
                self.assertEqual(os.listdir(self.folder), [os.path.basename(name)])

    def test_in_a_sticky_folder_another_users_file_is_written_in_place_or_refused_before_any_window(self):
        if os.geteuid() != 0:
            self.skipTest("running the program as another user needs root")
        os.chmod(self.folder, 0o1777)
        writable = os.path.join(self.folder, "shared.wav")
        with open(writable, "wb") as take:
            take.write(b"an older take, to be written over")
        os.chmod(writable, 0o666)
        self.assertEqual(self.record_to_f1(writable, user=NOBODY), 0)
        self.assertGreater(len(test_record_audio.read_wav(writable)), 0)
        self.assertEqual(os.stat(writable).st_uid, 0, "the file was replaced, not written in place")

        kept = os.path.join(self.folder, "kept.wav")
        with open(kept, "wb") as take:
            take.write(b"take one")
        os.chmod(kept, 0o644)
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False,
                         arguments=["--record-audio", kept]) as session:
            self.start(session, NOBODY)
            self.assertEqual(session.wait_for_exit(EXIT_BOUND_S), 1)
            self.assertEqual(session.stderr(),
                             f"quorvale: cannot write the audio recording {kept}: Permission denied\n")
            windows = session.run_tool(["xdotool", "search", "--name", "^quorvale$"], check=False)
            self.assertEqual(windows.stdout.split(), [], "a window was made")
        with open(kept, "rb") as take:
            self.assertEqual(take.read(), b"take one")
        self.assertEqual(sorted(os.listdir(self.folder)), ["kept.wav", "shared.wav"])


class WithTheXServerStopped(unittest.TestCase):
    """The X server is stopped (SIGSTOP) before the program starts: it waits for the display
    to answer, with the recording's target open."""

    def stuck_start(self, session, folder):
        session.xvfb.process.send_signal(signal.SIGSTOP)
        self.addCleanup(lambda: session.xvfb and session.xvfb.process.send_signal(signal.SIGCONT))
        session.arguments = ["--record-audio", os.path.join(folder, "old.wav")]
        session.start()
        # The program has opened its target and waits in the display's connection.
        def target_open():
            descriptors = f"/proc/{session.process.pid}/fd"
            for descriptor in os.listdir(descriptors):
                try:
                    if os.readlink(os.path.join(descriptors, descriptor)).startswith(folder):
                        return True
                except OSError:
                    pass  # closed meanwhile
            return False
        e2e.wait_until(target_open, EXIT_BOUND_S, what="the recording's target to be opened")
        time.sleep(0.2)

    def test_sigterm_sigint_and_sighup_end_it_at_once_and_sigkill_leaves_nothing(self):
        for ending in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=ending.name), tempfile.TemporaryDirectory(prefix="quorvale-stuck-") as folder, \
                    e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False) as session:
                with open(os.path.join(folder, "old.wav"), "wb") as take:
                    take.write(b"take one")
                self.stuck_start(session, folder)
                self.assertTrue(session.running())
                started = time.monotonic()
                session.signal(ending)
                status = session.wait_for_exit(EXIT_BOUND_S)
                elapsed = time.monotonic() - started
                print(f"  {ending.name}: ended after {elapsed:.3f} s", file=sys.stderr)
                self.assertEqual(status, -signal.SIGKILL if ending == signal.SIGKILL else 0)
                # At once: well before the bound an orderly end with a held display is given.
                self.assertLess(elapsed, 1.5)
                self.assertEqual(os.listdir(folder), ["old.wav"])
                with open(os.path.join(folder, "old.wav"), "rb") as take:
                    self.assertEqual(take.read(), b"take one")

    def test_once_the_program_runs_sigterm_ends_it_within_a_second_with_the_recording_ended(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-stuck-") as folder, \
                e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False, screen=e2e.LARGE_SCREEN,
                            arguments=["--record-audio", os.path.join(folder, "song.wav")]) as session:
            session.start()
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.xvfb.process.send_signal(signal.SIGSTOP)
            self.addCleanup(lambda: session.xvfb and session.xvfb.process.send_signal(signal.SIGCONT))
            time.sleep(0.5)  # the window thread is held in the display's connection by now
            started = time.monotonic()
            session.signal(signal.SIGTERM)
            status = session.wait_for_exit(EXIT_BOUND_S)
            elapsed = time.monotonic() - started
            print(f"  SIGTERM while running: ended after {elapsed:.3f} s", file=sys.stderr)
            self.assertEqual(status, 0)
            self.assertLess(elapsed, 3.0)  # the orderly end's bound, a second, and time to spare
            self.assertIn("quorvale: the window did not close within a second; ending without it\n",
                          session.stderr())
            # The recording was brought to its end all the same: a valid WAV, its header up to date.
            self.assertGreater(len(test_record_audio.read_wav(os.path.join(folder, "song.wav"))), 0)


if __name__ == "__main__":
    e2e.run_tests()

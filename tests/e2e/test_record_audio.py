"""--record-audio FILE.wav: a WAV file of everything the speaker plays, complete however the
program ends (F1, the window closed, SIGTERM).

Without a sound device the silent timer renders the speaker for the recording at the
pace it times the tones; a singing run's recording holds the rising chime, one sung tone
for every point of the passes drawn at the tracer's frequencies, and the falling chime to
its end. With a device the recording holds exactly the samples the device was given, and
the silences the program held the device back for."""

import os
import resource
import signal
import struct
import subprocess
import tempfile
import unittest

import audio_support as audio
import e2e_support as e2e
import test_whole_run

HEADER_BYTES = 58


def read_wav(path):
    """The samples of a mono 32-bit float WAV file at 48 kHz whose header's sizes agree
    with the file's length; anything else fails."""
    with open(path, "rb") as wav:
        data = wav.read()
    if len(data) < HEADER_BYTES or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError(f"{path} is no WAV file ({len(data)} bytes)")
    riff_size, = struct.unpack("<I", data[4:8])
    if riff_size != len(data) - 8:
        raise AssertionError(f"RIFF size {riff_size} for a file of {len(data)} bytes")
    offset, fmt, samples, fact = 12, None, None, None
    while offset + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"fact":
            fact, = struct.unpack("<I", body)
        elif kind == b"data":
            if offset + 8 + size != len(data):
                raise AssertionError(f"data size {size} does not reach the end of the file")
            samples = struct.unpack("<%df" % (size // 4), body)
        offset += 8 + size + (size & 1)
    if fmt != (3, 1, audio.SAMPLE_RATE_HZ, audio.SAMPLE_RATE_HZ * 4, 4, 32):
        raise AssertionError(f"unexpected format {fmt}")
    if samples is None or fact != len(samples):
        raise AssertionError(f"{fact} samples in the fact chunk, {None if samples is None else len(samples)} stored")
    return samples


class RecordAudio(unittest.TestCase):
    check_sound = test_whole_run.WholeRun.check_sound

    def recording_session(self, audio_driver="dummy", screen=e2e.LARGE_SCREEN):
        session = e2e.Session(e2e.OPTIONS.binary, audio=audio_driver, screen=screen, start_program=False)
        session.__enter__()
        self.addCleanup(session.close)
        self.wav_path = os.path.join(session.directory, "song.wav")
        session.arguments = ["--record-audio", self.wav_path]
        session.start()
        return session

    def test_a_singing_run_without_a_sound_device_is_recorded_from_chime_to_chime(self):
        session = self.recording_session()
        window = session.find_window()
        e2e.wait_for_text(session, window, e2e.TITLE_LINE)
        session.key(window, "space")
        e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE)
        session.type_text(window, "1")
        e2e.wait_for_text(session, window, e2e.SOUND_MENU_FIRST_LINE)
        session.type_text(window, "1")
        for prompt, entry in zip(e2e.PROMPT_LINES, test_whole_run.ENTRIES):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        session.screenshot_when(window, e2e.graphics_lit, what="the orbit", interval_s=0.05)
        # Esc: the pass being sung runs out, then the plane menu; F1 sounds the falling chime.
        session.key(window, "Escape")
        e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE, timeout_s=test_whole_run.PASS_BOUND_S)
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(test_whole_run.EXIT_BOUND_S), 0)
        self.check_sound(read_wav(self.wav_path))

    def test_the_recording_is_complete_when_the_window_is_closed_or_sigterm_comes(self):
        for ending in ("close", "SIGTERM"):
            with self.subTest(ending=ending):
                session = self.recording_session(screen=(1280, 1024))
                window = session.find_window()
                # The rising chime is heard in full (its eleven tones last 1.2 s).
                e2e.wait_until(lambda: os.path.getsize(self.wav_path) > HEADER_BYTES + 4 * 2 * audio.SAMPLE_RATE_HZ,
                               30.0, what="two seconds recorded")
                if ending == "close":
                    session.close_window(window)
                else:
                    session.signal(signal.SIGTERM)
                self.assertEqual(session.wait_for_exit(10.0), 0)
                problems, lines = audio.find_chime(read_wav(self.wav_path))
                self.assertEqual(problems, [], "\n".join(lines))

    def test_with_a_sound_device_the_recording_holds_the_samples_it_was_given_and_the_silences_it_was_not(self):
        session = self.recording_session(audio_driver="disk", screen=(1280, 1024))
        window = session.find_window()
        e2e.wait_until(lambda: os.path.getsize(self.wav_path) > HEADER_BYTES + 4 * 2 * audio.SAMPLE_RATE_HZ,
                       30.0, what="two seconds recorded")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(20.0), 0)
        check_device_samples_recorded(self, read_wav(self.wav_path), audio.read_samples(session.audio_path))


def check_device_samples_recorded(test, recorded, captured):
    """The recording holds both chimes exactly as the device played them. Between them lies
    silence the device was not handed (the program holds it back while nothing sounds),
    which the recording keeps, so it holds more samples than the device."""
    chime_samples = int(1.2 * audio.SAMPLE_RATE_HZ)
    first_recorded = next(index for index, value in enumerate(recorded) if abs(value) > audio.SILENCE_LEVEL)
    first_captured = next(index for index, value in enumerate(captured) if abs(value) > audio.SILENCE_LEVEL)
    # The recording begins with the silence of the program's start-up, the device's capture
    # with a buffer of its own silence: the chimes are compared from a little before their
    # first loud sample, where the band-limited step begins.
    before = min(first_recorded, first_captured, 256)
    test.assertTrue(recorded[first_recorded - before:first_recorded - before + chime_samples]
                    == captured[first_captured - before:first_captured - before + chime_samples],
                    "the rising chime differs from what the device played")
    # It ends with the silence of the wait for the device's last buffers: the falling chime
    # is compared up to its last loud sample.
    last_recorded = max(index for index, value in enumerate(recorded) if abs(value) > audio.SILENCE_LEVEL)
    last_captured = max(index for index, value in enumerate(captured) if abs(value) > audio.SILENCE_LEVEL)
    test.assertTrue(recorded[last_recorded + 1 - chime_samples:last_recorded + 1]
                    == captured[last_captured + 1 - chime_samples:last_captured + 1],
                    "the falling chime differs from what the device played")
    test.assertGreaterEqual(len(recorded) - first_recorded, len(captured) - first_captured)


class RefusedRecording(unittest.TestCase):
    """A recording that cannot begin leaves the file system as it was, and one that cannot
    be written is refused before any window opens."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quorvale-record-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder], check=False))

    def run_without_window(self, arguments, env):
        return subprocess.run([e2e.OPTIONS.binary, *arguments], capture_output=True, timeout=60,
                              stdin=subprocess.DEVNULL, env=dict(os.environ, SDL_AUDIODRIVER="dummy", **env))

    def test_a_start_refused_for_want_of_a_display_leaves_the_target_as_it_was(self):
        kept = os.path.join(self.folder, "keep.wav")
        with open(kept, "wb") as take:
            take.write(b"take one")
        unreachable = {"DISPLAY": ":99.7", "WAYLAND_DISPLAY": ""}
        no_display = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
        for name, env in (("keep.wav", unreachable), ("keep.wav", no_display), ("--help", no_display)):
            with self.subTest(name=name, display=env["DISPLAY"]):
                result = self.run_without_window(["--record-audio", os.path.join(self.folder, name)], env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"cannot open a window", result.stderr)
                self.assertEqual(sorted(os.listdir(self.folder)), ["keep.wav"])
                with open(kept, "rb") as take:
                    self.assertEqual(take.read(), b"take one")

    def test_a_target_that_takes_nothing_is_refused_before_any_window_with_status_1(self):
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False,
                         arguments=["--record-audio", "/dev/full"]) as session:
            session.start()
            self.assertEqual(session.wait_for_exit(30.0), 1)
            self.assertEqual(session.stderr().splitlines()[-1],
                             "quorvale: cannot write the audio recording /dev/full: "
                             "cannot write the WAV header: No space left on device")
            result = session.run_tool(["xdotool", "search", "--name", "^quorvale$"], check=False)
            self.assertEqual(result.stdout.split(), [], "a window was made")

    def test_a_fifo_is_recorded_into_once_read_and_a_signal_ends_the_wait_for_its_reader(self):
        fifo = os.path.join(self.folder, "pipe.wav")
        os.mkfifo(fifo)
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False,
                         arguments=["--record-audio", fifo]) as session:
            session.start()
            e2e.wait_until(lambda: "waiting for a reader" in session.stderr(), 30.0, what="the wait to be said")
            session.signal(signal.SIGTERM)
            self.assertEqual(session.wait_for_exit(10.0), 0)
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False, screen=e2e.LARGE_SCREEN,
                         arguments=["--record-audio", fifo]) as session:
            session.start()
            with open(fifo, "rb") as reader:
                window = session.find_window()
                e2e.wait_for_text(session, window, e2e.TITLE_LINE)
                session.key(window, "F1")
                recorded = reader.read()
            self.assertEqual(session.wait_for_exit(20.0), 0)
            self.assertEqual(recorded[:4], b"RIFF")
            self.assertGreater(len(recorded), HEADER_BYTES + 4 * audio.SAMPLE_RATE_HZ)


class RecordingMeetsASizeLimit(unittest.TestCase):
    def test_the_recording_ends_with_one_line_a_valid_wav_and_the_program_goes_on(self):
        # 98 KiB (ulimit -f 98): half a second of sound; the kernel's SIGXFSZ is ignored.
        limit = 98 * 1024
        session = e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN, start_program=False)
        session.__enter__()
        self.addCleanup(session.close)
        wav_path = os.path.join(session.directory, "song.wav")
        session.arguments = ["--record-audio", wav_path]
        environment = session.environment()
        with open(os.path.join(session.directory, "stderr.txt"), "wb") as stderr:
            session._stdout_path = os.path.join(session.directory, "stdout.txt")
            session._stderr_path = stderr.name
            session.process = subprocess.Popen(
                [session.binary, *session.arguments], env=environment, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        window = session.find_window()
        e2e.wait_until(lambda: "the audio recording stopped" in session.stderr(), 30.0,
                       what="the recording to stop at the limit")
        # The program goes on: the title, then the plane menu.
        e2e.go_to_plane_menu(session, window)
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(20.0), 0)
        lines = session.stderr().splitlines()
        self.assertEqual([line for line in lines if "recording" in line],
                         ["quorvale: the audio recording stopped (cannot write the WAV samples: File too large)"])
        samples = read_wav(wav_path)
        self.assertEqual(len(samples), (limit - HEADER_BYTES) // 4)


if __name__ == "__main__":
    e2e.run_tests()

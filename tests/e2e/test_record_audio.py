"""--record-audio FILE.wav: a WAV file of everything the speaker plays, complete however the
program ends (F1, the window closed, SIGTERM).

Without a sound device the silent timer renders the speaker for the recording at the
pace it times the tones; a singing run's recording holds the rising chime, one sung tone
for every point of the passes drawn at the tracer's frequencies, and the falling chime to
its end. With a device the recording holds exactly the samples the device was given."""

import os
import signal
import struct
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

    def test_with_a_sound_device_the_recording_holds_the_samples_it_was_given(self):
        session = self.recording_session(audio_driver="disk", screen=(1280, 1024))
        window = session.find_window()
        e2e.wait_until(lambda: os.path.getsize(self.wav_path) > HEADER_BYTES + 4 * 2 * audio.SAMPLE_RATE_HZ,
                       30.0, what="two seconds recorded")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(20.0), 0)
        recorded = read_wav(self.wav_path)
        captured = audio.read_samples(session.audio_path)
        self.assertGreater(len(recorded), audio.SAMPLE_RATE_HZ)
        # The disk driver writes a buffer of its own silence first.
        lead_in = len(captured) - len(recorded)
        self.assertTrue(0 <= lead_in <= 4096, f"{len(captured)} samples captured, {len(recorded)} recorded")
        self.assertTrue(captured[lead_in:] == recorded, "the recording differs from what the device played")


if __name__ == "__main__":
    e2e.run_tests()

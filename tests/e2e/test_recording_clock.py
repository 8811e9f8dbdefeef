"""A recording keeps the run's time and never paces it.

The recorded samples follow the tone clock, silences included, whatever the sound device
does: with SDL's disk driver, whose callback the program holds back while nothing sounds, a
WAV of 12 s at the title and then F1 lasts as long as the run. And the recording is written
by a thread of its own behind a bounded buffer: a FIFO read at half the stream's rate ends
the recording with one line, while the singing goes on at its pace (1,193,182 / 2,048 / 6 =
97.09 points a second) and SIGTERM ends the program at once."""

import os
import signal
import subprocess
import threading
import time
import unittest

import audio_support as audio
import e2e_support as e2e
import test_record_audio
import test_whole_run

HEADER_BYTES = test_record_audio.HEADER_BYTES
SUNG_POINTS_PER_SECOND = audio.TIMER_INPUT_HZ / 2048 / test_whole_run.SUNG_TONE_UNITS
# Screenshots are taken at moments known to some tens of milliseconds: over about eight
# seconds the pace is measured to within 1 %. A recording that held the singing back ran
# at half the pace.
PACE_TOLERANCE = 0.01


def wav_seconds(path):
    return len(test_record_audio.read_wav(path)) / audio.SAMPLE_RATE_HZ


class RecordingKeepsTheRunsTime(unittest.TestCase):
    def test_a_wav_of_the_title_with_a_sound_device_lasts_as_long_as_the_run(self):
        session = e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN, start_program=False)
        session.__enter__()
        self.addCleanup(session.close)
        wav_path = os.path.join(session.directory, "title.wav")
        session.arguments = ["--record-audio", wav_path]
        started = time.monotonic()
        session.start()
        window = session.find_window()
        e2e.wait_for_text(session, window, e2e.TITLE_LINE)
        # The user watches the title for 12 s: the chime, then silence.
        time.sleep(max(0.0, 12.0 - (time.monotonic() - started)))
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(30.0), 0)
        lived = time.monotonic() - started
        recorded = wav_seconds(wav_path)
        print(f"  lived {lived:.3f} s, recorded {recorded:.3f} s", flush=True)
        self.assertLess(abs(recorded - lived), 0.1, f"the process lived {lived:.3f} s, the WAV lasts {recorded:.3f} s")
        samples = test_record_audio.read_wav(wav_path)
        captured = audio.read_samples(session.audio_path)
        test_record_audio.check_device_samples_recorded(self, samples, captured)
        self.assertGreater(len(samples) - len(captured), 8 * audio.SAMPLE_RATE_HZ,
                           "the silence the device was not handed is missing")


class SlowReader:
    """Reads a FIFO at `bytes_per_second` until it ends, on a thread of its own."""

    def __init__(self, path, bytes_per_second):
        self.path = path
        self.rate = bytes_per_second
        self.received = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        with open(self.path, "rb", buffering=0) as fifo:
            started = time.monotonic()
            while True:
                # Never ahead of the rate: read only what the time so far allows.
                allowed = int((time.monotonic() - started) * self.rate) - self.received
                if allowed <= 0:
                    time.sleep(0.01)
                    continue
                data = fifo.read(min(allowed, 4096))
                if not data:
                    return
                self.received += len(data)


class ASlowReaderNeverPacesTheProgram(unittest.TestCase):
    def points_drawn(self, image, pixels_in_order, first_point_of_pixel):
        """Points of the first pass drawn when `image` was taken: the point that first
        reached the last pixel of the longest lit prefix of the pass's pixels."""
        lit = 0
        for column, row in pixels_in_order:
            if test_whole_run.graphics_colour(image, column, row) not in e2e.BRIGHT_COLOURS:
                break
            lit += 1
        return first_point_of_pixel[lit - 1] if lit > 0 else 0

    def test_the_singing_keeps_its_pace_and_sigterm_ends_it_at_once(self):
        points = e2e.run_trace(e2e.OPTIONS.trace, test_whole_run.ORBIT_ARGUMENTS +
                               ["--points", str(test_whole_run.POINTS_PER_PASS)])
        pixels_in_order, first_point_of_pixel, seen = [], [], set()
        for number, _x, _y, _z, column, row, drawn, _frequency in points:
            if drawn and (column, row) not in seen:
                seen.add((column, row))
                pixels_in_order.append((column, row))
                first_point_of_pixel.append(number)
        session = e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN, start_program=False)
        session.__enter__()
        self.addCleanup(session.close)
        fifo = os.path.join(session.directory, "song.wav")
        os.mkfifo(fifo)
        session.arguments = ["--record-audio", fifo]
        session.start()
        reader = SlowReader(fifo, audio.SAMPLE_RATE_HZ * 4 // 2)
        window = session.find_window()
        e2e.go_to_first_prompt(session, window, sound_key="1")
        for prompt, entry in zip(e2e.PROMPT_LINES, test_whole_run.ENTRIES):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")

        def sample():
            before = time.monotonic()
            image = session.screenshot(window)
            moment = (before + time.monotonic()) / 2
            return moment, self.points_drawn(image, pixels_in_order, first_point_of_pixel)

        e2e.wait_until(lambda: sample()[1] >= 50, 60.0, what="the singing to begin")
        first_moment, first_points = sample()
        # Most of a pass (about 10.3 s): the recording falls behind and ends meanwhile.
        e2e.wait_until(lambda: sample()[1] >= first_points + 750, 60.0, what="most of a pass")
        last_moment, last_points = sample()
        pace = (last_points - first_points) / (last_moment - first_moment)
        print(f"  {pace:.2f} points/s with the recording's reader at half its rate", flush=True)
        self.assertLess(abs(pace / SUNG_POINTS_PER_SECOND - 1), PACE_TOLERANCE, f"{pace:.2f} points/s")
        e2e.wait_until(lambda: "recording stopped" in session.stderr(), 30.0, what="the recording to end")
        signalled = time.monotonic()
        session.signal(signal.SIGTERM)
        self.assertEqual(session.wait_for_exit(10.0), 0)
        ended_after = time.monotonic() - signalled
        print(f"  SIGTERM ended it after {ended_after:.3f} s", flush=True)
        self.assertLess(ended_after, 0.5)
        self.assertEqual([line for line in session.stderr().splitlines() if "recording" in line],
                         ["quorvale: the audio recording stopped (it could not be written as fast as it was played)"])
        reader.thread.join(10.0)
        self.assertGreater(reader.received, HEADER_BYTES)


if __name__ == "__main__":
    e2e.run_tests()

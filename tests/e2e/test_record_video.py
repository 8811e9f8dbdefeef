"""--record-video FILE and F10: a video of the picture and the speaker, from the program's
own clock.

A run recorded to .mkv (lossless) with SDL's disk driver decodes to the run's text screens,
cell for cell, and to orbit frames that hold exactly the tracer's points drawn so far; its
sound is the --record-audio WAV of the same run, sample for sample; the rising chime begins
exactly on a frame, within a clock tick's wait and a frame of the title's first frame, and the
last sung tone of a pass ends 33 tones after the frame before the menu's first. A file killed with SIGKILL
after 20 s of singing still plays for at least 19 s. The targets are handled as the WAV's:
refused before any window with status 1, a size limit ends the video with one line and a
playable file. F10 records into the videos folder, marking the window's title meanwhile.

The files are read back with Debian's ffprobe and ffmpeg; without them the tests are
skipped, saying which."""

import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import audio_support as audio
import e2e_support as e2e
import test_record_audio
import test_whole_run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "video"))
import video_support as video  # noqa: E402

WIDTH, HEIGHT, FRAMES_PER_SECOND = 1440, 1080, 60
SAMPLES_PER_FRAME = audio.SAMPLE_RATE_HZ // FRAMES_PER_SECOND
# A clock tick in frames: 1 / 18.2065 s.
TICK_FRAMES = FRAMES_PER_SECOND / 18.20648193359375
# The synthesiser's output follows a tone's start by half its kernel at most.
SYNTHESISER_DELAY_SAMPLES = 24


def frame_image(data, top=0):
    """A decoded rgb24 picture of the video's size (or the rows from `top` on of one) as an
    image the screenshot helpers read."""
    return e2e.Image(WIDTH, HEIGHT, data, -top * WIDTH * 3, WIDTH * 3, 3, "big",
                     [(16, 255), (8, 255), (0, 255)])


def frames_of_row(path, row):
    """Each frame's strip of text row `row` (from 1), in order, as images."""
    top = (row - 1) * HEIGHT // e2e.TEXT_ROWS
    bottom = row * HEIGHT // e2e.TEXT_ROWS
    size = WIDTH * (bottom - top) * 3
    with subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-vf",
                           f"crop={WIDTH}:{bottom - top}:0:{top}", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as decoder:
        while True:
            data = decoder.stdout.read(size)
            if len(data) < size:
                break
            yield frame_image(data, top)


def frame_at(path, number):
    """Frame `number` (from 0) of the video, whole."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-vf",
                             f"select=eq(n\\,{number})", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                             "-"], capture_output=True, timeout=300)
    if result.returncode != 0 or len(result.stdout) != WIDTH * HEIGHT * 3:
        raise AssertionError(f"frame {number} of {path} cannot be decoded: {result.stderr.decode()[-500:]}")
    return frame_image(result.stdout)


def graphics_colour(image, column, row):
    """The palette colour of graphics pixel (column, row) in a video frame, or None. The
    picture is 2.25 times the graphics screen, sharply scaled: the first output pixel that
    lies wholly inside the graphics pixel shows its colour unblended."""
    colour = image.pixel((9 * column + 3) // 4, (9 * row + 3) // 4)
    return colour if colour in e2e.PALETTE else None


def first_frame_showing(path, line, after=0):
    row, column, text = line
    for number, image in enumerate(frames_of_row(path, row)):
        if number >= after and e2e.text_at(image, row, column, text):
            return number
    return None


def loud(samples, index):
    return abs(samples[index]) > audio.SILENCE_LEVEL


class LosslessRecording(unittest.TestCase):
    def test_a_singing_run_decodes_to_its_screens_its_orbit_and_its_sound(self):
        points = e2e.run_trace(e2e.OPTIONS.trace, test_whole_run.ORBIT_ARGUMENTS +
                               ["--points", str(test_whole_run.POINTS_PER_PASS)])
        pixels_in_order = test_whole_run.drawn_pixels_in_order(points)
        session = self.enterContext(e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN,
                                                start_program=False))
        video_path = os.path.join(session.directory, "run.mkv")
        wav_path = os.path.join(session.directory, "run.wav")
        session.arguments = ["--record-video", video_path, "--record-audio", wav_path, "--seed", "7"]
        session.start()
        window = session.find_window()
        e2e.go_to_first_prompt(session, window, sound_key="1")
        for prompt, entry in zip(e2e.PROMPT_LINES, test_whole_run.ENTRIES):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        session.screenshot_when(window, e2e.graphics_lit, what="the orbit", interval_s=0.05)
        # Esc: the pass being sung runs out, then the plane menu; F1 ends the run.
        session.key(window, "Escape")
        e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE, timeout_s=test_whole_run.PASS_BOUND_S)
        # The queued tones run out (a third of a second) before F1 sounds the falling chime.
        recorded_at_menu = os.path.getsize(wav_path)
        e2e.wait_until(lambda: os.path.getsize(wav_path) > recorded_at_menu + 4 * audio.SAMPLE_RATE_HZ, 30.0,
                       what="a second more recorded")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(test_whole_run.EXIT_BOUND_S), 0)
        self.assertEqual(session.stderr(), "")

        info = video.probe(video_path)
        picture = video.stream_of(info, "video")
        self.assertEqual((picture["width"], picture["height"], picture["r_frame_rate"]), (WIDTH, HEIGHT, "60/1"))
        # The sound is the WAV's, sample for sample, and the pictures last as long.
        recorded = test_record_audio.read_wav(wav_path)
        sound = video.decoded_samples(video_path)
        self.assertEqual(len(sound) // 4, len(recorded))
        self.assertTrue(sound == struct.pack("<%df" % len(recorded), *recorded),
                        "the video's sound differs from the WAV")
        frames, errors = video.decoded_frame_count(video_path)
        self.assertEqual(errors, "")
        self.assertLessEqual(abs(frames - len(recorded) / SAMPLES_PER_FRAME), 1,
                             f"{frames} frames for {len(recorded)} samples")

        # The title's first frame and the rising chime's first sample.
        title_frame = first_frame_showing(video_path, e2e.TITLE_LINE)
        self.assertIsNotNone(title_frame, "no frame shows the title")
        chime_sample = next(index for index in range(len(recorded)) if loud(recorded, index))
        print(f"  title at frame {title_frame}, the chime from sample {chime_sample} "
              f"(frame {chime_sample / SAMPLES_PER_FRAME:.2f})", flush=True)
        # The program queues the chime as soon as the title stands, and the PC starts a
        # tone queue at the next clock tick; a recording starts the speaker's units on the
        # frame after that. So the chime begins on a frame (its first loud sample follows the
        # frame's first by the synthesiser's short delay), at most a tick and a frame after
        # the title's first frame, give or take a buffer of the device (1,024 samples, which
        # it renders at once, on the wall's time rather than the tick's).
        chime_frame = chime_sample // SAMPLES_PER_FRAME
        self.assertLessEqual(chime_sample - chime_frame * SAMPLES_PER_FRAME, SYNTHESISER_DELAY_SAMPLES)
        self.assertTrue(0 <= chime_frame - title_frame <= TICK_FRAMES + 1 + 1_024 / SAMPLES_PER_FRAME,
                        f"the chime {chime_frame - title_frame} frames after the title")
        title = frame_at(video_path, title_frame + 5)
        for line in (e2e.TITLE_LINE, (17, 30, "Hit any key to start")):
            self.assertTrue(e2e.text_at(title, *line), f"the title frame does not show {line[2]!r}")

        # The orbit: a frame in the middle of the first pass holds exactly the tracer's first
        # pixels, in one bright colour, and nothing else.
        last_prompt = first_frame_showing(video_path, e2e.PROMPT_LINES[-1]) or 0
        menu_again = first_frame_showing(video_path, e2e.PLANE_MENU_FIRST_LINE, after=last_prompt)
        self.assertIsNotNone(menu_again, "no frame shows the plane menu after the orbit")
        # A second before the pass's end: its drawing is about 90 % done.
        middle = frame_at(video_path, menu_again - FRAMES_PER_SECOND)
        if os.environ.get("QUORVALE_E2E_KEEP"):
            middle.write_ppm(os.path.join(session.directory, "orbit-frame.ppm"))
        lit = [graphics_colour(middle, *pixel) in e2e.BRIGHT_COLOURS for pixel in pixels_in_order]
        drawn = lit.index(False) if False in lit else len(lit)
        self.assertGreater(drawn, 50, "the orbit frame shows too little of the orbit")
        self.assertEqual(lit[drawn:], [False] * (len(lit) - drawn), "pixels beyond the points drawn so far")
        colours = {graphics_colour(middle, *pixel) for pixel in pixels_in_order[:drawn]}
        self.assertEqual(len(colours), 1, colours)
        shown = set(pixels_in_order[:drawn])
        strays = [(column, row) for row in range(0, e2e.GRAPHICS_HEIGHT) for column in range(e2e.GRAPHICS_WIDTH)
                  if (column, row) not in shown and graphics_colour(middle, column, row) != e2e.BLACK]
        self.assertEqual(strays[:10], [], "pixels the tracer did not draw")

        # The end of the pass: the menu shows once the pass's last tone is queued, behind the
        # queue's 32 tones of 6 units, when the tone before those starts: the first frame after
        # that start shows it, and the last tone ends 33 tones after that start.
        menu_sample = menu_again * SAMPLES_PER_FRAME
        # The sung tones run back to back; the first silence after them ends them (the
        # falling chime comes later, after F1).
        last_tone_end = menu_sample
        for index in range(menu_sample, len(recorded)):
            if loud(recorded, index):
                last_tone_end = index
            elif index - last_tone_end > 2_000:
                break
        after_menu_units = (last_tone_end - menu_sample) / audio.UNIT_SAMPLES
        print(f"  the menu again at frame {menu_again}; the last sung tone ends "
              f"{after_menu_units:.1f} tone units later", flush=True)
        frame_units = SAMPLES_PER_FRAME / audio.UNIT_SAMPLES
        delay_units = SYNTHESISER_DELAY_SAMPLES / audio.UNIT_SAMPLES
        self.assertTrue(33 * 6 - frame_units < after_menu_units <= 33 * 6 + delay_units, after_menu_units)


class KilledRecording(unittest.TestCase):
    def test_sigkill_after_twenty_seconds_of_singing_leaves_a_file_that_plays_nineteen(self):
        session = self.enterContext(e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN,
                                                start_program=False))
        path = os.path.join(session.directory, "killed.mp4")
        session.arguments = ["--record-video", path]
        session.start()
        window = session.find_window()
        e2e.go_to_first_prompt(session, window, sound_key="1")
        for prompt, entry in zip(e2e.PROMPT_LINES, test_whole_run.ENTRIES):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            session.key(window, "Return")
        session.screenshot_when(window, e2e.graphics_lit, what="the orbit", interval_s=0.05)
        singing_from = time.monotonic()
        # The user listens to 20 s of singing.
        time.sleep(20.0)
        session.signal(signal.SIGKILL)
        session.wait_for_exit(10.0)
        sung = time.monotonic() - singing_from
        info = video.probe(path)
        self.assertEqual(video.stream_of(info, "video")["codec_name"], "h264")
        frames, errors = video.decoded_frame_count(path)
        seconds = video.decoded_seconds(path)
        print(f"  killed after {sung:.1f} s of singing: {frames} frames, {seconds:.2f} s decoded", flush=True)
        self.assertGreaterEqual(seconds, 19.0)


class VideoTargets(unittest.TestCase):
    def run_refused(self, arguments):
        with e2e.Session(e2e.OPTIONS.binary, audio="dummy", start_program=False, arguments=arguments) as session:
            session.start()
            status = session.wait_for_exit(30.0)
            found = session.run_tool(["xdotool", "search", "--name", "^quorvale$"], check=False)
            return status, session.stderr().splitlines(), found.stdout.split()

    def test_a_target_that_cannot_be_written_is_refused_before_any_window_with_status_1(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="quorvale-video-", ignore_cleanup_errors=True))
        full = os.path.join(folder, "full.mkv")
        os.symlink("/dev/full", full)
        cases = [
            (os.path.join(folder, "missing", "run.mp4"), "No such file or directory"),
            (full, "No space left on device"),
        ]
        for path, reason in cases:
            with self.subTest(path=path):
                status, lines, windows = self.run_refused(["--record-video", path])
                self.assertEqual(status, 1)
                # Without a sound device the program says so first.
                self.assertTrue(lines[-1].startswith(f"quorvale: cannot write the video recording {path}: "), lines)
                self.assertIn(reason, lines[-1])
                self.assertEqual([line for line in lines if "recording" in line], lines[-1:])
                self.assertEqual(windows, [], "a window was made")
        self.assertEqual(sorted(os.listdir(folder)), ["full.mkv"])

    def test_a_size_limit_ends_the_video_with_one_line_and_a_playable_file(self):
        limit = 2 * 1024 * 1024
        session = self.enterContext(e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN,
                                                start_program=False))
        path = os.path.join(session.directory, "limited.mkv")
        session._stdout_path = os.path.join(session.directory, "stdout.txt")
        session._stderr_path = os.path.join(session.directory, "stderr.txt")
        with open(session._stderr_path, "wb") as stderr:
            session.process = subprocess.Popen(
                [session.binary, "--record-video", path], env=session.environment(), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        window = session.find_window()
        e2e.wait_until(lambda: "the video recording stopped" in session.stderr(), 60.0,
                       what="the recording to stop at the limit")
        # The program goes on.
        e2e.go_to_plane_menu(session, window)
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(20.0), 0)
        lines = [line for line in session.stderr().splitlines() if "recording" in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("File too large", lines[0])
        frames, _errors = video.decoded_frame_count(path)
        self.assertGreater(frames, 0)
        self.assertLessEqual(os.path.getsize(path), limit)


class VideoKey(unittest.TestCase):
    def test_f10_records_into_the_videos_folder_and_marks_the_window_title_meanwhile(self):
        session = self.enterContext(e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN,
                                                start_program=False))
        config = os.path.join(session.directory, "config")
        videos = os.path.join(session.directory, "Filme")
        os.makedirs(config)
        os.makedirs(videos)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as settings:
            settings.write(f'XDG_VIDEOS_DIR="{videos}"\n')
        session.extra_env = {"XDG_CONFIG_HOME": config, "HOME": session.directory}
        session.start()
        window = session.find_window()
        e2e.wait_for_text(session, window, e2e.TITLE_LINE)
        session.key(window, "F10")
        e2e.wait_until(lambda: "recording a video to" in session.stderr(), 30.0, what="the recording to start")
        marked = session.run_tool(["xdotool", "search", "--name", r"^quorvale \(recording\)$"], check=False)
        self.assertNotEqual(marked.stdout.split(), [], "the window's title is not marked")
        # Two seconds of the title, then the key again.
        e2e.wait_until(lambda: len(os.listdir(videos)) == 1 and os.path.getsize(
            os.path.join(videos, os.listdir(videos)[0])) > 0, 30.0, what="the video's first fragment")
        time.sleep(2.0)
        session.key(window, "F10")
        e2e.wait_until(lambda: "ended" in session.stderr(), 30.0, what="the recording to end")
        e2e.wait_until(lambda: session.run_tool(["xdotool", "search", "--name", "^quorvale$"],
                                                check=False).stdout.split() != [], 10.0, what="the plain title")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(20.0), 0)
        names = os.listdir(videos)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^quorvale-\d{8}-\d{6}\.mp4$")
        path = os.path.join(videos, names[0])
        lines = session.stderr().splitlines()
        self.assertIn(f"quorvale: recording a video to {path} (F10 ends it)", lines)
        ended = [line for line in lines if line.startswith(f"quorvale: the video recording {path} ended (")]
        self.assertEqual(len(ended), 1, lines)
        said_seconds = float(ended[0].rsplit("(", 1)[1].split()[0])
        info = video.probe(path)
        self.assertEqual([stream["codec_name"] for stream in info["streams"]], ["h264", "aac"])
        self.assertGreater(said_seconds, 2.0)
        self.assertLess(abs(float(info["format"]["duration"]) - said_seconds), 0.1)


class VideoToAFifo(unittest.TestCase):
    def test_a_reader_that_keeps_up_gets_the_whole_run_and_a_slow_one_ends_it_with_one_line(self):
        import test_recording_clock
        for rate, ends in ((None, False), (200_000, True)):
            with self.subTest(bytes_per_second=rate):
                session = self.enterContext(e2e.Session(e2e.OPTIONS.binary, audio="dummy", screen=e2e.LARGE_SCREEN,
                                                        start_program=False))
                fifo = os.path.join(session.directory, "pipe.mkv")
                copy = os.path.join(session.directory, "copy.mkv")
                os.mkfifo(fifo)
                session.arguments = ["--record-video", fifo]
                session.start()
                if rate is None:
                    reader = subprocess.Popen(["cp", fifo, copy])
                else:
                    reader = test_recording_clock.SlowReader(fifo, rate)
                window = session.find_window()
                e2e.wait_for_text(session, window, e2e.TITLE_LINE)
                if ends:
                    e2e.wait_until(lambda: "recording stopped" in session.stderr(), 30.0, what="the recording to end")
                else:
                    # Four seconds of the title, as the reader takes them.
                    e2e.wait_until(lambda: os.path.exists(copy) and os.path.getsize(copy) > 4_000_000, 60.0,
                                   what="four megabytes read")
                signalled = time.monotonic()
                session.signal(signal.SIGTERM)
                self.assertEqual(session.wait_for_exit(10.0), 0)
                ended_after = time.monotonic() - signalled
                print(f"  SIGTERM ended it after {ended_after:.3f} s", flush=True)
                self.assertLess(ended_after, 0.5)
                lines = [line for line in session.stderr().splitlines() if "recording" in line]
                if ends:
                    self.assertEqual(lines[-1:], ["quorvale: the video recording stopped "
                                                  "(it could not be written as fast as it was played)"])
                    self.assertEqual(len([line for line in lines if "stopped" in line]), 1, lines)
                else:
                    reader.wait(10.0)
                    self.assertEqual([line for line in lines if "stopped" in line or "incomplete" in line], [])
                    frames, _errors = video.decoded_frame_count(copy)
                    self.assertGreater(frames, 4 * FRAMES_PER_SECOND)


if __name__ == "__main__":
    video.require_tools()
    e2e.run_tests()

"""quorvale-trace --video: the orbit display's video, read back with ffprobe and ffmpeg.

- ffprobe reports the codecs, the size, the frame rate, and a duration of exactly the
  frames the tracer says it wrote, within one frame;
- the lossless video's last frame shows exactly the points the text trace says were drawn,
  and its sound lasts as its pictures;
- a singing pass lasts as long as its tones: the tracer's frequencies' lengths;
- the silent profile keeps its documented pace of 40 points a frame;
- the seed fixes the passes' colours: the same seed gives the same file, another seed other
  colours;
- the .mp4 and .webm are within 40 dB PSNR of the .mkv's frames;
- bad options are usage errors (status 2)."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import video_support as video  # noqa: E402

OPTIONS = video.parse_options("trace")
OPTIONS.trace = os.path.abspath(OPTIONS.trace)
PARAMETERS = ["--sigma", "10", "--r", "28", "--b", "2.6666667"]
FRAME_SECONDS = 1 / 60
WIDTH, HEIGHT = 1440, 1080
SILENT_PASS_POINTS, SUNG_PASS_POINTS = 10_001, 1_001


def make_video(path, plane="xy", sound="on", passes=1, seed=7):
    result = subprocess.run([OPTIONS.trace, "--video", path, "--plane", plane, "--sound", sound, *PARAMETERS,
                             "--passes", str(passes), "--seed", str(seed)], capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0:
        raise AssertionError(f"quorvale-trace --video {path}: {result.returncode} {result.stderr}")
    words = result.stdout.split()
    # "video: F frames, S samples, P passes"
    return int(words[1]), int(words[3]), int(words[5])


def trace_points(plane, sound, points):
    result = subprocess.run([OPTIONS.trace, "--plane", plane, "--sound", sound, *PARAMETERS, "--points",
                             str(points)], capture_output=True, text=True, timeout=600, check=True)
    rows = [line.split() for line in result.stdout.splitlines()[1:-1]]
    return [(int(row[4]), int(row[5]), row[6] == "1", row[7]) for row in rows]


def last_frame_rgb(path):
    """The last picture of `path`, as RGB bytes row by row."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-sseof", "-0.5", "-i", path, "-map", "0:v:0",
                             "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], capture_output=True, timeout=600)
    frame_bytes = WIDTH * HEIGHT * 3
    if result.returncode != 0 or len(result.stdout) < frame_bytes:
        raise AssertionError(f"cannot decode {path}: {result.stderr.decode()}")
    return result.stdout[-frame_bytes:]


def lit_graphics_pixels(picture):
    """The 640 x 480 pixels lit in a composed picture: each looked at in the middle of the
    block it is enlarged to, which shows it alone."""
    lit = set()
    for row in range(480):
        y = int((row + 0.5) * HEIGHT / 480)
        for column in range(640):
            x = int((column + 0.5) * WIDTH / 640)
            offset = (y * WIDTH + x) * 3
            if picture[offset:offset + 3] != b"\0\0\0":
                lit.add((column, row))
    return lit


class TraceVideo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="quorvale-trace-video-")
        cls.sung = {}
        for extension in (".mkv", ".mp4", ".webm"):
            path = os.path.join(cls.folder.name, "sung" + extension)
            cls.sung[extension] = (path, make_video(path))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_ffprobe_reports_the_codecs_size_rate_and_the_frames_duration(self):
        codecs = {".mp4": ("h264", "aac"), ".webm": ("vp9", "opus"), ".mkv": ("h264", "wavpack")}
        for extension, (path, (frames, samples, passes)) in self.sung.items():
            with self.subTest(extension):
                self.assertEqual(passes, 1)
                self.assertEqual(samples, frames * 800)
                info = video.probe(path)
                picture, sound = video.stream_of(info, "video"), video.stream_of(info, "audio")
                self.assertEqual((picture["codec_name"], sound["codec_name"]), codecs[extension])
                self.assertEqual((picture["width"], picture["height"], picture["r_frame_rate"]), (WIDTH, HEIGHT, "60/1"))
                self.assertAlmostEqual(float(info["format"]["duration"]), frames / 60, delta=FRAME_SECONDS)
                self.assertEqual(video.decoded_frame_count(path), (frames, ""))

    def test_the_fast_start_mp4_keeps_every_sample_of_its_last_partial_sound_frame(self):
        # 800 samples a frame end the sound in the middle of an AAC frame of 1,024.
        path, (frames, samples, _) = self.sung[".mp4"]
        self.assertNotEqual(samples % 1024, 0)
        sound = video.stream_of(video.probe(path), "audio")
        self.assertEqual((sound["time_base"], int(sound["duration_ts"])), ("1/48000", samples))
        self.assertGreaterEqual(len(video.decoded_samples(path)) // 4, samples)

    def test_a_singing_pass_lasts_as_long_as_its_tones(self):
        _, (frames, samples, _) = self.sung[".mkv"]
        # Every point of the pass is sung.
        points = trace_points("xy", "on", SUNG_PASS_POINTS)
        self.assertEqual(len(points), SUNG_PASS_POINTS)
        self.assertTrue(all(point[3] != "-" for point in points))
        self.assertGreater(frames, 9 * 60)
        self.assertLess(frames, 12 * 60)
        sound = video.decoded_samples(self.sung[".mkv"][0])
        self.assertEqual(len(sound), samples * 4)
        # The video ends with the last sung tone, which sounds after the pass is drawn (the
        # queue holds up to 32 tones): its last sound lies in the last frame but one or later.
        levels = struct.unpack(f"<{samples}f", sound)
        last_loud = max(index for index in range(samples) if abs(levels[index]) > 1e-3)
        self.assertGreaterEqual(last_loud, (frames - 2) * 800)
        # The video begins with the frame of the first tone, which starts at its sample (the
        # synthesiser's output follows its events by less than half its kernel, 24 samples).
        first_loud = next(index for index in range(samples) if abs(levels[index]) > 1e-3)
        self.assertLess(first_loud, 24)

    def test_the_last_frame_shows_exactly_the_points_drawn(self):
        picture = last_frame_rgb(self.sung[".mkv"][0])
        drawn = {(column, row) for column, row, on_screen, _ in trace_points("xy", "on", SUNG_PASS_POINTS)
                 if on_screen}
        self.assertEqual(lit_graphics_pixels(picture), drawn)

    def test_the_silent_profile_draws_40_points_a_frame(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-trace-video-") as folder:
            path = os.path.join(folder, "silent.mkv")
            frames, samples, passes = make_video(path, plane="xz", sound="off", passes=2)
            self.assertEqual(passes, 2)
            # A frame after every 40 points, and one more for the last points.
            self.assertEqual(frames, 2 * SILENT_PASS_POINTS // 40 + 1)
            self.assertEqual(samples, frames * 800)
            drawn = {(column, row) for column, row, on_screen, _ in trace_points("xz", "off", 2 * SILENT_PASS_POINTS)
                     if on_screen}
            self.assertEqual(lit_graphics_pixels(last_frame_rgb(path)), drawn)

    def test_the_seed_fixes_the_colours(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-trace-video-") as folder:
            first, again, other = (os.path.join(folder, name) for name in ("a.mkv", "b.mkv", "c.mkv"))
            for path, seed in ((first, 3), (again, 3), (other, 4)):
                make_video(path, sound="off", passes=3, seed=seed)
            self.assertEqual(video.frame_hashes(first), video.frame_hashes(again))
            self.assertNotEqual(video.frame_hashes(first)[-1], video.frame_hashes(other)[-1])

    def test_the_lossy_videos_are_within_40_db_of_the_lossless_one(self):
        for extension in (".mp4", ".webm"):
            with self.subTest(extension):
                figures = video.psnr(self.sung[".mkv"][0], self.sung[extension][0])
                print(f"{extension} PSNR against the .mkv: {figures}")
                self.assertGreaterEqual(figures["min"], 40.0, figures)

    def test_an_existing_file_is_replaced_only_by_a_video_that_begins(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-trace-video-") as folder:
            path = os.path.join(folder, "orbit.mp4")
            with open(path, "w") as file:
                file.write("a file of the user's\n")
            # A folder in the way is refused, and left as it is.
            blocked = os.path.join(folder, "blocked.mkv")
            os.mkdir(blocked)
            result = subprocess.run([OPTIONS.trace, "--video", blocked, "--plane", "xy", "--sound", "off",
                                     *PARAMETERS, "--passes", "1"], capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertIn("cannot write", result.stderr)
            self.assertTrue(os.path.isdir(blocked))
            make_video(path, sound="off")
            self.assertEqual(video.decoded_frame_count(path)[1], "")
            self.assertEqual(sorted(os.listdir(folder)), ["blocked.mkv", "orbit.mp4"])

    def test_bad_options_are_usage_errors(self):
        cases = [
            (["--video", "x.avi", "--plane", "xy", "--sound", "on", *PARAMETERS, "--passes", "1"], "--video needs"),
            (["--video", "x.mp4", "--plane", "xy", "--sound", "on", *PARAMETERS], "missing option: --passes"),
            (["--video", "x.mp4", "--plane", "xy", "--sound", "on", *PARAMETERS, "--passes", "1", "--points", "3"],
             "a video takes --passes"),
            (["--plane", "xy", "--sound", "on", *PARAMETERS, "--points", "3", "--seed", "1"], "are for --video"),
            (["--video", "x.mp4", "--plane", "xy", "--sound", "on", *PARAMETERS, "--passes", "1", "--seed", "-1"],
             "bad value for --seed"),
        ]
        with tempfile.TemporaryDirectory(prefix="quorvale-trace-video-") as folder:
            for arguments, message in cases:
                with self.subTest(arguments):
                    result = subprocess.run([OPTIONS.trace, *arguments], capture_output=True, text=True, timeout=60,
                                            cwd=folder)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    video.run_tests()

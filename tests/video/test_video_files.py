"""The video encoder's files as players see them, read back with ffprobe and ffmpeg: a
made-up run (a text screen, then points drawn in the 640 x 480 picture, with tones) encoded
by quorvale-encode-video in each container.

- ffprobe reports the codecs, the size, the frame rate and a duration within one frame;
- the .mkv decodes to exactly the frames and samples given to the encoder;
- the .mp4 and .webm decode to within 40 dB PSNR of the .mkv's frames;
- the .mp4 ends in its fast-start form (moov first, no fragments); written to a pipe it
  stays fragmented and plays;
- a process killed part way leaves a file ffprobe reads up to its last second;
- a write that fails (a size limit) ends the encoding with the reason and leaves whole
  fragments that decode without error."""

import os
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import video_support as video  # noqa: E402

OPTIONS = video.parse_options("tool")
FRAME_SECONDS = 1 / 60
CODECS = {".mp4": ("h264", "aac", "yuv420p"), ".webm": ("vp9", "opus", "yuv420p"), ".mkv": ("h264", "wavpack", "gbrp")}


def encode(path, seconds, *options, **popen):
    return subprocess.run([OPTIONS.tool, path, str(seconds), *options], capture_output=True, text=True, timeout=600,
                          **popen)


class WholeFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="quorvale-video-")
        cls.files = {}
        for extension in CODECS:
            path = os.path.join(cls.folder.name, "run" + extension)
            result = encode(path, 4)
            if result.returncode != 0:
                raise AssertionError(f"{path}: {result.stderr}")
            cls.files[extension] = path

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_ffprobe_reports_the_codecs_size_rate_and_duration(self):
        for extension, (video_codec, audio_codec, pixel_format) in CODECS.items():
            with self.subTest(extension):
                info = video.probe(self.files[extension])
                picture, sound = video.stream_of(info, "video"), video.stream_of(info, "audio")
                self.assertEqual((picture["codec_name"], picture["width"], picture["height"], picture["pix_fmt"]),
                                 (video_codec, 1440, 1080, pixel_format))
                self.assertEqual(picture["r_frame_rate"], "60/1")
                self.assertEqual(picture["avg_frame_rate"], "60/1")
                self.assertEqual((sound["codec_name"], sound["sample_rate"], sound["channels"]),
                                 (audio_codec, "48000", 1))
                self.assertAlmostEqual(float(info["format"]["duration"]), 4.0, delta=FRAME_SECONDS)
                frames, errors = video.decoded_frame_count(self.files[extension])
                self.assertEqual((frames, errors), (240, ""))

    def test_the_lossy_files_are_within_40_db_of_the_lossless_frames(self):
        for extension in (".mp4", ".webm"):
            with self.subTest(extension):
                # Where the codecs work, every picture: the text screen and the drawing.
                figures = video.psnr(self.files[".mkv"], self.files[extension], domain="yuv420p")
                print(f"{extension} PSNR against the .mkv in 4:2:0: {figures}")
                self.assertGreaterEqual(figures["min"], 40.0, figures)
                # As a viewer sees the drawing. (The text screen's saturated glyph edges lose
                # more to 4:2:0 itself: about 33 dB in blue, as any 4:2:0 video has it.)
                figures = video.psnr(self.files[".mkv"], self.files[extension], first_frame=60)
                print(f"{extension} PSNR against the .mkv in RGB from the drawing on: {figures}")
                self.assertGreaterEqual(figures["min"], 40.0, figures)

    def test_the_mp4_has_its_fast_start_form(self):
        boxes = [kind for kind, _ in video.mp4_boxes(self.files[".mp4"])]
        self.assertEqual(boxes[:2], ["ftyp", "moov"], boxes)
        self.assertNotIn("moof", boxes)
        self.assertEqual(boxes.count("mdat"), 1, boxes)
        self.assertEqual(os.path.getsize(self.files[".mp4"]), sum(size for _, size in video.mp4_boxes(
            self.files[".mp4"])))


class ExactRecord(unittest.TestCase):
    def test_the_mkv_holds_every_frame_and_sample_exactly(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-video-") as folder:
            path, frames, samples = (os.path.join(folder, name) for name in ("run.mkv", "frames", "samples"))
            # Small pictures: the codec is the same at any size, the raw frames much smaller.
            result = encode(path, 2.5, "--size", "320x240", "--raw", frames, "--samples", samples)
            self.assertEqual(result.returncode, 0, result.stderr)
            given = video.frame_hashes(frames, raw_size="320x240")
            self.assertEqual(len(given), 150)
            self.assertEqual(video.frame_hashes(path), given)
            with open(samples, "rb") as file:
                self.assertEqual(video.decoded_samples(path), file.read())

    def test_a_file_without_sound_has_no_sound_track(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-video-") as folder:
            for extension in CODECS:
                with self.subTest(extension):
                    path = os.path.join(folder, "silent" + extension)
                    self.assertEqual(encode(path, 1, "--silent", "--size", "320x240").returncode, 0)
                    info = video.probe(path)
                    self.assertIsNone(video.stream_of(info, "audio"))
                    self.assertAlmostEqual(float(info["format"]["duration"]), 1.0, delta=FRAME_SECONDS)


class CutShort(unittest.TestCase):
    def test_a_pipe_gets_a_fragmented_mp4_that_plays(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-video-") as folder:
            path = os.path.join(folder, "piped.mp4")
            with open(path, "wb") as output:
                writer = subprocess.Popen([OPTIONS.tool, "-", "3", "--size", "320x240"], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
                reader = subprocess.Popen(["cat"], stdin=writer.stdout, stdout=output)
                writer.stdout.close()
                self.assertEqual(writer.wait(timeout=120), 0, writer.stderr.read())
                self.assertEqual(reader.wait(timeout=120), 0)
                writer.stderr.close()
            self.assertIn("moof", [kind for kind, _ in video.mp4_boxes(path)])
            self.assertEqual(video.decoded_frame_count(path), (180, ""))

    def test_a_killed_encoding_leaves_a_file_readable_to_its_last_second(self):
        for extension in CODECS:
            with self.subTest(extension), tempfile.TemporaryDirectory(prefix="quorvale-video-") as folder:
                path = os.path.join(folder, "killed" + extension)
                process = subprocess.Popen([OPTIONS.tool, path, "60", "--pace"], stderr=subprocess.PIPE, text=True)
                try:
                    # Killed as soon as it says it has given the encoder 5 seconds.
                    for line in process.stderr:
                        if line.strip() == "encoded 300 frames":
                            break
                finally:
                    process.send_signal(signal.SIGKILL)
                    process.wait(timeout=30)
                    process.stderr.close()
                info = video.probe(path)
                self.assertIsNotNone(video.stream_of(info, "video"))
                self.assertIsNotNone(video.stream_of(info, "audio"))
                # A fragment or cluster a second: all but the last second is there (give or
                # take the few frames an encoder holds back).
                frames, _ = video.decoded_frame_count(path)
                self.assertGreaterEqual(frames, 230)
                self.assertLessEqual(frames, 300)

    def test_a_size_limit_ends_the_encoding_with_whole_fragments(self):
        for extension, limit in ((".mp4", 400_000), (".webm", 400_000), (".mkv", 2_000_000)):
            def limited():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

            with self.subTest(extension), tempfile.TemporaryDirectory(prefix="quorvale-video-") as folder:
                path = os.path.join(folder, "limited" + extension)
                result = encode(path, 120, preexec_fn=limited)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("writing the video failed: File too large", result.stderr)
                self.assertLessEqual(os.path.getsize(path), limit)
                frames, errors = video.decoded_frame_count(path)
                self.assertGreaterEqual(frames, 60)
                self.assertEqual(errors, "")

    def test_a_full_device_is_refused_before_any_frame(self):
        with tempfile.TemporaryDirectory(prefix="quorvale-video-") as folder:
            full = os.path.join(folder, "full.mp4")
            os.symlink("/dev/full", full)
            result = encode(full, 1)
            self.assertEqual(result.returncode, 1)
            self.assertIn("No space left on device", result.stderr)


if __name__ == "__main__":
    video.run_tests()

"""The video encoder is a module of its own (quorvale-video.so), which the program loads only
when it records a video.

The program links none of FFmpeg's libraries. A copy of it whose folder holds no module, or
a stale one, or a program with too little memory to load it, refuses --record-video before
any window with one line and status 1, touching no file; and F10 there says in one line that video recording is not available, while the
program runs on."""

import os
import resource
import shutil
import subprocess
import tempfile
import unittest

import e2e_support as e2e

FFMPEG_LIBRARIES = ("libavformat", "libavcodec", "libavutil", "libswscale", "libswresample")
STALE_MODULE = "quorvale-test-video-stale-version.so"


def ffmpeg_libraries_in(text):
    return [line.strip() for line in text.splitlines() if any(name in line for name in FFMPEG_LIBRARIES)]


class ProgramWithoutFfmpeg(unittest.TestCase):
    def test_the_program_links_no_ffmpeg_library(self):
        if shutil.which("readelf") is None:
            self.skipTest("readelf is not installed (binutils)")
        needed = subprocess.run(["readelf", "-d", e2e.OPTIONS.binary], capture_output=True, text=True, check=True)
        self.assertIn("(NEEDED)", needed.stdout)
        self.assertEqual(ffmpeg_libraries_in(needed.stdout), [])
        # What the loader maps at a start, on this machine's own programs.
        if not e2e.LAUNCHER:
            if shutil.which("ldd") is None:
                self.skipTest("ldd is not installed (libc-bin)")
            mapped = subprocess.run(["ldd", e2e.OPTIONS.binary], capture_output=True, text=True, check=True)
            self.assertIn("libSDL2", mapped.stdout)
            self.assertEqual(ffmpeg_libraries_in(mapped.stdout), [])


class ProgramWithoutItsModule(unittest.TestCase):
    def copy_of_program(self, module=None):
        """The program alone in a folder of its own, with `module` as its video module."""
        folder = tempfile.mkdtemp(prefix="quorvale-module-")
        self.addCleanup(shutil.rmtree, folder, True)
        copy = os.path.join(folder, "quorvale")
        shutil.copy2(e2e.OPTIONS.binary, copy)
        if module is not None:
            shutil.copy2(module, os.path.join(folder, "quorvale-video.so"))
        return folder, copy

    def test_record_video_is_refused_before_any_window_with_one_line(self):
        stale = os.path.join(os.path.dirname(os.path.abspath(e2e.OPTIONS.binary)), "tests", STALE_MODULE)
        cases = [("missing", None, "is not installed (looked for "), ("stale", stale, "is stale (built for version")]
        for name, module, reason in cases:
            with self.subTest(module=name):
                if module is not None and not os.path.exists(module):
                    self.skipTest(f"the test module {module} is not built")
                folder, program = self.copy_of_program(module)
                target = os.path.join(folder, "run.mkv")
                with e2e.Session(program, audio="dummy", start_program=False,
                                 arguments=["--record-video", target]) as session:
                    session.start()
                    status = session.wait_for_exit(30.0)
                    windows = session.run_tool(["xdotool", "search", "--name", "^quorvale"], check=False)
                    lines = session.stderr().splitlines()
                self.assertEqual(status, 1)
                self.assertEqual(windows.stdout.split(), [], "a window was made")
                refusal = [line for line in lines if "video" in line]
                self.assertEqual(len(refusal), 1, lines)
                self.assertTrue(refusal[0].startswith(
                    f"quorvale: cannot record the video {target}: video recording is not available: its module "),
                    refusal)
                self.assertIn(reason, refusal[0])
                self.assertFalse(os.path.lexists(target))
                self.assertEqual(sorted(os.listdir(folder)), sorted(["quorvale"] + (
                    ["quorvale-video.so"] if module else [])))

    def test_too_little_memory_for_the_module_refuses_record_video_with_one_line(self):
        if e2e.LAUNCHER:
            self.skipTest("a data limit holds the emulator, not the program")
        folder = tempfile.mkdtemp(prefix="quorvale-module-")
        self.addCleanup(shutil.rmtree, folder, True)
        target = os.path.join(folder, "run.mp4")
        # Enough for the program, not for FFmpeg's libraries.
        limit = 20 << 20
        env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run(e2e.program_command(e2e.OPTIONS.binary, ["--record-video", target]), env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_DATA, (limit, limit)))
        lines = result.stderr.splitlines()
        self.assertEqual(result.returncode, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(f"quorvale: cannot record the video {target}: video recording is not "
                                            "available: cannot load its module: "), lines)
        self.assertEqual(os.listdir(folder), [])

    def test_f10_says_video_recording_is_not_available_and_the_program_runs_on(self):
        folder, program = self.copy_of_program()
        videos = os.path.join(folder, "videos")
        config = os.path.join(folder, "config")
        os.makedirs(videos)
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as settings:
            settings.write(f'XDG_VIDEOS_DIR="{videos}"\n')
        with e2e.Session(program, audio="dummy", screen=e2e.LARGE_SCREEN,
                         extra_env={"XDG_CONFIG_HOME": config, "HOME": folder}) as session:
            window = session.find_window()
            e2e.wait_for_text(session, window, e2e.TITLE_LINE)
            session.key(window, "F10")
            e2e.wait_until(lambda: "not available" in session.stderr(), 30.0, what="the line about F10")
            # The title is not marked, and the program goes on to its menus.
            self.assertEqual(session.run_tool(["xdotool", "search", "--name", "recording"], check=False)
                             .stdout.split(), [])
            e2e.go_to_plane_menu(session, window)
            session.key(window, "F1")
            self.assertEqual(session.wait_for_exit(20.0), 0)
            lines = [line for line in session.stderr().splitlines() if "video" in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("quorvale: video recording is not available: its module quorvale-video.so "
                                            "is not installed (looked for "), lines)
        self.assertEqual(os.listdir(videos), [])


if __name__ == "__main__":
    e2e.run_tests()

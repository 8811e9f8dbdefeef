"""quorvale-trace --video against a live recording of the same run: the program in Xvfb with
SDL's disk driver records a singing pass to .mkv (--record-video, --seed 7), and the tracer
makes the video of the same answers and seed.

From the first orbit frame on, the live frames are the tracer's: at the offset where the
orbit begins in the live file, each live frame shows the tracer's frame's pixels in its
colours, give or take the few points the program draws while a frame is taken (the live
frame is copied by the sound's thread while the program thread draws; the tracer's machine
draws only between its clock's steps). The first frames differ by the wait for the first
clock tick, which the live run spends partly before its orbit (the tracer's orbit begins
at a tick, as a live one that begins just after a tick). The sung tones are the tracer's:
from the first sung sample to the last, both last the same number of samples, to one.

The files are read back with Debian's ffprobe and ffmpeg; without them the tests are
skipped, saying which."""

import os
import re
import struct
import subprocess
import sys
import unittest

import e2e_support as e2e
import test_whole_run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "video"))
import video_support as video  # noqa: E402

SAMPLES_PER_FRAME = 800
SEED = "7"
# The frames of the first clock tick's wait (32 tone units, 3.3 frames), which a live run
# spends partly before its first orbit frame.
FIRST_TICK_FRAMES = 4
# Graphics pixels a live frame may differ from the tracer's by: the points drawn while the
# sound's thread takes a frame (about two a sound buffer), with room for a slow machine.
LARGEST_FRAME_DIFFERENCE = 12
LOUD = 1e-3
WAV_HEADER_BYTES = 58


def differing_pixels(live, trace, offset):
    """For each frame of `trace`, how many of the 640 x 480 picture's pixels differ in the
    live frame `offset` frames later (each looked at once, as the picture is enlarged)."""
    pixels = "setpts=N/(60*TB),scale=640:480:flags=neighbor,format=rgb24"
    graph = (f"[0:v]trim=start_frame={offset},{pixels}[a];[1:v]{pixels}[b];"
             "[a][b]blend=all_mode=difference,format=gray,lut=y='if(gt(val\\,0)\\,255\\,0)',"
             "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-")
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", live, "-i", trace, "-lavfi", graph,
                             "-f", "null", "-"], capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise AssertionError(f"ffmpeg cannot compare the videos: {result.stderr[-1000:]}")
    averages = [float(value) for value in re.findall(r"YAVG=([0-9.]+)", result.stdout)]
    return [round(average * 640 * 480 / 255) for average in averages]


def recent_silence(wav, seconds=0.5):
    """Whether the last `seconds` of a WAV being recorded are silent (its samples are
    appended after a header of 58 bytes)."""
    count = int(seconds * 48_000)
    whole = (os.path.getsize(wav) - WAV_HEADER_BYTES) // 4
    if whole < count:
        return False
    with open(wav, "rb") as file:
        file.seek(WAV_HEADER_BYTES + (whole - count) * 4)
        data = file.read(count * 4)
    return len(data) == count * 4 and all(abs(value) <= LOUD for value in struct.unpack(f"<{count}f", data))


def sung_span(samples, start=0):
    """The first and last loud sample from `start` on, up to the first quarter second of
    silence (the sung tones follow each other closely)."""
    first = next(index for index in range(start, len(samples)) if abs(samples[index]) > LOUD)
    last = first
    for index in range(first, len(samples)):
        if abs(samples[index]) > LOUD:
            last = index
        elif index - last > 12_000:
            break
    return first, last


class TraceAgainstLive(unittest.TestCase):
    def test_the_tracers_singing_video_is_the_live_recordings_from_the_first_orbit_frame_on(self):
        session = e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN, start_program=False)
        session.__enter__()
        self.addCleanup(session.close)
        live = os.path.join(session.directory, "live.mkv")
        traced = os.path.join(session.directory, "traced.mkv")
        wav = os.path.join(session.directory, "live.wav")
        session.arguments = ["--record-video", live, "--record-audio", wav, "--seed", SEED]
        session.start()
        window = session.find_window()
        e2e.go_to_first_prompt(session, window, sound_key="1")
        for prompt, entry in zip(e2e.PROMPT_LINES, test_whole_run.ENTRIES):
            e2e.wait_for_text(session, window, prompt)
            session.type_text(window, entry)
            if prompt == e2e.PROMPT_LINES[-1]:
                # The orbit starts in silence, as the tracer's: the title's chime has ended.
                e2e.wait_until(lambda: recent_silence(wav), 30.0, what="the chime's end")
            session.key(window, "Return")
        session.screenshot_when(window, e2e.graphics_lit, what="the orbit", interval_s=0.05)
        # Esc: the pass being sung runs out, then the plane menu; F1 ends the run once the
        # recording holds a second and a half more (the WAV's 4 bytes a sample).
        session.key(window, "Escape")
        e2e.wait_for_text(session, window, e2e.PLANE_MENU_FIRST_LINE, timeout_s=test_whole_run.PASS_BOUND_S)
        recorded = os.path.getsize(wav)
        e2e.wait_until(lambda: os.path.getsize(wav) > recorded + 6 * 48_000, 30.0, what="more of the menu recorded")
        session.key(window, "F1")
        self.assertEqual(session.wait_for_exit(test_whole_run.EXIT_BOUND_S), 0)

        made = subprocess.run([e2e.OPTIONS.trace, "--video", traced, *test_whole_run.ORBIT_ARGUMENTS, "--passes", "1",
                               "--seed", SEED], capture_output=True, text=True, timeout=600)
        self.assertEqual(made.returncode, 0, made.stderr)
        trace_frames = int(made.stdout.split()[1])

        # Where the orbit begins in the live file: the offset at which most frames are the
        # tracer's, exactly.
        live_hashes = video.frame_hashes(live)
        trace_hashes = video.frame_hashes(traced)
        self.assertEqual(len(trace_hashes), trace_frames)
        first_live = {}
        for number, value in enumerate(live_hashes):
            first_live.setdefault(value, number)
        offsets = {}
        for number, value in enumerate(trace_hashes):
            if value in first_live:
                offsets[first_live[value] - number] = offsets.get(first_live[value] - number, 0) + 1
        self.assertTrue(offsets, "no frame of the tracer's video is in the live one")
        offset = max(offsets, key=offsets.get)
        print(f"  the orbit from live frame {offset}; {offsets[offset]} of {trace_frames} frames the same", flush=True)
        self.assertGreater(offsets[offset], trace_frames // 4)

        # Frame for frame, from the first tick's end to the end of the drawing (the live run
        # shows the menu again once the pass's last tone is queued).
        differences = differing_pixels(live, traced, offset)
        menu_frame = next(number for number in range(FIRST_TICK_FRAMES, len(differences))
                          if differences[number] > 1000)
        print(f"  the menu again at orbit frame {menu_frame}; per frame at most "
              f"{max(differences[FIRST_TICK_FRAMES:menu_frame])} pixels differ", flush=True)
        self.assertGreater(menu_frame, trace_frames - 40)
        for number in range(FIRST_TICK_FRAMES, menu_frame):
            self.assertLessEqual(differences[number], LARGEST_FRAME_DIFFERENCE, f"orbit frame {number}")

        # The sung tones, first to last, last equally long.
        live_sound = video.decoded_samples(live)
        live_samples = struct.unpack(f"<{len(live_sound) // 4}f", live_sound)
        trace_sound = video.decoded_samples(traced)
        trace_samples = struct.unpack(f"<{len(trace_sound) // 4}f", trace_sound)
        live_first, live_last = sung_span(live_samples, offset * SAMPLES_PER_FRAME)
        trace_first, trace_last = sung_span(trace_samples)
        print(f"  sung: live {live_last - live_first + 1} samples from {live_first - offset * SAMPLES_PER_FRAME} "
              f"after the orbit's first frame, traced {trace_last - trace_first + 1} from {trace_first}", flush=True)
        self.assertLessEqual(abs((live_last - live_first) - (trace_last - trace_first)), 1)


if __name__ == "__main__":
    video.require_tools()
    e2e.run_tests()

"""quorvale-trace --video against a live recording of the same run: the program in Xvfb with
SDL's disk driver records a singing pass to .mkv (--record-video, --seed 7), and the tracer
makes the video of the same answers and seed.

The tracer's video begins with the frame of the orbit's first tone, and the live file holds
it exactly from its own frame of that tone on: every frame the same pixels, up to the frame
where the live run shows the menu again (the tracer shows only the orbit), and every sample
the same, to the end of the tracer's video. The frame of the first tone in the live file is
the one whose span holds the orbit's first sung sample, at the same sample in the frame as
in the tracer's video. The chime begins on a frame too, a clock tick's wait at most after
the title's first frame, and the menu after the pass is in the first frame after the tone
start that let the pass's last point be queued.

The files are read back with Debian's ffprobe and ffmpeg; without them the tests are
skipped, saying which."""

import os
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
LOUD = 1e-3
PASS_POINTS = 1001
QUEUE_PLACES = 32
UNITS_PER_SUNG_TONE = 6
# Times in timer clocks times the sample rate, where a tone unit (2,048 timer clocks) and a
# frame (800 samples of 1,193,182 of these) are whole numbers.
TIME_PER_UNIT = 2048 * 48_000
TIME_PER_FRAME = SAMPLES_PER_FRAME * 1_193_182
WAV_HEADER_BYTES = 58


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


def first_sound_after_the_chime(samples):
    """The first loud sample after the first quarter second of silence that follows a sound:
    the chime's tones follow each other closely, and the orbit begins in silence."""
    quiet = 0
    sounded = False
    for index, value in enumerate(samples):
        if abs(value) <= LOUD:
            quiet += 1
        elif sounded and quiet >= 12_000:
            return index
        else:
            sounded = True
            quiet = 0
    raise AssertionError("no sound after the chime")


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
        session = self.enterContext(e2e.Session(e2e.OPTIONS.binary, audio="disk", screen=e2e.LARGE_SCREEN,
                                                start_program=False))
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

        live_sound = video.decoded_samples(live)
        live_samples = struct.unpack(f"<{len(live_sound) // 4}f", live_sound)
        trace_sound = video.decoded_samples(traced)
        trace_samples = struct.unpack(f"<{len(trace_sound) // 4}f", trace_sound)
        # The orbit's first tone in the live file.
        trace_first, _ = sung_span(trace_samples)
        live_first = first_sound_after_the_chime(live_samples)
        offset = live_first // SAMPLES_PER_FRAME
        print(f"  the orbit's first tone at live sample {live_first} (frame {offset}), traced {trace_first}",
              flush=True)
        self.assertEqual(live_first - offset * SAMPLES_PER_FRAME, trace_first)

        # Sample for sample, the whole of the tracer's sound.
        start = offset * SAMPLES_PER_FRAME
        self.assertGreaterEqual(len(live_samples), start + len(trace_samples))
        differing = [index for index in range(len(trace_samples))
                     if live_samples[start + index] != trace_samples[index]]
        self.assertEqual(differing[:10], [], f"{len(differing)} of {len(trace_samples)} samples differ")

        # Frame for frame, up to the live run's menu.
        live_hashes = video.frame_hashes(live)
        trace_hashes = video.frame_hashes(traced)
        self.assertEqual(len(trace_hashes), trace_frames)
        self.assertGreaterEqual(len(live_hashes), offset + trace_frames)
        menu_frame = next((number for number in range(trace_frames)
                           if live_hashes[offset + number] != trace_hashes[number]), trace_frames)
        print(f"  {menu_frame} of {trace_frames} frames the same; then the menu", flush=True)
        # The menu comes once the last point is drawn and its tone queued: with up to 32
        # tones still to sound (20 frames), the tracer's last frames show the finished orbit.
        self.assertGreater(menu_frame, trace_frames - 40)
        self.assertTrue(all(trace_hashes[number] == trace_hashes[-1] for number in range(menu_frame, trace_frames)),
                        "a live frame differs from the tracer's while the orbit is still drawn")
        self.assertNotIn(live_hashes[offset + menu_frame], trace_hashes, "the live frame after the orbit")

        # Picture and sound at the chime and at the pass's end. The chime begins on a frame,
        # as the orbit's first tone does: the program queues it once the title is drawn and
        # the speaker starts at the next clock tick (3.3 frames at most) on the next frame.
        chime_first, _ = sung_span(live_samples)
        chime_frame = chime_first // SAMPLES_PER_FRAME
        title_frame = next(number for number, value in enumerate(live_hashes) if value != live_hashes[0])
        _, live_last = sung_span(live_samples, live_first)
        print(f"  title from frame {title_frame}, chime from sample {chime_first} (frame {chime_frame}); the pass's "
              f"last tone ends {live_last - (offset + menu_frame) * SAMPLES_PER_FRAME} samples after the menu's "
              "first frame", flush=True)
        self.assertEqual(chime_first - chime_frame * SAMPLES_PER_FRAME, trace_first)
        self.assertLessEqual(title_frame, chime_frame)
        # A tick, the frame after it, and a device buffer (1,024 samples) of the wall's time.
        self.assertLessEqual(chime_frame - title_frame, 3.3 + 1 + 1_024 / SAMPLES_PER_FRAME)
        # The pass's last point is drawn, and the menu shown, once a place in the full queue is
        # free: when the tone 32 before its own starts, 6 units a tone from the first on the
        # orbit's first frame. The menu is in the first frame after that start; the last tone
        # (the tracer's, sample for sample) ends 33 tones later.
        freeing_start = (PASS_POINTS - 1 - QUEUE_PLACES) * UNITS_PER_SUNG_TONE * TIME_PER_UNIT
        self.assertEqual(menu_frame, freeing_start // TIME_PER_FRAME + 1)


if __name__ == "__main__":
    video.require_tools()
    e2e.run_tests()

"""Reading the program's sound back from SDL's disk audio capture.

The program opens its device as 32-bit floats, mono, 48 kHz; the disk driver writes exactly
those samples to the file. The speaker is a square wave at the pitch the PC's timer gives
(1,193,182 / floor(1,193,182 / f) Hz), changed and started on tone-unit boundaries (2,048
timer clocks), and its edges are band-limited steps. Everything here measures by counting
samples, never by wall time:

- a sound run starts with the step from silence to the wave and ends with the step back to
  silence, both on tone-unit boundaries, so a run's length is a whole number of tone units;
- within a run, a tone's pitch is measured from the rising zero crossings inside its
  stretch of samples (a new pitch begins at the end of the half-cycle that sounds when it
  is due, so the first half-cycle of a stretch may still be the old tone's).
"""

import struct

SAMPLE_RATE_HZ = 48_000
TIMER_INPUT_HZ = 1_193_182
UNIT_SECONDS = 2048 / TIMER_INPUT_HZ
UNIT_SAMPLES = 2048 * SAMPLE_RATE_HZ / TIMER_INPUT_HZ
UNITS_PER_TICK = 32

CHIME_TONE_UNITS = 2 * UNITS_PER_TICK
TONE_SECONDS = CHIME_TONE_UNITS * UNIT_SECONDS  # a chime's tone: 2 clock ticks
CHIME_HZ = [440 + 44 * step for step in range(11)]
RISING_CHIME_HZ = CHIME_HZ
FALLING_CHIME_HZ = CHIME_HZ[::-1]
FREQUENCY_TOLERANCE = 0.005
DURATION_TOLERANCE_SECONDS = 0.004  # a tone change waits for the end of a half-cycle

# The wave swings between about +0.2 and -0.2; a step to or from silence is half done at 0.1.
STEP_MIDDLE = 0.1
SILENCE_LEVEL = 0.05
# Samples below SILENCE_LEVEL that make a silence: about half a tone unit. Inside a tone the
# wave is that low only for a sample or two at each edge.
SILENCE_SAMPLES = 40


def timer_frequency_hz(frequency_hz):
    return TIMER_INPUT_HZ / (TIMER_INPUT_HZ // frequency_hz)


def read_samples(path):
    with open(path, "rb") as capture:
        data = capture.read()
    count = len(data) // 4
    return struct.unpack("<%df" % count, data[: count * 4])


def rising_crossings(samples, first=0, last=None):
    """Upward zero crossings, interpolated between samples, from sample `first` to `last`."""
    crossings = []
    last = len(samples) if last is None else min(last, len(samples))
    for index in range(max(1, first), last):
        before, after = samples[index - 1], samples[index]
        if before < 0 <= after:
            crossings.append(index - 1 + before / (before - after))
    return crossings


def tone_segments(samples):
    """Runs of periods of one pitch: (first crossing, last crossing, periods, frequency).
    Silence, and the ripple of a band-limited edge in it, separate the runs."""
    longest_period = SAMPLE_RATE_HZ / 30
    shortest_period = SAMPLE_RATE_HZ / 2000
    crossings = rising_crossings(samples)
    segments = []
    start = None
    for index in range(1, len(crossings)):
        period = crossings[index] - crossings[index - 1]
        if not shortest_period <= period <= longest_period:
            start = None
            continue
        if start is not None:
            run_period = (crossings[index - 1] - crossings[start]) / (index - 1 - start)
            if abs(period / run_period - 1) < 0.02:
                segments[-1] = (crossings[start], crossings[index], index - start)
                continue
        start = index - 1
        segments.append((crossings[start], crossings[index], 1))
    return [(first, last, periods, periods * SAMPLE_RATE_HZ / (last - first))
            for first, last, periods in segments]


def find_chime(samples, frequencies=RISING_CHIME_HZ):
    """Returns (problems, report lines) for the first run of segments that starts at the
    chime's first pitch, checked tone by tone: pitch, length, no gap."""
    segments = tone_segments(samples)
    # A tone change splits the period in which it happens; such single periods are no tone.
    tones = [segment for segment in segments if segment[2] >= 4]
    problems = []
    lines = []
    start = next((index for index, tone in enumerate(tones)
                  if abs(tone[3] / timer_frequency_hz(frequencies[0]) - 1) < FREQUENCY_TOLERANCE), None)
    if start is None:
        return ["no tone at %d Hz found in %d samples" % (frequencies[0], len(samples))], lines
    chime = tones[start:start + len(frequencies)]
    if len(chime) < len(frequencies):
        problems.append("only %d tones after the first %d Hz tone" % (len(chime), frequencies[0]))
    for step, tone in enumerate(chime):
        first, last, periods, measured = tone
        expected = timer_frequency_hz(frequencies[step])
        # A tone lasts from its first crossing to the first crossing of the next one; the
        # last one to its last crossing plus a period.
        end = chime[step + 1][0] if step + 1 < len(chime) else last + (last - first) / periods
        duration = (end - first) / SAMPLE_RATE_HZ
        lines.append("tone %2d: %8.3f Hz (timer %8.3f Hz, %+.3f %%), %7.2f ms from sample %d"
                     % (step + 1, measured, expected, (measured / expected - 1) * 100, duration * 1000, first))
        if abs(measured / expected - 1) > FREQUENCY_TOLERANCE:
            problems.append("tone %d sounds at %.3f Hz, not %.3f Hz" % (step + 1, measured, expected))
        if abs(duration - TONE_SECONDS) > DURATION_TOLERANCE_SECONDS:
            problems.append("tone %d lasts %.2f ms, not %.2f ms" % (step + 1, duration * 1000, TONE_SECONDS * 1000))
        if step + 1 < len(chime):
            # No gap: the next tone's first period begins where this tone's last one ends.
            gap = chime[step + 1][0] - last
            if gap > 1.5 * SAMPLE_RATE_HZ / expected:
                problems.append("a gap of %.2f ms after tone %d" % (gap * 1000 / SAMPLE_RATE_HZ, step + 1))
    if len(chime) == len(frequencies):
        total = (chime[-1][1] - chime[0][0]) / SAMPLE_RATE_HZ
        lines.append("chime: %.1f ms in all" % (total * 1000))
    return problems, lines


def report(problems, lines):
    for line in lines:
        print(line)
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


# ---------------------------------------------------------------------------------------
# Sound runs on the tone-unit grid


class SoundRun:
    """Sound from one step out of silence to the next step into it: `start` and `end` are
    the samples (fractional) where those steps are half done."""

    def __init__(self, start, end):
        self.start = start
        self.end = end

    @property
    def units(self):
        """The run's length in tone units; None for a run the capture cut off."""
        return None if self.end is None else (self.end - self.start) / UNIT_SAMPLES

    def __repr__(self):
        if self.end is None:
            return "SoundRun(%.1f, cut off)" % self.start
        return "SoundRun(%.1f, %.1f: %.2f units)" % (self.start, self.end, self.units)


def _step_middle(samples, outside, inside):
    """Where |wave| passes STEP_MIDDLE between samples `outside` and `inside`."""
    low, high = abs(samples[outside]), abs(samples[inside])
    return outside + (inside - outside) * (STEP_MIDDLE - low) / (high - low)


def sound_runs(samples):
    """The sound runs of the capture, in order. A run still sounding at the end of the
    capture has no closing step; it ends at None. Every start and end lies on the one grid
    of tone units, to a small fraction of a unit."""
    runs = []
    start = None
    last_loud = None
    quiet = 0
    for index, value in enumerate(samples):
        if abs(value) >= STEP_MIDDLE:
            if start is None:
                start = _step_middle(samples, index - 1, index) if index > 0 else 0.0
            last_loud = index
            quiet = 0
        elif start is not None and abs(value) < SILENCE_LEVEL:
            quiet += 1
            if quiet >= SILENCE_SAMPLES:
                runs.append(SoundRun(start, _step_middle(samples, last_loud + 1, last_loud)))
                start = None
        elif start is not None:
            quiet = 0
    if start is not None:
        # The device may close soon after the last step into silence: the step is there
        # once a sample past its middle is.
        ended = last_loud < len(samples) - 1
        runs.append(SoundRun(start, _step_middle(samples, last_loud + 1, last_loud) if ended else None))
    return runs


def whole_units(length_units, tolerance=0.05):
    """The whole number of tone units that `length_units` measures, or None when it is no
    whole number (a wave cut at an arbitrary sample, not at a step on the grid)."""
    nearest = round(length_units)
    return nearest if abs(length_units - nearest) <= tolerance else None


def measured_frequency_hz(samples, start, end, previous_hz=None):
    """The pitch of the tone due from sample `start` to `end`, from the rising crossings
    inside; the half-cycle of the previous tone (`previous_hz`) that may still sound at
    `start` is left out. None when fewer than two whole periods lie inside."""
    skip = 2.0
    if previous_hz:
        skip += SAMPLE_RATE_HZ / previous_hz / 2
    crossings = rising_crossings(samples, int(start + skip) + 1, int(end) + 1)
    crossings = [crossing for crossing in crossings if start + skip <= crossing <= end]
    if len(crossings) < 3:
        return None
    return (len(crossings) - 1) * SAMPLE_RATE_HZ / (crossings[-1] - crossings[0])


def check_tones(samples, start, tones, name, previous_hz=None, tolerance=FREQUENCY_TOLERANCE):
    """Checks back-to-back tones, given as (frequency as played, length in units), that
    start on the unit boundary at sample `start`, right after a tone of `previous_hz` (None
    after silence). Returns (problems, measured) with measured[i] the pitch of tone i, or
    None where it was too short to measure."""
    problems = []
    measured = []
    boundary = start
    if previous_hz is not None:
        previous_hz = timer_frequency_hz(previous_hz)
    for index, (frequency_hz, length_units) in enumerate(tones):
        end = boundary + length_units * UNIT_SAMPLES
        expected = timer_frequency_hz(frequency_hz)
        found = measured_frequency_hz(samples, boundary, end, previous_hz)
        measured.append(found)
        if found is not None and abs(found / expected - 1) > tolerance:
            problems.append("%s tone %d (%d Hz, from sample %.0f) sounds at %.3f Hz, not %.3f Hz"
                            % (name, index + 1, frequency_hz, boundary, found, expected))
        boundary = end
        previous_hz = expected
    return problems, measured

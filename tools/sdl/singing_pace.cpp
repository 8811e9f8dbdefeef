// Measures, in real time, the pace of the singing profile once the tone queue is full: the
// program sings points as fast as the queue lets it, and the tool counts points per second
// of the steady clock. The player is driven by whatever SpeakerOutput finds: the silent timer
// (SDL_AUDIODRIVER=dummy, or no device) or an audio callback. With SDL's disk driver
// (SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=FILE) the capture is read back afterwards and the
// tone boundaries are found in the samples, to show that every point costs exactly the
// samples of 6 tone units. With --chime it plays the rising chime instead, for the
// end-to-end test's analysis to be checked on a capture of our own. With --record FILE the
// speaker (and, for a .mp4, .webm or .mkv, the screen) is recorded meanwhile, as
// --record-audio and --record-video record it, to show that a recording never paces it.
//
//   singing-pace [--seconds S] [--chime] [--record FILE]

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/run_time_error.hpp"
#include "device/tone.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/steady_clock_host.hpp"
#include "host/desktop/video_module.hpp"
#include "host/desktop/video_recording.hpp"
#include "host/sdl/speaker_output.hpp"
#include "orbit/chimes.hpp"
#include "orbit/singing.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {
namespace {

// Two pitches far enough apart to tell every tone from its neighbours in the capture.
const LorenzState low_point{156, 0, 0};   // 2,000 Hz
const LorenzState high_point{256, 0, 0};  // 3,000 Hz

std::vector<float> read_capture(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The samples at which the pitch changes between the two tones: the rising zero crossing
// that begins the first period of the other pitch.
std::vector<double> tone_boundaries(const std::vector<float>& samples, std::uint32_t rate) {
    const double low_period = rate / SquareWaveSynth::sounding_frequency_hz(2000);
    const double high_period = rate / SquareWaveSynth::sounding_frequency_hz(3000);
    std::vector<double> crossings;
    for (std::size_t index = 1; index < samples.size(); ++index) {
        if (samples[index - 1] < 0 && samples[index] >= 0) {
            crossings.push_back(static_cast<double>(index - 1) +
                                samples[index - 1] / (samples[index - 1] - samples[index]));
        }
    }
    std::vector<double> boundaries;
    int previous_class = -1;
    for (std::size_t index = 1; index < crossings.size(); ++index) {
        const double period = crossings[index] - crossings[index - 1];
        if (period > 2 * low_period || period < high_period / 2) {
            // Silence, or the ripple of a band-limited edge around it.
            previous_class = -1;
            continue;
        }
        const bool low = std::abs(period / low_period - 1) < 0.1;
        const bool high = std::abs(period / high_period - 1) < 0.1;
        if (!low && !high) {
            continue;  // the period in which the pitch changed, or one cut short by the end
        }
        const int period_class = low ? 0 : 1;
        if (previous_class >= 0 && period_class != previous_class) {
            boundaries.push_back(crossings[index - 1]);
        }
        previous_class = period_class;
    }
    return boundaries;
}

int run(int argc, char** argv) {
    double seconds = 6;
    bool chime = false;
    const char* record_path = nullptr;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--seconds") == 0 && index + 1 < argc) {
            seconds = std::atof(argv[++index]);
        } else if (std::strcmp(argv[index], "--chime") == 0) {
            chime = true;
        } else if (std::strcmp(argv[index], "--record") == 0 && index + 1 < argc) {
            record_path = argv[++index];
        } else {
            write_standard_error_line("usage: singing-pace [--seconds S] [--chime] [--record FILE]");
            return 2;
        }
    }
    std::optional<WavWriter> audio_recording;
    std::unique_ptr<RecordingSink> video_recording;
    if (record_path != nullptr) {
        std::string error;
        std::optional<RecordingTarget> target = RecordingTarget::open(record_path, error);
        if (!target) {
            write_standard_error_line("singing-pace: cannot record to " + std::string(record_path) + ": " + error);
            return 1;
        }
        if (const std::optional<VideoContainer> container = video_container_for(record_path)) {
            // The program's own way to its encoder: the video module beside it.
            const VideoEncoderOpener open_encoder = load_video_module(error);
            if (open_encoder == nullptr) {
                write_standard_error_line("singing-pace: video recording is not available: " + error);
                return 1;
            }
            video_recording =
                std::make_unique<VideoRecordingSink>(std::move(*target), *container, record_path, open_encoder);
        } else {
            audio_recording.emplace(std::move(*target));
        }
    }
    if (!(seconds >= 5 && seconds <= 3600)) {
        write_standard_error_line("singing-pace: measure for 5 to 3600 seconds");
        return 2;
    }

    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    SteadyClockHost host(std::chrono::milliseconds(50));
    machine().use_host(&host);
    SpeakerOutput speaker(machine_of_run, std::move(audio_recording), std::move(video_recording));
    host.rest_at_waits(&speaker.program_rest());
    std::string start_error;
    if (!speaker.recording_failure().empty() || !speaker.start(start_error)) {
        write_standard_error_line("singing-pace: cannot record: " + speaker.recording_failure() + start_error);
        return 1;
    }
    const char* driver_name = SDL_GetCurrentAudioDriver();
    const std::string driver = driver_name != nullptr ? driver_name : "none";
    const std::uint32_t rate = speaker.sample_rate_hz();
    std::printf("driver %s, %s, %u Hz\n", driver.c_str(), speaker.audible() ? "audio callback" : "silent timer", rate);

    std::uint64_t points = 0;
    try {
        if (chime) {
            rising_chime();
        } else {
            // Fill the queue, then count.
            for (; points < 40; ++points) {
                sing_point(points % 2 == 0 ? low_point : high_point);
            }
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t start_samples = speaker.samples_rendered();
            const std::uint64_t start_points = points;
            double elapsed = 0;
            while (elapsed < seconds) {
                sing_point(points % 2 == 0 ? low_point : high_point);
                ++points;
                elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            const double measured = static_cast<double>(points - start_points) / elapsed;
            const double expected = static_cast<double>(timer_input_hz) / (6.0 * timer_clocks_per_unit);
            std::printf("%llu points in %.3f s of real time: %.3f points/s (1 / 6 units = %.3f, %+.3f %%)\n",
                        static_cast<unsigned long long>(points - start_points), elapsed, measured, expected,
                        (measured / expected - 1) * 100);
            if (rate != 0) {
                std::printf("samples rendered meanwhile: %.3f per point\n",
                            static_cast<double>(speaker.samples_rendered() - start_samples) /
                                static_cast<double>(points - start_points));
            }
        }
        wait_while_playing();
        stop_tone_player();
    } catch (const RunTimeError& error) {
        write_standard_error_line("singing-pace: run-time error " + std::to_string(error.code));
        return 1;
    }
    const std::uint64_t rendered = speaker.samples_rendered();
    speaker.stop();

    const char* capture = std::getenv("SDL_DISKAUDIOFILE");
    if (driver != "disk" || capture == nullptr) {
        return 0;
    }
    const std::vector<float> samples = read_capture(capture);
    std::printf("capture %s: %zu samples (%llu rendered)\n", capture, samples.size(),
                static_cast<unsigned long long>(rendered));
    if (chime) {
        return 0;
    }
    const std::vector<double> boundaries = tone_boundaries(samples, rate);
    const double samples_per_point = 6.0 * timer_clocks_per_unit * rate / timer_input_hz;
    if (boundaries.size() < 2) {
        std::printf("no tones found in the capture\n");
        return 1;
    }
    // The least-squares slope of the tone changes over their count: each change is found up
    // to a period late (the timer takes a new count at the end of a half-cycle).
    double sum_index = 0, sum_place = 0, sum_index_place = 0, sum_index_squared = 0;
    for (std::size_t index = 0; index < boundaries.size(); ++index) {
        const double place = boundaries[index] - boundaries.front();
        sum_index += static_cast<double>(index);
        sum_place += place;
        sum_index_place += static_cast<double>(index) * place;
        sum_index_squared += static_cast<double>(index) * static_cast<double>(index);
    }
    const double changes = static_cast<double>(boundaries.size());
    const double mean =
        (changes * sum_index_place - sum_index * sum_place) / (changes * sum_index_squared - sum_index * sum_index);
    double earliest = 0;
    double latest = 0;
    for (std::size_t index = 0; index < boundaries.size(); ++index) {
        const double offset = boundaries[index] - boundaries.front() - static_cast<double>(index) * samples_per_point;
        earliest = std::min(earliest, offset);
        latest = std::max(latest, offset);
    }
    std::printf("tones sung %llu, tone changes found %zu (expected %llu)\n", static_cast<unsigned long long>(points),
                boundaries.size(), static_cast<unsigned long long>(points - 1));
    std::printf(
        "samples per point in the capture: %.4f (6 units = %.4f); every change within %+.1f .. %+.1f samples "
        "of its exact place (a tone unit is %.1f samples)\n",
        mean, samples_per_point, earliest, latest, samples_per_point / 6);
    return boundaries.size() == points - 1 ? 0 : 1;
}

}  // namespace
}  // namespace quorvale

int main(int argc, char** argv) {
    return quorvale::run(argc, argv);
}

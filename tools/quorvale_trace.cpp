// quorvale-trace: prints the exact orbit that the orbit display draws, point by point, with
// no window. It runs the orbit display's own point loop (projection, pixel rounding and
// plotting, the singing profile's tone and pause, the step) on a machine with a virtual
// clock, and watches each point as the loop finishes it, so its numbers are the program's
// numbers and its errors the program's errors.
//
//   quorvale-trace --plane xy|xz|yz --sound off|on --sigma TEXT --r TEXT --b TEXT --points N
//
// Output: "params SIGMA R B", then "n x y z col row drawn freq" for every point whose work
// completed (n from 0, the start point; reals in %La form, exact), then "end: ran N points"
// or "end: error CODE at point N" for the point at which a run-time error was raised.
//
//   quorvale-trace --video FILE --plane ... --sound ... --sigma ... --r ... --b ...
//                  --passes N [--seed N]
//
// Writes instead the video of the orbit display (.mp4, .webm or .mkv, as the desktop's
// --record-video), for N passes and to the end of their last tone (which the tone queue
// sounds after the pass is drawn), with the passes' colours seeded as the
// desktop's --seed N seeds them, much faster than real time. The picture is composed as the
// desktop composes its window (1440 x 1080, 60 frames a second) and the sound is the
// speaker's, rendered by the desktop's synthesiser on the recording's sound clock: frame n is
// the screen at sample n x 48,000 / 60. Singing, the tones pace the drawing as they do in the
// program, and the video begins with the frame of the orbit's first tone (a recording starts
// a tone begun after a silence on a frame): from there on it is what a live recording of the
// same answers and seed holds from that frame on, frame for frame and sample for sample.
// Silent, which the program draws as fast as the machine allows, the video begins with the
// orbit's first frame and draws a fixed 40 points a frame (a pass of 10,001 points in
// 4.2 s), the same on every machine.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/numeric_entry.hpp"
#include "device/real_text.hpp"
#include "device/run_time_error.hpp"
#include "device/runtime.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_types.hpp"
#include "orbit/point_loop.hpp"
#include "platform/option_reader.hpp"
#include "platform/standard_error.hpp"

#ifdef QUORVALE_TRACE_VIDEO
#include <deque>
#include <memory>
#include <vector>

#include "device/graphics_surface.hpp"
#include "device/text_console.hpp"
#include "host/common/driven_tone_player.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/recording_clock.hpp"
#include "host/desktop/recording_sink.hpp"
#include "host/desktop/recording_target.hpp"
#include "host/desktop/speaker_switch_on.hpp"
#include "host/desktop/video_encoder.hpp"
#include "orbit/random_source.hpp"
#endif

namespace quorvale {
namespace {

constexpr int exit_usage = 2;
constexpr int exit_output_failed = 1;

constexpr const char* usage_line =
    "usage: quorvale-trace --plane xy|xz|yz --sound off|on --sigma TEXT --r TEXT --b TEXT --points N";
#ifdef QUORVALE_TRACE_VIDEO
constexpr const char* video_usage_line =
    "       quorvale-trace --video FILE --plane ... --sound ... --sigma ... --r ... --b ... --passes N [--seed N]";
#endif

constexpr const char* help_text =
    "Prints the orbit that quorvale's orbit display draws, point by point, exactly.\n"
    "\n"
    "  --plane xy|xz|yz  the plane the orbit is projected on\n"
    "  --sound off|on    the sound setting: off draws silent passes, on sings every point\n"
    "  --sigma TEXT      sigma, r and b, read as the program's prompts read a typed line\n"
    "  --r TEXT          (text that is not a number reads as 0)\n"
    "  --b TEXT\n"
    "  --points N        how many points to trace, from the start point on\n"
#ifdef QUORVALE_TRACE_VIDEO
    "  --video FILE      write the video of the orbit display instead (.mp4, .webm, .mkv)\n"
    "  --passes N        with --video: how many passes it shows (in place of --points)\n"
    "  --seed N          with --video: the passes' colours, as quorvale's --seed N (0)\n"
#endif
    "  --help            show this help and exit\n"
    "\n"
    "Every option but --help is required; its value may follow as the next argument or\n"
    "after '=' (--points=100). Output: \"params SIGMA R B\", then \"n x y z col row drawn\n"
    "freq\" for every point whose work completed (reals in %La form), then \"end: ran N\n"
    "points\" or \"end: error CODE at point N\".\n"
#ifdef QUORVALE_TRACE_VIDEO
    "\n"
    "With --video: the picture quorvale shows (1440 x 1080, 60 frames a second), with the\n"
    "sung tones, much faster than real time. Singing, from the frame of the orbit's first\n"
    "tone, the tones pace the drawing as in the program (a live recording holds the same\n"
    "frames and samples from its frame of that tone on); silent, from the orbit's first\n"
    "frame, 40 points a frame (a pass in 4.2 s).\n"
    "Output: \"video: F frames, S samples, P passes\" (\"end: error CODE at pass P\" first\n"
    "when a run-time error ends the orbit).\n"
#endif
    ;

struct TraceOptions {
    OrbitPlane plane = OrbitPlane::xy;
    SoundSetting sound = SoundSetting::off;
    LorenzParameters parameters{};
    std::uint64_t points = 0;
    // A video of so many passes instead of a trace (--video, --passes, --seed).
    std::string video_path;
    std::uint64_t passes = 0;
    std::uint64_t seed = 0;
};

// The machine the tracer runs the point loop on: a virtual clock that moves one tone unit
// per wait and runs the tone player at each, so the singing profile's tones are queued,
// played and paced as on the program's machine, in no time. There are no keys.
class TraceHost final : public Host {
public:
    std::uint64_t now_units() override { return now_units_; }
    void wait_for_time(std::uint64_t deadline_units) override {
        if (now_units_ < deadline_units) {
            ++now_units_;
            machine().run_tone_unit();
        }
    }

private:
    std::uint64_t now_units_ = 0;
};

// The parameters are read exactly as the program's prompts read a typed line: anything that
// is not a number reads as zero, whatever follows a number is ignored.
std::optional<Real> read_parameter(const std::string& text) {
    return parse_number(text.c_str());
}

std::optional<std::uint64_t> read_point_count(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t count = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        const auto value = static_cast<std::uint64_t>(digit - '0');
        if (count > (UINT64_MAX - value) / 10) {
            return std::nullopt;
        }
        count = count * 10 + value;
    }
    return count;
}

enum class OptionsRead { trace, help, usage_error };

OptionsRead usage_error(const std::string& problem) {
    write_standard_error_line("quorvale-trace: " + problem);
    write_standard_error_line(usage_line);
#ifdef QUORVALE_TRACE_VIDEO
    write_standard_error_line(video_usage_line);
#endif
    write_standard_error_line("Try 'quorvale-trace --help' for more information.");
    return OptionsRead::usage_error;
}

// The options, each once, as "--name value" or "--name=value"; --help (-h) asks for help.
OptionsRead read_options(std::span<const char* const> arguments, TraceOptions& options) {
    enum Option { plane, sound, sigma, r, b, points, help, video, passes, seed, option_count };
    static constexpr OptionName known[option_count] = {
        {"--plane", OptionName::Value::required},  {"--sound", OptionName::Value::required},
        {"--sigma", OptionName::Value::required},  {"--r", OptionName::Value::required},
        {"--b", OptionName::Value::required},      {"--points", OptionName::Value::required},
        {"--help", OptionName::Value::none, 'h'},  {"--video", OptionName::Value::required},
        {"--passes", OptionName::Value::required}, {"--seed", OptionName::Value::required},
    };
#ifdef QUORVALE_TRACE_VIDEO
    constexpr std::size_t known_count = option_count;
#else
    constexpr std::size_t known_count = help + 1;
#endif
    bool seen[option_count] = {};

    OptionReader reader(std::span(known, known_count), arguments);
    while (const std::optional<FoundArgument> found = reader.next()) {
        const std::string argument(found->argument);
        const std::string name(found->name);
        switch (found->kind) {
            case FoundArgument::Kind::operand:
            case FoundArgument::Kind::end_of_options:
                return usage_error("unexpected argument: " + printable_text(argument));
            case FoundArgument::Kind::unknown_option:
                // Every option but -h is long: a short one is no option at all.
                if (!argument.starts_with("--")) {
                    return usage_error("unexpected argument: " + printable_text(argument));
                }
                return usage_error("unknown option: " + printable_text(name));
            case FoundArgument::Kind::missing_value:
                return usage_error("missing value for option: " + printable_text(name));
            case FoundArgument::Kind::option:
                break;
        }
        const std::size_t option = found->option;
        if (option == help) {
            return OptionsRead::help;
        }
        if (seen[option]) {
            return usage_error("option given twice: " + printable_text(name));
        }
        seen[option] = true;

        const std::string value(found->value);
        bool valid = true;
        switch (option) {
            case plane:
                valid = value == "xy" || value == "xz" || value == "yz";
                options.plane = value == "xy" ? OrbitPlane::xy : value == "xz" ? OrbitPlane::xz : OrbitPlane::yz;
                break;
            case sound:
                valid = value == "off" || value == "on";
                options.sound = value == "on" ? SoundSetting::on : SoundSetting::off;
                break;
            case sigma:
            case r:
            case b: {
                const auto parameter = read_parameter(value);
                valid = parameter.has_value();
                Real& target = option == sigma ? options.parameters.sigma
                               : option == r   ? options.parameters.r
                                               : options.parameters.b;
                target = parameter.value_or(Real{0});
                break;
            }
            case points:
            case passes:
            case seed: {
                const auto count = read_point_count(value);
                valid = count.has_value();
                (option == points   ? options.points
                 : option == passes ? options.passes
                                    : options.seed) = count.value_or(0);
                break;
            }
#ifdef QUORVALE_TRACE_VIDEO
            case video:
                if (!video_container_for(value)) {
                    return usage_error("--video needs a file ending in .mp4, .webm or .mkv: '" + value + "'");
                }
                options.video_path = value;
                break;
#endif
            default:
                break;
        }
        if (!valid) {
            return usage_error("bad value for " + printable_text(name) + ": '" + printable_text(value) + "'");
        }
    }
    // A video counts passes where a trace counts points; the seed is for videos alone.
    const bool making_video = seen[video];
    for (std::size_t option = 0; option < help; ++option) {
        if (!seen[option] && !(making_video && option == points)) {
            return usage_error("missing option: " + std::string(known[option].name));
        }
    }
    if (making_video && seen[points]) {
        return usage_error("--points is for a trace: a video takes --passes");
    }
    if (making_video != seen[passes] || (seen[seed] && !making_video)) {
        return usage_error(making_video ? "missing option: --passes" : "--passes and --seed are for --video");
    }
    return OptionsRead::trace;
}

// Prints each point the loop has finished, and stops the loop once the trace is long enough.
class PointPrinter {
public:
    PointPrinter(std::FILE* output, SoundSetting sound, std::uint64_t points)
        : output_(output), sound_(sound), points_(points) {}

    bool point_done(const DrawnPoint& point) {
        const PixelPlacement& pixel = point.placement;
        if (sound_ == SoundSetting::on) {
            std::fprintf(output_, "%" PRIu64 " %s %s %s %d %d %d %d\n", printed_,
                         hexadecimal_text(point.state.x).c_str(), hexadecimal_text(point.state.y).c_str(),
                         hexadecimal_text(point.state.z).c_str(), pixel.column, pixel.row, pixel.on_screen ? 1 : 0,
                         point.frequency_hz);
        } else {
            std::fprintf(output_, "%" PRIu64 " %s %s %s %d %d %d -\n", printed_,
                         hexadecimal_text(point.state.x).c_str(), hexadecimal_text(point.state.y).c_str(),
                         hexadecimal_text(point.state.z).c_str(), pixel.column, pixel.row, pixel.on_screen ? 1 : 0);
        }
        ++printed_;
        return printed_ < points_;
    }

    std::uint64_t printed() const { return printed_; }

private:
    std::FILE* output_;
    SoundSetting sound_;
    std::uint64_t points_;
    std::uint64_t printed_ = 0;
};

// Pass after pass from the start point, as the orbit display draws them (the pass heads'
// keyboard and colour change nothing of the orbit), until enough points are printed or a
// run-time error ends the orbit.
void trace(const TraceOptions& options, std::FILE* output) {
    std::fprintf(output, "params %s %s %s\n", hexadecimal_text(options.parameters.sigma).c_str(),
                 hexadecimal_text(options.parameters.r).c_str(), hexadecimal_text(options.parameters.b).c_str());
    Machine machine_of_trace;
    const MachineBinding binding(machine_of_trace);
    TraceHost host;
    machine_of_trace.use_host(&host);
    PointPrinter printer(output, options.sound, options.points);
    constexpr std::int16_t pass_color = 15;
    LorenzState state = lorenz_start_state();
    try {
        if (options.points > 0) {
            while (run_pass(state, options.parameters, options.plane, options.sound, pass_color, printer) ==
                   PassEnd::completed) {
            }
        }
        std::fprintf(output, "end: ran %" PRIu64 " points\n", printer.printed());
    } catch (const RunTimeError& error) {
        std::fprintf(output, "end: error %d at point %" PRIu64 "\n", error.code, printer.printed());
    }
    machine().use_host(nullptr);
}

#ifdef QUORVALE_TRACE_VIDEO

// The video's picture and sound: as the desktop records them.
constexpr VideoFormat trace_video_format{
    .width = 1440, .height = 1080, .frames_per_second = 60, .sample_rate_hz = 48'000};
// The silent profile's pace in the video: points drawn between two frames.
constexpr std::uint64_t silent_points_per_frame = 40;
// Frames kept before the first tone, at most: the wait for the first clock tick is a few.
constexpr std::size_t longest_wait_for_first_tone_frames = 60;
// A bound on the queued tones' end: 32 tones of at most a few seconds each.
constexpr std::uint64_t longest_drain_units = 32 * 60 * units_per_tick;

// The machine the video is made on: a virtual clock that moves one tone unit per wait, as
// the tracer's, but kept by the recording's sound clock. Each wait renders the speaker's
// samples up to the next tone unit (the synthesiser runs the tone player at its boundary,
// as an audio device does), and every frame whose sample is passed on the way is taken from
// the screen as it stands: the program moves only between waits, so a frame shows all it
// drew for the units before the frame's sample, as a live recording's frame does.
//
// The speaker's units start afresh on a frame when it is switched on (SpeakerSwitchOn), as
// in a live recording. A singing video begins at the frame of the orbit's first tone, so
// that from there on it is frame for frame and sample for sample what a live recording of
// the same answers holds from that frame on; the frames of the wait for the first clock
// tick before it (which a live run spends partly before its orbit) are left out. A video
// without tones (the silent profile, or a singing run stopped at its first point) begins at
// the first frame.
class VideoTraceHost final : public Host {
public:
    VideoTraceHost(Machine& machine, VideoEncoder& encoder, bool from_first_tone)
        : encoder_(encoder),
          clock_(trace_video_format.sample_rate_hz, trace_video_format.frames_per_second),
          synth_(trace_video_format.sample_rate_hz),
          player_(machine),
          switch_on_(player_) {
        if (!from_first_tone) {
            first_sample_ = 0;
        }
    }

    std::uint64_t now_units() override { return synth_.units_passed(); }
    void wait_for_time(std::uint64_t deadline_units) override {
        if (synth_.units_passed() < deadline_units) {
            advance(synth_.next_unit_sample() + 1 - synth_.samples_rendered());
        }
    }

    // Moves the clock on to the sample of the next frame and takes it there.
    void next_frame() {
        advance(clock_.frame_sample(clock_.frames_taken(), clock_.sample_rate_hz(), clock_.frames_per_second()) + 1 -
                clock_.samples());
    }
    // The end: the samples up to the next frame's, so that the sound lasts as the pictures.
    bool finish() {
        if (!first_sample_) {
            // No tone came: the video is every frame from the first.
            first_sample_ = 0;
            for (const ScreenMemory& frame : early_frames_) {
                add_frame(frame, frames_encoded_);
            }
            good_ = good_ && encoder_.add_samples(early_samples_);
            samples_encoded_ += early_samples_.size();
        }
        const std::uint64_t end =
            RecordingClock::frame_sample(clock_.frames_taken(), clock_.sample_rate_hz(), clock_.frames_per_second());
        // Up to the sample of the frame after the last, which is not taken.
        advance(end - clock_.samples());
        return good_ && encoder_.finish();
    }
    bool good() const { return good_; }
    // Frames and samples of the video.
    std::uint64_t frames() const { return frames_encoded_; }
    std::uint64_t samples() const { return samples_encoded_; }

private:
    void add_frame(const ScreenMemory& screen, std::uint64_t frame) {
        compositor_.compose(screen, frame * 1000 / trace_video_format.frames_per_second, trace_video_format.width,
                            trace_video_format.height);
        good_ = good_ && encoder_.add_frame(compositor_.output());
        ++frames_encoded_;
    }
    void render(std::size_t count) {
        const std::uint64_t piece_start = clock_.samples();
        samples_.resize(count);
        synth_.render(samples_, [this, piece_start] {
            return switch_on_.unit(synth_, [this, piece_start](std::uint64_t sample) -> std::optional<std::uint64_t> {
                // The first frame after the sample, found as a live recording finds it.
                const std::uint64_t frame = piece_start + clock_.samples_to_frame(sample - piece_start + 1);
                if (!first_sample_) {
                    first_sample_ = frame;
                    early_frames_.clear();
                    early_samples_.clear();
                }
                return frame;
            });
        });
        if (first_sample_ && piece_start >= *first_sample_) {
            good_ = good_ && encoder_.add_samples(samples_);
            samples_encoded_ += samples_.size();
        } else if (!first_sample_) {
            early_samples_.insert(early_samples_.end(), samples_.begin(), samples_.end());
        }
    }
    void advance(std::uint64_t count) {
        clock_.advance(
            static_cast<std::size_t>(count), [this](std::size_t, std::size_t length) { render(length); },
            [this](std::uint64_t frame) {
                const std::uint64_t at = RecordingClock::frame_sample(frame, trace_video_format.sample_rate_hz,
                                                                      trace_video_format.frames_per_second);
                if (first_sample_ && at >= *first_sample_) {
                    add_frame(screen_memory(), frame);
                } else if (!first_sample_ && early_frames_.size() < longest_wait_for_first_tone_frames) {
                    early_frames_.emplace_back();
                    copy_screen(screen_memory(), early_frames_.back());
                }
            });
    }

    VideoEncoder& encoder_;
    RecordingClock clock_;
    SquareWaveSynth synth_;
    MachineTonePlayer player_;
    SpeakerSwitchOn switch_on_;
    ScreenCompositor compositor_;
    std::vector<float> samples_;
    // The sample of the video's first frame, once known; until then the frames and samples
    // so far wait here (the wait for the first clock tick: a few frames).
    std::optional<std::uint64_t> first_sample_;
    std::deque<ScreenMemory> early_frames_;
    std::vector<float> early_samples_;
    std::uint64_t frames_encoded_ = 0;
    std::uint64_t samples_encoded_ = 0;
    bool good_ = true;
};

// Paces the silent profile: a frame after every so many points.
class SilentPace {
public:
    explicit SilentPace(VideoTraceHost& host) : host_(host) {}
    bool point_done(const DrawnPoint&) {
        if (++points_ % silent_points_per_frame == 0) {
            host_.next_frame();
        }
        return host_.good();
    }

private:
    VideoTraceHost& host_;
    std::uint64_t points_ = 0;
};

struct SungPace {
    VideoTraceHost& host;
    bool point_done(const DrawnPoint&) const { return host.good(); }
};

// The orbit display as the program runs it, pass after pass, on the video's machine.
int make_video(const TraceOptions& options) {
    // The file is written as the desktop's recordings are: an existing file is replaced
    // only once the video really begins.
    std::string error;
    std::optional<RecordingTarget> target = RecordingTarget::open(options.video_path, error);
    const std::unique_ptr<VideoEncoder> encoder =
        target ? VideoEncoder::open(target->descriptor(), *video_container_for(options.video_path), trace_video_format,
                                    error)
               : nullptr;
    if (!encoder || !target->commit(error)) {
        write_standard_error_line("quorvale-trace: cannot write " + options.video_path + ": " + error);
        return exit_output_failed;
    }
    Machine machine_of_video;
    const MachineBinding binding(machine_of_video);
    VideoTraceHost host(machine_of_video, *encoder, options.sound == SoundSetting::on);
    machine_of_video.use_host(&host);
    std::uint64_t passes = 0;
    try {
        seed_pass_colors(options.seed);
        set_screen_mode(screen_mode_graphics);
        set_colors(0, 0);
        LorenzState state = lorenz_start_state();
        SilentPace silent(host);
        SungPace sung{host};
        for (; passes < options.passes && host.good(); ++passes) {
            const std::int16_t color = random_bright_color();
            const PassEnd end = options.sound == SoundSetting::on
                                    ? run_pass(state, options.parameters, options.plane, options.sound, color, sung)
                                    : run_pass(state, options.parameters, options.plane, options.sound, color, silent);
            if (end != PassEnd::completed) {
                break;
            }
        }
        // The tones still queued when the last pass is drawn (up to the queue's 32) sound to
        // their end, and the last points are shown.
        for (std::uint64_t unit = 0;
             unit < longest_drain_units && machine().tone_player_state() == PlayerState::playing; ++unit) {
            host.wait_for_time(host.now_units() + 1);
        }
        host.next_frame();
    } catch (const RunTimeError& run_time_error) {
        std::printf("end: error %d at pass %" PRIu64 "\n", run_time_error.code, passes + 1);
        host.next_frame();
    }
    const bool finished = host.finish();
    machine().use_host(nullptr);
    const int close_error = target->close();
    if (!finished || close_error != 0) {
        write_standard_error_line("quorvale-trace: " + options.video_path + ": " +
                                  (!encoder->failure().empty() ? encoder->failure() : std::strerror(close_error)));
        return exit_output_failed;
    }
    std::printf("video: %" PRIu64 " frames, %" PRIu64 " samples, %" PRIu64 " passes\n", host.frames(), host.samples(),
                passes);
    return 0;
}

#endif

}  // namespace
}  // namespace quorvale

int main(int argument_count, char** arguments) {
    using namespace quorvale;
    TraceOptions options;
    const std::span<const char* const> option_arguments(
        arguments + (argument_count > 0 ? 1 : 0),
        argument_count > 0 ? static_cast<std::size_t>(argument_count - 1) : 0);
    switch (read_options(option_arguments, options)) {
        case OptionsRead::help: {
            // Help that cannot be written (a full disk, a closed pipe) is said, as GNU
            // programs say it.
            errno = 0;
            bool written = std::fputs(usage_line, stdout) >= 0 && std::fputs("\n", stdout) >= 0;
#ifdef QUORVALE_TRACE_VIDEO
            written = written && std::fputs(video_usage_line, stdout) >= 0 && std::fputs("\n", stdout) >= 0;
#endif
            written = written && std::fputs(help_text, stdout) >= 0;
            if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) {
                return 0;
            }
            const int error = errno;
            write_standard_error_line(std::string("quorvale-trace: write error") +
                                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
            return exit_output_failed;
        }
        case OptionsRead::usage_error:
            return exit_usage;
        case OptionsRead::trace:
            break;
    }
#ifdef QUORVALE_TRACE_VIDEO
    if (!options.video_path.empty()) {
        const int status = make_video(options);
        if (std::fflush(stdout) != 0 && status == 0) {
            return exit_output_failed;
        }
        return status;
    }
#endif
    // A trace is long: one large buffer keeps it to a few writes.
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    trace(options, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        write_standard_error_line(std::string("quorvale-trace: writing the trace failed: ") + std::strerror(errno));
        return exit_output_failed;
    }
    return 0;
}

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

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "device/clock.hpp"
#include "device/machine.hpp"
#include "device/numeric_entry.hpp"
#include "device/real_text.hpp"
#include "device/run_time_error.hpp"
#include "device/runtime.hpp"
#include "device/tone.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_types.hpp"
#include "orbit/point_loop.hpp"

namespace quorvale {
namespace {

constexpr int exit_usage = 2;
constexpr int exit_output_failed = 1;

constexpr const char* usage_text =
    "usage: quorvale-trace --plane xy|xz|yz --sound off|on --sigma TEXT --r TEXT --b TEXT --points N\n";

constexpr const char* help_text =
    "Prints the orbit that quorvale's orbit display draws, point by point, exactly.\n"
    "\n"
    "  --plane xy|xz|yz  the plane the orbit is projected on\n"
    "  --sound off|on    the sound setting: off draws silent passes, on sings every point\n"
    "  --sigma TEXT      sigma, r and b, read as the program's prompts read a typed line\n"
    "  --r TEXT          (text that is not a number reads as 0)\n"
    "  --b TEXT\n"
    "  --points N        how many points to trace, from the start point on\n"
    "  --help            show this help and exit\n"
    "\n"
    "Every option but --help is required; its value may follow as the next argument or\n"
    "after '=' (--points=100). Output: \"params SIGMA R B\", then \"n x y z col row drawn\n"
    "freq\" for every point whose work completed (reals in %La form), then \"end: ran N\n"
    "points\" or \"end: error CODE at point N\".\n";

struct TraceOptions {
    OrbitPlane plane = OrbitPlane::xy;
    SoundSetting sound = SoundSetting::off;
    LorenzParameters parameters{};
    std::uint64_t points = 0;
};

// The machine the tracer runs the point loop on: a virtual clock that moves one tone unit
// per wait and runs the tone player at each, so the singing profile's tones are queued,
// played and paced as on the program's machine, in no time. There are no keys.
class TraceHost final : public Host {
public:
    std::uint64_t now_units() override { return now_units_; }
    std::uint32_t start_time_of_day_ticks() override { return 0; }
    void wait_for_time(std::uint64_t deadline_units) override {
        if (now_units_ < deadline_units) {
            ++now_units_;
            tone_player_run_unit();
        }
    }
    void wait_for_key() override {}
    bool has_graphics_display() override { return true; }
    void hold_final_report() override {}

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
    std::fprintf(stderr, "quorvale-trace: %s\n", problem.c_str());
    std::fputs(usage_text, stderr);
    std::fputs("Try 'quorvale-trace --help' for more information.\n", stderr);
    return OptionsRead::usage_error;
}

// The options, each once, as "--name value" or "--name=value"; --help alone asks for help.
OptionsRead read_options(int argument_count, char** arguments, TraceOptions& options) {
    struct Option {
        std::string_view name;
        bool seen = false;
    };
    enum Index { plane, sound, sigma, r, b, points, option_count };
    Option known[option_count] = {{"--plane"}, {"--sound"}, {"--sigma"}, {"--r"}, {"--b"}, {"--points"}};

    for (int index = 1; index < argument_count; ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--help" || argument == "-h") {
            return OptionsRead::help;
        }
        if (!argument.starts_with("--") || argument == "--") {
            return usage_error("unexpected argument: " + std::string(argument));
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        int option = 0;
        while (option < option_count && known[option].name != name) {
            ++option;
        }
        if (option == option_count) {
            return usage_error("unknown option: " + std::string(name));
        }
        std::string value;
        if (equals != std::string_view::npos) {
            value = std::string(argument.substr(equals + 1));
        } else if (index + 1 < argument_count) {
            value = arguments[++index];
        } else {
            return usage_error("missing value for option: " + std::string(name));
        }
        if (known[option].seen) {
            return usage_error("option given twice: " + std::string(name));
        }
        known[option].seen = true;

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
            case points: {
                const auto count = read_point_count(value);
                valid = count.has_value();
                options.points = count.value_or(0);
                break;
            }
            default:
                break;
        }
        if (!valid) {
            return usage_error("bad value for " + std::string(name) + ": '" + value + "'");
        }
    }
    for (const Option& option : known) {
        if (!option.seen) {
            return usage_error("missing option: " + std::string(option.name));
        }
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

}  // namespace
}  // namespace quorvale

int main(int argument_count, char** arguments) {
    using namespace quorvale;
    TraceOptions options;
    switch (read_options(argument_count, arguments, options)) {
        case OptionsRead::help:
            std::fputs(usage_text, stdout);
            std::fputs(help_text, stdout);
            return std::fflush(stdout) == 0 ? 0 : exit_output_failed;
        case OptionsRead::usage_error:
            return exit_usage;
        case OptionsRead::trace:
            break;
    }
    // A trace is long: one large buffer keeps it to a few writes.
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    trace(options, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "quorvale-trace: writing the trace failed: %s\n", std::strerror(errno));
        return exit_output_failed;
    }
    return 0;
}

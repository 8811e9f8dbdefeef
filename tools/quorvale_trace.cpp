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
#include <span>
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
#include "platform/option_reader.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {
namespace {

constexpr int exit_usage = 2;
constexpr int exit_output_failed = 1;

constexpr const char* usage_line =
    "usage: quorvale-trace --plane xy|xz|yz --sound off|on --sigma TEXT --r TEXT --b TEXT --points N";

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
    write_standard_error_line("quorvale-trace: " + problem);
    write_standard_error_line(usage_line);
    write_standard_error_line("Try 'quorvale-trace --help' for more information.");
    return OptionsRead::usage_error;
}

// The options, each once, as "--name value" or "--name=value"; --help (-h) asks for help.
OptionsRead read_options(std::span<const char* const> arguments, TraceOptions& options) {
    enum Option { plane, sound, sigma, r, b, points, help, option_count };
    static constexpr OptionName known[option_count] = {
        {"--plane", OptionName::Value::required}, {"--sound", OptionName::Value::required},
        {"--sigma", OptionName::Value::required}, {"--r", OptionName::Value::required},
        {"--b", OptionName::Value::required},     {"--points", OptionName::Value::required},
        {"--help", OptionName::Value::none, 'h'},
    };
    bool seen[option_count] = {};

    OptionReader reader(known, arguments);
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
            return usage_error("bad value for " + printable_text(name) + ": '" + printable_text(value) + "'");
        }
    }
    for (std::size_t option = 0; option < help; ++option) {
        if (!seen[option]) {
            return usage_error("missing option: " + std::string(known[option].name));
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
    const std::span<const char* const> option_arguments(
        arguments + (argument_count > 0 ? 1 : 0),
        argument_count > 0 ? static_cast<std::size_t>(argument_count - 1) : 0);
    switch (read_options(option_arguments, options)) {
        case OptionsRead::help: {
            // Help that cannot be written (a full disk, a closed pipe) is said, as GNU
            // programs say it.
            errno = 0;
            const bool written = std::fputs(usage_line, stdout) >= 0 && std::fputs("\n", stdout) >= 0 &&
                                 std::fputs(help_text, stdout) >= 0;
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

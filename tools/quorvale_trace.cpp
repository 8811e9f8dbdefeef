// quorvale-trace: prints the exact orbit that the orbit display draws, point by point, with
// no window. It runs the program's own stepper, projection, pixel rounding and (with sound
// on) tone frequency, so its numbers are the program's numbers.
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
#include <string_view>

#include "device/frame.hpp"
#include "device/graphics_surface.hpp"
#include "device/numeric_entry.hpp"
#include "device/real_text.hpp"
#include "device/run_time_error.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_display.hpp"
#include "orbit/orbit_types.hpp"
#include "orbit/singing.hpp"

namespace quorvale {
namespace {

constexpr int exit_usage = 2;
constexpr int exit_output_failed = 1;

// play_tone refuses a frequency below this with run-time error 5.
constexpr int lowest_playable_frequency_hz = 37;

constexpr const char* usage_text =
    "usage: quorvale-trace --plane xy|xz|yz --sound off|on --sigma TEXT --r TEXT --b TEXT --points N\n";

struct TraceOptions {
    OrbitPlane plane = OrbitPlane::xy;
    SoundSetting sound = SoundSetting::off;
    LorenzParameters parameters{};
    std::uint64_t points = 0;
};

// The parameters are read exactly as the program's prompts read a typed line: anything that
// is not a number reads as zero, whatever follows a number is ignored.
std::optional<Real> read_parameter(const char* text) {
    return parse_number(text);
}

std::optional<std::uint64_t> read_point_count(const char* text) {
    if (*text == '\0') {
        return std::nullopt;
    }
    std::uint64_t count = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return std::nullopt;
        }
        const std::uint64_t value = static_cast<std::uint64_t>(*digit - '0');
        if (count > (UINT64_MAX - value) / 10) {
            return std::nullopt;
        }
        count = count * 10 + value;
    }
    return count;
}

[[nodiscard]] bool usage_error(const char* problem, const char* detail = nullptr) {
    if (detail != nullptr) {
        std::fprintf(stderr, "quorvale-trace: %s: %s\n", problem, detail);
    } else {
        std::fprintf(stderr, "quorvale-trace: %s\n", problem);
    }
    std::fputs(usage_text, stderr);
    return false;
}

// Every option is required, once each, as "--name value".
bool read_options(int argument_count, char** arguments, TraceOptions& options) {
    enum Seen : unsigned { plane = 1, sound = 2, sigma = 4, r = 8, b = 16, points = 32, all = 63 };
    unsigned seen = 0;
    for (int index = 1; index < argument_count; index += 2) {
        const std::string_view name = arguments[index];
        if (index + 1 >= argument_count) {
            return usage_error("missing value for option", arguments[index]);
        }
        const char* value = arguments[index + 1];
        const std::string_view value_text = value;
        unsigned option = 0;
        bool valid = true;
        if (name == "--plane") {
            option = plane;
            if (value_text == "xy") {
                options.plane = OrbitPlane::xy;
            } else if (value_text == "xz") {
                options.plane = OrbitPlane::xz;
            } else if (value_text == "yz") {
                options.plane = OrbitPlane::yz;
            } else {
                valid = false;
            }
        } else if (name == "--sound") {
            option = sound;
            if (value_text == "off") {
                options.sound = SoundSetting::off;
            } else if (value_text == "on") {
                options.sound = SoundSetting::on;
            } else {
                valid = false;
            }
        } else if (name == "--sigma" || name == "--r" || name == "--b") {
            option = name == "--sigma" ? sigma : name == "--r" ? r : b;
            Real& target = name == "--sigma" ? options.parameters.sigma
                           : name == "--r"   ? options.parameters.r
                                             : options.parameters.b;
            const auto parameter = read_parameter(value);
            valid = parameter.has_value();
            if (valid) {
                target = *parameter;
            }
        } else if (name == "--points") {
            option = points;
            const auto count = read_point_count(value);
            valid = count.has_value();
            if (valid) {
                options.points = *count;
            }
        } else {
            return usage_error("unknown option", arguments[index]);
        }
        if ((seen & option) != 0) {
            return usage_error("option given twice", arguments[index]);
        }
        if (!valid) {
            std::fprintf(stderr, "quorvale-trace: bad value for %s: %s\n", arguments[index], value);
            std::fputs(usage_text, stderr);
            return false;
        }
        seen |= option;
    }
    if (seen != all) {
        return usage_error("every option is required");
    }
    return true;
}

// The points of the orbit display, without the screen: the same projection and rounding as
// plot_point, the same tone frequency as sing_point, the same step.
void trace(const TraceOptions& options, std::FILE* output) {
    const PlaneProjection& projection = plane_projection(options.plane);
    const PlotProfile& profile = plot_profile(options.sound);
    std::fprintf(output, "params %s %s %s\n", hexadecimal_text(options.parameters.sigma).c_str(),
                 hexadecimal_text(options.parameters.r).c_str(), hexadecimal_text(options.parameters.b).c_str());

    LorenzState state = lorenz_start_state();
    std::uint64_t n = 0;
    try {
        for (; n < options.points; ++n) {
            const LorenzState drawn_from = state;
            const PixelPosition position = project(projection, state);
            const PixelPlacement pixel = place_pixel(position.column, position.row);
            check_fault();

            int frequency_hz = 0;
            if (profile.sound == PointSound::sung) {
                frequency_hz = tone_frequency(state);
                check_fault();
                if (frequency_hz < lowest_playable_frequency_hz) {
                    run_time_error(error_illegal_function_call);
                }
            }

            lorenz_step(state, options.parameters, profile.step);

            if (profile.sound == PointSound::sung) {
                std::fprintf(output, "%" PRIu64 " %s %s %s %d %d %d %d\n", n, hexadecimal_text(drawn_from.x).c_str(),
                             hexadecimal_text(drawn_from.y).c_str(), hexadecimal_text(drawn_from.z).c_str(),
                             pixel.column, pixel.row, pixel.on_screen ? 1 : 0, frequency_hz);
            } else {
                std::fprintf(output, "%" PRIu64 " %s %s %s %d %d %d -\n", n, hexadecimal_text(drawn_from.x).c_str(),
                             hexadecimal_text(drawn_from.y).c_str(), hexadecimal_text(drawn_from.z).c_str(),
                             pixel.column, pixel.row, pixel.on_screen ? 1 : 0);
            }
        }
        std::fprintf(output, "end: ran %" PRIu64 " points\n", n);
    } catch (const RunTimeError& error) {
        std::fprintf(output, "end: error %d at point %" PRIu64 "\n", error.code, n);
    }
}

}  // namespace
}  // namespace quorvale

int main(int argument_count, char** arguments) {
    using namespace quorvale;
    if (argument_count == 2 && (std::strcmp(arguments[1], "--help") == 0 || std::strcmp(arguments[1], "-h") == 0)) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    TraceOptions options;
    if (!read_options(argument_count, arguments, options)) {
        return exit_usage;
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

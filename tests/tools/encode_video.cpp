// Encodes a made-up run for the video encoder's tests: a second of a text screen, then an
// orbit-like curve drawn point by point in the 640 x 480 picture, composed at the video's
// size as the desktop composes the window, with square-wave tones that follow the points.
//
//   quorvale-encode-video FILE SECONDS [--pace] [--raw FRAMES_FILE] [--samples SAMPLES_FILE]
//                         [--size WIDTHxHEIGHT] [--silent]
//
// The container follows FILE's extension ("-" writes to standard output as .mp4, for a pipe).
// --pace encodes no faster than real time, so that a test can kill it part way, and says
// "encoded N frames" on standard error after each second's frames. --raw and
// --samples also write every frame (0x00RRGGBB words) and every sample (float), as given to
// the encoder, for the tests to compare the file with. It prints "frames N samples M" and
// exits 0 when finish() succeeds, else prints the failure and exits 1; 2 for bad arguments.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/host_contract.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/video_encoder.hpp"

namespace {

using namespace quorvale;

constexpr std::uint8_t title_attribute = 0x1E;  // yellow on blue
constexpr int points_per_frame = 2;

int usage(const char* why) {
    std::fprintf(stderr, "quorvale-encode-video: %s\n", why);
    std::fprintf(stderr,
                 "usage: quorvale-encode-video FILE SECONDS [--pace] [--raw FILE] [--samples FILE] "
                 "[--size WxH] [--silent]\n");
    return 2;
}

void draw_text_screen(ScreenMemory& screen) {
    const char* line = "  The Lorenz attractor: a test of the video encoder  ";
    for (int row = 1; row <= text_rows; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            screen.store_cell(row, column, ' ', title_attribute);
        }
    }
    for (int index = 0; line[index] != '\0'; ++index) {
        screen.store_cell(12, 14 + index, static_cast<std::uint8_t>(line[index]), 0x4F);
    }
    for (int column = 1; column <= text_columns; ++column) {
        screen.store_cell(1, column, 0xCD, title_attribute);
        screen.store_cell(text_rows, column, 0xCD, title_attribute);
    }
}

// The n-th point of the curve and its colour: a few passes of a slowly turning figure.
void draw_point(ScreenMemory& screen, std::uint64_t n) {
    const double t = static_cast<double>(n) * 0.0021;
    const int x = 320 + static_cast<int>(std::lround(290 * std::sin(3 * t) * std::cos(t * 0.05)));
    const int y = 240 + static_cast<int>(std::lround(220 * std::sin(2 * t + 0.3)));
    const auto colour = static_cast<std::uint8_t>(9 + (n / 3000) % 7);
    screen.pixels[static_cast<std::size_t>(y * graphics_width + x)].store(colour, std::memory_order_relaxed);
}

bool write_all(std::FILE* file, const void* data, std::size_t bytes) {
    return file == nullptr || std::fwrite(data, 1, bytes, file) == bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage("a file and a number of seconds are needed");
    }
    const std::string path = argv[1];
    const double seconds = std::atof(argv[2]);
    bool pace = false;
    std::FILE* raw = nullptr;
    std::FILE* samples_file = nullptr;
    VideoFormat format;
    for (int index = 3; index < argc; ++index) {
        const std::string option = argv[index];
        if (option == "--pace") {
            pace = true;
        } else if (option == "--silent") {
            format.sample_rate_hz = 0;
        } else if ((option == "--raw" || option == "--samples") && index + 1 < argc) {
            std::FILE*& file = option == "--raw" ? raw : samples_file;
            file = std::fopen(argv[++index], "wb");
            if (file == nullptr) {
                return usage("cannot write the raw file");
            }
        } else if (option == "--size" && index + 1 < argc &&
                   std::sscanf(argv[++index], "%dx%d", &format.width, &format.height) == 2) {
        } else {
            return usage("unknown option");
        }
    }
    const auto container = path == "-" ? std::optional(VideoContainer::mp4) : video_container_for(path);
    if (!container || !(seconds > 0 && seconds < 3600)) {
        return usage("the file must end in .mp4, .webm or .mkv, and the seconds be 0 to 3600");
    }
    const int descriptor =
        path == "-" ? STDOUT_FILENO : open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        std::fprintf(stderr, "quorvale-encode-video: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::string error;
    const std::unique_ptr<VideoEncoder> encoder = VideoEncoder::open(descriptor, *container, format, error);
    if (!encoder) {
        std::fprintf(stderr, "quorvale-encode-video: %s\n", error.c_str());
        return 1;
    }

    Machine machine;
    const MachineBinding binding(machine);
    ScreenMemory& screen = screen_memory();
    draw_text_screen(screen);
    ScreenCompositor compositor;
    const std::uint32_t rate = format.sample_rate_hz;
    SquareWaveSynth synth(rate == 0 ? 48'000 : rate);
    std::vector<float> samples;
    std::uint64_t point = 0;
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * format.frames_per_second));
    const auto start = std::chrono::steady_clock::now();
    bool good = true;
    for (std::uint64_t frame = 0; frame < frames && good; ++frame) {
        if (frame == static_cast<std::uint64_t>(format.frames_per_second)) {
            screen.bios_mode.store(bios_mode_graphics, std::memory_order_relaxed);
        }
        if (screen.graphics_mode_active()) {
            for (int count = 0; count < points_per_frame; ++count) {
                draw_point(screen, point++);
            }
        }
        compositor.compose(screen, frame * 1000 / static_cast<std::uint64_t>(format.frames_per_second), format.width,
                           format.height);
        good = encoder->add_frame(compositor.output()) &&
               write_all(raw, compositor.output().data(), compositor.output().size() * sizeof(std::uint32_t));
        if (rate != 0 && good) {
            // Sample n of frame k: the frame clock rule, samples up to (k + 1) * rate / fps.
            const std::uint64_t until = (frame + 1) * rate / static_cast<std::uint64_t>(format.frames_per_second);
            samples.resize(until - synth.samples_rendered());
            synth.render(samples, [&] {
                return static_cast<std::uint16_t>(screen.graphics_mode_active() ? 200 + (point * 7) % 1800 : 0);
            });
            good = encoder->add_samples(samples) && write_all(samples_file, samples.data(), samples.size() * 4);
        }
        if (pace) {
            if ((frame + 1) % static_cast<std::uint64_t>(format.frames_per_second) == 0) {
                std::fprintf(stderr, "encoded %llu frames\n", static_cast<unsigned long long>(frame + 1));
            }
            std::this_thread::sleep_until(
                start + std::chrono::microseconds((frame + 1) * 1'000'000 / format.frames_per_second));
        }
    }
    if (good) {
        good = encoder->finish();
    }
    for (std::FILE* file : {raw, samples_file}) {
        if (file != nullptr && std::fclose(file) != 0) {
            good = false;
        }
    }
    std::fprintf(stderr, "frames %llu samples %llu\n", static_cast<unsigned long long>(encoder->frames_added()),
                 static_cast<unsigned long long>(encoder->samples_added()));
    if (!good) {
        std::fprintf(stderr, "quorvale-encode-video: %s\n",
                     encoder->failure().empty() ? "cannot write the raw files" : encoder->failure().c_str());
        return 1;
    }
    return 0;
}

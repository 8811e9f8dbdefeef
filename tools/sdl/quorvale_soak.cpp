// Soaks the real program in its real window with the real clock: it drives the program
// through the title screen, the menus and the prompts with key strokes pushed in through the
// keyboard interrupt (the path the window's key events take), lets the orbit run for the
// given minutes, and samples the resident memory and, when singing, the tones begun, which
// is the point count. Then it asks the program to quit, as closing the window does.
//
//   quorvale-soak [--minutes M] [--sound on|off]
//
// Run it with a display (Xvfb will do); SDL_AUDIODRIVER picks the sound output as usual.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "device/host_contract.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "host/sdl/sdl_host.hpp"
#include "orbit/program.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {
namespace {

constexpr const char* usage_line = "usage: quorvale-soak [--minutes M] [--sound on|off]";

using Clock = std::chrono::steady_clock;

long resident_kilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

bool screen_shows(int row, int column, std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if ((screen_memory().load_cell(row, column + static_cast<int>(index)) & 0xFF) !=
            static_cast<std::uint8_t>(text[index])) {
            return false;
        }
    }
    return true;
}

bool wait_for_screen(int row, int column, std::string_view text) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!screen_shows(row, column, text)) {
        if (Clock::now() > deadline || machine().quit_requested()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void type(std::string_view keys) {
    for (const char key : keys) {
        machine().deliver_key({static_cast<std::uint8_t>(key), 0});
    }
}

struct Options {
    int minutes = 10;
    bool singing = false;
};

Options options;

void drive_and_sample() {
    const bool ready = wait_for_screen(17, 30, "Hit any key to start");
    if (ready) {
        type("a");
    }
    if (!ready || !wait_for_screen(12, 10, "Pik 1,2, or 3, (x to exit)")) {
        write_standard_error_line("quorvale-soak: the program did not reach its menus");
        machine().request_quit();
        return;
    }
    type(options.singing ? "11" : "10");
    wait_for_screen(10, 10, "Enter a value");
    type("10\r28\r2.7\r");
    const auto start = Clock::now();
    const std::uint64_t tones_at_start = machine().tones_started();
    std::printf("minute  resident_kB  points_sung  points_per_second_this_minute\n");
    std::uint64_t tones_last = tones_at_start;
    std::printf("%6d  %11ld  %11d  %s\n", 0, resident_kilobytes(), 0, "-");
    std::fflush(stdout);
    for (int minute = 1; minute <= options.minutes; ++minute) {
        std::this_thread::sleep_until(start + std::chrono::minutes(minute));
        if (machine().quit_requested()) {
            return;
        }
        const std::uint64_t tones = machine().tones_started();
        std::printf("%6d  %11ld  %11llu  %.3f\n", minute, resident_kilobytes(),
                    static_cast<unsigned long long>(tones - tones_at_start),
                    static_cast<double>(tones - tones_last) / 60.0);
        std::fflush(stdout);
        tones_last = tones;
    }
    machine().request_quit();
}

}  // namespace
}  // namespace quorvale

int main(int argc, char** argv) {
    using namespace quorvale;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string_view name = argv[index];
        const std::string_view value = argv[index + 1];
        if (name == "--minutes") {
            options.minutes = std::atoi(argv[index + 1]);
        } else if (name == "--sound" && (value == "on" || value == "off")) {
            options.singing = value == "on";
        } else {
            write_standard_error_line(usage_line);
            return 2;
        }
    }
    if ((argc - 1) % 2 != 0 || options.minutes < 1) {
        write_standard_error_line(usage_line);
        return 2;
    }
    const auto machine = std::make_unique<Machine>();
    const MachineBinding binding(*machine);
    std::thread driver(drive_and_sample);
    const int status = run_sdl_program(*machine, program_main);
    machine->request_quit();
    driver.join();
    return status;
}

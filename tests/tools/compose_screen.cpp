// Composes one screen as the desktop's compositor does, for the browser tests, which give it
// the screen memory the page's module showed and compare its answer with the page's canvas.
//
//   quorvale-compose-screen WIDTH HEIGHT < screen > pixels
//
// Standard input: the milliseconds since the window opened (8 bytes, little-endian; they set
// the blink phases), the 2,000 text cells (2 bytes each, little-endian), the 16 palette
// registers, the video mode, the cursor's row, column and visibility (a byte each), and the
// 640 x 480 graphics pixels (a byte each). Standard output: WIDTH x HEIGHT pixels as the bytes
// R, G, B, A, row by row.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/host_contract.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "host/common/screen_compositor.hpp"

namespace {

constexpr int largest_side = 8192;

bool read_bytes(std::vector<std::uint8_t>& bytes) {
    return std::fread(bytes.data(), 1, bytes.size(), stdin) == bytes.size();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "quorvale-compose-screen: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvale;
    if (argc != 3) {
        return fail("usage: quorvale-compose-screen WIDTH HEIGHT < screen > pixels");
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0 || width > largest_side || height > largest_side) {
        return fail("the size must be 1 to 8192 pixels a side");
    }
    std::vector<std::uint8_t> elapsed(8), cells(text_columns * text_rows * 2), registers(16 + 4),
        pixels(graphics_width * graphics_height);
    if (!read_bytes(elapsed) || !read_bytes(cells) || !read_bytes(registers) || !read_bytes(pixels)) {
        return fail("the screen on standard input is too short");
    }
    std::uint64_t elapsed_ms = 0;
    for (int index = 7; index >= 0; --index) {
        elapsed_ms = elapsed_ms << 8 | elapsed[static_cast<std::size_t>(index)];
    }
    Machine machine;
    const MachineBinding binding(machine);
    for (std::size_t index = 0; index < screen_memory().cells.size(); ++index) {
        screen_memory().cells[index].store(static_cast<std::uint16_t>(cells[index * 2] | cells[index * 2 + 1] << 8),
                                           std::memory_order_relaxed);
    }
    for (std::size_t index = 0; index < screen_memory().palette.size(); ++index) {
        screen_memory().palette[index].store(registers[index], std::memory_order_relaxed);
    }
    screen_memory().bios_mode.store(registers[16], std::memory_order_relaxed);
    screen_memory().cursor_row.store(registers[17], std::memory_order_relaxed);
    screen_memory().cursor_column.store(registers[18], std::memory_order_relaxed);
    screen_memory().cursor_visible.store(registers[19] != 0, std::memory_order_relaxed);
    for (std::size_t index = 0; index < screen_memory().pixels.size(); ++index) {
        screen_memory().pixels[index].store(pixels[index], std::memory_order_relaxed);
    }
    ScreenCompositor compositor(ScreenCompositor::PixelOrder::rgba_bytes);
    compositor.compose(screen_memory(), elapsed_ms, width, height);
    const std::vector<std::uint32_t>& output = compositor.output();
    if (std::fwrite(output.data(), sizeof(std::uint32_t), output.size(), stdout) != output.size() ||
        std::fflush(stdout) != 0) {
        return fail("cannot write the pixels");
    }
    return 0;
}

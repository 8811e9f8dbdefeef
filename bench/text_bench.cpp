#include <benchmark/benchmark.h>

#include <string>

#include "device/host_contract.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/screen_renderer.hpp"

namespace quorvale {
namespace {

// The title screen's hot loop: the double-line frame redrawn with 78 new colours, one for the
// top and bottom glyph of each of its 64 columns and one for the two sides of each of its 14
// rows, 160 cells in all, through the console's own operations.
void BM_DrawFrameCells(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    reset_text_console();
    const std::string horizontal(1, static_cast<char>(205));
    const std::string vertical(1, static_cast<char>(186));
    const std::string corners[] = {std::string(1, static_cast<char>(201)), std::string(1, static_cast<char>(200)),
                                   std::string(1, static_cast<char>(187)), std::string(1, static_cast<char>(188))};
    std::int16_t color = 9;
    const auto next_color = [&color] {
        color = static_cast<std::int16_t>(color == 15 ? 9 : color + 1);
        return color;
    };
    for (auto _ : state) {
        for (std::int16_t column = 9; column <= 72; ++column) {
            set_colors(next_color());
            locate(4, column);
            print_line(horizontal);
            locate(19, column);
            print_line(horizontal);
        }
        locate(4, 8);
        print_line(corners[0]);
        locate(19, 8);
        print_line(corners[1]);
        locate(4, 73);
        print_line(corners[2]);
        locate(19, 73);
        print_line(corners[3]);
        for (std::int16_t row = 5; row <= 18; ++row) {
            set_colors(next_color());
            locate(row, 8);
            print_line(vertical);
            locate(row, 73);
            print_line(vertical);
        }
    }
    benchmark::DoNotOptimize(screen_memory().load_cell(4, 9));
    state.SetItemsProcessed(state.iterations() * 160);
}
BENCHMARK(BM_DrawFrameCells);

// One frame of the window in text mode: 2000 cells into a 720 x 400 picture.
void BM_RenderTextScreen(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    for (int row = 1; row <= text_rows; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            screen_memory().store_cell(row, column, static_cast<std::uint8_t>(row * text_columns + column),
                                       static_cast<std::uint8_t>(row * 7 + column));
        }
    }
    screen_memory().cursor_visible.store(true);
    Picture picture;
    std::uint64_t elapsed_ms = 0;
    for (auto _ : state) {
        render_screen(screen_memory(), elapsed_ms, picture);
        elapsed_ms += 16;
        benchmark::DoNotOptimize(picture.argb.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderTextScreen)->Unit(benchmark::kMicrosecond);

// One frame of the window in graphics mode: 640 x 480 pixels through the palette.
void BM_RenderGraphicsScreen(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    screen_memory().bios_mode.store(bios_mode_graphics);
    for (std::size_t index = 0; index < screen_memory().pixels.size(); ++index) {
        screen_memory().pixels[index].store(static_cast<std::uint8_t>(index * 31 % 16));
    }
    Picture picture;
    for (auto _ : state) {
        render_screen(screen_memory(), 0, picture);
        benchmark::DoNotOptimize(picture.argb.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderGraphicsScreen)->Unit(benchmark::kMicrosecond);

// The window's work for one presented title frame at the output size given (width, height):
// the 160 cells of the flickering frame recoloured, found, drawn and scaled into the output.
void BM_ComposeTitleFrame(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    for (int row = 1; row <= text_rows; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            screen_memory().store_cell(row, column, static_cast<std::uint8_t>(13 + (row + column) % 2), 0x0C);
        }
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    ScreenCompositor compositor;
    compositor.compose(screen_memory(), 0, width, height);
    std::uint8_t color = 9;
    for (auto _ : state) {
        color = static_cast<std::uint8_t>(color == 15 ? 9 : color + 1);
        for (int column = 8; column <= 73; ++column) {
            screen_memory().store_cell(4, column, 205, color);
            screen_memory().store_cell(19, column, 205, color);
        }
        for (int row = 5; row <= 18; ++row) {
            screen_memory().store_cell(row, 8, 186, color);
            screen_memory().store_cell(row, 73, 186, color);
        }
        benchmark::DoNotOptimize(compositor.compose(screen_memory(), 0, width, height));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeTitleFrame)->Args({1280, 960})->Args({1920, 1440})->Unit(benchmark::kMicrosecond);

// A frame in which nothing changed: the comparison of the 2000 cells is all that is done.
void BM_ComposeUnchangedText(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    ScreenCompositor compositor;
    compositor.compose(screen_memory(), 0, 1280, 960);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compositor.compose(screen_memory(), 0, 1280, 960));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeUnchangedText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvale

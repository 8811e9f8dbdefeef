// quorvale-icon: draws the application icon from the program's own orbit and writes it as
// the hicolor theme's PNG sizes and scalable SVG, and as a pixel list that the window
// embeds.
//
//   quorvale-icon OUTPUT_FOLDER
//
// Writes OUTPUT_FOLDER/hicolor/SIZExSIZE/apps/ID.png for every size, .../scalable/apps/ID.svg
// and OUTPUT_FOLDER/window_icon_pixels.inc (64 x 64).

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "device/host_contract.hpp"
#include "icon_design.hpp"
#include "icon_files.hpp"
#include "icon_raster.hpp"
#include "platform/standard_error.hpp"

namespace {

constexpr const char* application_id = "io.github.quorvale.Quorvale";
constexpr std::array<int, 9> theme_sizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int window_icon_size = 64;

bool report_failure(const std::filesystem::path& path) {
    quorvale::write_standard_error_line("quorvale-icon: cannot write " + path.string());
    return false;
}

bool write_icons(const std::filesystem::path& output) {
    using namespace quorvale::icon;
    std::error_code error;
    for (const int size : theme_sizes) {
        const std::string size_name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = output / "hicolor" / size_name / "apps";
        std::filesystem::create_directories(folder, error);
        const std::filesystem::path path = folder / (std::string(application_id) + ".png");
        if (error || !write_png(rasterize_icon(design_icon(size), size), path)) {
            return report_failure(path);
        }
    }
    const std::filesystem::path scalable_folder = output / "hicolor" / "scalable" / "apps";
    std::filesystem::create_directories(scalable_folder, error);
    const std::filesystem::path svg_path = scalable_folder / (std::string(application_id) + ".svg");
    if (error || !write_svg(design_icon(0), svg_path)) {
        return report_failure(svg_path);
    }
    const std::filesystem::path pixel_list_path = output / "window_icon_pixels.inc";
    if (!write_pixel_list(rasterize_icon(design_icon(window_icon_size), window_icon_size), pixel_list_path)) {
        return report_failure(pixel_list_path);
    }
    return true;
}

}  // namespace

int main(int argument_count, char** arguments) {
    if (argument_count != 2) {
        quorvale::write_standard_error_line("usage: quorvale-icon OUTPUT_FOLDER");
        return 2;
    }
    // The orbit's arithmetic checks its faults on a machine.
    quorvale::Machine machine;
    const quorvale::MachineBinding binding(machine);
    return write_icons(arguments[1]) ? 0 : 1;
}

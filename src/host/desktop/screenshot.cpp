/*
 * Turns the compositor's current picture into a PNG and saves it, in a fixed order: check, scale,
 * encode, find the folder, write. Each step that fails reports one line on standard error and ends
 * the attempt, so the folder is not even looked up until the encoded bytes exist.
 */
#include "host/desktop/screenshot.hpp"

#include <string>
#include <vector>

#include "host/desktop/pictures_folder.hpp"
#include "host/desktop/png_writer.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// The smallest picture saved: twice the graphics screen, so text and pixels stay sharp.
constexpr int smallest_width = 1280;
constexpr int smallest_height = 960;

void say(const std::string& line) {
    write_standard_error_line("quorvale: " + line);
}

}  // namespace

void save_screenshot(const ScreenCompositor& compositor) {
    const Picture& picture = compositor.picture();
    // Without this check an empty picture would reach the scaler as its source.
    if (picture.width <= 0 || picture.height <= 0) {
        say("no picture to save yet");
        return;
    }
    const DisplayRectangle area = compositor.picture_area();
    // Both sides must reach the minimum, or both are replaced, which keeps the shape 4:3: an area
    // of 1400 x 900 gives 1280 x 960, not 1400 x 960.
    const bool window_size = area.width >= smallest_width && area.height >= smallest_height;
    const int width = window_size ? area.width : smallest_width;
    const int height = window_size ? area.height : smallest_height;
    std::vector<std::uint32_t> pixels;
    scale_picture(picture, width, height, pixels);
    const std::string png = encode_png(pixels, width, height);
    if (png.empty()) {
        say("the picture could not be encoded");
        return;
    }
    // Read only when no folder comes back.
    std::string why_none;
    const auto folder = pictures_folder(process_environment(), password_database_home, &why_none);
    if (!folder) {
        say("cannot save the picture: " + why_none);
        return;
    }
    std::string error;
    const auto saved = save_new_file(*folder, local_time_for_file_name(), png, error);
    if (!saved) {
        say("cannot save the picture in " + printable_path(folder->string()) + ": " + error);
        return;
    }
    // The whole path, however long: the line says where the picture went.
    say("picture saved as " + printable_path(saved->string()));
}

}  // namespace quorvale

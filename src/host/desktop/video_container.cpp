/*
 * Maps between a video's path and its container through one table, which both lookups scan from
 * the top.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "host/desktop/video_encoder.hpp"

namespace quorvale {

namespace {

struct ContainerName {
    VideoContainer container;
    std::string_view extension;
};

// A container without a row here is never chosen for a path, and its extension comes back empty.
constexpr std::array<ContainerName, 3> container_names{{
    {VideoContainer::mp4, ".mp4"},
    {VideoContainer::webm, ".webm"},
    {VideoContainer::mkv, ".mkv"},
}};

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    return std::equal(
        ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()), [](char a, char b) {
            // tolower is undefined for negative values other than EOF, so a char above 127 goes
            // through unsigned char first.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

}  // namespace

// "clip.MP4" gives mp4; the strict size test also keeps the index before the extension from
// wrapping below zero.
std::optional<VideoContainer> video_container_for(std::string_view path) {
    for (const ContainerName& name : container_names) {
        // A bare extension (".mp4", "videos/.mp4") names no video.
        if (path.size() > name.extension.size() && path[path.size() - name.extension.size() - 1] != '/' &&
            ends_with_ignoring_case(path, name.extension)) {
            return name.container;
        }
    }
    return std::nullopt;
}

std::string_view video_container_extension(VideoContainer container) {
    for (const ContainerName& name : container_names) {
        if (name.container == container) {
            return name.extension;
        }
    }
    return {};
}

}  // namespace quorvale

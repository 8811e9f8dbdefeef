/*
 * Turns the environment, the descriptor table and SDL's driver list into the words that explain a
 * window that cannot open. The count from free_descriptors is taken first and handed later to
 * no_display_reason or named_driver_failure, which append scarce_descriptors_note to what they say
 * about the display. Their text is meant for refuse_to_start, which prints it and gives the exit
 * status. Nothing is kept between calls; the variables are read afresh each time.
 */
#include "host/sdl/startup_diagnosis.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/standard_error.hpp"

namespace quorvale {

bool environment_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

namespace {

// Descriptors the display connections, the sound device and the libraries' own files need
// at least; with fewer free at start-up, that, not the display, is the likely cause when no
// window can be made.
constexpr int few_free_descriptors = 8;

}  // namespace

int free_descriptors() {
    // With no limit, or none that can be read, the full threshold is returned, so
    // scarce_descriptors_note stays silent.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return few_free_descriptors;
    }
    int free = 0;
    // The scan stops at the eighth free descriptor, so a huge limit costs little, and a result of
    // 8 means "8 or more". With a limit of 10 and descriptors 0 to 4 open, it returns 5.
    for (rlim_t descriptor = 0; descriptor < limit.rlim_cur && free < few_free_descriptors; ++descriptor) {
        // F_GETFD only queries a descriptor; EBADF is the answer for one that is not open.
        if (fcntl(static_cast<int>(descriptor), F_GETFD) == -1 && errno == EBADF) {
            ++free;
        }
    }
    return free;
}

std::string scarce_descriptors_note(int free) {
    if (free >= few_free_descriptors) {
        return "";
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return ", with only " + std::to_string(free) + (free == 1 ? " file descriptor" : " file descriptors") +
           " free (the limit is " + std::to_string(limit.rlim_cur) + ")";
}

std::string no_display_reason(int free_descriptors_at_start) {
    if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY")) {
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    std::string reason = "no display could be reached (";
    if (environment_set("DISPLAY")) {
        reason += "DISPLAY=" + printable_text(std::getenv("DISPLAY"));
    }
    if (environment_set("WAYLAND_DISPLAY")) {
        // The comma appears only when DISPLAY was written before it.
        reason += std::string(environment_set("DISPLAY") ? ", " : "") +
                  "WAYLAND_DISPLAY=" + printable_text(std::getenv("WAYLAND_DISPLAY"));
    }
    return reason + ")" + scarce_descriptors_note(free_descriptors_at_start);
}

std::string named_driver_failure(const std::string& sdl_error, int free_descriptors_at_start) {
    // SDL_VIDEODRIVER must be set when this is called: a std::string cannot be built from a null
    // pointer.
    const std::string named = std::getenv("SDL_VIDEODRIVER");
    const std::string shown = "SDL_VIDEODRIVER=" + printable_text(named);
    if (named == "x11") {
        if (!environment_set("DISPLAY")) {
            return "no X display for " + shown + " (DISPLAY is not set)";
        }
        return "the X display could not be reached (" + shown + ", DISPLAY=" + printable_text(std::getenv("DISPLAY")) +
               ")" + scarce_descriptors_note(free_descriptors_at_start);
    }
    if (named == "wayland") {
        const char* socket = std::getenv("WAYLAND_DISPLAY");
        // An unset or empty WAYLAND_DISPLAY is no failure by itself, unlike DISPLAY for x11: the
        // message then names the default socket.
        return "no Wayland compositor could be reached (" + shown + ", WAYLAND_DISPLAY=" +
               (socket != nullptr && socket[0] != '\0' ? printable_text(socket)
                                                       : std::string("wayland-0, the default")) +
               ")" + scarce_descriptors_note(free_descriptors_at_start);
    }
    // One pass both collects the names for the message and looks for an exact match.
    std::string known;
    bool found = false;
    for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
        if (const char* driver = SDL_GetVideoDriver(index)) {
            known += std::string(known.empty() ? "" : ", ") + driver;
            found = found || named == driver;
        }
    }
    if (!found) {
        return shown + " names a video driver SDL does not have (it has " + known + ")";
    }
    return shown + ": " + printable_text(sdl_error);
}

int refuse_to_start(const std::string& reason) {
    // With a terminal to hand, the program can run there instead.
    const std::string here = isatty(STDOUT_FILENO) == 1 ? "; 'quorvale --terminal' runs it in this terminal" : "";
    write_standard_error_line("quorvale: cannot open a window: " + reason + here);
    return 1;
}

bool video_driver_shows_nothing() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // A null name means that SDL's video is not initialised, which counts as showing nothing.
    if (driver == nullptr) {
        return true;
    }
    const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    return invisible && !environment_set("SDL_VIDEODRIVER");
}

}  // namespace quorvale

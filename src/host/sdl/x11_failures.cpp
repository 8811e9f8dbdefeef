#include "host/sdl/x11_failures.hpp"

#if QUORVALE_X11

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "device/host_contract.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// What Xlib's handlers know: they are C callbacks without a pointer of their own, and serve
// the whole process. The window is written once by watch_x11_failures; the handlers run on
// whichever thread calls into Xlib, which is the window thread.
struct X11Watch {
    std::atomic<unsigned long> window{0};
    std::atomic<bool> window_destroyed{false};
    std::atomic<bool> request_refused{false};
    std::mutex failure_mutex;
    std::string failure;
};
X11Watch watch;

int on_x_error(Display* display, XErrorEvent* error) {
    const bool about_our_window = error->resourceid == watch.window.load(std::memory_order_relaxed);
    if (watch.window_destroyed.load(std::memory_order_acquire) ||
        (about_our_window && (error->error_code == BadWindow || error->error_code == BadDrawable))) {
        watch.window_destroyed.store(true, std::memory_order_release);
        if (Machine* const bound = bound_machine()) {
            bound->request_quit();
        }
        return 0;
    }
    if (!watch.request_refused.exchange(true, std::memory_order_acq_rel)) {
        char text[160] = {};
        XGetErrorText(display, error->error_code, text, sizeof text - 1);
        std::lock_guard lock(watch.failure_mutex);
        watch.failure = "quorvale: the display refused a request of the window (" + std::string(text) + ", request " +
                        std::to_string(error->request_code) + "." + std::to_string(error->minor_code) + ")";
    }
    if (Machine* const bound = bound_machine()) {
        bound->request_quit();
    }
    return 0;
}

// Xlib ends the process when this returns, and no call on the display can succeed any more:
// the sound is closed here and the process ends with the failure status. The program thread
// touches no display, so nothing it holds needs handing back; the window's shared memory
// was marked for removal when SDL attached it.
int on_x_connection_lost(Display* display) {
    // A server that went away shows as the end of the stream or a broken pipe; anything
    // else (no memory for Xlib's buffers, say) is worth naming.
    const int cause = errno;
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    std::string line =
        "quorvale: the connection to the display (" + std::string(name != nullptr ? name : "?") + ") was lost";
    if (cause != 0 && cause != EPIPE && cause != ECONNRESET && cause != EAGAIN) {
        line += std::string(": ") + std::strerror(cause);
    }
    write_standard_error_line(line);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    _exit(1);
}

}  // namespace

void watch_x11_connection() {
    // Both handlers are Xlib's, not a connection's: they serve all of SDL's connections.
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_lost);
}

void watch_x11_failures(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    watch.window.store(info.info.x11.window, std::memory_order_relaxed);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void note_window_system_event(const SDL_SysWMmsg* message) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window != 0 &&
        event.xdestroywindow.window == watch.window.load(std::memory_order_relaxed)) {
        watch.window_destroyed.store(true, std::memory_order_release);
        if (Machine* const bound = bound_machine()) {
            bound->request_quit();
        }
    }
}

bool x11_window_destroyed() {
    return watch.window_destroyed.load(std::memory_order_acquire);
}

std::optional<std::string> x11_failure_line() {
    if (!watch.request_refused.load(std::memory_order_acquire) ||
        watch.window_destroyed.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    std::lock_guard lock(watch.failure_mutex);
    return watch.failure;
}

}  // namespace quorvale

#else

namespace quorvale {

// Built without Xlib: SDL's own handling stands.
void watch_x11_connection() {}
void watch_x11_failures(SDL_Window*) {}
void note_window_system_event(const SDL_SysWMmsg*) {}
bool x11_window_destroyed() {
    return false;
}
std::optional<std::string> x11_failure_line() {
    return std::nullopt;
}

}  // namespace quorvale

#endif

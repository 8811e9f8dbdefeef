#include "host/sdl/sdl_host.hpp"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "device/keyboard.hpp"
#include "device/machine.hpp"
#include "device/screen_memory.hpp"
#include "host/common/display_layout.hpp"
#include "host/common/flash_limiter.hpp"
#include "host/common/host_clock.hpp"
#include "host/common/key_translation.hpp"
#include "host/common/presentation_gate.hpp"
#include "host/common/presentation_pacer.hpp"
#include "host/common/screen_renderer.hpp"
#include "host/common/screenshot.hpp"
#include "host/common/steady_clock_host.hpp"
#include "host/sdl/fullscreen.hpp"
#include "host/sdl/presenter.hpp"
#include "host/sdl/quiet_standard_error.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "host/sdl/speaker_output.hpp"
#include "host/sdl/startup_diagnosis.hpp"
#include "host/sdl/window_icon.hpp"
#include "host/sdl/x11_failures.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* window_title = "quorvale";
// How long a wait on the program thread may sleep before it looks again; everything it
// waits for rings the doorbell, so this only bounds the cost of a missed ring.
constexpr auto longest_wait = std::chrono::milliseconds(250);
// A program parked until the next frame goes on after this long even if no frame came.
constexpr auto longest_frame_wait = std::chrono::milliseconds(100);
// A program asked to quit unwinds at its next check point or wait; if it has not ended
// after this long, something is wrong, and the process ends without it.
constexpr auto quit_grace = std::chrono::seconds(3);
constexpr int smallest_window_width = 160;
constexpr int smallest_window_height = 120;
// No window is kept larger than this a side (a screen's largest size): SDL's window
// picture for a software renderer cannot be made much beyond it, and nothing beyond any
// screen can be seen. A window manager keeps to it; without one, a window made larger by
// another program is put back to it.
constexpr int largest_window_side = 8192;
// Frames in a row that may fail to be drawn before the window counts as lost.
constexpr int failed_frames_allowed = 2;

// ---------------------------------------------------------------------------------------
// The host the device services see.

class SdlHost final : public SteadyClockHost {
public:
    explicit SdlHost(Machine& machine)
        : SteadyClockHost(longest_wait, local_ticks_since_midnight(std::chrono::system_clock::now())),
          machine_(machine),
          presentation_gate_(machine) {}

    bool has_graphics_display() override { return true; }

    void key_poll(bool idle) override {
        if (idle) {
            presentation_gate_.wait_for_presentation(longest_frame_wait);
        }
    }

    // The report stays in the window until the user presses a key after it appeared (F1
    // included, which the key queue never sees) or closes the window.
    void hold_final_report() override { wait_for_key_press(); }

    Machine& machine() { return machine_; }
    PresentationGate& presentation_gate() { return presentation_gate_; }
    // The sound output whose silent timer must tick while the program waits for time.
    void set_speaker(SpeakerOutput* speaker) { speaker_ = speaker; }

private:
    void before_waiting_for_time() override {
        if (speaker_ != nullptr) {
            speaker_->keep_time();
        }
    }

    Machine& machine_;
    PresentationGate presentation_gate_;
    SpeakerOutput* speaker_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Ending from outside.

// Async-signal-safe: request_quit only loads the machine's binding, stores to lock-free
// atomics and wakes a futex.
extern "C" void on_termination_signal(int) {
    request_quit();
}

// The handlers stay until the process exits: a signal while the program is already ending
// (after a refusal, say) only asks again for the end under way, and never cuts it short.
void install_signal_handlers() {
    // A recording that meets a size limit (ulimit -f) fails its write with EFBIG and ends;
    // the kernel's signal for it would end the whole program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal that started the program has gone: an ending like any other.
    sigaction(SIGHUP, &action, nullptr);
}

// ---------------------------------------------------------------------------------------
// The window and its event loop.

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

int initial_scale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return 1;
    }
    return initial_window_scale(usable.w, usable.h);
}

// Whether the machine has a graphics processor that a renderer could use: a DRM device node
// (Mesa's drivers) or NVIDIA's own.
bool graphics_processor_present() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidia0", error);
}

// Without a graphics processor SDL's accelerated renderer is OpenGL drawn by Mesa's llvmpipe,
// which brings a compiler and a thread per core (about 90 MB and a dozen threads) to scale
// one small picture; SDL's own software renderer, drawing straight into the window's shared
// memory image, does the same in a few milliseconds a frame. A renderer the user names wins.
void prefer_software_rendering_without_graphics_processor() {
    if (environment_set("SDL_RENDER_DRIVER") || graphics_processor_present()) {
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

SDL_Renderer* create_renderer(SDL_Window* window) {
    for (const Uint32 flags : {Uint32{SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE},
                               Uint32{SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE}, Uint32{0}}) {
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags)) {
            return renderer;
        }
    }
    return nullptr;
}

class EventLoop {
public:
    EventLoop(SDL_Window* window, SDL_Renderer* renderer, SdlHost& host, SpeakerOutput& speaker, bool fullscreen,
              bool reduced_motion)
        : window_(window),
          presenter_(renderer),
          host_(host),
          speaker_(speaker),
          fullscreen_(window),
          flash_limiter_(reduced_motion) {
        if (fullscreen) {
            fullscreen_.toggle();
        }
        presenter_.set_surroundings(Presenter::surroundings_of(window_));
    }

    // Why the window could not be kept, once that has happened.
    const std::optional<std::string>& failure_line() const { return failure_line_; }

    // Runs until `finished` holds; returns false when the program did not end after a quit.
    bool run(const std::atomic<bool>& finished) {
        auto next_frame = SteadyClock::now();
        std::optional<SteadyClock::time_point> quit_deadline;
        while (!finished.load(std::memory_order_acquire)) {
            const auto now = SteadyClock::now();
            const auto until_frame = std::chrono::ceil<std::chrono::milliseconds>(next_frame - now).count();
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(0, until_frame))) != 0) {
                handle(event);
                while (SDL_PollEvent(&event) != 0) {
                    handle(event);
                }
                next_frame = pacer_.events_arrived(next_frame, SteadyClock::now());
            }
            if (host_.machine().quit_requested() && !quit_deadline) {
                quit_deadline = SteadyClock::now() + quit_grace;
            }
            if (quit_deadline && SteadyClock::now() >= *quit_deadline) {
                return finished.load(std::memory_order_acquire);
            }
            if (SteadyClock::now() >= next_frame) {
                present_frame();
                next_frame = pacer_.next_frame(next_frame, SteadyClock::now(),
                                               screen().cursor_visible.load(std::memory_order_relaxed));
            }
        }
        return true;
    }

private:
    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                host_.machine().request_quit();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    host_.machine().request_quit();
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    presenter_.invalidate();
                    window_redrawn_ = false;
                } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           event.window.event == SDL_WINDOWEVENT_MOVED) {
                    keep_window_within_largest_size();
                    presenter_.invalidate();
                    window_redrawn_ = false;
                    presenter_.set_surroundings(Presenter::surroundings_of(window_));
                }
                break;
            case SDL_DISPLAYEVENT:
                presenter_.set_surroundings(Presenter::surroundings_of(window_));
                break;
            case SDL_KEYDOWN: {
                const SDL_Keysym& key = event.key.keysym;
                // F11 and F12 belong to the window, with any modifier: the program's key
                // queue never sees them.
                if (key.scancode == SDL_SCANCODE_F11 || key.scancode == SDL_SCANCODE_F12) {
                    if (event.key.repeat == 0) {
                        key.scancode == SDL_SCANCODE_F11 ? toggle_fullscreen()
                                                         : save_screenshot(presenter_.compositor());
                    }
                    break;
                }
                const auto result = translator_.press(key_down_from_sdl(key, event.key.repeat != 0));
                if (result.action == KeyTranslator::Action::toggle_fullscreen) {
                    toggle_fullscreen();
                } else if (result.action == KeyTranslator::Action::stroke) {
                    deliver(result.stroke, result.origin);
                }
                break;
            }
            case SDL_TEXTINPUT:
                for (const KeyStroke stroke : translator_.text(event.text.text)) {
                    deliver(stroke, translator_.text_origin());
                }
                break;
            case SDL_AUDIODEVICEREMOVED:
                if (event.adevice.iscapture == 0) {
                    speaker_.handle_device_removed(event.adevice.which);
                }
                break;
            case SDL_SYSWMEVENT:
                note_window_system_event(event.syswm.msg);
                if (fullscreen_.handle_window_system_event(event.syswm.msg)) {
                    presenter_.set_surroundings(Presenter::surroundings_of(window_));
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                presenter_.invalidate();
                break;
            default:
                break;
        }
    }

    void deliver(KeyStroke stroke, StrokeOrigin origin) { host_.machine().deliver_key(stroke, origin); }

    const ScreenMemory& screen() { return host_.machine().screen; }

    void toggle_fullscreen() { fullscreen_.toggle(); }

    bool window_too_large() const {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        return width > largest_window_side || height > largest_window_side;
    }

    void keep_window_within_largest_size() {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (width > largest_window_side || height > largest_window_side) {
            SDL_SetWindowSize(window_, std::min(width, largest_window_side), std::min(height, largest_window_side));
        }
    }

    // A minimised or hidden window is not drawn; the program runs on regardless. When the
    // program parked at the presentation gate is let go is the pacer's to say.
    void present_frame() {
        PresentationGateParking gate(host_.presentation_gate());
        const bool parked = pacer_.begin_frame(gate, clock_);
        bool presented = false;
        // With reduced motion a frame that would only recolour the text waits, and so does
        // the program that waits for it. A window larger than any picture SDL can draw it
        // with is being put back to size: it is drawn once it is.
        const std::uint64_t now_ms = host_.elapsed_ms();
        const bool held = window_redrawn_ && flash_limiter_.holds(screen(), now_ms);
        if (!held && !x11_window_destroyed() && !failure_line_ && !window_too_large() &&
            (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0) {
            presented = note_presentation(presenter_.present(screen(), now_ms));
            if (presented) {
                flash_limiter_.presented(screen(), now_ms);
                window_redrawn_ = true;
            }
        }
        pacer_.end_frame(gate, parked, presented, held);
    }

    // Whether the frame was presented. A frame that cannot be drawn gets fresh textures for
    // the next; when that fails too, the window cannot be kept and the program is ended.
    bool note_presentation(Presenter::Result result) {
        if (result != Presenter::Result::failed) {
            failed_frames_ = 0;
            return result == Presenter::Result::presented;
        }
        presenter_.invalidate();
        if (++failed_frames_ >= failed_frames_allowed) {
            failure_line_ = std::string("quorvale: cannot draw the window: ") + SDL_GetError();
            host_.machine().request_quit();
        }
        return false;
    }

    SDL_Window* window_;
    Presenter presenter_;
    SdlHost& host_;
    SpeakerOutput& speaker_;
    KeyTranslator translator_;
    FullscreenSwitch fullscreen_;
    FlashLimiter flash_limiter_;
    // False after the window's contents were lost until they are drawn again, which no hold
    // of calm flashing delays.
    bool window_redrawn_ = false;
    PresentationPacer pacer_;
    SteadyPacingClock clock_;
    int failed_frames_ = 0;
    std::optional<std::string> failure_line_;
};

// A window destroyed by another client is a close like any other, said in one line; a
// window that could not be kept is a failure.
int ending_status(int program_status, const std::optional<std::string>& presentation_failure) {
    if (x11_window_destroyed()) {
        write_standard_error_line("quorvale: the window was destroyed by another program");
        return program_status;
    }
    if (const auto refused = x11_failure_line()) {
        write_standard_error_line(*refused);
        return 1;
    }
    if (presentation_failure) {
        write_standard_error_line(*presentation_failure);
        return 1;
    }
    return program_status;
}

bool wait_until_finished(const std::atomic<bool>& finished, SteadyClock::duration bound) {
    const auto deadline = SteadyClock::now() + bound;
    while (!finished.load(std::memory_order_acquire) && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return finished.load(std::memory_order_acquire);
}

// The failure of a standard-library call in words: a user is told "out of memory", not
// the C++ name of the exception.
std::string in_words(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return "out of memory";
    }
    return failure.what();
}

// Runs the program on its own thread while this thread serves the window; returns the
// program's exit status once it has ended.
int run_in_window(Machine& machine, SDL_Window* window, SDL_Renderer* renderer, void (*program)(),
                  SpeakerOutput& speaker, const DesktopOptions& options) {
    SDL_StartTextInput();
    SdlHost host(machine);
    host.set_speaker(&speaker);
    const Uint32 wake_event = SDL_RegisterEvents(1);

    std::atomic<bool> finished{false};
    int exit_status = 1;
    std::thread program_thread;
    try {
        program_thread = std::thread([&] {
            try {
                exit_status = machine.run(host, program);
            } catch (const std::exception& failure) {
                write_standard_error_line("quorvale: internal failure: " + in_words(failure));
                exit_status = 1;
            } catch (...) {
                write_standard_error_line("quorvale: internal failure");
                exit_status = 1;
            }
            finished.store(true, std::memory_order_release);
            // Wakes the window thread from its wait for events.
            if (wake_event != static_cast<Uint32>(-1)) {
                SDL_Event wake{};
                wake.type = wake_event;
                SDL_PushEvent(&wake);
            }
        });
    } catch (const std::system_error& failure) {
        write_standard_error_line(std::string("quorvale: cannot start the program thread: ") + failure.what());
        speaker.stop();
        return 1;
    }

    std::optional<std::string> window_failure;
    bool program_ended = false;
    try {
        EventLoop loop(window, renderer, host, speaker, options.fullscreen, options.reduced_motion);
        program_ended = loop.run(finished);
        window_failure = loop.failure_line();
    } catch (const std::exception& failure) {
        // The window thread itself failed (no memory for a picture, say): the program ends.
        window_failure = "quorvale: the window failed: " + in_words(failure);
        machine.request_quit();
        program_ended = wait_until_finished(finished, quit_grace);
    }
    if (!program_ended) {
        // The program thread did not unwind after a quit: end without it.
        write_standard_error_line("quorvale: the program did not stop when asked to; ending it");
        std::_Exit(1);
    }
    program_thread.join();
    speaker.stop();
    return ending_status(exit_status, window_failure);
}

int refuse_recording(const std::string& path, const std::string& reason);

// Opens the window and its renderer (the sound output is running), lets the recording
// take its file's name, and runs the program in the window.
int open_window_and_run(Machine& machine, void (*program)(), const DesktopOptions& options, SpeakerOutput& speaker,
                        QuietStandardError& quiet, int free_descriptors_at_start) {
    const int scale = initial_scale();
    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, graphics_width * scale,
                         graphics_height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer(window ? create_renderer(window.get()) : nullptr);
    if (!window || !renderer) {
        const std::string error = SDL_GetError();
        renderer.reset();
        window.reset();
        speaker.stop();
        quiet.restore();
        return refuse_to_start(error + scarce_descriptors_note(free_descriptors_at_start));
    }
    SDL_SetWindowMinimumSize(window.get(), smallest_window_width, smallest_window_height);
    SDL_SetWindowMaximumSize(window.get(), largest_window_side, largest_window_side);
    ensure_window_title(window.get(), window_title);
    set_window_icon(window.get());
    watch_x11_failures(window.get());
    quiet.restore();
    std::string error;
    if (!speaker.start(error)) {
        speaker.stop();
        return refuse_recording(*options.record_audio_path, error);
    }
    return run_in_window(machine, window.get(), renderer.get(), program, speaker, options);
}

int refuse_recording(const std::string& path, const std::string& reason) {
    write_standard_error_line("quorvale: cannot write the audio recording " + printable_text(path) + ": " + reason);
    return 1;
}

// The recording's target, opened or prepared before anything else, so that a name that
// cannot be written is said before any window opens. A FIFO is opened once it has a
// reader; a signal ends that wait.
std::optional<WavWriter> open_recording(Machine& machine, const std::string& path, int& refusal_status) {
    bool told = false;
    const auto keep_waiting = [&machine, &path, &told] {
        if (!told) {
            told = true;
            write_standard_error_line("quorvale: waiting for a reader of the audio recording " + printable_text(path));
        }
        const std::uint32_t seen = machine.doorbell.value();
        if (!machine.quit_requested()) {
            machine.doorbell.wait(seen, std::chrono::milliseconds(100));
        }
        return !machine.quit_requested();
    };
    std::string error;
    std::optional<WavWriter> recording = WavWriter::create(path, error, keep_waiting);
    if (!recording) {
        refusal_status = machine.quit_requested() ? 0 : refuse_recording(path, error);
    }
    return recording;
}

int run_with_sound_and_window(Machine& machine, void (*program)(), const DesktopOptions& options,
                              std::optional<WavWriter> recording) {
    prefer_software_rendering_without_graphics_processor();
    watch_x11_connection();
    const int free_descriptors_at_start = free_descriptors();
    QuietStandardError quiet;
    if (!quiet.quiet()) {
        return refuse_to_start(no_display_reason(free_descriptors_at_start));
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string error = SDL_GetError();
        quiet.restore();
        return refuse_to_start(environment_set("SDL_VIDEODRIVER") ? error
                                                                  : no_display_reason(free_descriptors_at_start));
    }
    if (video_driver_shows_nothing()) {
        SDL_Quit();
        quiet.restore();
        return refuse_to_start(no_display_reason(free_descriptors_at_start));
    }
    int exit_status = 1;
    try {
        // The sound output comes before the window: a recording whose header cannot be
        // written is refused while no window is open. It says once if it has no device.
        SpeakerOutput speaker(machine, std::move(recording));
        if (!speaker.recording_failure().empty()) {
            speaker.stop();
            quiet.restore();
            exit_status = refuse_recording(*options.record_audio_path, speaker.recording_failure());
        } else if (machine.quit_requested()) {
            speaker.stop();
            exit_status = 0;
        } else {
            exit_status = open_window_and_run(machine, program, options, speaker, quiet, free_descriptors_at_start);
        }
    } catch (const std::exception& failure) {
        // The sound output or the host could not be set up (no memory, no thread).
        quiet.restore();
        write_standard_error_line("quorvale: cannot start the program: " + in_words(failure));
    }
    SDL_Quit();
    return exit_status;
}

}  // namespace

int run_sdl_program(Machine& machine, void (*program)(), const DesktopOptions& options) {
    // The machine is bound from the first moment on: the signal handlers, the sound output
    // that drives its player and X's error handlers reach it so.
    const MachineBinding binding(machine);
    // Signals end the program through the runtime, not through SDL's own quit event, from
    // the first moment on: one that comes before the window opens ends the start there,
    // with status 0.
    install_signal_handlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::optional<WavWriter> recording;
    if (options.record_audio_path) {
        int refusal_status = 1;
        recording = open_recording(machine, *options.record_audio_path, refusal_status);
        if (!recording) {
            return refusal_status;
        }
    }
    if (machine.quit_requested()) {
        return 0;
    }
    return run_with_sound_and_window(machine, program, options, std::move(recording));
}

}  // namespace quorvale

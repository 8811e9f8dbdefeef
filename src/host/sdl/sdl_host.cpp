#include "host/sdl/sdl_host.hpp"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"
#include "host/common/display_layout.hpp"
#include "host/desktop/video_module.hpp"
#include "host/desktop/video_recording.hpp"
#include "host/sdl/ending_watch.hpp"
#include "host/sdl/event_loop.hpp"
#include "host/sdl/program_host.hpp"
#include "host/sdl/quiet_standard_error.hpp"
#include "host/sdl/speaker_output.hpp"
#include "host/sdl/startup_diagnosis.hpp"
#include "host/sdl/video_key.hpp"
#include "host/sdl/window_icon.hpp"
#include "host/sdl/x11_failures.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int smallest_window_width = 160;
constexpr int smallest_window_height = 120;

// ---------------------------------------------------------------------------------------
// The window and its renderer.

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
    SdlHost host(machine, speaker);
    const Uint32 wake_event = SDL_RegisterEvents(1);

    std::atomic<bool> finished{false};
    int exit_status = 1;
    // A signal's end that the window's thread cannot reach in time stops the sound (and so
    // completes the recording) from the ending watch.
    set_ending_step([&speaker] { speaker.stop(); });
    std::thread program_thread;
    try {
        program_thread = std::thread([&] {
            try {
                exit_status = host.run(program);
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
        run_ending_step();
        set_ending_step({});
        return 1;
    }

    std::optional<std::string> window_failure;
    bool program_ended = false;
    try {
        const EventLoopEnd end =
            run_event_loop(window, renderer, host, speaker, options.fullscreen, options.reduced_motion, finished);
        program_ended = end.program_ended;
        window_failure = end.failure_line;
    } catch (const std::exception& failure) {
        // The window thread itself failed (no memory for a picture, say): the program ends.
        window_failure = "quorvale: the window failed: " + in_words(failure);
        machine.request_quit();
        program_ended = wait_until_finished(finished, RealTimeHost::quit_grace);
    }
    if (!program_ended) {
        // The program thread did not unwind after a quit: end without it.
        write_standard_error_line("quorvale: the program did not stop when asked to; ending it");
        std::_Exit(1);
    }
    program_thread.join();
    run_ending_step();
    set_ending_step({});
    return ending_status(exit_status, window_failure);
}

int refuse_recording(const char* what, const DesktopOptions& options, const std::string& reason);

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
        const char* what = speaker.recording().start_failure_what();
        speaker.stop();
        return refuse_recording(what, options, error);
    }
    started_running();
    return run_in_window(machine, window.get(), renderer.get(), program, speaker, options);
}

int refuse_recording(const char* what, const DesktopOptions& options, const std::string& reason) {
    const bool video = std::string_view(what) == "video";
    const std::string& path = video ? *options.record_video_path : *options.record_audio_path;
    write_standard_error_line(std::string("quorvale: cannot write the ") + what + " recording " + printable_text(path) +
                              ": " + reason);
    return 1;
}

// A recording's target, opened or prepared before anything else, so that a name that
// cannot be written is said before any window opens. A FIFO is opened once it has a
// reader; a signal ends that wait.
std::optional<RecordingTarget> open_target(Machine& machine, const char* what, const DesktopOptions& options,
                                           int& refusal_status) {
    const bool video = std::string_view(what) == "video";
    const std::string& path = video ? *options.record_video_path : *options.record_audio_path;
    bool told = false;
    const auto keep_waiting = [&machine, &path, &told, what] {
        if (!told) {
            told = true;
            write_standard_error_line(std::string("quorvale: waiting for a reader of the ") + what + " recording " +
                                      printable_text(path));
        }
        const std::uint32_t seen = machine.doorbell().value();
        if (!machine.quit_requested()) {
            machine.doorbell().wait(seen, std::chrono::milliseconds(100));
        }
        return !machine.quit_requested();
    };
    std::string error;
    std::optional<RecordingTarget> target = RecordingTarget::open(path, error, keep_waiting);
    if (!target) {
        refusal_status = machine.quit_requested() ? 0 : refuse_recording(what, options, error);
    }
    return target;
}

// The files the command line asks for.
struct Recordings {
    std::optional<WavWriter> audio;
    std::unique_ptr<RecordingSink> video;
};

int run_with_sound_and_window(Machine& machine, void (*program)(), const DesktopOptions& options, Recordings recordings,
                              SteadyClock::time_point run_start) {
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
        return refuse_to_start(environment_set("SDL_VIDEODRIVER")
                                   ? named_driver_failure(error, free_descriptors_at_start)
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
        SpeakerOutput speaker(machine, std::move(recordings.audio), std::move(recordings.video), run_start);
        if (!speaker.recording_failure().empty()) {
            const char* what = speaker.recording().start_failure_what();
            const std::string reason = speaker.recording_failure();
            speaker.stop();
            quiet.restore();
            exit_status = refuse_recording(what, options, reason);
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
    // A recording holds the run's time from here.
    const auto run_start = SteadyClock::now();
    // The machine is bound from the first moment on: the signal handlers, the sound output
    // that drives its player and X's error handlers reach it so.
    const MachineBinding binding(machine);
    // Signals end the program through the runtime, not through SDL's own quit event, from
    // the first moment on: one that comes before the window opens ends the start there,
    // with status 0.
    install_ending_watch();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    machine.fix_pass_seed(options.seed);
    // The video module is loaded first, before any target is opened: a program that cannot
    // record a video says so and leaves every file as it was.
    VideoEncoderOpener open_video_encoder = nullptr;
    if (options.record_video_path) {
        std::string error;
        open_video_encoder = load_video_module(error);
        if (open_video_encoder == nullptr) {
            write_standard_error_line("quorvale: cannot record the video " +
                                      printable_text(*options.record_video_path) +
                                      ": video recording is not available: " + printable_text(error));
            return 1;
        }
    }
    Recordings recordings;
    if (options.record_audio_path) {
        int refusal_status = 1;
        std::optional<RecordingTarget> target = open_target(machine, "audio", options, refusal_status);
        if (!target) {
            return refusal_status;
        }
        recordings.audio.emplace(std::move(*target));
    }
    if (options.record_video_path) {
        int refusal_status = 1;
        std::optional<RecordingTarget> target = open_target(machine, "video", options, refusal_status);
        if (!target) {
            return refusal_status;
        }
        recordings.video = std::make_unique<VideoRecordingSink>(
            std::move(*target), video_container_for(*options.record_video_path).value_or(VideoContainer::mkv),
            *options.record_video_path, open_video_encoder);
    }
    if (machine.quit_requested()) {
        return 0;
    }
    return run_with_sound_and_window(machine, program, options, std::move(recordings), run_start);
}

}  // namespace quorvale

#include "host/sdl/sdl_host.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "device/frame.hpp"
#include "device/host.hpp"
#include "device/keyboard.hpp"
#include "device/machine.hpp"
#include "device/screen_memory.hpp"
#include "host/common/display_layout.hpp"
#include "host/common/host_clock.hpp"
#include "host/common/key_translation.hpp"
#include "host/common/screen_renderer.hpp"
#include "host/sdl/quiet_standard_error.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "host/sdl/speaker_output.hpp"

namespace quorvale {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* window_title = "quorvale";
// The picture is presented once per display frame. Under Xvfb the swap interval is only
// pretended, so frames are paced here by the steady clock.
constexpr auto frame_period = std::chrono::nanoseconds(1'000'000'000 / 60);
// How long a wait on the program thread may sleep before it looks again; everything it
// waits for rings the doorbell, so this only bounds the cost of a missed ring.
constexpr auto longest_wait = std::chrono::milliseconds(250);
// A program asked to quit unwinds at its next check point or wait; if it has not ended
// after this long, something is wrong, and the process ends without it.
constexpr auto quit_grace = std::chrono::seconds(3);
constexpr int smallest_window_width = 160;
constexpr int smallest_window_height = 120;

// ---------------------------------------------------------------------------------------
// The host the device services see.

class SdlHost final : public Host {
public:
    SdlHost()
        : start_(SteadyClock::now()), start_ticks_(local_ticks_since_midnight(std::chrono::system_clock::now())) {}

    std::uint64_t now_units() override { return tone_units_in(SteadyClock::now() - start_); }

    std::uint32_t start_time_of_day_ticks() override { return start_ticks_; }

    void wait_for_time(std::uint64_t deadline_units) override {
        const std::uint32_t seen = program_doorbell.value();
        if (quit_requested()) {
            return;
        }
        const std::uint64_t now = now_units();
        if (now >= deadline_units) {
            return;
        }
        program_doorbell.wait(seen, time_for_tone_units(deadline_units - now, longest_wait));
    }

    void wait_for_key() override {
        const std::uint32_t seen = program_doorbell.value();
        if (key_waiting() || quit_requested()) {
            return;
        }
        program_doorbell.wait(seen, longest_wait);
    }

    bool has_graphics_display() override { return true; }

    // The report stays in the window until the user presses a key after it appeared (F1
    // included, which the key queue never sees) or closes the window.
    void hold_final_report() override {
        const std::uint64_t presses_before = key_presses_.load(std::memory_order_acquire);
        while (!quit_requested() && key_presses_.load(std::memory_order_acquire) == presses_before) {
            const std::uint32_t seen = program_doorbell.value();
            if (quit_requested() || key_presses_.load(std::memory_order_acquire) != presses_before) {
                break;
            }
            program_doorbell.wait(seen, longest_wait);
        }
    }

    // Window thread: a key press is about to become a stroke.
    void note_key_press() {
        key_presses_.fetch_add(1, std::memory_order_acq_rel);
        program_doorbell.ring();
    }

    std::uint64_t elapsed_ms() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count());
    }

private:
    const SteadyClock::time_point start_;
    const std::uint32_t start_ticks_;
    std::atomic<std::uint64_t> key_presses_{0};
};

// ---------------------------------------------------------------------------------------
// Start-up: library chatter kept off standard error, the refusal when there is no display.

bool environment_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

std::string no_display_reason() {
    if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY")) {
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    std::string reason = "no display could be reached (";
    if (environment_set("DISPLAY")) {
        reason += std::string("DISPLAY=") + std::getenv("DISPLAY");
    }
    if (environment_set("WAYLAND_DISPLAY")) {
        reason +=
            std::string(environment_set("DISPLAY") ? ", " : "") + "WAYLAND_DISPLAY=" + std::getenv("WAYLAND_DISPLAY");
    }
    return reason + ")";
}

int refuse_to_start(const std::string& reason) {
    std::fprintf(stderr, "quorvale: cannot open a window: %s\n", reason.c_str());
    std::fflush(stderr);
    return 1;
}

// SDL falls back to its offscreen or dummy video driver when no display can be reached;
// a window there is invisible. Only a user who asked for such a driver gets one.
bool video_driver_shows_nothing() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        return true;
    }
    const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    return invisible && !environment_set("SDL_VIDEODRIVER");
}

// ---------------------------------------------------------------------------------------
// Ending from outside.

struct sigaction previous_interrupt_action;
struct sigaction previous_terminate_action;

// Async-signal-safe: request_quit only stores to lock-free atomics and wakes a futex.
extern "C" void on_termination_signal(int) {
    request_quit();
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_interrupt_action);
    sigaction(SIGTERM, &action, &previous_terminate_action);
}

void restore_signal_handlers() {
    sigaction(SIGINT, &previous_interrupt_action, nullptr);
    sigaction(SIGTERM, &previous_terminate_action, nullptr);
}

// ---------------------------------------------------------------------------------------
// Presentation.

struct TextureDeleter {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using TexturePointer = std::unique_ptr<SDL_Texture, TextureDeleter>;

// Converts the screen memory into a picture once per frame and draws it into the 4:3
// rectangle of the output. Whole-multiple scaling is plain nearest-neighbour; any other
// scale (the 720 x 400 text picture always, and a window smaller than 640 x 480) is sharp
// scaling: the picture is first enlarged by whole factors into a render target, nearest-
// neighbour, and that is then reduced to the rectangle with linear filtering, so only the
// pixels where two picture pixels meet are blended and no picture pixel is dropped or
// doubled.
class Presenter {
public:
    explicit Presenter(SDL_Renderer* renderer) : renderer_(renderer) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_, &info) == 0) {
            max_texture_width_ = info.max_texture_width;
            max_texture_height_ = info.max_texture_height;
        }
        targets_supported_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    }

    // After a renderer reset the textures' contents (or the textures) are gone.
    void forget_textures() {
        picture_texture_.reset();
        prescaled_texture_.reset();
    }

    void present(const Picture& picture) {
        if (picture.width <= 0 || picture.height <= 0 ||
            picture.argb.size() < static_cast<std::size_t>(picture.width) * picture.height) {
            return;
        }
        if (!upload(picture)) {
            return;
        }
        int output_width = 0;
        int output_height = 0;
        SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
        const DisplayRectangle rectangle = picture_rectangle(output_width, output_height);

        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (!rectangle.empty()) {
            draw(picture.width, picture.height, rectangle);
        }
        SDL_RenderPresent(renderer_);
    }

private:
    bool upload(const Picture& picture) {
        if (!picture_texture_ || picture_width_ != picture.width || picture_height_ != picture.height) {
            picture_texture_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                     picture.width, picture.height));
            if (!picture_texture_) {
                return false;
            }
            SDL_SetTextureBlendMode(picture_texture_.get(), SDL_BLENDMODE_NONE);
            picture_width_ = picture.width;
            picture_height_ = picture.height;
        }
        return SDL_UpdateTexture(picture_texture_.get(), nullptr, picture.argb.data(),
                                 picture.width * static_cast<int>(sizeof(std::uint32_t))) == 0;
    }

    void draw(int width, int height, const DisplayRectangle& rectangle) {
        const SDL_Rect destination{rectangle.x, rectangle.y, rectangle.width, rectangle.height};
        SDL_Texture* picture = picture_texture_.get();
        if (scales_by_whole_factors(width, height, rectangle.width, rectangle.height) || !targets_supported_) {
            SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
            SDL_RenderCopy(renderer_, picture, nullptr, &destination);
            return;
        }
        const PrescaleFactors factors = sharp_prescale_factors(width, height, rectangle.width, rectangle.height,
                                                               max_texture_width_, max_texture_height_);
        if (factors == PrescaleFactors{1, 1}) {
            SDL_SetTextureScaleMode(picture, SDL_ScaleModeLinear);
            SDL_RenderCopy(renderer_, picture, nullptr, &destination);
            return;
        }
        SDL_Texture* prescaled = prescaled_texture(width * factors.horizontal, height * factors.vertical);
        if (prescaled == nullptr || SDL_SetRenderTarget(renderer_, prescaled) != 0) {
            SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
            SDL_RenderCopy(renderer_, picture, nullptr, &destination);
            return;
        }
        SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer_, picture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, prescaled, nullptr, &destination);
    }

    SDL_Texture* prescaled_texture(int width, int height) {
        if (!prescaled_texture_ || prescaled_width_ != width || prescaled_height_ != height) {
            prescaled_texture_.reset(
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height));
            if (!prescaled_texture_) {
                return nullptr;
            }
            SDL_SetTextureBlendMode(prescaled_texture_.get(), SDL_BLENDMODE_NONE);
            SDL_SetTextureScaleMode(prescaled_texture_.get(), SDL_ScaleModeLinear);
            prescaled_width_ = width;
            prescaled_height_ = height;
        }
        return prescaled_texture_.get();
    }

    SDL_Renderer* renderer_;
    TexturePointer picture_texture_;
    int picture_width_ = 0;
    int picture_height_ = 0;
    TexturePointer prescaled_texture_;
    int prescaled_width_ = 0;
    int prescaled_height_ = 0;
    int max_texture_width_ = 0;
    int max_texture_height_ = 0;
    bool targets_supported_ = false;
};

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
    EventLoop(SDL_Window* window, SDL_Renderer* renderer, SdlHost& host, SpeakerOutput& speaker)
        : window_(window), presenter_(renderer), host_(host), speaker_(speaker) {}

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
            }
            if (quit_requested() && !quit_deadline) {
                quit_deadline = SteadyClock::now() + quit_grace;
            }
            if (quit_deadline && SteadyClock::now() >= *quit_deadline) {
                return finished.load(std::memory_order_acquire);
            }
            if (SteadyClock::now() >= next_frame) {
                present_frame();
                next_frame += frame_period;
                if (next_frame < SteadyClock::now()) {
                    next_frame = SteadyClock::now() + frame_period;
                }
            }
        }
        return true;
    }

private:
    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                request_quit();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    request_quit();
                }
                break;
            case SDL_KEYDOWN: {
                const auto result = translator_.press(key_down_from_sdl(event.key.keysym, event.key.repeat != 0));
                if (result.action == KeyTranslator::Action::toggle_fullscreen) {
                    toggle_fullscreen();
                } else if (result.action == KeyTranslator::Action::stroke) {
                    deliver(result.stroke);
                }
                break;
            }
            case SDL_TEXTINPUT:
                for (const KeyStroke stroke : translator_.text(event.text.text)) {
                    deliver(stroke);
                }
                break;
            case SDL_AUDIODEVICEREMOVED:
                if (event.adevice.iscapture == 0) {
                    speaker_.handle_device_removed(event.adevice.which);
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                presenter_.forget_textures();
                break;
            default:
                break;
        }
    }

    // The press is counted before the program can see the stroke, so that a key that led
    // to a run-time error is never taken for a key pressed after its report appeared.
    void deliver(KeyStroke stroke) {
        host_.note_key_press();
        keyboard_interrupt(stroke);
    }

    void toggle_fullscreen() {
        const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    // A minimised or hidden window is not drawn; the program runs on regardless.
    void present_frame() {
        if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
            return;
        }
        render_screen(screen_memory, host_.elapsed_ms(), picture_);
        presenter_.present(picture_);
    }

    SDL_Window* window_;
    Presenter presenter_;
    SdlHost& host_;
    SpeakerOutput& speaker_;
    KeyTranslator translator_;
    Picture picture_;
};

// Runs the program on its own thread while this thread serves the window; returns the
// program's exit status once it has ended.
int run_in_window(SDL_Window* window, SDL_Renderer* renderer, void (*program)()) {
    SDL_StartTextInput();
    // The machine in its start-up state; the sound output says once if it has no device.
    reset_machine();
    SpeakerOutput speaker;
    SdlHost host;
    const Uint32 wake_event = SDL_RegisterEvents(1);

    std::atomic<bool> finished{false};
    int exit_status = 1;
    std::thread program_thread([&] {
        try {
            exit_status = run_frame(host, program);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "quorvale: internal failure: %s\n", failure.what());
            exit_status = 1;
        } catch (...) {
            std::fprintf(stderr, "quorvale: internal failure\n");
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

    EventLoop loop(window, renderer, host, speaker);
    if (!loop.run(finished)) {
        // The program thread did not unwind after a quit: end without it.
        std::fputs("quorvale: the program did not stop when asked to; ending it\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    program_thread.join();
    restore_signal_handlers();
    speaker.stop();
    return exit_status;
}

}  // namespace

int run_sdl_program(void (*program)()) {
    // Signals end the program through the frame, not through SDL's own quit event; one that
    // comes while the window opens is kept, and the program ends as soon as it starts.
    install_signal_handlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    prefer_software_rendering_without_graphics_processor();
    QuietStandardError quiet;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string error = SDL_GetError();
        quiet.restore();
        return refuse_to_start(environment_set("SDL_VIDEODRIVER") ? error : no_display_reason());
    }
    if (video_driver_shows_nothing()) {
        SDL_Quit();
        quiet.restore();
        return refuse_to_start(no_display_reason());
    }
    const int scale = initial_scale();
    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, graphics_width * scale,
                         graphics_height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer(window ? create_renderer(window.get()) : nullptr);
    if (!window || !renderer) {
        const std::string error = SDL_GetError();
        renderer.reset();
        window.reset();
        SDL_Quit();
        quiet.restore();
        return refuse_to_start(error);
    }
    SDL_SetWindowMinimumSize(window.get(), smallest_window_width, smallest_window_height);
    quiet.restore();

    const int exit_status = run_in_window(window.get(), renderer.get(), program);
    renderer.reset();
    window.reset();
    SDL_Quit();
    return exit_status;
}

}  // namespace quorvale

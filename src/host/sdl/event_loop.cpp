#include "host/sdl/event_loop.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"
#include "host/common/flash_limiter.hpp"
#include "host/common/key_translation.hpp"
#include "host/desktop/presentation_pacer.hpp"
#include "host/desktop/screenshot.hpp"
#include "host/sdl/fullscreen.hpp"
#include "host/sdl/presenter.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "host/sdl/video_key.hpp"
#include "host/sdl/x11_failures.hpp"

namespace quorvale {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Frames in a row that may fail to be drawn before the window counts as lost.
constexpr int failed_frames_allowed = 2;

class EventLoop final : private PresentingThread {
public:
    EventLoop(SDL_Window* window, SDL_Renderer* renderer, SdlHost& host, SpeakerOutput& speaker, bool fullscreen,
              bool reduced_motion)
        : window_(window),
          presenter_(renderer),
          host_(host),
          speaker_(speaker),
          fullscreen_(window),
          flash_limiter_(reduced_motion),
          video_key_(window, speaker) {
        if (fullscreen) {
            fullscreen_.toggle();
        }
        presenter_.set_surroundings(Presenter::surroundings_of(window_));
    }

    // Why the window could not be kept, once that has happened.
    const std::optional<std::string>& failure_line() const { return failure_line_; }

    // The program has ended: a recording the key started ends with it.
    void end_recording() { video_key_.end(); }

    // Runs until `finished` holds; returns false when the program did not end after a quit.
    bool run(const std::atomic<bool>& finished) {
        return host_.present_until_finished(finished, pacer_, clock_, *this);
    }

private:
    bool wait_for_events(std::chrono::nanoseconds longest) override {
        const auto timeout_ms = std::chrono::ceil<std::chrono::milliseconds>(longest).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout_ms)) == 0) {
            return false;
        }
        handle(event);
        while (SDL_PollEvent(&event) != 0) {
            handle(event);
        }
        return true;
    }

    // A minimised or hidden window is not drawn; the program runs on regardless. When the
    // program parked at the presentation gate is let go is the pacer's to say.
    void present_frame() override {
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
                // F10, F11 and F12 belong to the window, with any modifier: the program's key
                // queue never sees them.
                if (key.scancode == SDL_SCANCODE_F10 || key.scancode == SDL_SCANCODE_F11 ||
                    key.scancode == SDL_SCANCODE_F12) {
                    if (event.key.repeat != 0) {
                        break;
                    }
                    if (key.scancode == SDL_SCANCODE_F10) {
                        video_key_.press();
                    } else if (key.scancode == SDL_SCANCODE_F11) {
                        toggle_fullscreen();
                    } else {
                        save_screenshot(presenter_.compositor());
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

    const ScreenMemory& screen() { return host_.machine().screen(); }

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
    VideoKey video_key_;
};

}  // namespace

EventLoopEnd run_event_loop(SDL_Window* window, SDL_Renderer* renderer, SdlHost& host, SpeakerOutput& speaker,
                            bool fullscreen, bool reduced_motion, const std::atomic<bool>& finished) {
    EventLoop loop(window, renderer, host, speaker, fullscreen, reduced_motion);
    EventLoopEnd end;
    end.program_ended = loop.run(finished);
    loop.end_recording();
    end.failure_line = loop.failure_line();
    return end;
}

}  // namespace quorvale

#include "host/sdl/speaker_output.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "device/clock.hpp"
#include "device/machine.hpp"
#include "device/tone.hpp"
#include "host/common/host_clock.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/sdl/quiet_standard_error.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

constexpr int requested_sample_rate_hz = 48'000;
constexpr Uint16 requested_buffer_frames = 1'024;
// Samples rendered past the end for a recording without a device: the synthesiser's edges
// reach its output a little late, and this holds all of the last one.
constexpr std::size_t recording_tail_samples = 2 * requested_buffer_frames;
// A timer asked for the clock keeps ticking this long; a stopped player's timer sleeps at
// most this long before it looks again. Both are two clock ticks.
constexpr auto awake_after_wait = std::chrono::nanoseconds(109'851'075);
constexpr auto longest_park = std::chrono::nanoseconds(109'851'075);
// A device's callback held back while the player is stopped looks again after this long
// (only a missed wake would need it: the program always waits for time before it starts
// the player).
constexpr auto longest_callback_park = std::chrono::milliseconds(250);
// Buffers rendered with the player stopped before the callback is held back: by then the
// synthesiser's last edge has long reached its output, and what it renders is silence.
constexpr int silent_buffers_before_parking = 2;

// The time from the timer's start to the start of tone unit `unit`, exact to the
// nanosecond below: 1,193,182 units are exactly 2,048 seconds.
std::chrono::nanoseconds time_of_unit(std::uint64_t unit) {
    constexpr std::uint64_t nanoseconds_per_cycle = std::uint64_t{timer_clocks_per_unit} * 1'000'000'000;
    return std::chrono::nanoseconds((unit / timer_input_hz) * nanoseconds_per_cycle +
                                    (unit % timer_input_hz) * nanoseconds_per_cycle / timer_input_hz);
}

std::string one_line(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& character : line) {
        if (character == '\n' || character == '\r') {
            character = ' ';
        }
    }
    return line;
}

void say(const std::string& line) {
    write_standard_error_line("quorvale: " + line);
}

}  // namespace

struct SpeakerOutput::State {
    bool audio_subsystem = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained{};
    std::optional<SquareWaveSynth> synth;
    std::vector<float> mono;
    std::atomic<std::uint64_t> samples_rendered{0};
    std::atomic<std::uint64_t> units_driven{0};

    // The WAV copy, written by whichever thread drives the player (one at a time).
    std::optional<WavWriter> recording;
    bool recording_failure_told = false;
    // Without a device, a recording is rendered by the timer at the recording's rate.
    std::uint32_t recording_rate_hz = requested_sample_rate_hz;
    std::optional<SquareWaveSynth> timer_synth;
    std::vector<float> timer_samples;

    std::mutex timer_mutex;
    std::condition_variable_any timer_wake;
    std::jthread timer;
    // While the player is stopped the timer sleeps instead of ticking at the unit rate,
    // until the program next waits for time (it always does before it starts the player)
    // or two clock ticks pass. Until `awake_until` it ticks regardless.
    std::atomic<std::int64_t> awake_until_ns{0};
    std::atomic<bool> timer_parked{false};

    // A device plays silence while the player is stopped, and SDL's audio thread keeps
    // handing it buffers, paused or not. So the callback itself sleeps while the player is
    // stopped, holding that thread back, and wakes when the program next waits for time
    // (as the timer does), when the output closes, or after longest_callback_park.
    std::mutex callback_mutex;
    std::condition_variable callback_wake;
    std::atomic<bool> callback_parked{false};
    std::atomic<bool> device_closing{false};
    int silent_buffers = 0;
    // Why the recording could not begin, when it could not.
    std::string recording_start_failure;

    static std::int64_t steady_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void keep_timer_awake() {
        awake_until_ns.store(steady_ns() + awake_after_wait.count(), std::memory_order_seq_cst);
        if (timer_parked.load(std::memory_order_seq_cst)) {
            std::lock_guard lock(timer_mutex);
            timer_wake.notify_all();
        }
        wake_callback();
    }

    void wake_callback() {
        if (callback_parked.load(std::memory_order_seq_cst)) {
            std::lock_guard lock(callback_mutex);
            callback_wake.notify_all();
        }
    }

    bool callback_may_sleep() const {
        return !device_closing.load(std::memory_order_seq_cst) && tone_player_state() == PlayerState::stopped &&
               steady_ns() >= awake_until_ns.load(std::memory_order_seq_cst);
    }

    // In the callback: the output has been silent for a while and nothing asks for sound.
    void park_callback_while_silent() {
        if (silent_buffers < silent_buffers_before_parking || !callback_may_sleep()) {
            return;
        }
        std::unique_lock lock(callback_mutex);
        callback_parked.store(true, std::memory_order_seq_cst);
        callback_wake.wait_for(lock, longest_callback_park, [this] { return !callback_may_sleep(); });
        callback_parked.store(false, std::memory_order_seq_cst);
    }

    void close_device_soon() {
        device_closing.store(true, std::memory_order_seq_cst);
        std::lock_guard lock(callback_mutex);
        callback_wake.notify_all();
    }

    // With the timer lock held: sleeps while the player is stopped and nobody asked for
    // the clock. True when it slept.
    bool park_while_stopped(std::unique_lock<std::mutex>& lock, std::stop_token stop) {
        if (tone_player_state() != PlayerState::stopped ||
            steady_ns() < awake_until_ns.load(std::memory_order_seq_cst)) {
            return false;
        }
        timer_parked.store(true, std::memory_order_seq_cst);
        timer_wake.wait_for(lock, stop, longest_park, [this] {
            return steady_ns() < awake_until_ns.load(std::memory_order_seq_cst) ||
                   tone_player_state() != PlayerState::stopped;
        });
        timer_parked.store(false, std::memory_order_seq_cst);
        return true;
    }

    static void SDLCALL fill(void* userdata, Uint8* stream, int length) {
        static_cast<State*>(userdata)->render(stream, length);
    }

    // One thread at a time drives the player (the callback, or the timer after it), so the
    // count has one writer.
    std::uint16_t run_unit_and_sound() {
        tone_player_run_unit();
        units_driven.fetch_add(1, std::memory_order_release);
        return speaker_frequency_hz();
    }

    void render(Uint8* stream, int length) {
        park_callback_while_silent();
        const bool stopped_before = tone_player_state() == PlayerState::stopped;
        const int channels = obtained.channels;
        const int sample_bytes = SDL_AUDIO_BITSIZE(obtained.format) / 8;
        const std::size_t frames = static_cast<std::size_t>(length) / (channels * sample_bytes);
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t count = std::min(frames - done, mono.size());
            std::span<float> piece(mono.data(), count);
            synth->render(piece, [this] { return run_unit_and_sound(); });
            record(piece);
            for (std::size_t frame = 0; frame < count; ++frame) {
                for (int channel = 0; channel < channels; ++channel) {
                    const std::size_t index = (done + frame) * channels + channel;
                    if (obtained.format == AUDIO_F32SYS) {
                        std::memcpy(stream + index * sizeof(float), &piece[frame], sizeof(float));
                    } else {
                        const auto value = static_cast<Sint16>(std::lrint(piece[frame] * 32767.0f));
                        std::memcpy(stream + index * sizeof(Sint16), &value, sizeof(Sint16));
                    }
                }
            }
            done += count;
        }
        samples_rendered.fetch_add(frames, std::memory_order_release);
        silent_buffers = stopped_before && tone_player_state() == PlayerState::stopped ? silent_buffers + 1 : 0;
        machine().doorbell.ring();
    }

    void record(std::span<const float> samples) {
        if (!recording) {
            return;
        }
        if (!recording->append(samples) && !recording_failure_told) {
            recording_failure_told = true;
            say("the audio recording stopped (" + recording->failure() + ")");
        }
    }

    // The header is written before any window opens, so that a target that takes nothing
    // (a full disk, /dev/full) is refused there.
    void begin_recording(std::uint32_t rate_hz) {
        if (recording) {
            recording_rate_hz = rate_hz;
            if (!recording->begin(rate_hz)) {
                recording_start_failure = recording->failure();
                recording.reset();
            }
        }
    }

    void finish_recording() {
        if (recording && !recording->finish() && !recording_failure_told) {
            recording_failure_told = true;
            say("the audio recording is incomplete (" + recording->failure() + ")");
        }
        recording.reset();
    }

    bool open_device() {
        QuietStandardError quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        audio_subsystem = true;
        const char* driver = SDL_GetCurrentAudioDriver();
        if (driver != nullptr && std::strcmp(driver, "dummy") == 0) {
            SDL_SetError("SDL's dummy audio driver keeps no time");
            return false;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = requested_sample_rate_hz;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 1;
        wanted.samples = requested_buffer_frames;
        wanted.callback = &State::fill;
        wanted.userdata = this;
        // Any rate and channel count will do (the synthesiser works at every rate); the
        // format is converted by SDL if the device wants another.
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0) {
            return false;
        }
        if (obtained.freq <= 0 || obtained.channels < 1) {
            SDL_CloseAudioDevice(device);
            device = 0;
            SDL_SetError("the audio device offers no usable format");
            return false;
        }
        synth.emplace(static_cast<std::uint32_t>(obtained.freq));
        mono.assign(obtained.samples > 0 ? obtained.samples : requested_buffer_frames, 0.0f);
        begin_recording(static_cast<std::uint32_t>(obtained.freq));
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    // The synthesiser's band-limited edges reach its output a little after their time, so
    // the end of the last tone the player ran may still lie ahead of the samples handed
    // over. Before the device closes it takes two more buffers, which hold all of it (a
    // buffer is far longer than the synthesiser's delay); a device that has stalled is
    // waited for only so long.
    void let_device_take_what_was_played() {
        if (device == 0 || mono.empty()) {
            return;
        }
        const std::uint64_t target = samples_rendered.load(std::memory_order_acquire) + 2 * mono.size();
        const auto buffers_time = std::chrono::microseconds(2 * mono.size() * 1'000'000 / obtained.freq);
        const auto deadline = std::chrono::steady_clock::now() + buffers_time + std::chrono::milliseconds(200);
        while (samples_rendered.load(std::memory_order_acquire) < target &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void close_device() {
        if (device != 0) {
            close_device_soon();
            SDL_CloseAudioDevice(device);  // waits for a callback in progress
            device = 0;
        }
    }

    void start_timer() {
        if (timer.joinable()) {
            return;
        }
        if (recording) {
            timer_synth.emplace(recording_rate_hz);
            timer_samples.assign(requested_buffer_frames, 0.0f);
        }
        timer = std::jthread([this](std::stop_token stop) { run_timer(stop); });
    }

    // Renders `count` samples of the speaker with the timer's synthesiser, running the
    // player at every tone-unit boundary inside them, and records them.
    void render_for_recording(std::uint64_t count) {
        while (count > 0) {
            const std::size_t piece_size =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, timer_samples.size()));
            std::span<float> piece(timer_samples.data(), piece_size);
            timer_synth->render(piece, [this] { return run_unit_and_sound(); });
            record(piece);
            count -= piece_size;
        }
    }

    // A recording without a device: the samples are rendered as the clock reaches them,
    // and the player runs at the unit boundaries among them, as in an audio callback.
    void run_recording_timer(std::stop_token stop) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t rate = timer_synth->sample_rate_hz();
        std::uint64_t rendered = 0;
        std::unique_lock lock(timer_mutex);
        while (!stop.stop_requested()) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            const std::uint64_t due = static_cast<std::uint64_t>(elapsed.count()) / 1000 * rate / 1'000'000;
            const std::uint64_t units_before = timer_synth->units_passed();
            if (due > rendered) {
                render_for_recording(due - rendered);
                rendered = due;
            }
            if (timer_synth->units_passed() != units_before) {
                machine().doorbell.ring();
            }
            if (park_while_stopped(lock, stop)) {
                continue;  // the silence it slept through is rendered at once
            }
            // Wakes one sample after the next unit boundary, when that boundary is due.
            const auto next_boundary =
                start + time_of_unit(timer_synth->units_passed()) + std::chrono::nanoseconds(1'000'000'000 / rate + 1);
            timer_wake.wait_until(lock, stop, next_boundary, [] { return false; });
        }
        render_for_recording(recording_tail_samples);
    }

    // Runs the player at the tone-unit rate against absolute deadlines, so it never
    // drifts; after a delay it catches up unit by unit.
    void run_timer(std::stop_token stop) {
        if (timer_synth) {
            run_recording_timer(stop);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t next_unit = 0;
        std::unique_lock lock(timer_mutex);
        while (!stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            bool moved = false;
            while (start + time_of_unit(next_unit) <= now) {
                run_unit_and_sound();
                ++next_unit;
                moved = true;
            }
            if (moved) {
                machine().doorbell.ring();
            }
            if (park_while_stopped(lock, stop)) {
                // The units slept through pass unplayed: the player was stopped.
                const std::uint64_t due = tone_units_in(std::chrono::steady_clock::now() - start) + 1;
                if (due > next_unit) {
                    units_driven.fetch_add(due - next_unit, std::memory_order_release);
                    next_unit = due;
                }
                continue;
            }
            timer_wake.wait_until(lock, stop, start + time_of_unit(next_unit), [] { return false; });
        }
    }

    void stop_timer() {
        if (timer.joinable()) {
            timer.request_stop();
            timer.join();
        }
    }
};

SpeakerOutput::SpeakerOutput(std::optional<WavWriter> recording) : state_(std::make_unique<State>()) {
    state_->recording = std::move(recording);
    if (!state_->open_device()) {
        say("no sound device (" + one_line(SDL_GetError()) + "); tones are timed silently");
        state_->begin_recording(requested_sample_rate_hz);
    }
}

const std::string& SpeakerOutput::recording_failure() const {
    return state_->recording_start_failure;
}

bool SpeakerOutput::start(std::string& error) {
    // The device already plays (silence, until a tone comes); only the timer waits for this.
    if (state_->recording && !state_->recording->commit(error)) {
        return false;
    }
    if (state_->device == 0) {
        state_->start_timer();
    }
    return true;
}

SpeakerOutput::~SpeakerOutput() {
    stop();
    if (state_->audio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SpeakerOutput::keep_time() {
    state_->keep_timer_awake();
}

bool SpeakerOutput::audible() const {
    return state_->device != 0;
}

void SpeakerOutput::handle_device_removed(std::uint32_t device_id) {
    if (state_->device == 0 || device_id != state_->device) {
        return;
    }
    // Once the callback has stopped, the timer carries the player on from the tone unit
    // where it stood: nothing is lost or played twice.
    state_->close_device();
    say("the sound device went away; tones are timed silently");
    state_->start_timer();
}

void SpeakerOutput::stop() {
    state_->close_device_soon();
    state_->let_device_take_what_was_played();
    state_->close_device();
    state_->stop_timer();
    state_->finish_recording();
}

std::uint64_t SpeakerOutput::samples_rendered() const {
    return state_->samples_rendered.load(std::memory_order_acquire);
}

std::uint64_t SpeakerOutput::units_driven() const {
    return state_->units_driven.load(std::memory_order_acquire);
}

std::uint32_t SpeakerOutput::sample_rate_hz() const {
    return state_->device != 0 ? static_cast<std::uint32_t>(state_->obtained.freq) : 0;
}

}  // namespace quorvale

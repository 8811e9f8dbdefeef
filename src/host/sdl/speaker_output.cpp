#include "host/sdl/speaker_output.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/host_contract.hpp"
#include "host/common/driven_tone_player.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/program_rest.hpp"
#include "host/desktop/silent_tone_timer.hpp"
#include "host/desktop/speaker_recording.hpp"
#include "host/desktop/speaker_switch_on.hpp"
#include "host/sdl/quiet_standard_error.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

constexpr int requested_sample_rate_hz = 48'000;
constexpr Uint16 requested_buffer_samples = 1'024;
// A device's callback held back while the player is stopped looks again after this long
// (only a missed wake would need it: the program always waits for time before it starts
// the player).
constexpr auto longest_callback_park = std::chrono::milliseconds(250);
// Buffers rendered with the player stopped before the callback is held back: by then the
// synthesiser's last edge has long reached its output, and what it renders is silence.
constexpr int silent_buffers_before_parking = 2;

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
    Machine& machine;
    bool audio_subsystem = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained{};
    std::optional<SquareWaveSynth> synth;
    std::optional<SpeakerSwitchOn> switch_on;
    std::vector<float> mono;
    std::atomic<std::uint64_t> samples_rendered{0};

    // The callback and the timer after it drive the same player, counted once.
    MachineTonePlayer player;
    // Where the program stands for the video's frames; the recording's frames wait for it.
    ProgramRest rest;
    SpeakerRecording recording;
    SteadyToneTimerClock timer_clock;
    SilentToneTimer timer{player, timer_clock, recording};

    // A device plays silence while the player is stopped, and SDL's audio thread keeps
    // handing it buffers, paused or not. So the callback itself sleeps while the player is
    // stopped, holding that thread back, and wakes when the program next waits for time
    // (as the timer does), when the output closes, or after longest_callback_park.
    std::mutex callback_mutex;
    std::condition_variable callback_wake;
    std::atomic<bool> callback_parked{false};
    std::atomic<bool> device_closing{false};
    int silent_buffers = 0;
    // Parts of a sample's time left over from the silences recorded so far.
    std::uint64_t silence_remainder = 0;
    // When the run began: a recording holds its time from here.
    std::chrono::steady_clock::time_point run_start;

    State(Machine& machine, std::optional<WavWriter> writer)
        : machine(machine), player(machine), rest(machine), recording(std::move(writer)) {
        // A key may start a recording at any moment.
        recording.allow_live();
        recording.hold_frames_at(&rest);
    }

    // The program waits for time: a sleeping timer or callback wakes and keeps going a while.
    void keep_time() {
        timer.keep_time();
        wake_callback();
    }

    void wake_callback() {
        if (callback_parked.load(std::memory_order_seq_cst)) {
            std::lock_guard lock(callback_mutex);
            callback_wake.notify_all();
        }
    }

    // Not while a video is recorded: its frames are taken as the samples are rendered.
    bool callback_may_sleep() {
        return !device_closing.load(std::memory_order_seq_cst) && player.stopped() && !timer.time_kept() &&
               !recording.takes_frames();
    }

    // In the callback: the output has been silent for a while and nothing asks for sound.
    void park_callback_while_silent() {
        if (silent_buffers < silent_buffers_before_parking || !callback_may_sleep()) {
            return;
        }
        const auto parked_at = std::chrono::steady_clock::now();
        {
            std::unique_lock lock(callback_mutex);
            callback_parked.store(true, std::memory_order_seq_cst);
            callback_wake.wait_for(lock, longest_callback_park, [this] { return !callback_may_sleep(); });
            callback_parked.store(false, std::memory_order_seq_cst);
        }
        record_silence(std::chrono::steady_clock::now() - parked_at);
    }

    // Opens the device, unless `silent_reason` says why not; without one the tones are timed
    // silently, said once, and a recording takes the rate the device was asked for.
    void open_device_or_time_silently(const std::string& silent_reason) {
        if (!silent_reason.empty()) {
            say(silent_reason + "; tones are timed silently");
        } else if (!open_device()) {
            say("no sound device (" + one_line(SDL_GetError()) + "); tones are timed silently");
        } else {
            return;
        }
        recording.begin(requested_sample_rate_hz);
    }

    // The device was handed nothing for `parked`, but the run's time went on: the recording
    // keeps that silence, rendered by the device's own synthesiser (whose samples for the
    // device then follow on from it), so that it holds the run's time whatever the device
    // does. The player stood stopped throughout: its units pass unplayed.
    void record_silence(std::chrono::steady_clock::duration parked) {
        if (!recording.active()) {
            return;
        }
        const auto nanoseconds = static_cast<std::uint64_t>(
            std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(parked).count(), 0));
        const std::uint64_t scaled = nanoseconds * static_cast<std::uint64_t>(obtained.freq) + silence_remainder;
        std::uint64_t samples = scaled / 1'000'000'000;
        silence_remainder = scaled % 1'000'000'000;
        while (samples > 0) {
            std::span<float> piece(mono.data(),
                                   static_cast<std::size_t>(std::min<std::uint64_t>(samples, mono.size())));
            synth->render(piece, [] { return std::uint16_t{0}; });
            recording.append(piece);
            samples -= piece.size();
        }
    }

    void close_device_soon() {
        device_closing.store(true, std::memory_order_seq_cst);
        std::lock_guard lock(callback_mutex);
        callback_wake.notify_all();
    }

    static void SDLCALL fill(void* userdata, Uint8* stream, int length) {
        static_cast<State*>(userdata)->render(stream, length);
    }

    void render(Uint8* stream, int length) {
        park_callback_while_silent();
        const bool stopped_before = player.stopped();
        const int channels = obtained.channels;
        const int sample_bytes = SDL_AUDIO_BITSIZE(obtained.format) / 8;
        // A sample here is one instant of every channel.
        const std::size_t samples = static_cast<std::size_t>(length) / (channels * sample_bytes);
        std::size_t done = 0;
        while (done < samples) {
            const std::span<float> piece = render_recorded_piece(*synth, *switch_on, recording, mono, samples - done);
            const std::size_t count = piece.size();
            for (std::size_t sample = 0; sample < count; ++sample) {
                for (int channel = 0; channel < channels; ++channel) {
                    const std::size_t index = (done + sample) * channels + channel;
                    if (obtained.format == AUDIO_F32SYS) {
                        std::memcpy(stream + index * sizeof(float), &piece[sample], sizeof(float));
                    } else {
                        const auto value = static_cast<Sint16>(std::lrint(piece[sample] * 32767.0f));
                        std::memcpy(stream + index * sizeof(Sint16), &value, sizeof(Sint16));
                    }
                }
            }
            done += count;
        }
        samples_rendered.fetch_add(samples, std::memory_order_release);
        silent_buffers = stopped_before && player.stopped() ? silent_buffers + 1 : 0;
        player.ring();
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
        wanted.samples = requested_buffer_samples;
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
        switch_on.emplace(player);
        mono.assign(obtained.samples > 0 ? obtained.samples : requested_buffer_samples, 0.0f);
        recording.begin(static_cast<std::uint32_t>(obtained.freq));
        record_silence(std::chrono::steady_clock::now() - run_start);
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

    // The run's time not yet in the recording (the start-up before the timer, the wait for
    // the device's last buffers), as silence: the recording lasts as long as the run.
    void record_silence_to_now(std::uint32_t rate_hz) {
        if (!recording.from_start() || rate_hz == 0) {
            return;
        }
        const auto run_nanoseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - run_start).count(),
            0));
        const std::uint64_t run_samples = run_nanoseconds / 1'000 * rate_hz / 1'000'000;
        // Appended at once, it may be more than the writer's buffers hold: each piece waits
        // for room, as long as the silence lasts and a second more.
        const std::uint64_t recorded_before = recording.samples_recorded();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(1) +
            std::chrono::microseconds((run_samples - std::min(run_samples, recorded_before)) * 1'000'000 / rate_hz);
        std::vector<float> silence(1'024, 0.0f);
        for (std::uint64_t recorded = recorded_before; recorded < run_samples;) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(run_samples - recorded, silence.size()));
            recording.append_when_room(std::span<const float>(silence.data(), piece), deadline);
            recorded += piece;
        }
    }

    void close_device() {
        if (device != 0) {
            close_device_soon();
            SDL_CloseAudioDevice(device);  // waits for a callback in progress
            device = 0;
        }
    }
};

SpeakerOutput::SpeakerOutput(Machine& machine, std::optional<WavWriter> recording, std::unique_ptr<RecordingSink> video,
                             std::chrono::steady_clock::time_point run_start)
    : state_(std::make_unique<State>(machine, std::move(recording))) {
    state_->run_start = run_start;
    if (video) {
        state_->recording.add(std::move(video), &machine.screen());
    }
    state_->open_device_or_time_silently({});
}

SpeakerOutput::SpeakerOutput(Machine& machine, std::optional<WavWriter> recording, const std::string& silent_reason,
                             std::chrono::steady_clock::time_point run_start)
    : state_(std::make_unique<State>(machine, std::move(recording))) {
    state_->run_start = run_start;
    state_->open_device_or_time_silently(silent_reason);
}

const std::string& SpeakerOutput::recording_failure() const {
    return state_->recording.start_failure();
}

ProgramRest& SpeakerOutput::program_rest() {
    return state_->rest;
}

const SpeakerRecording& SpeakerOutput::recording() const {
    return state_->recording;
}

bool SpeakerOutput::start_live_recording(std::unique_ptr<RecordingSink> sink, std::string& error) {
    if (!state_->recording.start_live(std::move(sink), &state_->machine.screen(), error)) {
        return false;
    }
    // A callback or timer asleep through a silence wakes: the frames are taken from now on.
    state_->timer.wake();
    state_->wake_callback();
    return true;
}

double SpeakerOutput::stop_live_recording() {
    return state_->recording.stop_live();
}

bool SpeakerOutput::live_recording() const {
    return state_->recording.live();
}

bool SpeakerOutput::start(std::string& error) {
    // The device already plays (silence, until a tone comes); only the timer waits for this.
    if (!state_->recording.commit(error)) {
        return false;
    }
    if (state_->device == 0) {
        state_->record_silence_to_now(state_->recording.sample_rate_hz());
        state_->timer.start();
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
    state_->keep_time();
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
    state_->timer.start();
}

void SpeakerOutput::stop() {
    state_->close_device_soon();
    state_->let_device_take_what_was_played();
    const std::uint32_t rate_hz = state_->recording.sample_rate_hz();
    state_->close_device();
    state_->timer.stop();
    state_->record_silence_to_now(rate_hz);
    state_->recording.finish();
}

std::uint64_t SpeakerOutput::samples_rendered() const {
    return state_->samples_rendered.load(std::memory_order_acquire);
}

std::uint64_t SpeakerOutput::units_driven() const {
    return state_->player.units_driven();
}

std::uint32_t SpeakerOutput::sample_rate_hz() const {
    return state_->device != 0 ? static_cast<std::uint32_t>(state_->obtained.freq) : 0;
}

}  // namespace quorvale

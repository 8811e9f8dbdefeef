// The SDL sound output when its audio device goes away mid-sequence: the player carries on
// with the silent timer, from the tone unit where it stood.
//
// The device is SDL's disk driver writing into a FIFO that the test reads. Closing the
// test's end makes the driver's next write fail, which SDL itself reports as the device
// being removed (SDL_AUDIODEVICEREMOVED with our device's id), just as when a sound card is
// unplugged; the event is handed to the output as the window thread's event loop does.
// Needs no display.

#include "host/sdl/speaker_output.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/tone.hpp"
#include "host/common/host_clock.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/steady_clock_host.hpp"

namespace quorvale {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::seconds condition_bound{30};

// The wave swings between about +0.2 and -0.2 (SquareWaveSynth::amplitude); a step to or
// from silence is half done at 0.1, and a band-limited step has settled well within this
// many samples after its middle.
constexpr double step_middle = SquareWaveSynth::amplitude / 2;
constexpr std::size_t silence_after_step = 40;

// A FIFO in a directory of its own, given to SDL's disk driver as its file, and a thread
// that keeps everything written into it until the driver closes it or the test hangs up.
class DiskDevicePipe {
public:
    DiskDevicePipe() {
        char pattern[] = "/tmp/quorvale-sdl-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        directory_ = pattern;
        path_ = directory_ + "/speaker.raw";
        if (mkfifo(path_.c_str(), 0600) != 0) {
            return;
        }
        // Opened before the driver opens its end, so that neither side blocks in open.
        read_end_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (read_end_ >= 0) {
            reader_ = std::thread([this] { read_until_closed(); });
        }
    }
    ~DiskDevicePipe() {
        hang_up();
        if (reader_.joinable()) {
            reader_.join();
        }
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }
    DiskDevicePipe(const DiskDevicePipe&) = delete;
    DiskDevicePipe& operator=(const DiskDevicePipe&) = delete;

    bool ready() const { return read_end_ >= 0; }
    const std::string& path() const { return path_; }
    std::uint64_t bytes_read() const {
        const std::lock_guard lock(mutex_);
        return bytes_.size();
    }
    // The samples so far: 32-bit floats, mono, as the output opens the device.
    std::vector<float> samples() const {
        const std::lock_guard lock(mutex_);
        std::vector<float> samples(bytes_.size() / sizeof(float));
        std::memcpy(samples.data(), bytes_.data(), samples.size() * sizeof(float));
        return samples;
    }
    // From now on the driver's writes fail: the device is gone.
    void hang_up() { hang_up_.store(true, std::memory_order_release); }
    // The driver closed its end (the device was closed) and everything has been read.
    bool writer_gone() const { return writer_gone_.load(std::memory_order_acquire); }

private:
    void read_until_closed() {
        std::array<char, 16384> buffer{};
        while (!hang_up_.load(std::memory_order_acquire)) {
            pollfd ready{read_end_, POLLIN, 0};
            if (poll(&ready, 1, 5) <= 0) {
                continue;
            }
            const ssize_t count = read(read_end_, buffer.data(), buffer.size());
            if (count > 0) {
                const std::lock_guard lock(mutex_);
                bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + count);
            } else if (count == 0 && (ready.revents & POLLHUP) != 0) {
                writer_gone_.store(true, std::memory_order_release);
                break;
            }
        }
        close(read_end_);
    }

    std::string directory_;
    std::string path_;
    int read_end_ = -1;
    std::thread reader_;
    std::atomic<bool> hang_up_{false};
    std::atomic<bool> writer_gone_{false};
    mutable std::mutex mutex_;
    std::vector<char> bytes_;
};

// What a watcher saw at one moment: units the output had run, tones started, the pitch.
struct Sighting {
    std::uint64_t units;
    std::uint64_t started;
    std::uint16_t frequency_hz;
    PlayerState state;
};

// Samples the player as often as it can until stopped, keeping only sightings taken while
// no tone unit ran (the unit count read the same before and after).
class PlayerWatcher {
public:
    explicit PlayerWatcher(const SpeakerOutput& speaker)
        : thread_([this, &speaker](std::stop_token stop) { watch(speaker, stop); }) {}

    std::vector<Sighting> finish() {
        thread_.request_stop();
        thread_.join();
        return std::move(sightings_);
    }

private:
    void watch(const SpeakerOutput& speaker, std::stop_token stop) {
        while (!stop.stop_requested()) {
            const std::uint64_t before = speaker.units_driven();
            const std::uint16_t frequency_hz = machine().speaker_frequency_hz();
            const std::uint64_t started = machine().tones_started();
            const PlayerState state = machine().tone_player_state();
            if (speaker.units_driven() == before && machine().speaker_frequency_hz() == frequency_hz) {
                sightings_.push_back({before, started, frequency_hz, state});
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::vector<Sighting> sightings_;
    std::jthread thread_;
};

struct Tone {
    std::int16_t frequency_hz;
    std::uint32_t length_units;
};

// As many tones as the queue takes without waiting (one sounding, 32 waiting), each of its
// own pitch, in lengths that differ from their neighbours'.
std::vector<Tone> tone_sequence() {
    constexpr std::array<std::uint32_t, 5> lengths_units{12, 20, 28, 16, 24};
    std::vector<Tone> tones;
    for (int index = 0; index < 33; ++index) {
        tones.push_back({static_cast<std::int16_t>(500 + 25 * index), lengths_units[index % lengths_units.size()]});
    }
    return tones;
}

template <typename Condition>
bool wait_for(Condition condition) {
    const auto deadline = SteadyClock::now() + condition_bound;
    while (!condition()) {
        if (SteadyClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SpeakerOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A write into a FIFO nobody reads raises SIGPIPE; the driver is to see the error.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(pipe_.ready()) << "cannot make a FIFO for the disk driver";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", pipe_.path().c_str(), 1);
        machine_.use_host(&host_);
    }
    void TearDown() override { machine_.use_host(nullptr); }

    // Hands our device's removal to the output the way the window's event loop does.
    // Returns the moment it was handled, or nothing if no such event came.
    std::optional<SteadyClock::time_point> handle_removal_event(SpeakerOutput& speaker) {
        const auto deadline = SteadyClock::now() + condition_bound;
        while (SteadyClock::now() < deadline) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 10) != 0 && event.type == SDL_AUDIODEVICEREMOVED &&
                event.adevice.iscapture == 0) {
                const auto handled = SteadyClock::now();
                speaker.handle_device_removed(event.adevice.which);
                if (!speaker.audible()) {
                    return handled;
                }
            }
        }
        return std::nullopt;
    }

    DiskDevicePipe pipe_;
    Machine machine_;
    MachineBinding binding_{machine_};
    SteadyClockHost host_{std::chrono::milliseconds(50)};
};

// Where tone `index` (from 0) began, in the output's tone units: the least and the most it
// can be by the sightings. A tone started by the unit that took the count to `units`
// began at `units`.
struct Bracket {
    std::uint64_t earliest = 0;
    std::uint64_t latest = UINT64_MAX;
};

Bracket start_of_tone(const std::vector<Sighting>& sightings, std::uint64_t index) {
    Bracket bracket;
    for (const Sighting& sighting : sightings) {
        if (sighting.started <= index) {
            bracket.earliest = std::max(bracket.earliest, sighting.units + 1);
        } else {
            bracket.latest = std::min(bracket.latest, sighting.units + 1);
        }
    }
    return bracket;
}

TEST_F(SpeakerOutputTest, a_removed_device_hands_the_player_to_the_timer_without_losing_or_repeating_a_tone) {
    SpeakerOutput speaker(machine_);
    ASSERT_TRUE(speaker.audible()) << "SDL's disk driver did not open: " << SDL_GetError();
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), Uint32{SDL_INIT_EVENTS});

    PlayerWatcher watcher(speaker);
    const std::vector<Tone> tones = tone_sequence();
    for (const Tone& tone : tones) {
        play_tone(tone.frequency_hz, static_cast<Real>(tone.length_units) / units_per_tick);
    }
    // The device goes away while the tenth tone sounds.
    ASSERT_TRUE(wait_for([] { return machine().tones_started() >= 10; }));
    ASSERT_GT(pipe_.bytes_read(), 0u) << "the audio callback wrote nothing";
    pipe_.hang_up();
    const std::optional<SteadyClock::time_point> handled = handle_removal_event(speaker);
    ASSERT_TRUE(handled.has_value()) << "no SDL_AUDIODEVICEREMOVED for our device";
    const std::uint64_t units_at_switch = speaker.units_driven();
    const std::uint64_t started_at_switch = machine().tones_started();
    EXPECT_LT(started_at_switch, tones.size() - 5) << "the device went away too late to show anything";

    // The timer plays the rest and the idle player stops at its second tick, as it would
    // with the device.
    ASSERT_TRUE(wait_for([] { return machine().tone_player_state() == PlayerState::stopped; }))
        << "the player did not finish on the timer; tones started: " << machine().tones_started();
    const std::uint64_t units_after_switch = speaker.units_driven() - units_at_switch;
    const auto finished = SteadyClock::now();
    const std::vector<Sighting> sightings = watcher.finish();

    EXPECT_EQ(machine().tones_started(), tones.size()) << "every tone starts once";

    // Each pitch is heard while its own tone counts as the latest started (a sighting may
    // fall inside the unit that takes the next tone, between its two changes).
    for (const Sighting& sighting : sightings) {
        if (sighting.started == 0 || sighting.frequency_hz == 0) {
            continue;
        }
        ASSERT_LE(sighting.started, tones.size());
        const std::uint16_t own = static_cast<std::uint16_t>(tones[sighting.started - 1].frequency_hz);
        const std::uint16_t next =
            sighting.started < tones.size() ? static_cast<std::uint16_t>(tones[sighting.started].frequency_hz) : own;
        EXPECT_TRUE(sighting.frequency_hz == own || sighting.frequency_hz == next)
            << "tone " << sighting.started << " sounds at " << sighting.frequency_hz << " Hz at unit "
            << sighting.units;
    }

    // Every tone lasts its own length, the one across the switch too: the tone after it
    // starts exactly that many units later (within what the sightings can tell).
    for (std::size_t index = 0; index + 1 < tones.size(); ++index) {
        const Bracket start = start_of_tone(sightings, index);
        const Bracket next = start_of_tone(sightings, index + 1);
        ASSERT_NE(start.latest, UINT64_MAX) << "tone " << index + 1 << " never seen started";
        ASSERT_NE(next.latest, UINT64_MAX);
        const std::uint64_t length = tones[index].length_units;
        EXPECT_LE(next.earliest, start.latest + length) << "tone " << index + 1 << " too long";
        EXPECT_GE(next.latest, start.earliest + length) << "tone " << index + 1 << " too short";
    }

    // The timer ran the player at the tone-unit rate from the switch, never ahead of the
    // clock (a slow machine only makes it later).
    const auto elapsed = finished - *handled;
    EXPECT_LE(units_after_switch, tone_units_in(elapsed) + 1)
        << units_after_switch << " units in " << std::chrono::duration<double>(elapsed).count() << " s";
}

TEST_F(SpeakerOutputTest, the_removal_of_another_device_changes_nothing) {
    SpeakerOutput speaker(machine_);
    ASSERT_TRUE(speaker.audible()) << "SDL's disk driver did not open: " << SDL_GetError();
    const std::uint64_t units_before = speaker.units_driven();
    for (const std::uint32_t other : {0u, 1000u, 0xFFFF'FFFFu}) {
        speaker.handle_device_removed(other);
    }
    EXPECT_TRUE(speaker.audible());
    // The callback still runs the player.
    EXPECT_TRUE(wait_for([&] { return speaker.units_driven() > units_before + 100; }));
    EXPECT_GT(speaker.sample_rate_hz(), 0u);
}

// Where the wave first becomes loud: the middle of the step out of silence, or nothing.
std::optional<double> first_step_middle(const std::vector<float>& samples) {
    for (std::size_t index = 1; index < samples.size(); ++index) {
        const double level = std::abs(samples[index]);
        if (level >= step_middle) {
            const double before = std::abs(samples[index - 1]);
            return static_cast<double>(index - 1) + (step_middle - before) / (level - before);
        }
    }
    return std::nullopt;
}

TEST_F(SpeakerOutputTest, the_device_takes_the_end_of_the_last_tone_before_it_closes) {
    SpeakerOutput speaker(machine_);
    ASSERT_TRUE(speaker.audible()) << "SDL's disk driver did not open: " << SDL_GetError();
    const double unit_samples = static_cast<double>(timer_clocks_per_unit) * speaker.sample_rate_hz() / timer_input_hz;

    // A long first tone; while it sounds, the second is measured out so that it ends just
    // before the end of one of the device's buffers and its step into silence reaches the
    // output only in the next buffer (the synthesiser's output lags its edges).
    constexpr std::uint32_t first_units = 32 * units_per_tick;
    play_tone(1000, first_units / units_per_tick);
    std::uint64_t buffer_samples = 0;
    std::optional<double> first_start;
    ASSERT_TRUE(wait_for([&] {
        buffer_samples = std::gcd(buffer_samples, speaker.samples_rendered());
        first_start = first_step_middle(pipe_.samples());
        return first_start.has_value() && buffer_samples > 0 && speaker.samples_rendered() > 4 * buffer_samples;
    }));
    ASSERT_GE(buffer_samples, 64u);
    std::uint32_t second_units = 16;
    double end_middle = 0;
    for (;; ++second_units) {
        ASSERT_LT(second_units, 4000u) << "no tone length ends where wanted";
        end_middle = *first_start + (first_units + second_units) * unit_samples;
        const double into_buffer = std::fmod(end_middle, static_cast<double>(buffer_samples));
        if (into_buffer >= 3 && into_buffer <= 12) {
            break;
        }
    }
    play_tone(1500, static_cast<Real>(second_units) / units_per_tick);
    ASSERT_EQ(machine().tones_started(), 1u) << "the first tone ended before the second was queued";

    // As the program ends: once the last tone has ended, the output stops.
    wait_while_playing();
    speaker.stop();
    ASSERT_TRUE(wait_for([&] { return pipe_.writer_gone(); })) << "the device was not closed";
    const std::vector<float> samples = pipe_.samples();
    std::size_t last_loud = 0;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        if (std::abs(samples[index]) >= step_middle) {
            last_loud = index;
        }
    }
    EXPECT_NEAR(static_cast<double>(last_loud), end_middle, 2.0) << "the last tone ends elsewhere";
    EXPECT_GE(samples.size(), last_loud + 1 + silence_after_step)
        << "the capture ends " << samples.size() - last_loud - 1 << " samples after the last loud one: "
        << "the end of the last tone was never handed to the device";
}

}  // namespace
}  // namespace quorvale

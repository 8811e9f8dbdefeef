#pragma once

#include <atomic>
#include <cstdint>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "platform/source_location.hpp"
#include "real/extended_real.hpp"

namespace quorvale {

// Queues a tone of `frequency_hz` for `duration_ticks` clock ticks and returns at once
// unless 32 tones are waiting already (or the player has to be started at the next tick).
// Duration 0 stops the sound and drops the waiting tones.
void play_tone(std::int16_t frequency_hz, Real duration_ticks, SourceLocation where = SourceLocation::current());

// Waits round(seconds x 18.2065) clock tick boundaries, passing a check point before each
// and once more before it returns.
void pause(Real seconds, SourceLocation where = SourceLocation::current());

// The machine's tone queue and player. Everything the program thread and the player both
// change lives in one 64-bit word (tone.cpp says how), so every transition is a single
// compare-and-swap; the player's own count of units is kept apart, by the one thread that
// runs the player at a time (a host that moves it to another thread hands it over with a
// join or a thread start).
class ToneService {
public:
    ToneService() = default;
    ~ToneService();  // the player must no longer run
    ToneService(const ToneService&) = delete;
    ToneService& operator=(const ToneService&) = delete;

    // One tone unit of the player (Machine::run_tone_unit). Lock-free, never blocks.
    void run_unit();
    PlayerState state() const;
    std::uint64_t tones_started() const { return tones_started_.load(std::memory_order_acquire); }
    std::uint16_t frequency_hz() const;

    // What the program side of tone.cpp works with.
    std::atomic<std::uint64_t> word_{0};
    // The room for the waiting tones, reserved by the first tone and kept while the
    // machine lives, so a player running on another thread can never see it released.
    std::atomic<std::atomic<std::uint64_t>*> room_{nullptr};
    std::atomic<std::uint64_t> tones_started_{0};
    // What only the player knows: the units left of the tone it sounds and its own count
    // of tone units since it was started (the player was started at a clock tick, so
    // every 32nd of its units is a tick).
    struct PlayerLocal {
        std::uint32_t epoch = 0;
        std::uint32_t units_left = 0;
        std::uint64_t units_run = 0;
        std::uint64_t idle_stop_unit = 2 * units_per_tick;
    };
    PlayerLocal player_;
};

// For the runtime's end: wait while the player is playing; stop it at the next clock tick.
void wait_while_playing();
void stop_tone_player();
// For a quit from outside: silence now and drop every waiting tone, without waiting.
void silence_tone_player();

// Start-up state: the player stopped, nothing queued, no tone started. The queue's room,
// once reserved by a first tone, is kept for the life of the machine (a player on another
// thread may still be reading it), so only the machine's first tone can meet error 7.
void reset_tone_service();

}  // namespace quorvale

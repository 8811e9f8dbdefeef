#include "device/tone.hpp"

#include <atomic>
#include <cassert>
#include <new>

#include "device/check_point.hpp"
#include "device/clock.hpp"
#include "device/machine_state.hpp"
#include "device/real_conversions.hpp"

namespace quorvale {

namespace {

constexpr std::uint32_t queue_capacity = 32;
constexpr std::int16_t lowest_frequency_hz = 37;
constexpr Real longest_duration_ticks = 67'108'864.0_real;  // 2^26

// Everything the program thread and the player both change lives in one 64-bit word, so
// every transition (a tone appended, a tone taken, the idle player stopping, a stop from the
// program) is a single compare-and-swap: the two sides can never disagree about the state,
// and a tone is appended either before the player stops (and is taken) or after (and the
// program sees the stopped player and starts it again).
//
//   bits  0-1   player state
//   bits  2-9   head: count of tones taken (mod 256)
//   bits 10-17  tail: count of tones appended (mod 256)
//   bits 18-33  the frequency sounding now, 0 while silent
//   bits 34-63  epoch: changes whenever the program stops or starts the player, so that a
//               player that was late to notice drops the tone it was sounding
struct QueueWord {
    PlayerState state = PlayerState::stopped;
    std::uint8_t head = 0;
    std::uint8_t tail = 0;
    std::uint16_t frequency_hz = 0;
    std::uint32_t epoch = 0;

    static QueueWord decode(std::uint64_t bits) {
        return QueueWord{static_cast<PlayerState>(bits & 0x3), static_cast<std::uint8_t>(bits >> 2),
                         static_cast<std::uint8_t>(bits >> 10), static_cast<std::uint16_t>(bits >> 18),
                         static_cast<std::uint32_t>(bits >> 34)};
    }
    std::uint64_t encode() const {
        return static_cast<std::uint64_t>(state) | static_cast<std::uint64_t>(head) << 2 |
               static_cast<std::uint64_t>(tail) << 10 | static_cast<std::uint64_t>(frequency_hz) << 18 |
               static_cast<std::uint64_t>(epoch & epoch_mask) << 34;
    }
    std::uint32_t waiting() const { return static_cast<std::uint8_t>(tail - head); }
    QueueWord stopped_with_next_epoch() const { return QueueWord{PlayerState::stopped, 0, 0, 0, epoch + 1}; }

    static constexpr std::uint32_t epoch_mask = (1u << 30) - 1;
};
static_assert(256 % queue_capacity == 0, "the ring indices must wrap on a multiple of the capacity");

// One waiting tone, packed so that a slot is read or written in one atomic access: a
// player that loses a race with a stop may read a slot being rewritten, but then its
// compare-and-swap fails and the value is never used.
std::uint64_t pack_entry(std::uint16_t frequency_hz, std::uint32_t length_units) {
    return static_cast<std::uint64_t>(length_units) << 16 | frequency_hz;
}
std::uint16_t entry_frequency(std::uint64_t entry) {
    return static_cast<std::uint16_t>(entry);
}
std::uint32_t entry_length(std::uint64_t entry) {
    return static_cast<std::uint32_t>(entry >> 16);
}

ToneService& tones() {
    return machine_state().tones;
}

QueueWord load_word(const ToneService& service) {
    return QueueWord::decode(service.word_.load(std::memory_order_acquire));
}

bool replace_word(ToneService& service, QueueWord& expected, const QueueWord& desired) {
    std::uint64_t bits = expected.encode();
    const bool replaced = service.word_.compare_exchange_strong(bits, desired.encode(), std::memory_order_acq_rel,
                                                                std::memory_order_acquire);
    expected = QueueWord::decode(bits);
    return replaced;
}

// The program side works on the bound machine's service.
QueueWord load_word() {
    return load_word(tones());
}

bool replace_word(QueueWord& expected, const QueueWord& desired) {
    return replace_word(tones(), expected, desired);
}

// Silences the speaker, drops every waiting tone and stops the player, from whatever state.
void force_stop() {
    QueueWord current = load_word();
    while (!replace_word(current, current.stopped_with_next_epoch())) {
    }
}

// Waits, going through the host, until `done` holds. No check point: the exit key takes
// effect after the service returns.
template <typename Condition>
void wait_until(Condition done) {
    while (!done()) {
        host().wait_for_time(clock_units() + 1);
        throw_if_quit();
    }
}

// The stop of a duration-0 tone and of the program's end: at the next clock tick.
void stop_at_next_tick() {
    if (load_word().state == PlayerState::stopped) {
        return;
    }
    wait_for_next_tick();
    force_stop();
}

std::atomic<std::uint64_t>* reserve_room(SourceLocation where) {
    std::atomic<std::uint64_t>* room = tones().room_.load(std::memory_order_acquire);
    if (room == nullptr) {
        room = new (std::nothrow) std::atomic<std::uint64_t>[queue_capacity];
        if (room == nullptr) {
            run_time_error(error_out_of_memory, where);
        }
        for (std::uint32_t slot = 0; slot < queue_capacity; ++slot) {
            room[slot].store(0, std::memory_order_relaxed);
        }
        tones().room_.store(room, std::memory_order_release);
    }
    return room;
}

void append_tone(std::uint16_t frequency_hz, std::uint32_t length_units, std::atomic<std::uint64_t>* room) {
    const std::uint64_t entry = pack_entry(frequency_hz, length_units);
    for (;;) {
        QueueWord current = load_word();
        if (current.state == PlayerState::stopped) {
            // The speaker is switched on, silent, at the next tick; the queue starts empty
            // and the next tone unit starts the tone appended below.
            wait_for_next_tick();
            current = load_word();
            if (current.state == PlayerState::stopped) {
                QueueWord started{PlayerState::idle, 0, 0, 0, current.epoch + 1};
                replace_word(current, started);
            }
            continue;
        }
        if (current.waiting() >= queue_capacity) {
            wait_until([] { return load_word().waiting() < queue_capacity; });
            continue;
        }
        // The slot at the tail is free: the player reads only slots between head and tail.
        room[current.tail % queue_capacity].store(entry, std::memory_order_relaxed);
        QueueWord appended = current;
        appended.tail = static_cast<std::uint8_t>(current.tail + 1);
        appended.state = PlayerState::playing;
        if (replace_word(current, appended)) {
            return;
        }
    }
}

}  // namespace

void play_tone(std::int16_t frequency_hz, Real duration_ticks, SourceLocation where) {
    if (duration_ticks < 0 || duration_ticks > longest_duration_ticks) {
        run_time_error(error_illegal_function_call, where);
    }
    if (duration_ticks == 0) {
        stop_at_next_tick();
        return;
    }
    if (frequency_hz < lowest_frequency_hz) {
        run_time_error(error_illegal_function_call, where);
    }
    std::int32_t length_units = round_to_int32(duration_ticks * static_cast<Real>(units_per_tick), where);
    if (length_units == 0) {
        length_units = 1;
    }
    std::atomic<std::uint64_t>* room = reserve_room(where);
    append_tone(static_cast<std::uint16_t>(frequency_hz), static_cast<std::uint32_t>(length_units), room);
}

void pause(Real seconds, SourceLocation where) {
    if (seconds < 0 || seconds > 86'400.0_real) {
        run_time_error(error_illegal_function_call, where);
    }
    std::int32_t ticks_left = round_to_int32(seconds * ticks_per_second, where);
    for (;;) {
        check_point();
        if (ticks_left == 0) {
            return;
        }
        wait_for_next_tick();
        --ticks_left;
    }
}

void ToneService::run_unit() {
    QueueWord current = load_word(*this);
    if (current.state == PlayerState::stopped) {
        return;
    }
    if (current.epoch != player_.epoch) {
        // Started afresh since the player last ran: nothing is sounding yet.
        player_ = PlayerLocal{current.epoch, 0, 0, 2 * units_per_tick};
    }
    ++player_.units_run;
    if (player_.units_left > 0) {
        --player_.units_left;
        if (player_.units_left > 0) {
            return;
        }
    }
    // Nothing sounds from this unit on unless a waiting tone is taken now.
    for (;;) {
        if (current.state == PlayerState::stopped || current.epoch != player_.epoch) {
            player_.units_left = 0;
            return;
        }
        if (current.waiting() > 0) {
            std::atomic<std::uint64_t>* room = room_.load(std::memory_order_acquire);
            const std::uint64_t entry = room[current.head % queue_capacity].load(std::memory_order_relaxed);
            QueueWord taken = current;
            taken.head = static_cast<std::uint8_t>(current.head + 1);
            taken.frequency_hz = entry_frequency(entry);
            taken.state = PlayerState::playing;
            if (replace_word(*this, current, taken)) {
                player_.units_left = entry_length(entry);
                tones_started_.fetch_add(1, std::memory_order_release);
                return;
            }
        } else if (current.state == PlayerState::playing) {
            QueueWord idle = current;
            idle.state = PlayerState::idle;
            idle.frequency_hz = 0;
            if (replace_word(*this, current, idle)) {
                // It stops at the second tick boundary after this unit.
                player_.idle_stop_unit = (player_.units_run / units_per_tick + 2) * units_per_tick;
                return;
            }
        } else {
            if (player_.units_run < player_.idle_stop_unit) {
                return;
            }
            QueueWord stopped = current;
            stopped.state = PlayerState::stopped;
            stopped.head = stopped.tail;
            if (replace_word(*this, current, stopped)) {
                return;
            }
        }
    }
}

ToneService::~ToneService() {
    delete[] room_.load(std::memory_order_acquire);
}

PlayerState ToneService::state() const {
    return load_word(*this).state;
}

std::uint16_t ToneService::frequency_hz() const {
    return load_word(*this).frequency_hz;
}

void wait_while_playing() {
    wait_until([] { return load_word().state != PlayerState::playing; });
}

void stop_tone_player() {
    stop_at_next_tick();
}

void silence_tone_player() {
    force_stop();
}

void reset_tone_service() {
    force_stop();
    tones().tones_started_.store(0, std::memory_order_release);
}

}  // namespace quorvale

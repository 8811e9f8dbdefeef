#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "device/machine_core.hpp"

namespace quorvale {

class Machine;

// Where the program thread stands for a video's frames. The program draws between its waits;
// a frame taken while it draws would hold a few points more or fewer than the same moment of
// another recording of the same run. So the thread that drives the player (which stands
// still meanwhile) takes a frame only once the program rests: it waits, and has seen every
// tone that started before the frame's sample (a tone that starts frees a place in the tone
// queue, which a singing program waits for). The frame's picture is then what the program
// draws for the tones up to that sample, a matter of the tone clock alone.
//
// A wait for a key or for the next picture rests whatever tones start; a wait for time
// rests with the tones seen when the program last woke (it looks at the queue after that),
// and is ended to look at the new ones, which a program given the processor does at once.
// A program that does not rest (drawing as fast as it can, silently) is waited for at most
// longest_busy_hold, and from then on not at all until it rests again: its frames are taken
// as the screen stands. The waits hold the driver back only while the program runs late,
// and a silent program's long one only holds back silence.
class ProgramRest {
public:
    static constexpr std::chrono::milliseconds longest_busy_hold{200};
    static constexpr std::chrono::milliseconds longest_rest_hold{1'000};

    explicit ProgramRest(Machine& machine) : machine_(machine) {}

    // Program thread: around each of its waits (Waiting), and for good once it has ended.
    enum class Kind { for_time, for_anything };
    class Waiting {
    public:
        Waiting(ProgramRest* rest, Kind kind) : rest_(rest) {
            if (rest_ != nullptr) {
                rest_->enter(kind);
            }
        }
        ~Waiting() {
            if (rest_ != nullptr) {
                rest_->leave();
            }
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        ProgramRest* rest_;
    };
    void enter(Kind kind);
    void leave();

    // Driver thread, at a frame's sample: calls `take()` once the program rests having seen
    // every tone started so far (ringing its doorbell so that it looks), or as the screen
    // stands when it does not rest in time. True when it rested.
    template <typename Take>
    bool hold(Take&& take) {
        const bool rested = wait_for_rest();
        take();
        if (rested) {
            release();
        }
        return rested;
    }

private:
    static constexpr std::uint64_t resting = 1;
    static constexpr std::uint64_t held = 2;
    static constexpr std::uint64_t any_tones = ~std::uint64_t{0} >> 2;

    bool wait_for_rest();
    void release();

    Machine& machine_;
    // Bit 0: resting; bit 1: a frame is being taken (the program waits before it draws);
    // the bits above: the tones the program has seen (any_tones: whatever starts).
    std::atomic<std::uint64_t> state_{resting | (any_tones << 2)};
    // Program thread: the tones started when it last woke.
    std::uint64_t tones_seen_ = 0;
    Doorbell rested_;
    Doorbell released_;
    // Driver thread: the program did not rest at the last frame's wait.
    bool not_resting_ = false;
};

}  // namespace quorvale

#pragma once

#include <atomic>
#include <cstdint>

namespace quorvale {

class Machine;

// The tone player as a host's drivers see it: an audio callback, or the silent timer after
// it. One drives it at a time; tests drive a player of their own.
class DrivenTonePlayer {
public:
    virtual bool stopped() = 0;
    // Runs the player for one tone unit; returns the frequency the speaker sounds from
    // there on (0 for silence).
    virtual std::uint16_t run_unit() = 0;
    // `units` passed while the player was stopped: counted as driven, not run.
    virtual void pass_units(std::uint64_t units) = 0;
    // The player has moved on: the program, which may wait for it, is told.
    virtual void ring() = 0;

protected:
    ~DrivenTonePlayer() = default;
};

// The machine's tone player, with a count of the units run and passed by all its drivers
// together (one count across a switch from an audio device to the silent timer).
class MachineTonePlayer final : public DrivenTonePlayer {
public:
    explicit MachineTonePlayer(Machine& machine) : machine_(machine) {}

    bool stopped() override;
    std::uint16_t run_unit() override;
    void pass_units(std::uint64_t units) override;
    void ring() override;

    // Any thread.
    std::uint64_t units_driven() const { return units_driven_.load(std::memory_order_acquire); }

private:
    Machine& machine_;
    // One writer: the driver of the moment.
    std::atomic<std::uint64_t> units_driven_{0};
};

}  // namespace quorvale

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/host_contract.hpp"

namespace quorvale {

struct ToneRecord {
    std::uint64_t start_unit;    // the tone unit at which it began to sound
    std::uint16_t frequency_hz;  // as given to play_tone
    std::uint64_t length_units;  // filled in when the next tone starts or the speaker falls silent
};

// The host of the program tests, with a machine of its own.
//
// What it implements: a virtual clock that moves only while the program thread waits, one
// tone unit per wait_for_time call, running the tone player at each unit; keys typed or
// scheduled on that clock; a log of the tones the player starts. No picture, no sound, no
// idle waiting for pictures (key_poll does nothing), no full screen, no capture; a run-time
// error's report is not held, only its time noted.
//
// The host makes its machine, binds it (bind_machine) and is its host from the start, so a
// test can call the services on its own thread as the program would. Keys come from the test thread (press_key) or from
// a schedule on the virtual clock, delivered as the clock passes them. A key wait with nothing typed blocks on the
// doorbell until press_key or a quit; while keys are still scheduled it lets the clock run on instead, one unit per
// call, as time passes on a real machine while a prompt waits. Every tone the player starts is logged.
class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(std::uint32_t start_time_of_day_ticks = 0);
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    Machine& machine() { return machine_; }

    std::uint64_t now_units() override;
    std::uint32_t start_time_of_day_ticks() override;
    void wait_for_time(std::uint64_t deadline_units) override;
    void wait_for_key() override;
    bool has_graphics_display() override;
    void hold_final_report() override;

    // Test controls, safe from any thread.
    void press_key(KeyStroke stroke);                            // through Machine::deliver_key
    void schedule_key(std::uint64_t at_unit, KeyStroke stroke);  // delivered as the clock passes it
    void set_graphics_display(bool available);
    std::vector<ToneRecord> tone_log();
    // The clock when the runtime held its final run-time error report, if it did.
    std::optional<std::uint64_t> final_report_unit();

private:
    void advance_one_unit();

    Machine machine_;
    MachineBinding binding_{machine_};
    std::mutex mutex_;
    std::uint64_t now_units_ = 0;
    std::uint32_t start_ticks_;
    bool graphics_display_ = true;
    std::vector<std::pair<std::uint64_t, KeyStroke>> scheduled_keys_;
    std::vector<ToneRecord> tone_log_;
    std::uint64_t tones_seen_ = 0;
    std::optional<std::uint64_t> final_report_unit_;
};

// Runs a program inside the runtime on a thread of its own with a headless host and its
// machine (Machine::run), as the program tests need it. An exception that escapes the runtime (a
// fault of the test itself) is written to standard error and gives exit status 70.
class ProgramRun {
public:
    ProgramRun(HeadlessHost& host, void (*program)());
    ~ProgramRun();  // asks the program to quit if it still runs, then joins
    // Waits (bounded) for the program to end; true when it did.
    bool wait_until_finished(std::uint32_t timeout_ms);
    bool finished() const;
    int exit_status() const;

private:
    Machine& machine_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    int exit_status_ = -1;
};

// Waits, polling with a bound, until `condition` holds; true when it did.
template <typename Condition>
bool wait_for_condition(Condition condition, std::uint32_t timeout_ms = 10000);

}  // namespace quorvale

#include "host/headless/headless_host_inl.hpp"

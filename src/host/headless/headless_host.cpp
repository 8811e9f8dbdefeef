/*
 * Runs a machine on simulated time, which moves only inside the program's own waits. wait_for_time
 * and wait_for_key both step the clock through advance_one_unit, which runs the tone player,
 * brings the tone log up to date and then hands over the keys that fell due. One mutex guards the
 * clock, the key schedule and the log, and is released before the tone player runs or a key is
 * delivered. ProgramRun drives the program on a second thread and publishes its exit status
 * through an atomic flag.
 */
#include "host/headless/headless_host.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "device/host_contract.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {
constexpr int uncaught_exception_status = 70;
}  // namespace

HeadlessHost::HeadlessHost(std::uint32_t start_time_of_day_ticks) : start_ticks_(start_time_of_day_ticks) {
    machine_.use_host(this);
}

std::uint64_t HeadlessHost::now_units() {
    std::lock_guard lock(mutex_);
    return now_units_;
}

std::uint32_t HeadlessHost::start_time_of_day_ticks() {
    return start_ticks_;
}

void HeadlessHost::advance_one_unit() {
    std::vector<KeyStroke> due;
    {
        std::lock_guard lock(mutex_);
        ++now_units_;
        // A key scheduled for a unit already past is still due: with the clock at 7, a key set for
        // 3 goes out on the step to 8.
        auto is_due = [this](const auto& entry) { return entry.first <= now_units_; };
        for (const auto& entry : scheduled_keys_) {
            if (is_due(entry)) {
                due.push_back(entry.second);
            }
        }
        std::erase_if(scheduled_keys_, is_due);
    }
    machine_.run_tone_unit();
    {
        std::lock_guard lock(mutex_);
        const std::uint16_t sounding = machine_.speaker_frequency_hz();
        const std::uint64_t started = machine_.tones_started();
        // The tone that began at this unit, or the end of the one before.
        if (!tone_log_.empty() && tone_log_.back().length_units == 0 && (started != tones_seen_ || sounding == 0)) {
            // Length 0 marks a tone still sounding. A tone begun at unit 10 and replaced at 14
            // gets length 4; a record is closed at the earliest one step after it was added, so no
            // finished tone has length 0.
            tone_log_.back().length_units = now_units_ - tone_log_.back().start_unit;
        }
        // The count of starts is compared, not the frequency, so the same note played twice in a
        // row gives two records.
        if (started != tones_seen_) {
            tones_seen_ = started;
            tone_log_.push_back(ToneRecord{now_units_, sounding, 0});
        }
    }
    for (const KeyStroke stroke : due) {
        machine_.deliver_key(stroke);
    }
}

// Moves at most one unit, so the caller must call again until the deadline is reached.
void HeadlessHost::wait_for_time(std::uint64_t deadline_units) {
    if (machine_.quit_requested()) {
        return;
    }
    if (now_units() < deadline_units) {
        advance_one_unit();
    }
}

void HeadlessHost::wait_for_key() {
    // The bell's count is read before the queue is looked at, so that a key or a quit that
    // comes in between ends the wait at once instead of being missed.
    const std::uint32_t seen = machine_.doorbell().value();
    if (machine_.key_waiting() || machine_.quit_requested()) {
        return;
    }
    bool keys_scheduled = false;
    {
        std::lock_guard lock(mutex_);
        keys_scheduled = !scheduled_keys_.empty();
    }
    if (keys_scheduled) {
        advance_one_unit();
        return;
    }
    // The wait is bounded because schedule_key does not ring the bell: a key scheduled meanwhile
    // is found on the next call.
    machine_.doorbell().wait(seen, std::chrono::milliseconds(50));
}

void HeadlessHost::hold_final_report() {
    std::lock_guard lock(mutex_);
    final_report_unit_ = now_units_;
}

std::optional<std::uint64_t> HeadlessHost::final_report_unit() {
    std::lock_guard lock(mutex_);
    return final_report_unit_;
}

bool HeadlessHost::has_graphics_display() {
    std::lock_guard lock(mutex_);
    return graphics_display_;
}

void HeadlessHost::press_key(KeyStroke stroke) {
    machine_.deliver_key(stroke);
}

void HeadlessHost::schedule_key(std::uint64_t at_unit, KeyStroke stroke) {
    std::lock_guard lock(mutex_);
    scheduled_keys_.emplace_back(at_unit, stroke);
}

void HeadlessHost::set_graphics_display(bool available) {
    std::lock_guard lock(mutex_);
    graphics_display_ = available;
}

std::vector<ToneRecord> HeadlessHost::tone_log() {
    std::lock_guard lock(mutex_);
    return tone_log_;
}

ProgramRun::ProgramRun(HeadlessHost& host, void (*program)()) : machine_(host.machine()) {
    // Started in the body, not the initialiser list: finished_ and exit_status_ are declared after
    // thread_ and must be initialised before the thread writes them.
    thread_ = std::thread([this, &host, program] {
        try {
            exit_status_ = machine_.run(host, program);
        } catch (const std::exception& error) {
            write_standard_error_line(std::string("program run: uncaught exception: ") + error.what());
            exit_status_ = uncaught_exception_status;
        } catch (...) {
            write_standard_error_line("program run: uncaught exception");
            exit_status_ = uncaught_exception_status;
        }
        // Stored last, with release order, so whoever sees true also sees the plain exit_status_.
        finished_.store(true, std::memory_order_release);
    });
}

ProgramRun::~ProgramRun() {
    if (!finished()) {
        machine_.request_quit();
    }
    thread_.join();
}

bool ProgramRun::wait_until_finished(std::uint32_t timeout_ms) {
    return wait_for_condition([this] { return finished(); }, timeout_ms);
}

bool ProgramRun::finished() const {
    return finished_.load(std::memory_order_acquire);
}

int ProgramRun::exit_status() const {
    return finished() ? exit_status_ : -1;
}

}  // namespace quorvale

#include "host/desktop/program_rest.hpp"

#include "device/host_contract.hpp"

namespace quorvale {

namespace {

// A program that waits for a frame being taken looks again after this long at most (only a
// missed ring would need it).
constexpr auto longest_release_wait = std::chrono::milliseconds(5);

}  // namespace

void ProgramRest::enter(Kind kind) {
    const std::uint64_t seen = kind == Kind::for_anything ? any_tones : tones_seen_;
    state_.store(resting | (seen << 2), std::memory_order_seq_cst);
    rested_.ring();
}

void ProgramRest::leave() {
    for (;;) {
        const std::uint32_t seen = released_.value();
        std::uint64_t current = state_.load(std::memory_order_seq_cst);
        if ((current & held) != 0) {
            released_.wait(seen, longest_release_wait);
            continue;
        }
        if (state_.compare_exchange_weak(current, 0, std::memory_order_seq_cst)) {
            break;
        }
    }
    // Read before the program looks at the queue: what it sees next holds these tones.
    tones_seen_ = machine_.tones_started();
}

bool ProgramRest::wait_for_rest() {
    const std::uint64_t tones = machine_.tones_started();
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t asked_at = ~std::uint64_t{0};
    for (;;) {
        const std::uint32_t seen = rested_.value();
        std::uint64_t current = state_.load(std::memory_order_seq_cst);
        const bool rests = (current & resting) != 0;
        if (rests) {
            if ((current >> 2) >= tones) {
                if (state_.compare_exchange_strong(current, current | held, std::memory_order_seq_cst)) {
                    not_resting_ = false;
                    return true;
                }
                continue;
            }
            // It rests with tones unseen: it is woken to look at them, once for each rest.
            if (current != asked_at) {
                asked_at = current;
                machine_.doorbell().ring();
            }
        } else if (not_resting_) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = start + (rests ? longest_rest_hold : longest_busy_hold);
        if (now >= deadline) {
            not_resting_ = !rests;
            return false;
        }
        rested_.wait(seen, deadline - now);
    }
}

void ProgramRest::release() {
    state_.fetch_and(~held, std::memory_order_seq_cst);
    released_.ring();
}

}  // namespace quorvale

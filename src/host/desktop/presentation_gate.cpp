#include "host/desktop/presentation_gate.hpp"

#include "device/host_contract.hpp"

namespace quorvale {

void PresentationGate::wait_for_presentation(std::chrono::nanoseconds longest) {
    const std::uint32_t presented_before = presentations_.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + longest;
    waiting_.store(true, std::memory_order_release);
    waits_.fetch_add(1, std::memory_order_acq_rel);
    for (;;) {
        // The bell's count is read before the conditions, so that a ring in between ends
        // the wait at once instead of being missed.
        const std::uint32_t seen = machine_.doorbell().value();
        if (presentations_.load(std::memory_order_acquire) != presented_before || machine_.key_waiting() ||
            machine_.event_pending()) {
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            break;
        }
        machine_.doorbell().wait(seen, left);
    }
    waiting_.store(false, std::memory_order_release);
}

void PresentationGate::presented() {
    presentations_.fetch_add(1, std::memory_order_acq_rel);
    machine_.doorbell().ring();
}

}  // namespace quorvale

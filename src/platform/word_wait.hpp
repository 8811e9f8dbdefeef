#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvale {

// Sleeping until another thread changes a 32-bit word, with a bound: the doorbell's wait.
// Returns at once when the word no longer holds `seen`; may also return early (spuriously),
// so callers re-read what they wait for.
void wait_for_word_change(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout);

// Wakes every thread waiting on `word`; call it after changing the word. Never blocks.
void wake_word_waiters(std::atomic<std::uint32_t>& word);

}  // namespace quorvale

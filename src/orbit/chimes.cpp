#include "orbit/chimes.hpp"

#include <cstdint>

#include "device/runtime.hpp"
#include "device/tone.hpp"
#include "platform/source_location.hpp"

namespace quorvale {

namespace {

struct Chime {
    std::int16_t first_hz;
    std::int16_t last_hz;
    std::int16_t step_hz;
};

// Eleven tones a major third apart in all, each two clock ticks long.
constexpr Chime rising{440, 880, 44};
constexpr Chime falling{880, 440, -44};
constexpr Real chime_tone_ticks = 2;

// The chime's counter is a 16-bit integer whose additions are overflow-checked.
std::int16_t add_checked(std::int16_t value, std::int16_t step, SourceLocation where = SourceLocation::current()) {
    const int sum = value + step;
    if (sum < INT16_MIN || sum > INT16_MAX) {
        run_time_error(error_overflow, where);
    }
    return static_cast<std::int16_t>(sum);
}

bool within(const Chime& chime, std::int16_t frequency_hz) {
    return chime.step_hz > 0 ? frequency_hz <= chime.last_hz : frequency_hz >= chime.last_hz;
}

void play_chime(const Chime& chime) {
    check_point();
    std::int16_t frequency_hz = chime.first_hz;
    for (;;) {
        check_point();
        if (!within(chime, frequency_hz)) {
            return;
        }
        check_point();
        play_tone(frequency_hz, chime_tone_ticks);
        check_point();
        frequency_hz = add_checked(frequency_hz, chime.step_hz);
    }
}

}  // namespace

void rising_chime() {
    play_chime(rising);
}

void falling_chime() {
    play_chime(falling);
}

}  // namespace quorvale

#pragma once

#include <string_view>

#include "real/extended_real.hpp"

namespace quorvale {

// Shows the prompt, a question mark and a blank at the cursor, reads one line of keys
// (Backspace, Left arrow and Esc edit; Enter ends; at most 255 bytes), ends with a line end
// and returns parse_number of the typed bytes. Never refuses an entry.
Real read_number(std::string_view prompt);

// The number at the start of `bytes`: radix literals (&H, &O, &Q, &B, a bare &) or a
// decimal with an optional E/D exponent; anything that is not a number reads as zero.
Real parse_number(std::string_view bytes);

}  // namespace quorvale

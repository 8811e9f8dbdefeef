#pragma once

// The key strokes tests type, as the BIOS gives them: character code and scan code.
#include "device/host_contract.hpp"

namespace quorvale::test_support::strokes {

inline constexpr KeyStroke enter{13, 0x1C};
inline constexpr KeyStroke escape{27, 0x01};
inline constexpr KeyStroke backspace{8, 0x0E};
inline constexpr KeyStroke letter_a{'a', 0x1E};
inline constexpr KeyStroke f1{0, 0x3B};
inline constexpr KeyStroke arrow_up{0, 0x48};
inline constexpr KeyStroke left_arrow{0, 0x4B};
inline constexpr KeyStroke right_arrow{0, 0x4D};

}  // namespace quorvale::test_support::strokes

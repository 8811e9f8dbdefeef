#pragma once

// What tests read of the text screen of the bound machine.
#include <string>

#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"

namespace quorvale::test_support {

// The character codes of one row (1-25) of the text screen, as bytes.
inline std::string row_text(int row) {
    std::string text;
    for (int column = 1; column <= text_columns; ++column) {
        text.push_back(static_cast<char>(screen_memory().load_cell(row, column) & 0xFF));
    }
    return text;
}

}  // namespace quorvale::test_support

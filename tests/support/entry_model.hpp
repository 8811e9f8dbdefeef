/*
 * Predicts what numeric entry should hold after each key, without running the console. EntryModel
 * turns a stroke into a change of its bytes and the matching cursor move, and CursorModel applies
 * the wrap and scroll rules. The caller sets the starting cursor position and feeds strokes in
 * order.
 */
#pragma once

// A model of numeric entry for tests and fuzzers: the bytes it keeps and where the console's
// cursor must stand, by the console's wrap and scroll rules, key by key.
#include <cstdint>
#include <string>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"

namespace quorvale::test_support {

struct CursorModel {
    int row;
    int column;
    // Set when a wrap reaches text_rows; the next write, erase or line end clears it before
    // moving.
    bool scroll_pending = false;

    void perform_pending_scroll() {
        if (scroll_pending) {
            row = 24;
            column = 1;
            scroll_pending = false;
        }
    }
    void write() {
        perform_pending_scroll();
        if (++column > text_columns) {
            column = 1;
            if (++row >= text_rows) {
                row = 24;
                scroll_pending = true;
            }
        }
    }
    // From row 24, column 1 this goes to the last column of row 23; at row 1, column 1 it stays
    // put.
    void erase() {
        perform_pending_scroll();
        if (column > 1) {
            --column;
        } else if (row > 1) {
            --row;
            column = text_columns;
        }
    }
    void line_end() {
        perform_pending_scroll();
        column = 1;
        if (++row >= text_rows) {
            row = 24;
        }
    }
};

inline constexpr std::uint8_t backspace_code = 8;
inline constexpr std::uint8_t enter_code = 13;
inline constexpr std::uint8_t escape_code = 27;
inline constexpr std::uint8_t left_arrow_scan = 75;
inline constexpr std::size_t entry_limit = 255;

struct EntryModel {
    CursorModel cursor;
    std::string bytes;
    // apply sets this but does not consult it, so the caller must stop after Enter.
    bool ended = false;

    void apply(KeyStroke stroke) {
        if (stroke.character == enter_code) {
            cursor.line_end();
            ended = true;
        } else if (stroke.character == backspace_code || (stroke.character == 0 && stroke.scan == left_arrow_scan)) {
            if (!bytes.empty()) {
                bytes.pop_back();
                cursor.erase();
            }
        } else if (stroke.character == escape_code) {
            while (!bytes.empty()) {
                bytes.pop_back();
                cursor.erase();
            }
        } else if (bytes.size() < entry_limit) {
            // With 255 bytes held, further characters change neither bytes nor cursor.
            bytes.push_back(static_cast<char>(stroke.character));
            cursor.write();
        }
    }
};

}  // namespace quorvale::test_support

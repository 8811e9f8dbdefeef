#include "device/numeric_entry.hpp"

#include <array>
#include <cstdint>

#include "device/keyboard.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"

namespace quorvale {

namespace {

constexpr std::size_t entry_capacity = 255;

constexpr std::uint8_t enter_code = 13;
constexpr std::uint8_t backspace_code = 8;
constexpr std::uint8_t escape_code = 27;
// The Left arrow has no character code; the BIOS reports it by scan code 4Bh.
constexpr std::uint8_t left_arrow_scan = 75;

// The typed line of one call: the bytes in the order typed.
class EntryBuffer {
public:
    bool empty() const { return length_ == 0; }
    bool full() const { return length_ == entry_capacity; }
    void append(std::uint8_t code) { bytes_[length_++] = static_cast<char>(code); }
    void remove_last() { --length_; }
    std::string_view text() const { return {bytes_.data(), length_}; }

private:
    std::array<char, entry_capacity> bytes_{};
    std::size_t length_ = 0;
};

// The cursor is shown only while keys are awaited, and hidden again however the wait ends
// (also when a quit unwinds out of it).
class VisibleCursor {
public:
    VisibleCursor() { screen_memory().cursor_visible.store(true, std::memory_order_relaxed); }
    ~VisibleCursor() { screen_memory().cursor_visible.store(false, std::memory_order_relaxed); }
    VisibleCursor(const VisibleCursor&) = delete;
    VisibleCursor& operator=(const VisibleCursor&) = delete;
};

bool is_erase_key(KeyStroke stroke) {
    return stroke.character == backspace_code || (stroke.character == 0 && stroke.scan == left_arrow_scan);
}

void erase_last(EntryBuffer& buffer) {
    buffer.remove_last();
    erase_previous_cell();
}

void read_line(EntryBuffer& buffer) {
    const VisibleCursor cursor;
    for (;;) {
        const KeyStroke stroke = wait_key_stroke();
        if (stroke.character == enter_code) {
            return;
        }
        if (is_erase_key(stroke)) {
            if (!buffer.empty()) {
                erase_last(buffer);
            }
        } else if (stroke.character == escape_code) {
            while (!buffer.empty()) {
                erase_last(buffer);
            }
        } else if (!buffer.full()) {
            // A key without a character code is kept as byte 0; its scan code is not.
            buffer.append(stroke.character);
            write_byte(stroke.character);
        }
    }
}

}  // namespace

Real read_number(std::string_view prompt) {
    // The prompt is written byte by byte: unlike print_text, it is not moved to the next
    // row when it does not fit in the rest of this one.
    for (const char byte : prompt) {
        write_byte(static_cast<std::uint8_t>(byte));
    }
    write_byte('?');
    write_byte(' ');
    EntryBuffer buffer;
    read_line(buffer);
    line_end();
    return parse_number(buffer.text());
}

}  // namespace quorvale

// read_number fed random key streams. A small model of the entry (the bytes kept and where
// the cursor must be, with the console's wrap and scroll rules) is checked after every key:
// never more than 255 bytes, the cursor exactly where the model puts it (so never before the
// entry's start), the cursor shown while waiting; the result is parse_number of the model's
// bytes, bit for bit.
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/frame.hpp"
#include "device/host.hpp"
#include "device/keyboard.hpp"
#include "device/machine.hpp"
#include "device/numeric_entry.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"

namespace quorvale {
namespace {

// The start-up state of what these operations touch (the whole machine's reset also clears
// the 300,000 pixels of the graphics surface, which would dominate each run).
void reset_text_screen() {
    for (auto& cell : screen_memory.cells) {
        cell.store(0x0720, std::memory_order_relaxed);
    }
    screen_memory.bios_mode.store(bios_mode_start_up_text, std::memory_order_relaxed);
    screen_memory.cursor_visible.store(false, std::memory_order_relaxed);
    reset_text_console();
    reset_keyboard();
}

void require(bool condition, std::source_location where = std::source_location::current()) {
    if (!condition) {
        std::fprintf(stderr, "read_number_fuzz: check at line %u failed\n", static_cast<unsigned>(where.line()));
        std::abort();
    }
}

// Where the console's cursor must be, by its wrap and scroll rules.
struct CursorModel {
    int row;
    int column;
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

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t left_arrow_scan = 75;
constexpr std::size_t entry_limit = 255;

// Hands read_number one key each time it waits, and checks the model before every key.
class FuzzHost final : public Host {
public:
    FuzzHost(const std::uint8_t* data, std::size_t size, CursorModel cursor)
        : data_(data), size_(size), cursor_(cursor) {}

    std::uint64_t now_units() override { return 0; }
    std::uint32_t start_time_of_day_ticks() override { return 0; }
    void wait_for_time(std::uint64_t) override {}
    bool has_graphics_display() override { return true; }
    void hold_final_report() override {}

    void wait_for_key() override {
        require(screen_memory.cursor_visible.load());
        require(text_console.cursor_row == cursor_.row && text_console.cursor_column == cursor_.column);
        require(text_console.scroll_pending == cursor_.scroll_pending);
        require(entry_.size() <= entry_limit);
        queue_key_stroke(next_stroke());
    }

    const std::string& entry() const { return entry_; }
    const CursorModel& cursor() const { return cursor_; }

private:
    KeyStroke next_stroke() {
        if (position_ >= size_) {
            const KeyStroke end_of_entry{enter, 0x1C};
            apply(end_of_entry);
            return end_of_entry;
        }
        const std::uint8_t byte = data_[position_++];
        KeyStroke stroke{byte, 0x10};
        switch (byte & 0x0F) {
            case 0:
                stroke = {backspace, 0x0E};
                break;
            case 1:
                stroke = {escape, 0x01};
                break;
            case 2:
                stroke = {0, left_arrow_scan};
                break;
            case 3:
                stroke = {0, position_ < size_ ? data_[position_++] : std::uint8_t{0x4D}};
                break;
            default:
                break;
        }
        apply(stroke);
        return stroke;
    }

    void apply(KeyStroke stroke) {
        if (stroke.character == enter) {
            cursor_.line_end();
        } else if (stroke.character == backspace || (stroke.character == 0 && stroke.scan == left_arrow_scan)) {
            if (!entry_.empty()) {
                entry_.pop_back();
                cursor_.erase();
            }
        } else if (stroke.character == escape) {
            while (!entry_.empty()) {
                entry_.pop_back();
                cursor_.erase();
            }
        } else if (entry_.size() < entry_limit) {
            entry_.push_back(static_cast<char>(stroke.character));
            cursor_.write();
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    CursorModel cursor_;
    std::string entry_;
};

}  // namespace
}  // namespace quorvale

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvale;
    if (size < 3) {
        return 0;
    }
    reset_text_screen();
    // The prompt starts anywhere on the screen and may be long enough to wrap and scroll.
    const int row = 1 + data[0] % text_rows;
    const int column = 1 + data[1] % text_columns;
    const std::string prompt(data[2] % 170, 'P');
    locate(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
    CursorModel cursor{row, column};
    for (std::size_t index = 0; index < prompt.size() + 2; ++index) {
        cursor.write();
    }
    FuzzHost host(data + 3, size - 3, cursor);
    set_host(&host);
    const Real value = read_number(prompt);
    require(!screen_memory.cursor_visible.load());
    require(text_console.cursor_row == host.cursor().row && text_console.cursor_column == host.cursor().column);
    require(!text_console.scroll_pending);
    const Real expected = parse_number(host.entry());
    require(std::memcmp(&value, &expected, 10) == 0);
    set_host(nullptr);
    return 0;
}

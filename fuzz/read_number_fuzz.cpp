// read_number fed random key streams. A small model of the entry (the bytes kept and where
// the cursor must be, with the console's wrap and scroll rules) is checked after every key:
// never more than 255 bytes, the cursor exactly where the model puts it (so never before the
// entry's start), the cursor shown while waiting; the result is parse_number of the model's
// bytes, bit for bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/entry_model.hpp"
#include "../tests/support/fuzzing_machine.hpp"
#include "device/host_contract.hpp"
#include "device/numeric_entry.hpp"
#include "device/runtime.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "platform/source_location.hpp"

namespace quorvale {
namespace {

using test_support::CursorModel;
using test_support::EntryModel;

using test_support::reset_text_screen;

void require(bool condition, SourceLocation where = SourceLocation::current()) {
    if (!condition) {
        std::fprintf(stderr, "read_number_fuzz: check at line %u failed\n", static_cast<unsigned>(where.line()));
        std::abort();
    }
}

// Hands read_number one key each time it waits, and checks the model before every key.
class FuzzHost final : public Host {
public:
    FuzzHost(const std::uint8_t* data, std::size_t size, CursorModel cursor)
        : data_(data), size_(size), entry_{cursor, {}} {}

    std::uint64_t now_units() override { return 0; }
    void wait_for_time(std::uint64_t) override {}

    void wait_for_key() override {
        require(screen_memory().cursor_visible.load());
        const CursorModel& cursor = entry_.cursor;
        require(text_console().cursor_row == cursor.row && text_console().cursor_column == cursor.column);
        require(text_console().scroll_pending == cursor.scroll_pending);
        require(entry_.bytes.size() <= test_support::entry_limit);
        machine().deliver_key(next_stroke());
    }

    const std::string& entry() const { return entry_.bytes; }
    const CursorModel& cursor() const { return entry_.cursor; }

private:
    KeyStroke next_stroke() {
        if (position_ >= size_) {
            const KeyStroke end_of_entry{test_support::enter_code, 0x1C};
            entry_.apply(end_of_entry);
            return end_of_entry;
        }
        const std::uint8_t byte = data_[position_++];
        KeyStroke stroke{byte, 0x10};
        switch (byte & 0x0F) {
            case 0:
                stroke = {test_support::backspace_code, 0x0E};
                break;
            case 1:
                stroke = {test_support::escape_code, 0x01};
                break;
            case 2:
                stroke = {0, test_support::left_arrow_scan};
                break;
            case 3:
                stroke = {0, position_ < size_ ? data_[position_++] : std::uint8_t{0x4D}};
                break;
            default:
                break;
        }
        entry_.apply(stroke);
        return stroke;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    EntryModel entry_;
};

}  // namespace
}  // namespace quorvale

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvale;
    test_support::fuzzing_machine();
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
    machine().use_host(&host);
    const Real value = read_number(prompt);
    require(!screen_memory().cursor_visible.load());
    require(text_console().cursor_row == host.cursor().row && text_console().cursor_column == host.cursor().column);
    require(!text_console().scroll_pending);
    const Real expected = parse_number(host.entry());
    require(same_bits(value, expected));
    machine().use_host(nullptr);
    return 0;
}

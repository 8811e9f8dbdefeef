#include "host/terminal/terminal_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/host_contract.hpp"
#include "host/common/key_translation.hpp"

namespace quorvale {
namespace {

// The strokes a terminal's bytes give through the decoder and the key translation, as the
// terminal host delivers them; a lone Esc waits for the timeout (flush_pending).
struct Decoded {
    std::vector<KeyStroke> strokes;
    std::vector<std::vector<int>> attributes;
};

Decoded decode(const std::vector<std::string>& pieces, bool flush = true) {
    Decoded decoded;
    KeyTranslator translator;
    TerminalKeyDecoder decoder([&](const TerminalInput& input) {
        if (input.kind == TerminalInput::Kind::device_attributes) {
            decoded.attributes.push_back(input.attributes);
            return;
        }
        const auto result = translator.press(input.down);
        if (result.action == KeyTranslator::Action::stroke) {
            decoded.strokes.push_back(result.stroke);
        }
        for (const KeyStroke stroke : translator.text(input.text)) {
            decoded.strokes.push_back(stroke);
        }
    });
    for (const std::string& piece : pieces) {
        decoder.feed(piece);
    }
    if (flush) {
        decoder.flush_pending();
    }
    return decoded;
}

struct Case {
    const char* bytes;
    std::vector<KeyStroke> strokes;
};

TEST(TerminalKeyDecoder, the_sequences_of_common_terminals_give_the_pc_keyboards_strokes) {
    const std::vector<Case> cases = {
        {"\x1bOP", {{0, 0x3B}}},                  // F1, xterm
        {"\x1b[11~", {{0, 0x3B}}},                // F1, rxvt and VT220
        {"\x1b[[A", {{0, 0x3B}}},                 // F1, the Linux console
        {"\x1b[1;2P", {{0, 0x54}}},               // Shift+F1
        {"\x1b[24~", {{0, 0x86}}},                // F12
        {"\x1b[A", {{0, 0x48}}},                  // Up
        {"\x1bOA", {{0, 0x48}}},                  // Up, application mode
        {"\x1b[1;5A", {{0, 0x8D}}},               // Ctrl+Up
        {"\x1b[D", {{0, 0x4B}}},                  // Left
        {"\x1b[2~", {{0, 0x52}}},                 // Insert
        {"\x1b[3~", {{0, 0x53}}},                 // Delete
        {"\x1b[H", {{0, 0x47}}},                  // Home
        {"\x1b[1~", {{0, 0x47}}},                 // Home, tmux and screen
        {"\x1b[4~", {{0, 0x4F}}},                 // End
        {"\x1b[F", {{0, 0x4F}}},                  // End
        {"\x1b[5~", {{0, 0x49}}},                 // Page Up
        {"\x1b[6~", {{0, 0x51}}},                 // Page Down
        {"\x7f", {{8, 0x0E}}},                    // Backspace as DEL
        {"\x08", {{8, 0x0E}}},                    // Backspace as BS
        {"\r", {{13, 0x1C}}},                     // Enter
        {"\t", {{9, 0x0F}}},                      // Tab
        {"\x1b[Z", {{0, 0x0F}}},                  // Shift+Tab
        {"\x1b", {{27, 0x01}}},                   // Esc, alone until the timeout
        {"\x1b\x1b[A", {{27, 0x01}, {0, 0x48}}},  // Esc, then Up
        {"a", {{'a', 0x1E}}},                     // letters by the US keyboard's keys
        {"A", {{'A', 0x1E}}},                     //
        {"1", {{'1', 0x02}}},                     //
        {"2.7", {{'2', 0x03}, {'.', 0x34}, {'7', 0x08}}},
        {"x", {{'x', 0x2D}}},   //
        {"\x01", {{1, 0x1E}}},  // Ctrl+A
        {"\x1b"
         "a",
         {{0, 0x1E}}},              // Alt+A as Esc and the letter
        {"\xc3\xa9", {{0x82, 0}}},  // e acute in UTF-8: code page 437's 82h
        {"\xe2\x82\xac", {}},       // the euro sign: not in code page 437
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(entry.bytes)));
        EXPECT_EQ(decode({entry.bytes}).strokes, entry.strokes);
    }
}

TEST(TerminalKeyDecoder, a_sequence_split_between_reads_waits_for_its_end_and_a_lone_esc_for_the_timeout) {
    EXPECT_EQ(decode({"\x1b", "[", "1;5", "A"}, false).strokes, (std::vector<KeyStroke>{{0, 0x8D}}));
    EXPECT_EQ(decode({"\xc3", "\xa9"}, false).strokes, (std::vector<KeyStroke>{{0x82, 0}}));
    EXPECT_TRUE(decode({"\x1b"}, false).strokes.empty());
    EXPECT_TRUE(decode({"\x1b["}, false).strokes.empty());
}

TEST(TerminalKeyDecoder, the_answer_to_the_primary_device_attributes_query_is_no_key) {
    const Decoded decoded = decode({"\x1b[?63;1;2;4;6;9;15;22c", "1"});
    EXPECT_EQ(decoded.attributes, (std::vector<std::vector<int>>{{63, 1, 2, 4, 6, 9, 15, 22}}));
    EXPECT_EQ(decoded.strokes, (std::vector<KeyStroke>{{'1', 0x02}}));
    // Other answers (the secondary attributes) give nothing.
    EXPECT_TRUE(decode({"\x1b[>41;379;0c"}).strokes.empty());
}

}  // namespace
}  // namespace quorvale

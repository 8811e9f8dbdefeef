#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/physical_key.hpp"

namespace quorvale {

// What a terminal's input bytes mean: key presses, described as host/common's KeyTranslator
// takes them (a key-down, and the text it types), and the terminal's answers to queries.
struct TerminalInput {
    enum class Kind { key, device_attributes };
    Kind kind = Kind::key;
    // A key: its key-down, and the UTF-8 text it types (empty for keys without text).
    KeyDown down;
    std::string text;
    // An answer to the primary device attributes query (CSI ? Ps ; ... c): its numbers.
    std::vector<int> attributes;
};

// Splits the bytes of a terminal in raw mode into presses: printable characters (UTF-8) as
// the key of a US keyboard that types them, the control codes of Enter (CR, or LF as
// Ctrl+Enter), Tab, Backspace (DEL or BS, as terminals differ) and Ctrl+letter, and the
// escape sequences of xterm, the Linux console, rxvt and tmux for the function, cursor and
// editing keys, with xterm's modifier parameter (CSI 1;5A is Ctrl+Up). Esc followed by a
// character is Alt with it. A lone Esc is told from the start of a sequence by time: when
// no byte follows within escape_timeout, it is the Esc key (flush_pending).
class TerminalKeyDecoder {
public:
    static constexpr auto escape_timeout = std::chrono::milliseconds(40);

    using Sink = std::function<void(const TerminalInput&)>;
    explicit TerminalKeyDecoder(Sink sink) : sink_(std::move(sink)) {}

    // Bytes as they came; complete presses go to the sink at once.
    void feed(std::string_view bytes);
    // Whether bytes wait for more (a lone Esc, half a sequence or a character).
    bool pending() const { return !buffer_.empty(); }
    // No byte came within escape_timeout: what waits is taken as it stands (a lone Esc is
    // the Esc key; a cut sequence, Alt with its first character, and so on).
    void flush_pending();

private:
    // Decodes from the front of the buffer; returns the bytes used, 0 when more are needed
    // (and `final_flush` is false).
    std::size_t decode_one(bool final_flush);
    void key(PhysicalKey key, KeyModifiers modifiers, std::string text = {}, char32_t layout_character = 0);

    Sink sink_;
    std::string buffer_;
};

}  // namespace quorvale

/*
 * Turns raw terminal bytes into key presses and passes them to a sink. Input gathers in one
 * buffer, and decode_one takes a single press or sequence from its front and reports how many
 * bytes it used, which the caller then erases. feed stops when the front is incomplete and keeps
 * those bytes for the next call; flush_pending forces a decision on them. The tables and helpers
 * at the top map characters, sequence numbers and final letters to physical keys, and have no
 * state of their own.
 */
#include "host/terminal/terminal_keys.hpp"

#include <array>
#include <optional>

namespace quorvale {

namespace {

constexpr char escape = '\x1b';

// The key of a US keyboard that types an ASCII character, and whether Shift is held for it.
struct TypedKey {
    PhysicalKey key = PhysicalKey::unknown;
    bool shift = false;
    // The character the key gives without Shift: 'a' for 'A', '1' for '!'. It stays 0 when no key
    // types the character.
    char32_t unshifted = 0;
};

struct SymbolKey {
    char plain;
    char shifted;
    PhysicalKey key;
};

// Space has the same character in both columns, so the comparison with plain in typed_key reports
// it without Shift.
constexpr std::array symbol_keys = {
    SymbolKey{'1', '!', PhysicalKey::digit_1},      SymbolKey{'2', '@', PhysicalKey::digit_2},
    SymbolKey{'3', '#', PhysicalKey::digit_3},      SymbolKey{'4', '$', PhysicalKey::digit_4},
    SymbolKey{'5', '%', PhysicalKey::digit_5},      SymbolKey{'6', '^', PhysicalKey::digit_6},
    SymbolKey{'7', '&', PhysicalKey::digit_7},      SymbolKey{'8', '*', PhysicalKey::digit_8},
    SymbolKey{'9', '(', PhysicalKey::digit_9},      SymbolKey{'0', ')', PhysicalKey::digit_0},
    SymbolKey{'-', '_', PhysicalKey::minus},        SymbolKey{'=', '+', PhysicalKey::equals},
    SymbolKey{'[', '{', PhysicalKey::left_bracket}, SymbolKey{']', '}', PhysicalKey::right_bracket},
    SymbolKey{';', ':', PhysicalKey::semicolon},    SymbolKey{'\'', '"', PhysicalKey::apostrophe},
    SymbolKey{'`', '~', PhysicalKey::grave},        SymbolKey{'\\', '|', PhysicalKey::backslash},
    SymbolKey{',', '<', PhysicalKey::comma},        SymbolKey{'.', '>', PhysicalKey::period},
    SymbolKey{'/', '?', PhysicalKey::slash},        SymbolKey{' ', ' ', PhysicalKey::space},
};

// Letters are computed as an offset from PhysicalKey::a, so the enumerators a to z must stay
// consecutive and in alphabetical order. 'C' gives a + 2 with Shift held and 'c' as the unshifted
// character.
TypedKey typed_key(char character) {
    if (character >= 'a' && character <= 'z') {
        return {static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::a) + (character - 'a')), false,
                static_cast<char32_t>(character)};
    }
    if (character >= 'A' && character <= 'Z') {
        return {static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::a) + (character - 'A')), true,
                static_cast<char32_t>(character - 'A' + 'a')};
    }
    // Symbols are found by a linear search over both columns. '!' matches the shifted column of
    // the first entry and gives digit_1 with Shift and '1' as the unshifted character.
    for (const SymbolKey& symbol : symbol_keys) {
        if (character == symbol.plain || character == symbol.shifted) {
            return {symbol.key, character != symbol.plain, static_cast<char32_t>(symbol.plain)};
        }
    }
    // Control codes and bytes outside ASCII end here, with the unknown key and a character of 0.
    return {};
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
KeyModifiers modifiers_of_parameter(int parameter) {
    KeyModifiers modifiers;
    // An omitted parameter is stored as 0 by the parser, and 1 means no modifier, so both give an
    // empty set.
    if (parameter < 2) {
        return modifiers;
    }
    // The wire value is one more than the bit set: 6 leaves 5, which is Shift (1) and Ctrl (4).
    const int bits = parameter - 1;
    if ((bits & 1) != 0) {
        modifiers |= KeyModifier::left_shift;
    }
    if ((bits & 2) != 0) {
        modifiers |= KeyModifier::left_alt;
    }
    if ((bits & 4) != 0) {
        modifiers |= KeyModifier::left_ctrl;
    }
    if ((bits & 8) != 0) {
        modifiers |= KeyModifier::meta;
    }
    return modifiers;
}

// The keys of CSI Ps ~ (VT220 style), by Ps.
std::optional<PhysicalKey> tilde_key(int number) {
    // The numbers are not contiguous: 16 and 22 name no key here, so the function keys cannot be
    // computed as an offset from 11. Home and End have two numbers each because terminals differ.
    switch (number) {
        case 1:
        case 7:
            return PhysicalKey::home;
        case 2:
            return PhysicalKey::insert;
        case 3:
            return PhysicalKey::delete_key;
        case 4:
        case 8:
            return PhysicalKey::end;
        case 5:
            return PhysicalKey::page_up;
        case 6:
            return PhysicalKey::page_down;
        case 11:
            return PhysicalKey::f1;
        case 12:
            return PhysicalKey::f2;
        case 13:
            return PhysicalKey::f3;
        case 14:
            return PhysicalKey::f4;
        case 15:
            return PhysicalKey::f5;
        case 17:
            return PhysicalKey::f6;
        case 18:
            return PhysicalKey::f7;
        case 19:
            return PhysicalKey::f8;
        case 20:
            return PhysicalKey::f9;
        case 21:
            return PhysicalKey::f10;
        case 23:
            return PhysicalKey::f11;
        case 24:
            return PhysicalKey::f12;
        default:
            return std::nullopt;
    }
}

// The keys of a final letter (CSI A, SS3 P, ...).
std::optional<PhysicalKey> letter_key(char final_byte) {
    // Shared by the SS3 and CSI branches of decode_one, so a letter added here is recognised in
    // both.
    switch (final_byte) {
        case 'A':
            return PhysicalKey::up;
        case 'B':
            return PhysicalKey::down;
        case 'C':
            return PhysicalKey::right;
        case 'D':
            return PhysicalKey::left;
        case 'H':
            return PhysicalKey::home;
        case 'F':
            return PhysicalKey::end;
        case 'P':
            return PhysicalKey::f1;
        case 'Q':
            return PhysicalKey::f2;
        case 'R':
            return PhysicalKey::f3;
        case 'S':
            return PhysicalKey::f4;
        case 'M':
            return PhysicalKey::keypad_enter;
        default:
            return std::nullopt;
    }
}

// The length of the UTF-8 character that `lead` begins (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
    // The count of leading one bits in the first byte gives the length: 0xE2 is 1110 0010, so 3
    // bytes. ASCII, continuation bytes and leads from 0xF8 up fall through to 1.
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

}  // namespace

void TerminalKeyDecoder::feed(std::string_view bytes) {
    buffer_.append(bytes);
    while (!buffer_.empty()) {
        const std::size_t used = decode_one(false);
        // The front is an incomplete sequence or character. Its bytes stay in the buffer, and the
        // next feed decodes them again from their start.
        if (used == 0) {
            return;
        }
        buffer_.erase(0, used);
    }
}

void TerminalKeyDecoder::flush_pending() {
    while (!buffer_.empty()) {
        // With final_flush set, decode_one uses at least one byte of a non-empty buffer, which is
        // what ends this loop. A new branch that returned 0 here would make it spin forever.
        buffer_.erase(0, decode_one(true));
    }
}

// Calls the sink directly, before the bytes of the press are erased from the buffer. Characters
// outside ASCII do not pass through here; decode_one builds their input itself.
void TerminalKeyDecoder::key(PhysicalKey key, KeyModifiers modifiers, std::string text, char32_t layout_character) {
    TerminalInput input;
    input.down.key = key;
    input.down.modifiers = modifiers;
    input.down.layout_character = layout_character;
    input.text = std::move(text);
    sink_(input);
}

std::size_t TerminalKeyDecoder::decode_one(bool final_flush) {
    const auto byte = static_cast<unsigned char>(buffer_[0]);
    if (byte == static_cast<unsigned char>(escape)) {
        // An Esc at the end of the buffer may be the Esc key or the start of a sequence, so it is
        // held until more bytes arrive or a flush settles it.
        if (buffer_.size() == 1) {
            if (!final_flush) {
                return 0;
            }
            key(PhysicalKey::escape, {});
            return 1;
        }
        const char second = buffer_[1];
        if (second == '[' || second == 'O') {
            // CSI: parameters and intermediates up to a final byte; SS3: one final byte.
            // The Linux console's F1-F5 are CSI [ A to E.
            std::size_t end = 2;
            // The second '[' lies in the range of final bytes and would end the sequence at once,
            // so the scan starts after it.
            if (second == '[' && buffer_.size() > 2 && buffer_[2] == '[') {
                end = 3;
            }
            if (second == '[') {
                while (end < buffer_.size() && static_cast<unsigned char>(buffer_[end]) >= 0x20 &&
                       static_cast<unsigned char>(buffer_[end]) < 0x40) {
                    ++end;
                }
            }
            // The scan ran off the buffer without meeting a final byte. On a flush only Esc and
            // the byte after it are used up, and what follows is decoded as ordinary input.
            if (end >= buffer_.size()) {
                if (!final_flush) {
                    return 0;
                }
                // Cut short: Alt with the character after Esc.
                key(typed_key(second).key, KeyModifier::left_alt, {}, typed_key(second).unshifted);
                return 2;
            }
            const char final_byte = buffer_[end];
            // For Esc [ 1 ; 5 A, end is 5, body is "1;5" and used is 6. The body is a view into
            // buffer_, so the buffer must not change while it is in use.
            const std::string_view body(buffer_.data() + 2, end - 2);
            const std::size_t used = end + 1;
            if (second == 'O') {
                if (const auto found = letter_key(final_byte)) {
                    key(*found, {});
                }
                // An unknown letter still uses up the sequence, so its bytes are not taken for
                // typed text.
                return used;
            }
            if (!body.empty() && body[0] == '[') {
                // 'C' gives f1 + 2, which is F3; this needs f1 to f5 to be consecutive in
                // PhysicalKey.
                if (final_byte >= 'A' && final_byte <= 'E') {
                    key(static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::f1) + (final_byte - 'A')), {});
                }
                return used;
            }
            const bool private_marker = !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=');
            std::vector<int> numbers;
            // -1 means no digit seen since the last separator. This tells an empty parameter,
            // stored as 0 at a ';', from the end of the list, where nothing is added: ";5" gives
            // {0, 5} and "1;" gives {1}.
            int number = -1;
            for (const char character : body.substr(private_marker ? 1 : 0)) {
                if (character >= '0' && character <= '9') {
                    number = (number < 0 ? 0 : number) * 10 + (character - '0');
                    // The cap holds after each digit, so the next step reaches at most 1,000,009
                    // and a long run of digits cannot overflow the int.
                    if (number > 100'000) {
                        number = 100'000;
                    }
                } else if (character == ';') {
                    numbers.push_back(number < 0 ? 0 : number);
                    number = -1;
                }
            }
            if (number >= 0) {
                numbers.push_back(number);
            }
            // Tested before the other private answers are dropped. Esc [ ? 62 ; 4 c reaches the
            // sink as the attributes {62, 4}.
            if (final_byte == 'c' && private_marker && body[0] == '?') {
                TerminalInput input;
                input.kind = TerminalInput::Kind::device_attributes;
                input.attributes = numbers;
                sink_(input);
                return used;
            }
            if (private_marker) {
                return used;  // another answer (secondary attributes, say): nothing to do
            }
            // The modifier is the second parameter in both forms: Esc [ 3 ; 5 ~ is Ctrl+Delete, as
            // 5 - 1 is the Ctrl bit. With fewer than two parameters, 1 stands for no modifiers.
            const KeyModifiers modifiers = modifiers_of_parameter(numbers.size() >= 2 ? numbers[1] : 1);
            if (final_byte == '~') {
                if (const auto found = tilde_key(numbers.empty() ? 0 : numbers[0])) {
                    key(*found, modifiers);
                }
            } else if (final_byte == 'Z') {
                key(PhysicalKey::tab, KeyModifier::left_shift);
            } else if (const auto found = letter_key(final_byte)) {
                key(*found, modifiers);
            }
            return used;
        }
        if (second == escape) {
            // Esc, then whatever the second Esc begins.
            key(PhysicalKey::escape, {});
            return 1;
        }
        // Esc before a character: Alt with it (as xterm's metaSendsEscape and most
        // terminals send it).
        const TypedKey typed = typed_key(second);
        // A control code after Esc is not an Alt combination. Esc is reported alone and only its
        // byte is used, so the next call decodes the control code by the ordinary rules.
        if (static_cast<unsigned char>(second) < 0x20 || second == 0x7F) {
            key(PhysicalKey::escape, {});
            return 1;
        }
        key(typed.key, KeyModifier::left_alt, {}, typed.unshifted);
        return 2;
    }
    switch (byte) {
        case '\r':
            key(PhysicalKey::enter, {});
            return 1;
        case '\n':
            key(PhysicalKey::enter, KeyModifier::left_ctrl);
            return 1;
        case '\t':
            key(PhysicalKey::tab, {});
            return 1;
        case 0x7F:
        case 0x08:
            key(PhysicalKey::backspace, {});
            return 1;
        default:
            break;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        // Ctrl+letter arrives as the letter's place in the alphabet: 0x03 gives 'a' + 2, which is
        // 'c'.
        const char letter = static_cast<char>('a' + byte - 1);
        key(typed_key(letter).key, KeyModifier::left_ctrl, {}, static_cast<char32_t>(letter));
        return 1;
    }
    // What remains here is 0 and 0x1C to 0x1F, as Esc was handled at the top.
    if (byte < 0x20) {
        return 1;  // Ctrl with a key that has no letter: nothing the PC keyboard typed
    }
    if (byte < 0x80) {
        const TypedKey typed = typed_key(static_cast<char>(byte));
        // 'A' is sent as the key a with left Shift, the text "A" and the layout character 'a'.
        key(typed.key, typed.shift ? KeyModifiers(KeyModifier::left_shift) : KeyModifiers(),
            std::string(1, static_cast<char>(byte)), typed.unshifted);
        return 1;
    }
    const std::size_t length = utf8_length(byte);
    // Bytes below 0x80 have returned already, so a length of 1 can only be a byte that begins no
    // character. Using it up lets decoding resume at the next byte.
    if (length == 1) {
        return 1;  // a stray continuation byte
    }
    if (buffer_.size() < length) {
        // On a flush an unfinished character is dropped without a press, since its bytes are not
        // valid text.
        return final_flush ? buffer_.size() : 0;
    }
    const std::string text = buffer_.substr(0, length);
    // A character of another alphabet: its text alone, with no key of a US keyboard.
    TerminalInput input;
    input.down.key = PhysicalKey::unknown;
    input.down.layout_character = 0x80;
    input.text = text;
    sink_(input);
    return length;
}

}  // namespace quorvale

// Any bytes a terminal sends (keys, answers, line noise) are decoded without a crash or
// undefined behaviour, and the same way whether they come in one read or a byte at a time:
// a sequence cut between reads waits for its end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/key_translation.hpp"
#include "host/terminal/terminal_keys.hpp"

namespace {

std::vector<std::uint16_t> decode(std::string_view bytes, bool byte_by_byte) {
    std::vector<std::uint16_t> strokes;
    quorvale::KeyTranslator translator;
    quorvale::TerminalKeyDecoder decoder([&](const quorvale::TerminalInput& input) {
        if (input.kind == quorvale::TerminalInput::Kind::device_attributes) {
            strokes.push_back(static_cast<std::uint16_t>(0xFFFF - input.attributes.size()));
            return;
        }
        const auto result = translator.press(input.down);
        if (result.action == quorvale::KeyTranslator::Action::stroke) {
            strokes.push_back(static_cast<std::uint16_t>(result.stroke.character | (result.stroke.scan << 8)));
        }
        for (const quorvale::KeyStroke stroke : translator.text(input.text)) {
            strokes.push_back(static_cast<std::uint16_t>(stroke.character | (stroke.scan << 8)));
        }
    });
    if (byte_by_byte) {
        for (const char byte : bytes) {
            decoder.feed(std::string_view(&byte, 1));
        }
    } else {
        decoder.feed(bytes);
    }
    decoder.flush_pending();
    if (decoder.pending()) {
        std::abort();
    }
    return strokes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (decode(bytes, false) != decode(bytes, true)) {
        std::abort();
    }
    return 0;
}

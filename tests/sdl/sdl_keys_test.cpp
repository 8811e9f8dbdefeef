/*
 * Checks the SDL side of keyboard input in two stages. The first tests look at the conversions
 * alone: scan code to PhysicalKey, modifier bits to KeyModifiers, and a whole SDL_Keysym to a
 * KeyDown. The last test feeds such KeyDowns to a KeyTranslator and compares the resulting
 * strokes, so a wrong conversion shows up there as a wrong stroke. The key events are built by
 * hand, so no window or SDL event loop is needed.
 */
#include "host/sdl/sdl_keys.hpp"

#include <gtest/gtest.h>

#include <set>

#include "host/common/key_translation.hpp"

namespace quorvale {
namespace {

SDL_Keysym keysym(SDL_Keycode key, SDL_Scancode scancode, std::uint16_t modifiers) {
    SDL_Keysym result{};
    result.sym = key;
    result.scancode = scancode;
    result.mod = modifiers;
    return result;
}

// Walks the whole SDL scan code range, so a key reached twice and a key never reached both fail.
// The size check relies on unknown being 0 and menu being the last enumerator: a key added after
// menu needs that bound moved.
TEST(SdlKeys, EveryPcKeyHasOneSdlScanCode) {
    std::set<PhysicalKey> reached;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const PhysicalKey key = physical_key_from_sdl(static_cast<SDL_Scancode>(scancode));
        if (key != PhysicalKey::unknown) {
            EXPECT_TRUE(reached.insert(key).second) << "two SDL scan codes give key " << static_cast<int>(key);
        }
    }
    // Every key of the enumeration but unknown.
    EXPECT_EQ(reached.size(), static_cast<std::size_t>(PhysicalKey::menu));
    // The count above would still hold if two keys were swapped, so a few pairs are pinned by
    // name.
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_A), PhysicalKey::a);
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_0), PhysicalKey::digit_0);
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_KP_5), PhysicalKey::keypad_5);
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_NONUSHASH), PhysicalKey::non_us_hash);
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_LGUI), PhysicalKey::left_super);
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_AUDIOPLAY), PhysicalKey::unknown);
    EXPECT_EQ(physical_key_from_sdl(SDL_SCANCODE_F13), PhysicalKey::unknown);
}

TEST(SdlKeys, ModifiersAndTheLayoutCharacterCarryOver) {
    EXPECT_EQ(key_modifiers_from_sdl(KMOD_NONE), KeyModifiers{});
    EXPECT_EQ(key_modifiers_from_sdl(KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT | KMOD_NUM),
              KeyModifier::left_shift | KeyModifier::right_ctrl | KeyModifier::left_alt | KeyModifier::num_lock);
    EXPECT_EQ(key_modifiers_from_sdl(KMOD_RALT | KMOD_MODE | KMOD_CAPS),
              KeyModifier::right_alt | KeyModifier::alt_graph | KeyModifier::caps_lock);
    // Shift, Ctrl and Alt keep their sides, but both GUI keys fold into the one super flag.
    EXPECT_EQ(key_modifiers_from_sdl(KMOD_LGUI), KeyModifiers(KeyModifier::super));
    EXPECT_EQ(key_modifiers_from_sdl(KMOD_RGUI), KeyModifiers(KeyModifier::super));

    const KeyDown letter = key_down_from_sdl(keysym(0x0444, SDL_SCANCODE_A, KMOD_LCTRL), false);
    EXPECT_EQ(letter.key, PhysicalKey::a);
    EXPECT_EQ(letter.layout_character, char32_t{0x0444});
    EXPECT_EQ(letter.modifiers, KeyModifiers(KeyModifier::left_ctrl));
    EXPECT_FALSE(letter.repeat);
    // SDL builds the key codes of keys without a character from the scan code plus a high bit, so
    // SDLK_F1 is a large nonzero number that must become 0, not pass as a character.
    const KeyDown function_key = key_down_from_sdl(keysym(SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE), true);
    EXPECT_EQ(function_key.key, PhysicalKey::f1);
    EXPECT_EQ(function_key.layout_character, char32_t{0});
    EXPECT_TRUE(function_key.repeat);
    EXPECT_EQ(key_down_from_sdl(keysym(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, KMOD_NONE), false).layout_character,
              char32_t{0});
}

// What SDL reported under X for these presses, through the translator.
TEST(SdlKeys, SdlKeyDownsBecomeTheirBiosStrokes) {
    // An empty expected value means the press gives no stroke. The two Ctrl cases differ: German z
    // sits at SDL's Y position yet gives 26 with 0x2C, following the letter, while 0x0444 has no
    // Ctrl code of its own, so position A decides and gives 1 with 0x1E.
    const struct {
        const char* name;
        SDL_Keysym keysym;
        std::optional<KeyStroke> expected;
    } cases[] = {
        {"Esc", keysym(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE), KeyStroke{27, 0x01}},
        {"F10", keysym(SDLK_F10, SDL_SCANCODE_F10, KMOD_NUM), KeyStroke{0, 68}},
        {"Alt+x", keysym(SDLK_x, SDL_SCANCODE_X, KMOD_LALT), KeyStroke{0, 0x2D}},
        {"Ctrl+z on a German layout", keysym(SDLK_z, SDL_SCANCODE_Y, KMOD_LCTRL), KeyStroke{26, 0x2C}},
        {"Ctrl with a Cyrillic letter", keysym(0x0444, SDL_SCANCODE_A, KMOD_LCTRL), KeyStroke{1, 0x1E}},
        {"keypad 8 without NumLock", keysym(SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE), KeyStroke{0, 0x48}},
        {"Super+x", keysym(SDLK_x, SDL_SCANCODE_X, KMOD_LGUI), std::nullopt},
        {"Hyper+x, which X reports as Shift+Super", keysym(SDLK_x, SDL_SCANCODE_X, KMOD_LGUI | KMOD_LSHIFT),
         std::nullopt},
        {"Super+Esc", keysym(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_RGUI), std::nullopt},
        {"a media key", keysym(SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, KMOD_NONE), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new translator for each case keeps one press from affecting the next.
        KeyTranslator translator;
        const auto result = translator.press(key_down_from_sdl(c.keysym, false));
        if (c.expected) {
            EXPECT_EQ(result.action, KeyTranslator::Action::stroke);
            EXPECT_EQ(result.stroke, *c.expected);
        } else {
            EXPECT_EQ(result.action, KeyTranslator::Action::none);
        }
        // SDL reports typed text separately from the key press, so text after any of these presses
        // must add nothing, even where the press itself gave no stroke, as with Super+x.
        EXPECT_TRUE(translator.text("x").empty());
    }
}

}  // namespace
}  // namespace quorvale

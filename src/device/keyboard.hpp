#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvale {

// One key stroke as the PC keyboard BIOS reports it: the character code (0 for a key
// without one) and the BIOS scan code.
struct KeyStroke {
    std::uint8_t character;
    std::uint8_t scan;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// Whether a stroke was pressed, or made by the keyboard's own repeat of a key held down.
enum class StrokeOrigin : std::uint8_t { pressed, repeated };

// How many key strokes can wait in the key queue: the PC keyboard BIOS's 15. Strokes
// beyond it are dropped, the newest first: a waiting stroke is never overwritten.
inline constexpr std::size_t key_queue_capacity = 15;

// Appends a stroke to the key queue (called by the frame's keyboard_interrupt, on the
// threads that see key strokes). When the queue is full the stroke is dropped. A repeated
// stroke joins only an empty queue: a key held down while the program reads no keys (the
// singing orbit looks once a pass) leaves one stroke waiting, not a pile ahead of the
// next key pressed, while a program that takes its keys as they come (a prompt, under a
// held Backspace) gets every repeat.
void queue_key_stroke(KeyStroke stroke, StrokeOrigin origin = StrokeOrigin::pressed);

// Never waits for a key: the empty string when no key is waiting; otherwise it takes the
// oldest key and gives its character code as one byte, or byte 0 and the scan code for a
// key without one. An empty poll in a text mode lets the host hold the program until its
// next presented frame (Host::wait_for_next_frame); a key that comes meanwhile is given.
std::string poll_key();

// Takes the next key stroke, waiting (without spinning) until there is one. Throws
// ProgramEnd when a quit is requested while it waits.
KeyStroke wait_key_stroke();

// True when at least one key stroke is waiting.
bool key_waiting();

// Empties the key queue (start-up state).
void reset_keyboard();

}  // namespace quorvale

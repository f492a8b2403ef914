// Key names and chord texts of the key track: which keys count, how a
// chord of modifiers and a key is written ("Ctrl+Shift+C", "F5"), and the
// check that a text is such a chord.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillex::input_tracks {

struct KeyInfo {
    std::string_view name;  // the canonical text
    bool is_function = false;
    bool is_character = false;
    friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

// Exact, case-sensitive: "A".."Z", "0".."9", "Space", "F1".."F24" and the
// named keys; none for anything else.
std::optional<KeyInfo> key_info(std::string_view name);

// A polled key: its X keysym (letters as their upper-case keysym) and name.
struct PolledKey {
    std::uint32_t keysym = 0;
    KeyInfo info;
};
// The 76 keys in polling order: A-Z, 0-9, F1-F24, then the named keys.
std::span<const PolledKey> key_table();

// A modifier flag: 0 not held, 1 held, 2 stops the modifier list there.
struct ChordModifiers {
    std::uint8_t ctrl = 0;
    std::uint8_t alt = 0;
    std::uint8_t shift = 0;
    bool meta = false;
};

// The chord text, or none: with AltGr; without Ctrl, Alt or the meta key
// for a key that is no function key; or for "Cmd" with Alt alone and a
// character key.
std::optional<std::string> render_key_chord(ChordModifiers modifiers, const KeyInfo& key,
                                            std::string_view meta_word, bool alt_gr);

// True when `text` is exactly what render_key_chord writes for some chord.
bool parse_key_combo(std::string_view text);

}  // namespace quillex::input_tracks

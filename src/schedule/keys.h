// The two fixed key tables of the settings: the 18 folder keys ("path.{}")
// and the 7 output keys ("out.{}"), each with the label the configuration
// window shows. Their order is part of the settings file and of every list
// indexed by them, so never reorder or insert.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vyr::schedule {

enum class PathKey : unsigned char {
    Playlist, Audio, Adlog, Ripper, Voicetracks, Users, Log, Buttonbox, Record,
    Timer, Macro, Filler, Prod, Dvt, Script, Graphics, Vtimport, Root,
};

enum class OutputKey : unsigned char { Port1, Port2, Port3, Port4, PlA, PlB, Box };

struct KeyText {
    std::string_view key;    // as written in the settings file, after "path." / "out."
    std::string_view label;  // as shown to the user
};

inline constexpr std::size_t kPathKeyCount = 18;
inline constexpr std::size_t kOutputKeyCount = 7;
inline constexpr std::size_t kPortTintCount = 4;

inline constexpr std::array<KeyText, kPathKeyCount> kPathKeys{{
    {"playlist", "Playlist"},
    {"audio", "Audio Path"},
    {"adlog", "Adlog"},
    {"ripper", "Ripper"},
    {"voicetracks", "Voicetracks"},
    {"users", "Users"},
    {"log", "Log Path"},
    {"buttonbox", "Button Box"},
    {"record", "Record Path"},
    {"timer", "Timer Path"},
    {"macro", "Macro Path"},
    {"filler", "Filler Path"},
    {"prod", "Prod Path"},
    {"dvt", "DVT Path"},
    {"script", "Script Path"},
    {"graphics", "Graphics Path"},
    {"vtimport", "VT Import Path"},
    {"root", "Root Folder"},
}};

inline constexpr std::array<KeyText, kOutputKeyCount> kOutputKeys{{
    {"port1", "Port 1"},
    {"port2", "Port 2"},
    {"port3", "Port 3"},
    {"port4", "Port 4"},
    {"pl_a", "Playlist fader 1"},
    {"pl_b", "Playlist fader 2"},
    {"box", "Button Box"},
}};

constexpr std::size_t index_of(PathKey k) { return static_cast<std::size_t>(k); }
constexpr std::size_t index_of(OutputKey k) { return static_cast<std::size_t>(k); }

constexpr std::string_view key_text(PathKey k) { return kPathKeys[index_of(k)].key; }
constexpr std::string_view key_label(PathKey k) { return kPathKeys[index_of(k)].label; }
constexpr std::string_view key_text(OutputKey k) { return kOutputKeys[index_of(k)].key; }
constexpr std::string_view key_label(OutputKey k) { return kOutputKeys[index_of(k)].label; }

// Exact, case-sensitive lookups; none for a text that is not in the table.
constexpr std::optional<PathKey> path_key_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kPathKeys.size(); ++i)
        if (kPathKeys[i].key == text) return static_cast<PathKey>(i);
    return std::nullopt;
}
constexpr std::optional<OutputKey> output_key_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kOutputKeys.size(); ++i)
        if (kOutputKeys[i].key == text) return static_cast<OutputKey>(i);
    return std::nullopt;
}

}  // namespace vyr::schedule

// The INI-style section reader for the earlier program's files
// (button sets, "Config.Cfg", "Timed_Events.Cfg").
//
// "[Name]" starts a section, "key=value" lines fill it, split at the first
// "=". There is no comment syntax: a ";" or "#" line is skipped only because
// it usually has no "=". Names and keys keep their letter case; callers look
// them up with find_section / find_value, which ignore ASCII case. Values
// are not trimmed: a title's trailing spaces are the user's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyr::legacy {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

// Sections in file order. Lines end at LF, together with the CRs before
// it; a CR inside a line stays in its key or value. A leading
// byte-order mark is skipped so that a first "[...]" line still counts.
// Lines before the first section and lines without "=" are ignored; of two
// keys in one section equal but for ASCII case, the first wins.
std::vector<IniSection> parse_ini_sections(std::string_view text);

// A == B with ASCII letters compared without regard to case.
bool ascii_iequals(std::string_view a, std::string_view b);

// The first section whose name equals `name` (ASCII case ignored), or null.
const IniSection* find_section(const std::vector<IniSection>& sections, std::string_view name);

// The value of `key` in `section` (ASCII case ignored), or null.
const std::string* find_value(const IniSection& section, std::string_view key);

// True when the text after the last "." of `path` is one of the audio
// extensions the program plays (wav, mp3, ogg, m4a, aac, aif, flac, aiff,
// opus), in any letter case.
bool has_audio_extension(std::string_view path);

}  // namespace vyr::legacy

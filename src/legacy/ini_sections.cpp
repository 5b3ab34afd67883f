/*
 * Turns decoded INI text into a list of sections and looks names up in that list. The parse strips
 * the byte-order mark, splits the text into line views and hands each one to add_line, which
 * either opens a section or adds an entry to the one opened last. The growing list and the set of
 * keys already seen belong to one parse call and are passed along by reference. Lookups scan from
 * the front and return pointers into the caller's data.
 */
#include "legacy/ini_sections.h"

#include <array>
#include <unordered_set>

#include "legacy/text_decode.h"

namespace vyr::legacy {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// `seen` holds the lower-cased keys of the current section, so that a
// section with a great many keys is read in linear time.
void add_line(std::string_view line, std::vector<IniSection>& out, std::unordered_set<std::string>& seen) {
    const std::string_view trimmed = trim_unicode_space(line);
    // The size test must come first, since front() and back() are undefined on an empty view.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
        out.push_back(IniSection{std::string(trim_unicode_space(trimmed.substr(1, trimmed.size() - 2))), {}});
        // A repeated section name opens a second section with its own keys; it is not merged into
        // the first, and find_section finds only the first.
        seen.clear();
        return;
    }
    if (out.empty()) return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim_unicode_space(line.substr(0, eq));
    IniSection& section = out.back();
    // Inserting the lower-cased key both tests and records it, so a later duplicate is dropped
    // here.
    if (!seen.insert(ascii_lowered(key)).second) return;
    // The value is cut from the untrimmed line: "Title = a " gives the key "Title" and the value "
    // a ".
    section.entries.emplace_back(std::string(key), std::string(line.substr(eq + 1)));
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::vector<IniSection> parse_ini_sections(std::string_view text) {
    text = strip_bom(text);
    std::vector<IniSection> out;
    std::unordered_set<std::string> seen;
    for (std::string_view line : split_lines(text)) add_line(line, out, seen);
    return out;
}

const IniSection* find_section(const std::vector<IniSection>& sections, std::string_view name) {
    for (const auto& s : sections) {
        if (ascii_iequals(s.name, name)) return &s;
    }
    return nullptr;
}

const std::string* find_value(const IniSection& section, std::string_view key) {
    for (const auto& [k, v] : section.entries) {
        if (ascii_iequals(k, key)) return &v;
    }
    return nullptr;
}

bool has_audio_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A path ending in "." has no extension.
    if (dot == std::string_view::npos || dot + 1 == path.size()) return false;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = ascii_lower(c);
    static constexpr std::array<std::string_view, 9> kExt = {"wav", "mp3", "ogg", "m4a", "aac",
                                                             "aif", "flac", "aiff", "opus"};
    for (auto e : kExt) {
        if (ext == e) return true;
    }
    return false;
}

}  // namespace vyr::legacy

#include "engine/cue_file.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"
#include "paths/audio_locate.h"
#include "util/log.h"
#include "util/safe_file.h"

namespace vyr::engine {

namespace {

// Tried in this order; on a case-sensitive file system the upper-case file
// wins when several exist.
constexpr const char* kCompanionExtensions[] = {".VYR", ".vyr", ".Vyr"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes as UTF-8 text: unchanged when valid, else each byte as the
// ISO-8859-1 character of the same number (old editors wrote 8-bit files).
std::string companion_text(std::string_view bytes) {
    if (legacy::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) legacy::append_utf8(out, char32_t(b));
    return out;
}

const CompanionEntry* first_entry(const std::vector<CompanionEntry>& entries, std::string_view key) {
    for (const auto& e : entries) {
        if (legacy::ascii_iequals(e.key, key)) return &e;
    }
    return nullptr;
}

// A time in milliseconds, given back in seconds.
std::optional<double> seconds_of(const CompanionEntry* e) {
    if (!e || e->value.empty()) return std::nullopt;
    auto ms = parse_cue_number(e->value);
    if (!ms) return std::nullopt;
    return *ms / 1000.0;
}

std::optional<std::string> text_of(const CompanionEntry* e) {
    if (!e || e->value.empty()) return std::nullopt;
    return e->value;
}

}  // namespace

std::optional<double> parse_cue_number(std::string_view t) {
    // Ordinary decimal notation only: [sign] digits [. digits] [e [sign] digits],
    // with digits on at least one side of the point. The words inf, infinity
    // and nan are refused: a mark at infinity would become an impossible
    // frame position or level.
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t number_start = i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;

    // from_chars takes no leading '+'; a '-' it handles itself.
    const char* first = t.data() + (t[0] == '+' ? number_start : 0);
    double v = 0;
    auto [end, ec] = std::from_chars(first, t.data() + t.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large to hold is not a usable number.
        std::string_view digits = t.substr(number_start);
        bool tiny = digits.find_first_of("eE") != std::string_view::npos &&
                    digits[digits.find_first_of("eE") + 1] == '-';
        if (!tiny) return std::nullopt;
        return (t[0] == '-') ? -0.0 : 0.0;
    }
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

CueInfo parse_companion_text(std::string_view bytes, const std::filesystem::path& companion_path) {
    CueInfo info;
    info.companion_path = companion_path;
    const std::string text = companion_text(bytes);

    std::string section;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t lf = text.find('\n', pos);
        std::string_view line(text.data() + pos, (lf == std::string::npos ? text.size() : lf) - pos);
        pos = lf == std::string::npos ? text.size() + 1 : lf + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string_view t = legacy::trim_unicode_space(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = std::string(legacy::trim_unicode_space(t.substr(1, t.size() - 2)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;  // blank lines, comments, stray text
        info.entries.push_back(CompanionEntry{section, std::string(legacy::trim_unicode_space(line.substr(0, eq))),
                                              std::string(legacy::trim_unicode_space(line.substr(eq + 1)))});
    }

    const auto& entries = info.entries;
    auto positive = [](std::optional<double> s) { return s && *s > 0 ? s : std::nullopt; };
    info.auto_start_point = positive(seconds_of(first_entry(entries, "Auto Start Point")));
    info.auto_out_point = positive(seconds_of(first_entry(entries, "Auto Out Point")));
    info.intro = positive(seconds_of(first_entry(entries, "Intro")));
    info.start_offset = seconds_of(first_entry(entries, "Start Offset"));
    info.opening = text_of(first_entry(entries, "Opening"));
    info.ending = text_of(first_entry(entries, "Ending"));
    if (const auto* e = first_entry(entries, "Duck"); e && !e->value.empty()) {
        if (auto db = parse_cue_number(e->value)) {
            float f = float(*db);
            if (std::isfinite(f) && f < 0) info.duck = f;
        }
    }
    return info;
}

std::optional<CueInfo> read_companion_cues(const std::filesystem::path& audio_path) {
    const std::filesystem::path p = paths::locate_audio_file(audio_path.string());
    for (const char* ext : kCompanionExtensions) {
        std::filesystem::path c = p;
        c.replace_extension(ext);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(c, ec)) continue;  // follows links; folders do not count
        auto bytes = read_file(c, kMaxCueFileBytes);
        if (!bytes) {
            // Unreadable: the other spellings are not tried.
            log_line(bytes.error());
            return std::nullopt;
        }
        return parse_companion_text(*bytes, c);
    }
    return std::nullopt;
}

}  // namespace vyr::engine

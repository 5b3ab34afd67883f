// Sections: place of the file · reading · writing.
#include "timed/timed_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"
#include "util/safe_file.h"

namespace vyr::timed {

namespace {

constexpr std::string_view kSectionPrefix = "TIMED EVENT";
constexpr std::array<std::string_view, 7> kDayKeys = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// An unsigned decimal with an optional leading "+", nothing else, no
// larger than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The event number of a section named "TIMED EVENT n" (capitals exactly;
// blanks between the words and the number optional).
std::optional<std::uint64_t> event_number(std::string_view name) {
    if (name.size() < kSectionPrefix.size() || name.substr(0, kSectionPrefix.size()) != kSectionPrefix) {
        return std::nullopt;
    }
    return parse_unsigned(legacy::trim_unicode_space(name.substr(kSectionPrefix.size())), UINT64_MAX);
}

std::uint32_t read_time(std::string_view value) {
    return parse_time_of_day(legacy::trim_unicode_space(value)).value_or(0);
}

TimedEvent event_from_section(const legacy::IniSection& section) {
    TimedEvent event;
    // The section reader already keeps only the first of two keys that
    // differ in letter case, so each known key is met at most once here.
    for (const auto& entry : section.entries) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        if (legacy::ascii_iequals(key, "Serial")) {
            event.serial = value;
        } else if (legacy::ascii_iequals(key, "Command")) {
            event.command = std::string(legacy::trim_unicode_space(value));
        } else if (legacy::ascii_iequals(key, "Start Time")) {
            event.start = read_time(value);
        } else if (legacy::ascii_iequals(key, "End Time")) {
            event.end = read_time(value);
        } else if (legacy::ascii_iequals(key, "Every")) {
            event.every = static_cast<std::uint32_t>(
                parse_unsigned(legacy::trim_unicode_space(value), UINT32_MAX).value_or(0));
        } else {
            const auto day = std::find_if(kDayKeys.begin(), kDayKeys.end(),
                                          [&](std::string_view d) { return legacy::ascii_iequals(key, d); });
            if (day != kDayKeys.end()) {
                event.days[static_cast<std::size_t>(day - kDayKeys.begin())] =
                    legacy::trim_unicode_space(value) == "1";
            } else {
                event.extras.emplace_back(key, value);
            }
        }
    }
    return event;
}

}  // namespace

// --- place of the file ------------------------------------------------------

std::filesystem::path timed_events_cfg_path(const std::optional<std::string>& timer_folder,
                                            const std::filesystem::path& data_folder) {
    if (timer_folder) {
        const std::string_view folder = legacy::trim_unicode_space(*timer_folder);
        if (!folder.empty()) return std::filesystem::path(std::string(folder)) / kTimedEventsFileName;
    }
    return data_folder / kTimedEventsFileName;
}

// --- reading ----------------------------------------------------------------

Result<std::vector<TimedEvent>> parse_timed_events(std::string_view bytes) {
    // A file saved by a Windows editor may begin with a byte-order mark; left
    // in, it would hide the first header and lose event 1. It goes before
    // decoding, so that a file with the mark and one Windows-1252 byte
    // elsewhere keeps its first event too.
    const std::string text = legacy::decode_legacy_text(legacy::strip_bom(bytes));
    const std::vector<legacy::IniSection> sections = legacy::parse_ini_sections(text);

    std::vector<std::pair<std::uint64_t, TimedEvent>> numbered;
    for (const legacy::IniSection& section : sections) {
        if (const auto n = event_number(section.name)) numbered.emplace_back(*n, event_from_section(section));
    }
    if (numbered.empty()) return make_error("No [TIMED EVENT n] sections in it");

    // Same numbers keep their file order, so the later section ends in the slot.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::uint64_t largest = 0;
    for (const auto& [n, event] : numbered) {
        if (n <= kMaxTimedEventNumber) largest = std::max(largest, n);
    }
    std::vector<TimedEvent> events(std::max<std::size_t>(kMinTimedSlots, static_cast<std::size_t>(largest)),
                                   default_timed_event());
    for (auto& [n, event] : numbered) {
        if (n == 0 || n > kMaxTimedEventNumber) continue;
        events[static_cast<std::size_t>(n - 1)] = std::move(event);
    }
    return events;
}

Result<std::vector<TimedEvent>> read_timed_events_cfg(const std::filesystem::path& path) {
    auto bytes = read_file(path, kMaxTimedEventsFileBytes);
    if (!bytes) return make_error(bytes.error());
    return parse_timed_events(*bytes);
}

// --- writing ----------------------------------------------------------------

std::string format_timed_events_cfg(const std::vector<TimedEvent>& events) {
    std::string out;
    out.reserve(events.size() * 200);
    auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key);
        out.push_back('=');
        out.append(value);
        out.append("\r\n");
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TimedEvent& e = events[i];
        out.append(fmt::format("[TIMED EVENT {}]\r\n", i + 1));
        // The earlier program writes its contact keys ahead of the rest;
        // the first two extras keep that place, later ones follow Command.
        for (std::size_t x = 0; x < std::min<std::size_t>(2, e.extras.size()); ++x) {
            line(e.extras[x].first, e.extras[x].second);
        }
        line("Serial", e.serial);
        for (std::size_t d = 0; d < kDayKeys.size(); ++d) line(kDayKeys[d], e.days[d] ? "1" : "0");
        line("Start Time", format_time_of_day(e.start));
        line("Every", fmt::format("{}", e.every));
        line("End Time", format_time_of_day(e.end));
        line("Command", e.command);
        for (std::size_t x = 2; x < e.extras.size(); ++x) line(e.extras[x].first, e.extras[x].second);
        out.append("\r\n");
    }
    return out;
}

Status write_timed_events_cfg(const std::filesystem::path& path, const std::vector<TimedEvent>& events) {
    if (path.has_parent_path()) {
        std::error_code ignored;  // a folder that can't be made shows up as the write's error
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    return replace_file(path, format_timed_events_cfg(events), "saving");
}

}  // namespace vyr::timed

// The resume state: the snapshot that lets a program started again after a
// crash carry on where the old run stopped, and its JSON document
// ("vyr_resume.json" in the data folder).
//
//   ResumeState and its records ... plain values, no link to the live state
//   resume_json / resume_text ...... the document (compact, keys sorted)
//   parse_resume_text .............. the text back into a JSON value
//   read_resume_state .............. a whole document back, leniently
//
// The application fills a ResumeState from its own state (decks, port lists,
// playout mode, panes) every save; everything here only needs the plain
// pieces, so it can be built and tested without the running program.
// Enumerations that live in other layers (playout mode, content panes) are
// carried as the document's own words.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "playlist/playlist.h"
#include "resume/playlist_snapshot.h"

namespace vyr::resume {

inline constexpr std::size_t kResumePorts = 4;

// The playlist item on air and how far its deck has played.
struct ResumeOnAir {
    std::uint64_t item = 0;    // playlist row
    std::optional<double> pos; // seconds; none when unknown or not finite
    bool operator==(const ResumeOnAir&) const = default;
};

// One port's deck. A port without a file path has no ResumePort at all.
struct ResumePort {
    std::string file;           // the path given to the deck's last load
    bool playing = false;
    std::optional<double> pos;  // seconds; none while loading or not finite
    bool spent = false;         // the port's sound has run out
    bool operator==(const ResumePort&) const = default;
};

// One entry of a port's list: its file and its title.
struct ResumePortEntry {
    std::string file;
    std::string label;
    bool operator==(const ResumePortEntry&) const = default;
};

// The words the document uses for the playout mode and the content panes.
inline constexpr std::string_view kModeAuto = "Auto";
inline constexpr std::string_view kModeLiveAssist = "Live Assist";
inline constexpr std::string_view kModeManual = "Manual";
inline constexpr std::string_view kPanePlaylist = "playlist";
inline constexpr std::string_view kPaneButtons = "buttons";
inline constexpr std::string_view kPaneDatabase = "database";
inline constexpr std::string_view kPaneProduction = "production";

struct ResumeState {
    std::int64_t saved = 0;                       // Unix seconds (UTC) of the build
    std::string build;                            // the build stamp
    std::optional<playlist::Playlist> playlist;   // none when no playlist is open
    std::optional<std::uint64_t> cursor;          // the playlist's next item
    std::optional<ResumeOnAir> on_air;
    std::string mode{kModeLiveAssist};
    std::string left{kPanePlaylist};
    std::string right{kPaneButtons};
    std::array<bool, kResumePorts> seq{};
    std::array<std::optional<ResumePort>, kResumePorts> ports{};
    std::array<std::vector<ResumePortEntry>, kResumePorts> port_lists{};
    std::optional<std::chrono::year_month_day> daily_date;
    bool operator==(const ResumeState&) const = default;
};

// The current system time as whole Unix seconds, for `saved`.
std::int64_t unix_seconds_now();

// "2026-01-05".
std::string iso_date(const std::chrono::year_month_day& date);
// The date a "YYYY-MM-DD" text names (exactly that form, a real date).
std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text);

// The document as a JSON object: every key always present, absence told by
// null; a float that is not finite is written as null.
nlohmann::json resume_json(const ResumeState& state);

// Every item's text of the last document written, kept for the next: a
// save every 2 s of a 100,000-item playlist wrote out every item again,
// though between two saves only a few change. A snapshot shares the items
// that did not change, so an item found again (the same copy) gives its
// kept text and only the others are written out. Used by one save at a
// time (the writer thread); the document is byte for byte the one made
// from scratch.
class PlaylistTexts {
public:
    // The snapshot's "items" array as the document writes it.
    std::string items_text(const PlaylistSnapshot& snapshot);
    // Item texts written out (not kept) by the last call (tests, benchmarks).
    std::size_t made() const { return made_; }

private:
    std::vector<std::shared_ptr<const playlist::PlaylistItem>> items_;  // the last call's, in order
    std::vector<std::string> texts_;
    std::size_t made_ = 0;
};

// The document's compact text (no blanks, keys in ascending byte order).
// Texts that are not valid UTF-8 (a path the file system allows) are written
// with U+FFFD in place of the bad bytes, so one odd file name never costs
// the whole snapshot.
std::string resume_text(const ResumeState& state);
// The same document with `playlist` (none: no playlist open) in place of
// the state's own, which is not looked at: a save takes the playlist as a
// snapshot that shares the items unchanged since the last one.
// `texts`, when given, keeps the items' texts from one save to the next.
std::string resume_text(const ResumeState& state, const PlaylistSnapshot* playlist,
                        PlaylistTexts* texts = nullptr);
std::string compact_text(const nlohmann::json& value);

// The text parsed as JSON; none when it is not JSON (truncated, invalid
// UTF-8, ...). Never throws.
std::optional<nlohmann::json> parse_resume_text(std::string_view text);

// A whole document read back leniently: a missing key or a value of the
// wrong type gives that field's default, and every part that can be read is
// kept. Never fails. `saved` follows the age rule: a negative integer is
// taken as it is; above the signed range, a fraction or missing gives 0.
ResumeState read_resume_state(const nlohmann::json& document);

}  // namespace vyr::resume

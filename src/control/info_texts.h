// The info panel's texts: what is on air, how long it and the playlist
// still run, the clock or its countdown, the latest message and the title
// lines, as plain texts and flags.
//
// Built without drawing from the application state and its injected clocks
// (`env.unix_ns` for the wall clock, `env.monotonic_ns` through the player's
// queries), so the info panel and the remote control's state snapshot show
// the same words and tests can build them at any moment they like. Local
// times are in the process's time zone. User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::control {

struct InfoTexts {
    std::string total = "--:--";     // length of the sound on air, m:ss rounded down
    std::string up = "--:--";        // elapsed, m:ss rounded down
    std::string third = "--:--";     // intro or next-start countdown, m:ss rounded up
    std::string_view third_label = "Intro";  // "Intro" or "Down"
    bool in_intro = false;
    std::string end_time = "--:--";  // local time the playout is expected to stop
    std::string clock;               // time of day, or the playout's countdown
    std::string_view clock_label = "Time";   // "Time" or "Down"
    bool clock_red = false;          // the countdown is under 10 s
    std::string line1;               // message, error, playlist name, daily status
    bool alert = false;              // line1 holds a message rather than a name
    std::string line2;               // the playlist's progress; empty without one
    std::vector<std::string> title;  // pending start, then the track on air

    bool operator==(const InfoTexts&) const = default;
};

// The second line's counts of the open playlist's rows, kept from one
// build of the texts to the next: only the rows reached for a change since
// the last look are counted again (the list tells which), so a frame no
// longer walks a 100,000-row playlist for them. Rows added, removed or
// moved, or another list, are counted afresh.
class PlaylistCounts {
public:
    struct Counts {
        size_t to_go = 0;    // Waiting, Loading or InPlayer
        size_t audio = 0;    // not a Note
        size_t missing = 0;  // Failed
        bool operator==(const Counts&) const = default;
    };
    // The counts of `items` as they stand now.
    const Counts& of(const playlist::ItemList& items);
    // Walks over every row so far (tests, benchmarks).
    size_t full_counts() const { return full_counts_; }

private:
    const playlist::ItemList* list_ = nullptr;
    std::vector<std::uint8_t> rows_;  // per row: what it added to the counts
    Counts counts_;
    size_t full_counts_ = 0;
};

// The texts for the state as it stands now.
InfoTexts build_info_texts(const app::AppState& state);

// While no audio output is open: "Can't open audio device: {reason}
// (retrying)", the start of the status line; empty otherwise.
std::string no_output_text(const app::AppState& state);

// The same into `out`, reusing its strings' storage: a caller that keeps
// one InfoTexts from frame to frame formats without allocating once the
// texts have reached their usual lengths.
void build_info_texts(const app::AppState& state, InfoTexts& out);

// Seconds rounded up (negative and not-a-number as 0, saturating at the
// largest 64-bit count) as "h:mm:ss" below one day, "d:hh:mm:ss" from one
// day on.
std::string format_duration_long(double seconds);

// Whole seconds as "m:ss", minutes not limited to 59 (75:03).
std::string format_minutes(uint64_t seconds);

}  // namespace vyr::control

// The info panel's texts: see info_texts.h.
//
//   number texts ...... m:ss, h:mm:ss, local times of day
//   on-air sound ...... the deck on air, its length, position and end point
//   run time .......... how long automatic playout goes on from now
//   build_info_texts .. the fields in their order
#include "control/info_texts.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "app/app_state.h"
#include "player/estimates.h"
#include "player/playlist_player.h"
#include "timed/timed_check.h"

namespace vyr::control {

namespace {

using Kind = playlist::ItemState::Kind;
using player::PlayoutMode;

constexpr std::string_view kNone = "--:--";
constexpr int64_t kNsPerSecond = 1'000'000'000;

// --- number texts ---------------------------------------------------------------

// Seconds as a whole count: negative and not-a-number as 0, beyond the
// 64-bit range the largest count.
uint64_t whole_seconds(double seconds, bool round_up) {
    if (!(seconds > 0.0)) return 0;
    const double v = round_up ? std::ceil(seconds) : std::floor(seconds);
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return uint64_t(v);
}

void append_minutes(std::string& out, uint64_t seconds) {
    fmt::format_to(std::back_inserter(out), "{}:{:02}", seconds / 60, seconds % 60);
}

void append_duration_long(std::string& out, double seconds) {
    const uint64_t s = whole_seconds(seconds, true);
    if (s < 86400) {
        fmt::format_to(std::back_inserter(out), "{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    } else {
        fmt::format_to(std::back_inserter(out), "{}:{:02}:{:02}:{:02}", s / 86400, s / 3600 % 24, s / 60 % 60,
                       s % 60);
    }
}

enum class ClockForm { H24, H12, H12Marker };

// The local time of day at `unix_ns` in the process's time zone.
void append_time_of_day(std::string& out, int64_t unix_ns, ClockForm form) {
    const uint32_t sod = timed::local_moment_at(unix_ns).second;
    const uint32_t h = sod / 3600, m = sod / 60 % 60, s = sod % 60;
    if (form == ClockForm::H24) {
        fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", h, m, s);
        return;
    }
    fmt::format_to(std::back_inserter(out), "{}:{:02}:{:02}", h % 12 == 0 ? 12 : h % 12, m, s);
    if (form == ClockForm::H12Marker) out.append(h < 12 ? "am" : "pm");
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The value of the first companion entry with `key` (any letter case),
// empty when there is none.
std::string_view companion_value(const std::optional<playlist::CueInfo>& cue, std::string_view key) {
    if (!cue) return {};
    for (const auto& e : cue->entries)
        if (iequals_ascii(e.key, key)) return e.value;
    return {};
}

// --- on-air sound -------------------------------------------------------------------

struct OnAir {
    size_t deck = 0;
    const engine::Deck* d = nullptr;
    const playlist::PlaylistItem* item = nullptr;  // the linked item, if any
    size_t row = 0;
    double rate = 0;
    double pos = 0;     // seconds
    double length = 0;  // seconds
    double end = 0;     // end point, seconds
    uint64_t segue = kNone64;
};

std::optional<OnAir> on_air_sound(const player::PlayerContext& ctx) {
    const auto deck = player::on_air_playlist_deck(ctx);
    if (!deck || !ctx.decks[*deck].sound) return std::nullopt;
    OnAir a;
    a.deck = *deck;
    a.d = &ctx.decks[*deck];
    const engine::LoadedSound& sound = *a.d->sound;
    const auto& pl = ctx.player.playlist;
    if (a.d->playlist_item && pl && *a.d->playlist_item < pl->items.size()) {
        a.row = *a.d->playlist_item;
        a.item = &pl->items[a.row];
    }
    // A sound without a rate has no time: everything reads 0 rather than
    // dividing by it.
    a.rate = sound.rate;
    if (a.rate > 0) {
        a.length = double(sound.frames) / a.rate;
        if (sound.control) {
            a.pos = double(sound.control->position.load(std::memory_order_relaxed)) / a.rate;
            a.segue = sound.control->segue_frame.load(std::memory_order_relaxed);
        }
    }
    a.end = a.length;
    if (a.d->cue && a.d->cue->auto_out_point) a.end = *a.d->cue->auto_out_point;
    else if (a.segue != kNone64 && a.rate > 0) a.end = double(a.segue) / a.rate;
    return a;
}

double clamp0(double v) { return v > 0.0 ? v : 0.0; }

// --- run time ---------------------------------------------------------------------------

double start_offset(const playlist::PlaylistItem& item) {
    return item.cue && item.cue->auto_start_point ? *item.cue->auto_start_point : 0.0;
}
std::optional<double> out_point(const playlist::PlaylistItem& item) {
    return item.cue ? item.cue->auto_out_point : std::nullopt;
}
// Up to the point where the next item segues in.
double segue_span(const playlist::PlaylistItem& item) {
    const auto end = out_point(item) ? out_point(item) : item.duration;
    return end ? clamp0(*end - start_offset(item)) : 0.0;
}
// To the very end: the last item of a run plays out whole.
double full_span(const playlist::PlaylistItem& item) {
    const auto end = item.duration ? item.duration : out_point(item);
    return end ? clamp0(*end - start_offset(item)) : 0.0;
}

bool no_audio(const playlist::ItemState& s) { return s.is(Kind::Note) || s.is(Kind::Failed); }
bool in_progress(const playlist::ItemState& s) {
    return s.is(Kind::Waiting) || s.is(Kind::Loading) || s.is(Kind::InPlayer);
}

// What one walk over the playlist finds: the playlist's remaining time and
// the run time. The panel is drawn every frame and playlists run to
// thousands of rows, so both share one pass, from the first row either
// needs; only a looping playlist whose chain runs past its last row walks
// on from the top. (The second line's counts are kept by PlaylistCounts.)
struct PlaylistWalk {
    std::optional<double> remaining;  // as player::playlist_time_remaining gives it
    std::optional<double> run;        // seconds until automatic playout would stop
};

PlaylistWalk walk_playlist(const player::PlayerContext& ctx, const std::optional<OnAir>& air) {
    const player::PlayerState& player = ctx.player;
    PlaylistWalk w;
    if (!player.playlist) return w;
    const auto& items = player.playlist->items;
    const PlayoutMode mode = player.playout_mode;

    // The run time exists only while the on-air deck plays an item of the
    // playlist. It chains on from the next item unless the mode, the flags
    // or the next item's state say the playout stops after this sound.
    const auto next = player.next_item;
    bool chaining = false;
    size_t cur = 0;
    if (air && air->item) {
        chaining = next && *next != air->row && *next < items.size() &&
                   (mode == PlayoutMode::Auto || (mode == PlayoutMode::LiveAssist && !air->item->stop)) &&
                   !items[*next].fad && !no_audio(items[*next].state);
        w.run = chaining ? clamp0(air->end - air->pos) : clamp0(air->length - air->pos);
        if (chaining) cur = *next;
    }
    // The remaining time, by the player's rule: what is left of the on-air
    // item, then every later item still to play; without one on air, every
    // item to play from the next one on.
    std::optional<size_t> remain_from;
    double on_air_left = 0, remaining = 0;
    if (air && air->d->playlist_item) {
        remain_from = *air->d->playlist_item + 1;
        on_air_left = player::deck_time_left(*air->d);
    } else if (next) {
        remain_from = *next;
    }

    // A row stops the chain when the current one has Stop in Live Assist or
    // the following one has Fad: the current row then plays out whole.
    const auto stops_at = [&](size_t following) {
        return (mode == PlayoutMode::LiveAssist && items[cur].stop) || items[following].fad;
    };

    const size_t first = std::min(remain_from.value_or(items.size()), chaining ? cur + 1 : items.size());
    for (size_t i = first; i < items.size(); ++i) {
        const playlist::ItemState& state = items[i].state;
        if (remain_from && i >= *remain_from && in_progress(state))
            remaining += player::item_length_seconds(items[i]);
        // The chain's following row is the first later row in progress
        // (a looping playlist's order is walked below).
        if (chaining && !player.playlist->looping && i > cur && in_progress(state)) {
            if (stops_at(i)) {
                *w.run += full_span(items[cur]);
                chaining = false;
            } else {
                *w.run += segue_span(items[cur]);
                cur = i;
            }
        }
    }
    if (remain_from) w.remaining = on_air_left + remaining;
    if (!chaining) return w;
    // A looping playlist follows the player's order, lap after lap; a
    // looping playlist in Auto would chain for ever, so one lap's worth of
    // starts is the bound.
    if (!player.playlist->looping) {
        *w.run += full_span(items[cur]);
        return w;
    }
    player::StartChain::Walk walk = player::StartChain::begin_walk(ctx);
    std::optional<size_t> last;
    while (const auto s = player::StartChain::step(ctx, walk)) {
        if (last) *w.run += segue_span(items[*last]);
        last = s->item;
    }
    *w.run += full_span(items[last.value_or(cur)]);
    return w;
}

// The end of the playout as a local time; beyond a century (a corrupt
// length) there is nothing sensible to show.
void append_end_time(std::string& out, int64_t now_unix_ns, double seconds, ClockForm form) {
    constexpr double kMaxSeconds = 100.0 * 366 * 86400;
    if (!(seconds < kMaxSeconds)) {
        out.append(kNone);
        return;
    }
    const int64_t ms = int64_t(clamp0(seconds) * 1000.0);
    const int64_t end_ms = now_unix_ns / 1'000'000 + ms;
    append_time_of_day(out, end_ms * 1'000'000, form);
}

// The next row of `out.title`, emptied but keeping its storage.
std::string& next_title(InfoTexts& out, size_t& used) {
    if (used == out.title.size()) out.title.emplace_back();
    std::string& line = out.title[used++];
    line.clear();
    return line;
}

// What a row adds to the counts: one bit per count.
constexpr std::uint8_t kToGo = 1, kAudio = 2, kMissing = 4;

std::uint8_t counted(const playlist::ItemState& state) {
    return std::uint8_t((in_progress(state) ? kToGo : 0) | (state.is(Kind::Note) ? 0 : kAudio) |
                        (state.is(Kind::Failed) ? kMissing : 0));
}

void count_in(PlaylistCounts::Counts& c, std::uint8_t bits) {
    c.to_go += (bits & kToGo) != 0;
    c.audio += (bits & kAudio) != 0;
    c.missing += (bits & kMissing) != 0;
}

void count_out(PlaylistCounts::Counts& c, std::uint8_t bits) {
    c.to_go -= (bits & kToGo) != 0;
    c.audio -= (bits & kAudio) != 0;
    c.missing -= (bits & kMissing) != 0;
}

}  // namespace

const PlaylistCounts::Counts& PlaylistCounts::of(const playlist::ItemList& items) {
    const bool same_list = list_ == &items && rows_.size() == items.size();
    const bool listed = items.take_changed_rows([&](size_t row) {
        if (!same_list || row >= rows_.size()) return;
        const std::uint8_t now = counted(items[row].state);
        count_out(counts_, rows_[row]);
        count_in(counts_, now);
        rows_[row] = now;
    });
    if (listed && same_list) return counts_;
    list_ = &items;
    rows_.resize(items.size());
    counts_ = {};
    for (size_t row = 0; row < items.size(); ++row) {
        rows_[row] = counted(items[row].state);
        count_in(counts_, rows_[row]);
    }
    ++full_counts_;
    return counts_;
}

std::string format_duration_long(double seconds) {
    std::string out;
    append_duration_long(out, seconds);
    return out;
}

std::string format_minutes(uint64_t seconds) {
    std::string out;
    append_minutes(out, seconds);
    return out;
}

std::string no_output_text(const app::AppState& state) {
    if (state.output_set || state.output_error.empty()) return {};
    constexpr std::string_view kHead = "Can't open audio device: ";
    // Some reasons come worded as the whole sentence already.
    if (state.output_error.starts_with(kHead)) return fmt::format("{} (retrying)", state.output_error);
    return fmt::format("{}{} (retrying)", kHead, state.output_error);
}

InfoTexts build_info_texts(const app::AppState& state) {
    InfoTexts out;
    build_info_texts(state, out);
    return out;
}

void build_info_texts(const app::AppState& state, InfoTexts& out) {
    // The player's queries take a context of mutable references because
    // the player's operations share it; these queries only read.
    auto& mutable_state = const_cast<app::AppState&>(state);
    const player::PlayerContext ctx = app::player_context(mutable_state);
    const player::PlayerState& player = state.player;
    const int64_t now_ns = state.unix_ns();
    const ClockForm form24 = state.settings.clock_24h ? ClockForm::H24 : ClockForm::H12;

    const std::optional<OnAir> air = on_air_sound(ctx);
    const PlaylistWalk walk = walk_playlist(ctx, air);
    const std::optional<double>& run = walk.run;
    const std::optional<double>& remaining = walk.remaining;

    // Sound texts.
    for (std::string* s : {&out.total, &out.up, &out.third, &out.end_time}) s->clear();
    if (air) {
        std::optional<double> intro;
        if (air->item && air->item->cue && air->item->cue->intro) intro = air->item->cue->intro;
        else if (air->d->cue) intro = air->d->cue->intro;
        out.in_intro = intro && *intro - air->pos > 0.0;
        double third = 0;
        if (out.in_intro) {
            out.third_label = "Intro";
            third = *intro - air->pos;
        } else {
            out.third_label = "Down";
            const player::WallTime now_ms{std::chrono::milliseconds(now_ns / 1'000'000)};
            const auto first = player::estimate_start_times(ctx, now_ms, 1);
            third = first.empty() ? air->length - air->pos : double((first[0].at - now_ms).count()) / 1000.0;
        }
        append_minutes(out.third, whole_seconds(third, true));
        append_end_time(out.end_time, now_ns, run ? *run : clamp0(air->length - air->pos), form24);
        append_minutes(out.total, whole_seconds(air->length, false));
        append_minutes(out.up, whole_seconds(air->pos, false));
    } else {
        for (std::string* s : {&out.total, &out.up, &out.third, &out.end_time}) s->assign(kNone);
        out.third_label = "Intro";
        out.in_intro = false;
    }

    // Clock.
    std::optional<double> countdown;
    if (run) countdown = player.playout_mode == PlayoutMode::Auto ? remaining : run;
    out.clock.clear();
    if (countdown) {
        append_duration_long(out.clock, *countdown);
        out.clock_label = "Down";
        out.clock_red = *countdown < 10.0;
    } else {
        append_time_of_day(out.clock, now_ns, state.settings.clock_24h ? ClockForm::H24 : ClockForm::H12Marker);
        out.clock_label = "Time";
        out.clock_red = false;
    }

    // First line.
    out.line1.clear();
    const auto& message = state.status_message;
    const auto fresh = [&] {
        // Whole seconds, truncated as the age is counted.
        return (now_ns - message->set_at_unix_ns) / kNsPerSecond < 600;
    };
    // While no output is open nothing can sound: that outranks every text
    // but the latest message, which it follows until a device opens.
    const std::string device_line = no_output_text(state);
    if (message && fresh()) {
        fmt::format_to(std::back_inserter(out.line1), "{} at ", message->text);
        append_time_of_day(out.line1, message->set_at_unix_ns, ClockForm::H24);
        if (!device_line.empty()) fmt::format_to(std::back_inserter(out.line1), " · {}", device_line);
        out.alert = true;
    } else if (!device_line.empty()) {
        out.line1.append(device_line);
        out.alert = true;
    } else if (player.playlist_error) {
        out.line1.append(*player.playlist_error);
        out.alert = true;
    } else {
        out.alert = false;
        if (player.playlist) out.line1.append(player.playlist->name);
        else if (!player.daily_status.empty()) out.line1.append(player.daily_status);
        else out.line1.append("No playlist loaded");
    }

    // Second line.
    out.line2.clear();
    if (player.playlist) {
        const PlaylistCounts::Counts& counts = mutable_state.playlist_counts.of(player.playlist->items);
        fmt::format_to(std::back_inserter(out.line2), "{} to go of {}", counts.to_go, counts.audio);
        if (remaining) {
            out.line2.append("  ·  ");
            append_duration_long(out.line2, *remaining);
        }
        if (counts.missing > 0) fmt::format_to(std::back_inserter(out.line2), "  ·  {} missing", counts.missing);
    }

    // Title lines.
    size_t used = 0;
    if (player.timed_start.kind == player::TimedStart::Kind::At) {
        const uint32_t at = player.timed_start.seconds_of_day % 86400;
        const int64_t now_sod = timed::local_moment_at(now_ns).second;
        const int64_t left = std::max<int64_t>(int64_t(at) - now_sod, 0);
        fmt::format_to(std::back_inserter(next_title(out, used)), "Starts at {:02}:{:02}:{:02} (in {}:{:02}:{:02})",
                       at / 3600, at / 60 % 60, at % 60, left / 3600, left / 60 % 60, left % 60);
    } else if (!air) {
        next_title(out, used).append("Nothing on air");
    }
    if (air) {
        const engine::LoadedSound& sound = *air->d->sound;
        std::string& name = next_title(out, used);
        const std::string_view artist = companion_value(air->d->cue, "artist");
        if (!artist.empty()) name.append(artist);
        else if (air->item) name.append(air->item->title);
        else name.append(sound.name);

        std::string& player_line = next_title(out, used);
        fmt::format_to(std::back_inserter(player_line), "Player {} · ", air->deck - engine::kFirstPlaylistDeck + 1);
        append_minutes(player_line, whole_seconds(air->length, false));
        for (std::string_view key : {"Album", "Year", "Composer", "Label"}) {
            const std::string_view v = companion_value(air->d->cue, key);
            if (!v.empty()) fmt::format_to(std::back_inserter(player_line), " · {}", v);
        }
        if (air->item && air->item->sched)
            fmt::format_to(std::back_inserter(player_line), " · scheduled {}", *air->item->sched);
        if (air->item && air->item->played_start)
            fmt::format_to(std::back_inserter(player_line), " · started {}", *air->item->played_start);

        if (air->segue != kNone64 && air->rate > 0) {
            const double point = double(air->segue) / air->rate;
            std::string& line = next_title(out, used);
            line.append("Next point ");
            append_minutes(line, whole_seconds(point, false));
            fmt::format_to(std::back_inserter(line), " · outro {:.0f} s · lead-in {:.0f} ms",
                           clamp0(air->length - point), double(sound.lead_in_frame) * 1000.0 / air->rate);
        }
        fmt::format_to(std::back_inserter(next_title(out, used)), "{:.1f} kHz · {} ch · decoded in {:.1f} s",
                       air->rate / 1000.0, sound.channels, double(sound.decode_time));
        if (air->item) next_title(out, used).append(air->item->path);
    }
    out.title.resize(used);
}

}  // namespace vyr::control

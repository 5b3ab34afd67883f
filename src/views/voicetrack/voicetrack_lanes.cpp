/*
 * Chooses the items around the anchor, loads their sound and guards the take when the choice
 * changes. follow_anchor compares the wanted rows with those last loaded, and on a difference
 * reload_lanes empties the lanes and starts one decode per playable item, each answering on its
 * own channel. take_lane_results polls these channels without blocking and fills the lanes. A take
 * in vt.voice holds up a reload: ask_before_drop records a question, and answer_drop_question
 * clears the way by changing the state that follow_anchor reads on its next call.
 */
#include "views/voicetrack/voicetrack_lanes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "paths/path_mapping.h"

namespace vyr::views {

namespace {

using Kind = playlist::ItemState::Kind;

// Narrower than is_audio, which refuses only failed items and notes. next_item_after uses this one
// below the anchor and is_audio after wrapping, so that a looping playlist can offer items that
// are no longer pending.
bool is_pending(const playlist::PlaylistItem& item) {
    return item.state.is(Kind::Waiting) || item.state.is(Kind::Loading) || item.state.is(Kind::InPlayer);
}

bool is_audio(const playlist::PlaylistItem& item) {
    return !item.state.is(Kind::Failed) && !item.state.is(Kind::Note);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The pointer refers into the player's state and holds only as long as that playlist stays in
// place, so it is fetched anew in each function and not kept.
const playlist::Playlist* open_playlist(const app::AppState& s) {
    return s.player.playlist ? &*s.player.playlist : nullptr;
}

std::string failure_text(const playlist::PlaylistItem& item) {
    if (!item.state.error.empty()) return item.state.error;
    return fmt::format("Can't play {}", item.title);
}

// Why the OUT lane gets no sound for the anchor's row.
std::string out_lane_refusal(const playlist::Playlist* pl, size_t anchor) {
    if (!pl || anchor >= pl->items.size()) return "No playlist item at this place";
    const auto& item = pl->items[anchor];
    if (item.state.is(Kind::Note)) return fmt::format("{} is a note, not a sound", item.title);
    // Reached for a row that is_audio refused and that is not a note, which leaves a failed item.
    return failure_text(item);
}

// With no NEXT item: the first failed item after the anchor (from the top
// again on a looping playlist), which would have come next had it played.
std::optional<size_t> failed_row_after(const playlist::Playlist* pl, size_t anchor) {
    if (!pl) return std::nullopt;
    const size_t n = pl->items.size();
    for (size_t r = anchor + 1; r < n; ++r)
        if (pl->items[r].state.is(Kind::Failed)) return r;
    if (!pl->looping) return std::nullopt;
    for (size_t r = 0; r < std::min(anchor, n); ++r)
        if (pl->items[r].state.is(Kind::Failed)) return r;
    return std::nullopt;
}

}  // namespace

bool has_voice_track(const playlist::Playlist* pl, size_t n) {
    if (!pl || n >= pl->items.size()) return false;
    const auto& cue = pl->items[n].cue;
    if (!cue) return false;
    if (cue->duck || cue->start_offset) return true;
    for (const auto& e : cue->entries)
        if (ascii_iequal(e.key, "voice track")) return !e.value.empty();
    return false;
}

std::optional<size_t> next_item_after(const playlist::Playlist& pl, size_t i) {
    const size_t n = pl.items.size();
    if (n == 0) return std::nullopt;
    for (size_t r = i + 1; r < n; ++r)
        if (is_pending(pl.items[r])) return r;
    if (!pl.looping) return std::nullopt;
    // Caps i at the last row, since the anchor may point past the end of a playlist that has
    // become shorter. Row i itself is tried only after the rows above it.
    const size_t last = std::min(n - 1, i);
    for (size_t r = 0; r < last; ++r)
        if (is_audio(pl.items[r])) return r;
    if (is_audio(pl.items[last])) return last;
    return std::nullopt;
}

NextOfAnchor next_of_anchor(const playlist::Playlist* pl, size_t anchor) {
    NextOfAnchor out;
    if (!pl) return out;
    out.row = next_item_after(*pl, anchor);
    if (out.row && has_voice_track(pl, *out.row)) {
        // Steps over one voice track and no more, so the row found may itself be a voice track. On
        // a looping playlist it may also be the anchor: with two items, the anchor at 0 and a
        // voice track at 1, the search wraps back to 0.
        out.skipped_voice_track = true;
        out.row = next_item_after(*pl, *out.row);
    }
    return out;
}

std::optional<size_t> link_back_target(const playlist::Playlist* pl, size_t anchor) {
    if (!pl || anchor == 0) return std::nullopt;
    // The test reads r before lowering it, so the loop runs from the row above the anchor down to
    // 0 without the unsigned index wrapping. An anchor past the end starts at the last row.
    for (size_t r = std::min(anchor, pl->items.size()); r-- > 0;)
        if (is_audio(pl->items[r]) && !has_voice_track(pl, r)) return r;
    return std::nullopt;
}

bool lanes_need_reload(const VoiceTrackState& vt, size_t anchor, std::optional<size_t> next) {
    // next is compared as an optional, so a NEXT item that appears or disappears also counts as a
    // change.
    return !vt.lanes_loaded || vt.loaded_anchor != anchor || vt.loaded_next != next;
}

LaneInfo lane_info_for(const playlist::PlaylistItem& item, const engine::DecodedAudio& audio) {
    LaneInfo info;
    info.title = item.title;
    info.path = item.path;
    const auto& cue = item.cue;
    if (cue) info.intro = cue->intro;
    if (cue && cue->auto_start_point) {
        info.start_point = *cue->auto_start_point;
    } else {
        info.start_point = audio.rate ? double(audio.first_audible_frame) / double(audio.rate) : 0.0;
    }
    // NaN stands for an unknown length, so that a cue's out point or the item's duration is taken
    // as it is. Otherwise the smaller value wins: for 180 s of sound, an out point of 175 gives
    // 175 and one of 190 gives 180. The duration counts only without an out point, and with none
    // of them the link stays NaN.
    double link = audio.rate ? double(audio.frame_count()) / double(audio.rate) : std::nan("");
    if (cue && cue->auto_out_point) {
        if (std::isnan(link) || *cue->auto_out_point < link) link = *cue->auto_out_point;
    } else if (item.duration) {
        if (std::isnan(link) || *item.duration < link) link = *item.duration;
    }
    info.link_point = link;
    return info;
}

void follow_mix_device(app::AppState& s) {
    auto& vt = s.voice_track;
    if (vt.mix_player.device_name == s.settings.preview_device) return;
    if (s.env.audio) {
        vt.mix_player = audioio::open_mix_player(*s.env.audio, s.settings.preview_device);
    } else {
        audioio::MixPlayer fresh;
        // The name is stored even though no device is opened, or the comparison above would fail
        // on every frame and replace the player each time.
        fresh.device_name = s.settings.preview_device;
        vt.mix_player = std::move(fresh);
    }
}

void follow_anchor(app::AppState& s) {
    auto& vt = s.voice_track;
    // The hold protects a take, so it ends as soon as there is none. The lanes can then catch up
    // in the same call.
    if (!vt.voice) vt.reload_held = false;
    if (!vt.anchor) return;
    const auto next = next_of_anchor(open_playlist(s), *vt.anchor).row;
    if (!lanes_need_reload(vt, *vt.anchor, next)) return;
    // A reload empties the VOICE lane: a take not yet saved waits for the
    // presenter's answer, and stays when they keep it.
    if (vt.reload_held || !ask_before_drop(vt, DropCause::Reload)) return;
    reload_lanes(s, next);
}

void reload_lanes(app::AppState& s, std::optional<size_t> next) {
    auto& vt = s.voice_track;
    if (!vt.anchor) return;
    // Playback stops before the lanes and the take are emptied below.
    audioio::stop_mix(vt.mix_player);
    if (vt.lanes_loaded && vt.loaded_anchor != vt.anchor) vt.status.reset();
    // What is loaded is noted before any decode has succeeded. An item that fails is therefore not
    // started again on every frame; only a change of rows loads again.
    vt.lanes_loaded = true;
    vt.loaded_anchor = vt.anchor;
    vt.loaded_next = next;
    vt.out_lane = {};
    vt.next_lane = {};
    vt.voice.reset();
    // Dropping the receivers means that a late result from an earlier load cannot reach the new
    // lanes.
    vt.decode_jobs.clear();
    // Shows -20 to 40 s, with the link point at 0 a third of the way across.
    vt.view_start = -20.0;
    vt.view_span = 60.0;
    const playlist::Playlist* pl = open_playlist(s);
    // Needs pl to be set and row to be in range, which both callers check. The sending end goes to
    // the decoder and the receiving end waits in decode_jobs.
    auto start = [&](engine::VoiceLane lane, size_t row) {
        auto [tx, rx] = make_channel<engine::LaneDecodeResult>();
        const std::string mapped = paths::map_path(s.paths_text, pl->items[row].path);
        engine::start_voicetrack_decode(std::move(tx), mapped, lane, row);
        vt.decode_jobs.push_back({lane, row, std::move(rx)});
    };
    if (pl && *vt.anchor < pl->items.size() && is_audio(pl->items[*vt.anchor])) {
        start(engine::VoiceLane::Out, *vt.anchor);
    } else {
        vt.out_lane.failure = out_lane_refusal(pl, *vt.anchor);
        vt.status = vt.out_lane.failure;
        vt.status_is_error = true;
    }
    if (pl && next && *next < pl->items.size()) {
        start(engine::VoiceLane::Next, *next);
    } else if (auto failed = failed_row_after(pl, *vt.anchor)) {
        // The item that would have come next cannot play: its reason,
        // rather than a lane that seems to load for ever.
        vt.next_lane.failure = failure_text(pl->items[*failed]);
        if (vt.out_lane.failure) return;  // the status keeps OUT's reason
        vt.status = vt.next_lane.failure;
        vt.status_is_error = true;
    } else {
        vt.next_lane.note = "(no item to play after OUT)";
    }
}

void take_lane_results(app::AppState& s) {
    auto& vt = s.voice_track;
    std::vector<std::pair<LaneDecodeJob, engine::LaneDecodeResult>> done;
    for (size_t i = 0; i < vt.decode_jobs.size();) {
        auto& job = vt.decode_jobs[i];
        // The message is tried before the disconnect, so a decoder that sent its result and then
        // ended is not reported as having stopped without one.
        if (auto msg = job.reply.try_recv()) {
            done.emplace_back(std::move(job), std::move(*msg));
        } else if (!job.reply.disconnected()) {
            ++i;
            continue;
        } else {
            // The decoder ended without a word: said, not waited for.
            VoiceLane& lane = job.lane == engine::VoiceLane::Out ? vt.out_lane : vt.next_lane;
            lane = {};
            lane.failure = "Can't load this item: its decoder stopped without a result";
            vt.status = lane.failure;
            vt.status_is_error = true;
        }
        // Reached for a finished or a dead job. i is not advanced, because the erase moves the
        // next job into this place.
        vt.decode_jobs.erase(vt.decode_jobs.begin() + std::ptrdiff_t(i));
    }
    const playlist::Playlist* pl = open_playlist(s);
    for (auto& [job, result] : done) {
        VoiceLane& lane = job.lane == engine::VoiceLane::Out ? vt.out_lane : vt.next_lane;
        if (!result.outcome) {
            vt.status = result.outcome.error();
            vt.status_is_error = true;
            lane = {};
            lane.failure = result.outcome.error();
            continue;
        }
        // The job's row followed its item through inserts, moves and
        // removals; a removed item's sound is dropped.
        if (!pl || !job.row || *job.row >= pl->items.size()) continue;
        const auto& item = pl->items[*job.row];
        engine::DecodedAudio& audio = result.outcome.value();
        // Taken in a statement of its own: the samples are moved away in the call below, where the
        // order in which arguments are evaluated is not fixed. lane_info_for also has to read the
        // audio before that move.
        const uint64_t count = audio.samples.size();
        lane.info = lane_info_for(item, audio);
        lane.edit = editor::new_audio_edit(std::nullopt, item.title, std::move(audio.samples), count,
                                           std::max<uint16_t>(audio.channels, 1), audio.rate);
        lane.failure.reset();
    }
}

bool ask_before_drop(VoiceTrackState& vt, DropCause cause, std::optional<size_t> target) {
    if (!vt.voice) return true;
    // A question already open keeps its cause and target, so a later request cannot change what
    // the presenter is answering.
    if (!vt.question) vt.question = DropQuestion{cause, target};
    return false;
}

bool answer_drop_question(VoiceTrackState& vt, bool drop) {
    if (!vt.question) return false;
    const DropQuestion q = *vt.question;
    vt.question.reset();
    if (!drop) {
        // Without this, follow_anchor would put the same question again on the next frame, as the
        // rows still differ.
        if (q.cause == DropCause::Reload) vt.reload_held = true;
        return false;
    }
    audioio::stop_mix(vt.mix_player);
    vt.voice.reset();
    vt.reload_held = false;
    // Only the anchor is moved here; follow_anchor then sees the difference and reloads. For a
    // Reload cause nothing more is needed, since with the take gone the reload goes through by
    // itself.
    if ((q.cause == DropCause::LinkBack || q.cause == DropCause::LinkForward) && q.target) vt.anchor = q.target;
    return q.cause == DropCause::Record;
}

}  // namespace vyr::views

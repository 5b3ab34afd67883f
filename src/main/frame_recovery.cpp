// Recovery in the frame loop: restarting the sounds a crashed run was
// playing once their decks hold them again, saving the resume document
// every 2 s, and deleting it on a clean exit.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/resume_apply.h"
#include "app/resume_build.h"
#include "main/frame_loop.h"
#include "resume/resume_file.h"
#include "resume/resume_state.h"
#include "util/start_steps.h"

namespace vyr::frame {

namespace {

using playlist::ItemState;
using Kind = playlist::ItemState::Kind;

// Sounds that would have ended (or reached their segue point) less than
// this before now are not started for a moment of sound.
constexpr double kEndMarginSeconds = 0.5;

// Where the sound of `entry` ends, in seconds: for the on-air item its cue
// out point, else its listed duration, else the sound's own length.
double end_seconds(const AppState& state, const app::ResumeStart& entry, const engine::LoadedSound& sound) {
    if (entry.item && state.player.playlist && *entry.item < state.player.playlist->items.size()) {
        const auto& item = state.player.playlist->items[*entry.item];
        if (item.cue && item.cue->auto_out_point) return *item.cue->auto_out_point;
        if (item.duration) return *item.duration;
    }
    return sound.seconds();
}

// Starts a deck's sound `seconds` in, the way a restart does: a playing
// sound seeks, a stopped one is cued there; then the start protocol with
// no request time (an automatic start measures no latency).
void start_deck_at(AppState& state, size_t deck, double seconds) {
    engine::Deck& d = state.decks[deck];
    const engine::LoadedSound& sound = *d.sound;
    engine::PlayControl& control = *sound.control;
    uint64_t target = 0;
    if (sound.frames > 0) {
        const double frame = std::max(seconds, 0.0) * double(sound.rate);
        target = frame >= double(sound.frames - 1) ? sound.frames - 1 : uint64_t(frame);
    }
    if (control.playing.load(std::memory_order_acquire)) {
        control.seek_request.store(int64_t(target), std::memory_order_release);
    } else {
        control.seek_target.store(int64_t(target), std::memory_order_release);
        control.position.store(target, std::memory_order_relaxed);
    }
    engine::start_deck(state.decks, state.share(), deck, /*automatic=*/true);
    note_start_step("deck-start");
}

// The on-air item would have ended: it is done, and the playlist goes on.
void finish_item(AppState& state, size_t row) {
    auto& pl = state.player.playlist;
    if (!pl) {
        state.player.next_item.reset();
        return;
    }
    if (row < pl->items.size()) pl->items[row].state = ItemState::played();
    auto ctx = app::player_context(state);
    const auto next = player::following_item(ctx, row);
    state.player.next_item = next;
    if (next) player::start_playlist_at(ctx, *next);
}

// True when the entry is settled (dropped), false to keep it for the next
// frame.
bool settle(AppState& state, const app::ResumeStart& entry, double now_unix) {
    if (!engine::valid_deck(entry.deck)) return true;
    engine::Deck& d = state.decks[entry.deck];

    // A port entry holds only while its deck still has that port's file: a
    // file loaded in its place meanwhile must not start at a stale position.
    const bool matches = app::resume_start_holds(entry, d);

    if (!d.sound || !d.sound->control) {
        return !(matches && d.loading && state.now_ns() < entry.deadline_ns);
    }
    if (!matches) return true;

    if (std::isnan(entry.position)) {
        d.ended = true;
        return true;
    }
    const double target = entry.position + std::max(0.0, now_unix - double(entry.saved));
    const double end = end_seconds(state, entry, *d.sound);
    if (target < end - kEndMarginSeconds) {
        start_deck_at(state, entry.deck, target);
        return true;
    }
    if (!entry.item) {
        d.ended = true;
    } else {
        finish_item(state, *entry.item);
    }
    return true;
}

}  // namespace

void restart_resumed_decks(AppState& state) {
    if (state.resume_starts.empty()) return;
    auto entries = std::exchange(state.resume_starts, {});
    const double now_unix = double(state.unix_ns() / 1'000'000) / 1000.0;  // millisecond precision
    for (const auto& entry : entries) {
        if (!settle(state, entry, now_unix)) state.resume_starts.push_back(entry);
    }
}

void save_resume_state(AppState& state) {
    if (!state.resume_writer) return;
    // The frame copies the state into a snapshot, the playlist's items only
    // where they changed since the last save; the JSON text of a long
    // playlist is made on the writer thread, which writes out only the
    // items it did not write last time.
    const bool saved = state.resume_writer->tick_snapshot([&state] {
        auto doc = std::make_shared<const resume::ResumeState>(app::build_resume_state_but_playlist(state));
        std::shared_ptr<const resume::PlaylistSnapshot> playlist;
        if (state.player.playlist) {
            playlist = state.resume_playlists.take(*state.player.playlist);
            // A long playlist just opened is copied a piece a frame; the
            // save follows once all of it is in.
            if (!playlist) return resume::ResumeWriter::TextMaker();
        }
        return resume::ResumeWriter::TextMaker([doc, playlist, texts = state.resume_texts] {
            return resume::resume_text(*doc, playlist.get(), texts.get());
        });
    });
    if (saved) state.last_resume_save = state.now_ns();
}

void handle_exit(AppState& state) {
    // Waits (at most 2 s: a hung disk must not keep the program from
    // closing) for a save still writing, so no late rename brings the file
    // back, then deletes it; errors are ignored.
    if (state.resume_writer) state.resume_writer->finish();
}

}  // namespace vyr::frame

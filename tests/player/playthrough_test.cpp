// A playlist read from a file, played through end to end over the test
// device the way the frame loop will drive it: every simulated frame the
// test drains the deck loads, notes start and stop edges, sets segue frames
// from the level envelope, preloads the next item, writes the on-air link
// and pulls 20 ms of output. The onsets in the pulled audio must fall on
// the segue frames exactly. A port list with two queued files moves on the
// same way.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "player/playlist_player.h"
#include "player_rig.h"
#include "playlist/playlist_file.h"
#include "portlist/port_lists.h"
#include "support/audio_fixtures.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::player {
namespace {

using playlist::ItemState;
using Kind = playlist::ItemState::Kind;
using test::PlayerRig;

constexpr size_t kFrameSamples = 960;  // 20 ms at 48 kHz
constexpr uint64_t kFrameNs = 20'000'000;
constexpr size_t kNone = size_t(-1);

std::filesystem::path tone(double seconds, double frequency, double amplitude) {
    return test::make_audio({.format = test::AudioFormat::Wav, .seconds = seconds, .rate = 48000,
                             .frequency = frequency, .amplitude = amplitude});
}

std::filesystem::path silence(double seconds) {
    return test::make_audio(
        {.format = test::AudioFormat::Wav, .signal = test::Signal::Silence, .seconds = seconds, .rate = 48000});
}

// The sound of one playlist item as it began to play: where its start
// frame landed in the pulled output (for a start taken at a frame's pull),
// and what is needed to find its onset.
struct Start {
    size_t row = 0;
    size_t frame_index = 0;   // the simulated frame during whose pull it began
    uint64_t in_frame = 0;
    uint64_t segue_frame = 0;
    engine::SharedArray<int16_t> samples;
    uint16_t channels = 2;
};

// The application state and the frame loop's playlist and port duties, in
// the order the frame loop runs them.
struct Studio {
    test::TempDir dir;
    PlayerRig rig;
    std::vector<float> out;  // everything pulled, interleaved stereo
    std::vector<Start> starts;
    size_t frame_index = 0;
    bool run_ports = false;

    playlist::Playlist read(const std::string& name) {
        auto pl = playlist::load_playlist_file(dir / name, playlist::ReadContext{});
        EXPECT_TRUE(pl.ok()) << pl.error();
        return pl.ok() ? std::move(pl).value() : playlist::Playlist{};
    }

    void mark_load(const engine::DeckLoadApplied& applied) {
        auto& pl = rig.player.playlist;
        if (!applied.playlist_item || !pl || *applied.playlist_item >= pl->items.size()) return;
        auto& state = pl->items[*applied.playlist_item].state;
        if (applied.kind == engine::DeckLoadApplied::Kind::Installed) state = ItemState::in_player(applied.deck);
        if (applied.kind == engine::DeckLoadApplied::Kind::Failed) state = ItemState::failed(applied.error);
    }

    // The frame loop drains without waiting; a test waits for loads under
    // way first, so that no outcome depends on how fast a thread decodes.
    void drain_loads() {
        EXPECT_TRUE(test::eventually([&] {
            while (auto r = rig.loads.receiver.try_recv())
                mark_load(engine::apply_deck_load(rig.decks, rig.ctx.outputs, std::move(*r)));
            bool busy = false;
            for (const auto& d : rig.decks) busy = busy || d.loading.has_value();
            return !busy;
        })) << "a deck load never finished";
    }

    // Without an Auto Out Point the segue frame follows the level envelope:
    // the end of the last 10 ms block at or above the segue level.
    void set_envelope_segues() {
        for (auto& d : rig.decks) {
            if (!d.sound || (d.cue && d.cue->auto_out_point)) continue;
            const auto& s = *d.sound;
            const uint64_t block = std::max<uint32_t>(s.rate / 100, 1);
            uint64_t segue = s.frames;
            for (size_t i = s.level_envelope.size(); i-- > 0;)
                if (s.level_envelope.data()[i] >= rig.settings.next_db) {
                    segue = std::min<uint64_t>((i + 1) * block, s.frames);
                    break;
                }
            d.control()->segue_frame.store(segue);
        }
    }

    std::optional<size_t> following_row(size_t row) const {
        const auto& items = rig.player.playlist->items;
        for (size_t i = row + 1; i < items.size(); ++i)
            if (items[i].state.is(Kind::Waiting) || items[i].state.is(Kind::Loading) ||
                items[i].state.is(Kind::InPlayer))
                return i;
        return std::nullopt;
    }

    void playlist_edges() {
        for (size_t d = 4; d <= 6; ++d) {
            auto& deck = rig.decks[d];
            const bool playing = deck.playing();
            if (playing && !deck.was_playing) {
                deck.started_at = rig.ctx.now_ns;
                if (deck.playlist_item) {
                    const size_t row = *deck.playlist_item;
                    EXPECT_TRUE(rig.player.playlist->items[row].state.is(Kind::InPlayer)) << "row " << row;
                    starts.push_back({row, frame_index - 1, deck.control()->in_frame.load(),
                                      deck.control()->segue_frame.load(), deck.sound->samples,
                                      deck.sound->channels});
                    if (rig.player.next_item == row) rig.player.next_item = following_row(row);
                }
            }
            if (!playing && deck.was_playing && deck.playlist_item) {
                deck.was_playing = false;
                EXPECT_TRUE(set_item_done(rig.ctx, *deck.playlist_item, true));
                continue;
            }
            deck.was_playing = playing;
        }
        // A pending start: the next item's deck starts once it is loaded.
        if (rig.player.timed_start.kind == TimedStart::Kind::Now && rig.player.next_item) {
            const auto d = playlist_deck_of_item(rig.ctx, *rig.player.next_item);
            if (d && rig.decks[*d].sound) {
                rig.decks[*d].control()->request_start(rig.settings.skip_lead_in, kNone64);
                rig.player.timed_start = {};
            }
        }
    }

    // The next item is loaded ahead onto a free deck; one that failed to
    // load is passed over.
    void preload_next() {
        auto& pl = rig.player.playlist;
        while (rig.player.next_item && pl->items[*rig.player.next_item].state.is(Kind::Failed))
            rig.player.next_item = following_row(*rig.player.next_item);
        if (!rig.player.next_item) return;
        const size_t n = *rig.player.next_item;
        if (!pl->items[n].state.is(Kind::Waiting) || playlist_deck_of_item(rig.ctx, n)) return;
        std::vector<size_t> keep{n};
        if (auto on = on_air_playlist_deck(rig.ctx); on && rig.decks[*on].playlist_item)
            keep.push_back(*rig.decks[*on].playlist_item);
        if (auto d = free_playlist_deck(rig.ctx, keep)) load_item_into_fader_deck(rig.ctx, *d, n);
    }

    void port_upkeep() {
        auto ctx = rig.ctx.port_context();
        for (size_t p = 0; p < engine::kPortCount; ++p)
            rig.share().set_next_deck(p, rig.ctx.port_seq_flags[p] ? p : engine::kNoDeck);
        // Wait for the preloads under way, as for deck loads.
        EXPECT_TRUE(test::eventually([&] {
            portlist::port_list_upkeep(ctx);
            bool busy = false;
            for (const auto& f : rig.ports.in_flight) busy = busy || f.has_value();
            return !busy;
        })) << "a preload never finished";
        portlist::port_list_upkeep(ctx);
    }

    void frame() {
        drain_loads();
        playlist_edges();
        preload_next();
        drain_loads();
        if (run_ports) port_upkeep();
        set_envelope_segues();
        update_playlist_link(rig.ctx);
        auto b = rig.pull(kFrameSamples);
        out.insert(out.end(), b.begin(), b.end());
        rig.ctx.now_ns += kFrameNs;
        ++frame_index;
    }

    void run_seconds(double seconds) {
        const size_t frames = size_t(seconds * 50);
        for (size_t i = 0; i < frames; ++i) frame();
    }

    const Start* start_of(size_t row) const {
        for (const auto& s : starts)
            if (s.row == row) return &s;
        return nullptr;
    }

    // The longest run of silent frames in [from, to).
    size_t longest_silence(size_t from, size_t to) const {
        size_t run = 0, longest = 0;
        for (size_t f = from; f < to && f * 2 < out.size(); ++f) {
            run = out[f * 2] == 0.0f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }
    // The largest magnitude in [from, to).
    float peak(size_t from, size_t to) const {
        float p = 0;
        for (size_t f = from; f < to && f * 2 < out.size(); ++f) p = std::max(p, std::fabs(out[f * 2]));
        return p;
    }

    // The first output frame from `from` on whose left sample exceeds
    // `above` in magnitude; kNone when there is none.
    size_t first_output_above(size_t from, float above) const {
        for (size_t f = from; f * 2 < out.size(); ++f)
            if (std::fabs(out[f * 2]) > above) return f;
        return kNone;
    }
};

// Where a sound's first sample above `above` lies after its start frame.
uint64_t onset_offset(const Start& s, float above) {
    const size_t frames = s.samples.size() / s.channels;
    for (size_t f = s.in_frame; f < frames; ++f)
        if (std::fabs(s.samples.data()[f * s.channels] / 32768.0f) > above) return f - s.in_frame;
    return kNone;
}

// Four items; the scheduled times make the second the entry for now. It is
// a silent bed whose companion file puts its segue at 0.5 s; the third is
// a quiet tone that segues at its end by its level; the fourth is loud.
void write_timed_list(Studio& s) {
    std::filesystem::copy_file(tone(1.0, 330, 0.9), s.dir / "opener.wav");
    std::filesystem::copy_file(silence(1.0), s.dir / "bed.wav");
    std::filesystem::copy_file(tone(0.8, 440, 0.25), s.dir / "song.wav");
    std::filesystem::copy_file(tone(1.0, 1000, 0.75), s.dir / "closer.wav");
    s.dir.write("bed.VYR", "[MARKERS]\r\nAuto Start Point=0\r\nAuto Out Point=500\r\n");
    s.dir.write("morning.pltxt",
                "[ITEM 1]\r\nTitle=Opener\r\nFilename=opener.wav\r\nSched Time=10:00:00\r\n"
                "[ITEM 2]\r\nTitle=Bed\r\nFilename=bed.wav\r\nSched Time=10:00:10\r\n"
                "[ITEM 3]\r\nTitle=Song\r\nFilename=song.wav\r\n"
                "[ITEM 4]\r\nTitle=Closer\r\nFilename=closer.wav\r\n");
}

constexpr double kNow = 10 * 3600 + 30;  // 10:00:30, local time of day

TEST(Playthrough, AutoPlaysFromTheCurrentEntryAndEachNextStartsOnTheSegueFrame) {
    Studio s;
    write_timed_list(s);
    s.rig.player.playout_mode = PlayoutMode::Auto;
    set_playlist_from_current_time(s.rig.ctx, s.read("morning.pltxt"), kNow);
    ASSERT_TRUE(s.rig.player.playlist);
    const auto& items = s.rig.player.playlist->items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(s.rig.player.next_item, 1u);
    EXPECT_TRUE(items[0].state.is(Kind::Skipped));

    s.run_seconds(3.0);

    EXPECT_TRUE(items[0].state.is(Kind::Skipped));
    for (size_t row : {1, 2, 3}) EXPECT_TRUE(items[row].state.is(Kind::Played)) << "row " << row;
    EXPECT_EQ(s.rig.player.next_item, std::nullopt);
    ASSERT_EQ(s.starts.size(), 3u);
    const Start& bed = s.starts[0];
    const Start& song = s.starts[1];
    const Start& closer = s.starts[2];
    EXPECT_EQ(bed.row, 1u);
    EXPECT_EQ(song.row, 2u);
    EXPECT_EQ(closer.row, 3u);
    EXPECT_EQ(bed.segue_frame, 24000u);  // from the companion file
    EXPECT_EQ(song.segue_frame, 38400u);  // the song's level holds to its end

    // The bed starts with the first frame of the pull after the timed start.
    const size_t bed_at = bed.frame_index * kFrameSamples;
    const size_t song_at = bed_at + (bed.segue_frame - bed.in_frame);
    const size_t closer_at = song_at + (song.segue_frame - song.in_frame);
    EXPECT_EQ(s.first_output_above(0, 0.0f), song_at + onset_offset(song, 0.0f));
    EXPECT_EQ(s.first_output_above(0, 0.5f), closer_at + onset_offset(closer, 0.5f));
    // No dead air from the song's first sound to the closer's end (a tone's
    // zero crossing is a single silent frame at most).
    EXPECT_LE(s.longest_silence(song_at + 1, closer_at + 48000 - 2), 1u);
    EXPECT_GT(s.peak(song_at, closer_at), 0.2f);
    EXPECT_LT(s.peak(song_at, closer_at), 0.26f);
}

TEST(Playthrough, ManualPlaysOnlyTheStartedItem) {
    Studio s;
    write_timed_list(s);
    s.rig.player.playout_mode = PlayoutMode::Manual;
    set_playlist_from_current_time(s.rig.ctx, s.read("morning.pltxt"), kNow);

    s.run_seconds(2.0);

    const auto& items = s.rig.player.playlist->items;
    ASSERT_EQ(s.starts.size(), 1u);
    EXPECT_EQ(s.starts[0].row, 1u);
    EXPECT_TRUE(items[1].state.is(Kind::Played));
    EXPECT_TRUE(items[2].state.is(Kind::InPlayer));  // loaded and waiting for the operator
    EXPECT_TRUE(items[3].state.is(Kind::Waiting));
    EXPECT_EQ(s.first_output_above(0, 0.0f), kNone);
    for (size_t d = 4; d <= 6; ++d) EXPECT_FALSE(s.rig.decks[d].playing()) << "deck " << d;
}

TEST(Playthrough, MissingFileInTheMiddleIsFailedAndSkipped) {
    Studio s;
    std::filesystem::copy_file(silence(1.0), s.dir / "bed.wav");
    std::filesystem::copy_file(tone(1.0, 1000, 0.75), s.dir / "closer.wav");
    s.dir.write("bed.VYR", "[MARKERS]\r\nAuto Start Point=0\r\nAuto Out Point=500\r\n");
    s.dir.write("gap.m3u", "#EXTM3U\nbed.wav\ngone.wav\ncloser.wav\n");
    s.rig.player.playout_mode = PlayoutMode::Auto;
    set_playlist(s.rig.ctx, s.read("gap.m3u"), false);
    ASSERT_TRUE(start_playlist_at(s.rig.ctx, 0));

    s.run_seconds(2.5);

    const auto& items = s.rig.player.playlist->items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].state.is(Kind::Played));
    EXPECT_TRUE(items[1].state.is(Kind::Failed));
    EXPECT_FALSE(items[1].state.error.empty());
    EXPECT_TRUE(items[2].state.is(Kind::Played));
    ASSERT_EQ(s.starts.size(), 2u);
    const Start& bed = s.starts[0];
    const Start& closer = s.starts[1];
    EXPECT_EQ(closer.row, 2u);
    const size_t closer_at = bed.frame_index * kFrameSamples + (bed.segue_frame - bed.in_frame);
    EXPECT_EQ(s.first_output_above(0, 0.0f), closer_at + onset_offset(closer, 0.0f));
}

// Port 1 in sequence with two files queued behind the one on its deck: each
// takes over at the end of the one before, to the frame, and the list
// empties entry by entry.
TEST(Playthrough, PortListAdvancesAtTheSegue) {
    Studio s;
    s.run_ports = true;
    std::filesystem::copy_file(tone(0.6, 440, 0.25), s.dir / "one.wav");
    std::filesystem::copy_file(tone(0.6, 1000, 0.75), s.dir / "two.wav");
    std::filesystem::copy_file(tone(0.6, 440, 0.25), s.dir / "three.wav");
    s.rig.ctx.port_seq_flags[0] = true;
    auto ctx = s.rig.ctx.port_context();
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
        ASSERT_TRUE(portlist::port_list_add(ctx, 0, (s.dir / name).string(), name));
    s.drain_loads();
    ASSERT_TRUE(s.rig.decks[0].sound);
    EXPECT_EQ(portlist::port_list_entries(s.rig.ports, 0).size(), 2u);

    auto* first = s.rig.decks[0].control();
    const uint64_t first_in = first->in_frame.load();
    first->request_start(false, kNone64);
    s.frame();  // starts with this pull's first frame
    ASSERT_TRUE(s.rig.decks[0].playing());
    s.run_seconds(0.2);
    // The second file is prepared on the port's output before the segue.
    ASSERT_TRUE(s.rig.ports.next[0]);
    EXPECT_EQ(portlist::port_list_entries(s.rig.ports, 0).size(), 2u);
    const engine::SharedArray<int16_t> two = s.rig.ports.next[0]->sound.samples;
    const uint64_t two_in = s.rig.ports.next[0]->sound.control->in_frame.load();

    s.run_seconds(0.6);
    // The second took over the deck; the third is prepared behind it.
    EXPECT_NE(s.rig.decks[0].control(), first);
    EXPECT_TRUE(s.rig.decks[0].playing());
    ASSERT_EQ(portlist::port_list_entries(s.rig.ports, 0).size(), 1u);
    EXPECT_EQ(portlist::port_list_entries(s.rig.ports, 0)[0].title, "three.wav");

    // The first started at its in frame with the output's first frame and
    // segues at its end (its level holds to the end); so does the second.
    const size_t two_at = 28800 - first_in;
    const size_t three_at = two_at + (28800 - two_in);
    Start second{0, 0, two_in, 0, two, 2};
    EXPECT_EQ(s.first_output_above(0, 0.5f), two_at + onset_offset(second, 0.5f));
    auto* second_control = s.rig.decks[0].control();

    s.run_seconds(0.6);
    EXPECT_NE(s.rig.decks[0].control(), second_control);
    EXPECT_TRUE(s.rig.decks[0].playing());
    EXPECT_TRUE(portlist::port_list_entries(s.rig.ports, 0).empty());
    // The quiet third follows the loud second without a gap.
    EXPECT_GT(s.peak(three_at - 100, three_at), 0.5f);
    EXPECT_LT(s.peak(three_at + 1, three_at + 24000), 0.26f);
    EXPECT_LE(s.longest_silence(1, three_at + 24000), 1u);

    s.run_seconds(0.6);
    EXPECT_FALSE(s.rig.decks[0].playing());
    EXPECT_TRUE(s.rig.ports.still_sounding.empty());
}

}  // namespace
}  // namespace vyr::player

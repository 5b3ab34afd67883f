// The voice-track view's decisions without a GUI: time texts, zoom and
// ruler, auto-trim and placement of a take, the NEXT item rules, what a
// lane keeps of its item, file names, and the take's companion entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "views/voicetrack/voicetrack_canvas.h"
#include "views/voicetrack/voicetrack_lanes.h"
#include "views/voicetrack/voicetrack_save.h"
#include "views/voicetrack/voicetrack_timeline.h"
#include "views/voicetrack/voicetrack_transport.h"

namespace vyr::views {
namespace {

using playlist::ItemState;

// Rounding comes first so that a carry reaches the minutes: 59.96 becomes 60.0 and then "1:00.0".
// The sign is decided after rounding too, so -0.04 shows no minus. With `sign` false the minus is
// dropped, and NaN reads as zero.
TEST(VoiceTrackTime, TextsRoundToTenthsBeforeSplittingMinutes) {
    struct Case {
        double seconds;
        bool sign;
        const char* text;
    } cases[] = {
        {75.3, true, "1:15.3"},  {-3.5, true, "-0:03.5"}, {0.0, true, "0:00.0"},
        {59.96, true, "1:00.0"},  // never "0:60.0"
        {-59.96, true, "-1:00.0"}, {119.95, false, "2:00.0"}, {12.5, false, "0:12.5"},
        {-3.5, false, "0:03.5"},  {-0.04, true, "0:00.0"},  {std::nan(""), true, "0:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(vt_time_text(c.seconds, c.sign), c.text) << c.seconds;
}

// The new span is the old one times the factor, held between 2 and 600: 3.8 * 0.5 = 1.9 gives 2,
// and 350 * 2 = 700 gives 600. The pointer's time must stay put even when the limit changes the
// effective factor.
TEST(VoiceTrackTimeline, ZoomKeepsTheTimeUnderThePointerWithinTwoToSixHundredSeconds) {
    struct Case {
        double span, factor, about, expect_span;
    } cases[] = {{60, 0.5, 10, 30}, {3.8, 0.5, 0, 2}, {350, 2, -5, 600}, {60, 1.0, 3, 60}};
    for (const auto& c : cases) {
        VoiceTrackState vt;
        vt.view_start = -20;
        vt.view_span = c.span;
        // The pixel is taken before zooming and mapped back afterwards. In the first case time 10
        // lies at x = 500 in a view from -20 over 60 s; with a span of 30 the view has to start at
        // -5 to keep it there.
        const double x = time_to_x(vt, c.about, 0, 1000);
        zoom_about(vt, c.about, c.factor);
        EXPECT_DOUBLE_EQ(vt.view_span, c.expect_span);
        EXPECT_NEAR(x_to_time(vt, x, 0, 1000), c.about, 1e-9) << "the time under the pointer stays";
    }
    // The arguments are the visible span and the pixels per second. Both calls at 20 pixels per
    // second give different steps, so the span counts as well as the scale.
    EXPECT_EQ(ruler_step(60, 1200.0 / 60.0), 5.0) << "60 s on 1200 px: every 5 s";
    EXPECT_EQ(ruler_step(5, 20), 0.5);
    EXPECT_EQ(ruler_step(600, 2), 120.0);
}

// Builds a mono take whose loud part starts at an exactly known frame. The quiet parts hold 3
// instead of 0, so trimming has to go by a level and cannot just look for non-zero samples.
std::vector<int16_t> take_of(uint32_t rate, double silence_before, double speech, double silence_after,
                             int16_t level = 8000) {
    const size_t a = size_t(silence_before * rate), b = size_t(speech * rate), c = size_t(silence_after * rate);
    std::vector<int16_t> s(a + b + c, 3);
    // The sign flips on every sample, so each frame of the speech is at full level and the first
    // and last loud frames are exact.
    for (size_t i = 0; i < b; ++i) s[a + i] = (i % 2) ? level : int16_t(-level);
    return s;
}

TEST(VoiceTrackTake, AutoTrimKeepsFiftyMillisecondsBeforeAndAQuarterSecondAfterTheVoice) {
    const auto s = take_of(48000, 2.0, 1.5, 3.0);
    const auto p = place_take(s, 1, 48000, -10.0, std::nullopt);
    // The voice covers frames 96000 to 168000. At 48 kHz the 50 ms kept before it are 2400 frames
    // and the quarter second after it is 12000, so the trim runs from 93600 to 180000.
    EXPECT_EQ(p.trim_start, 96000u - 2400u);
    EXPECT_EQ(p.trim_end, 96000u + 72000u + 12000u);
    // Trimming moves the voice's start later than the recording's: 93600 frames are 1.95 s, added
    // to the recording start at -10.
    EXPECT_NEAR(p.voice_start, -10.0 + 1.95, 1e-9);
    EXPECT_NEAR(p.next_in, (p.trim_end - p.trim_start) / 48000.0, 1e-12) << "no mark: NEXT follows the voice";

    // The 48000 samples are two channels, hence 24000 frames: trim points count frames, not
    // samples.
    const auto quiet = std::vector<int16_t>(48000, 184);
    const auto q = place_take(quiet, 2, 48000, -10.0, std::nullopt);
    EXPECT_EQ(q.trim_start, 0u);
    EXPECT_EQ(q.trim_end, 24000u) << "never loud: kept whole";

    // The loud frame is the last of ten, so both margins would reach outside the take and must
    // stop at its ends. The value -32768 has no positive counterpart in int16_t, so its magnitude
    // has to be taken in a wider type.
    std::vector<int16_t> loud_edge(10, 0);
    loud_edge[9] = -32768;
    const auto e = place_take(loud_edge, 1, 48000, 0.0, std::nullopt);
    EXPECT_EQ(e.trim_start, 0u);
    EXPECT_EQ(e.trim_end, 10u);
}

TEST(VoiceTrackTake, PlacementFollowsTheNextMark) {
    // Pre-roll 10, first loud frame at 1 s, NEXT pressed at 7.3 s.
    const auto s = take_of(48000, 1.0, 5.0, 2.0);
    // The mark is a time on the timeline, while `next_in` counts from the trimmed voice's start:
    // the voice starts at -10 + 0.95 = -9.05, and -2.7 - (-9.05) = 6.35.
    const auto p = place_take(s, 1, 48000, -10.0, -10.0 + 7.3);
    EXPECT_NEAR(p.voice_start, -9.05, 1e-9);
    EXPECT_NEAR(p.next_in, 6.35, 1e-9);
    // The mark at -9.5 lies 0.45 s before the voice, and the offset is held at 0 instead of going
    // negative.
    const auto early = place_take(s, 1, 48000, -10.0, -9.5);
    EXPECT_EQ(early.next_in, 0.0) << "a mark before the voice brings NEXT in with it";
}

// Row i gets states[i] and a path of its own, so the row numbers in the tests can be read straight
// off the state list.
playlist::Playlist list_of(std::vector<ItemState> states, bool looping = false) {
    playlist::Playlist pl;
    for (size_t i = 0; i < states.size(); ++i) {
        auto item = playlist::new_playlist_item("/a/" + std::to_string(i) + ".wav");
        item.state = states[i];
        pl.items.push_back(std::move(item));
    }
    pl.looping = looping;
    return pl;
}

// Replaces the whole cue, so an offset or duck level set earlier is gone and the entries alone
// decide whether the row counts as a voice track.
void make_voice_track(playlist::PlaylistItem& item, std::vector<playlist::CompanionEntry> entries) {
    item.cue = playlist::CueInfo{};
    item.cue->entries = std::move(entries);
}

// The search first looks for a pending item after the anchor. Only a looping list then wraps to
// its start, where played and skipped items count as well, and it may come back to the anchor
// itself. An empty list gives no row even when looping.
TEST(VoiceTrackLanes, NextItemRules) {
    const auto W = ItemState::waiting(), P = ItemState::played(), N = ItemState::note(),
               F = ItemState::failed("x"), S = ItemState::skipped();
    struct Case {
        const char* name;
        std::vector<ItemState> states;
        bool looping;
        size_t anchor;
        std::optional<size_t> next;
    } cases[] = {
        {"the next pending item", {W, W, P, W}, false, 1, 3},
        {"the last row of a list that does not loop", {W, W, W}, false, 2, std::nullopt},
        {"looping: played rows after, wrap to the first audio item", {N, P, W, P, P}, true, 2, 1},
        {"looping: only the anchor is audio", {N, W, F}, true, 1, 1},
        {"looping: skipped items count when wrapping", {S, W, P}, true, 1, 0},
        {"notes and failed items are never pending", {W, N, F, W}, false, 0, 3},
        {"empty", {}, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto pl = list_of(c.states, c.looping);
        EXPECT_EQ(next_of_anchor(&pl, c.anchor).row, c.next) << c.name;
    }
    EXPECT_FALSE(next_of_anchor(nullptr, 0).row);

    auto pl = list_of({W, W, W, W});
    // A start offset in the cue is enough to make row 1 a voice track, without any companion
    // entry.
    pl.items[1].cue = playlist::CueInfo{};
    pl.items[1].cue->start_offset = -2.0;
    const auto n = next_of_anchor(&pl, 0);
    EXPECT_EQ(n.row, 2u) << "a voice track after the anchor is stepped over";
    EXPECT_TRUE(n.skipped_voice_track);

    // Names match in any letter case, and the search ends at the first match: its empty value
    // answers no, although the second entry says "1".
    make_voice_track(pl.items[1], {{"INFO", "VOICE TRACK", ""}, {"INFO", "Voice Track", "1"}});
    EXPECT_FALSE(has_voice_track(&pl, 1)) << "the first entry's empty value decides";
    make_voice_track(pl.items[1], {{"INFO", "voice track", "1"}});
    EXPECT_TRUE(has_voice_track(&pl, 1));
    // A duck level alone also marks a voice track. A row past the end of the list, such as 9 here,
    // is answered with false.
    pl.items[1].cue = playlist::CueInfo{};
    pl.items[1].cue->duck = -10.0f;
    EXPECT_TRUE(has_voice_track(&pl, 1));
    EXPECT_FALSE(has_voice_track(&pl, 9));
}

// Going back from row 5 passes the voice track at 4, the failed item at 3 and the note at 2, and
// stops at row 1.
TEST(VoiceTrackLanes, LinkBackSkipsVoiceTracksNotesAndFailedItems) {
    const auto W = ItemState::waiting(), P = ItemState::played(), N = ItemState::note(),
               F = ItemState::failed("x");
    auto pl = list_of({P, W, N, F, W, W});
    make_voice_track(pl.items[4], {{"INFO", "Voice Track", "1"}});
    EXPECT_EQ(link_back_target(&pl, 5), 1u);
    EXPECT_EQ(link_back_target(&pl, 1), 0u) << "played items count";
    EXPECT_FALSE(link_back_target(&pl, 0)) << "no wrapping from row 0";
}

TEST(VoiceTrackLanes, LaneInfoTakesCuesThenTheDecodedSound) {
    engine::DecodedAudio audio;
    audio.rate = 1000;
    audio.channels = 1;
    // 185200 mono frames at 1000 Hz are 185.2 s, and the first audible frame, 1500, lies at 1.5 s.
    // The low rate keeps the numbers easy to read.
    audio.samples = engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(185200, 1));
    audio.first_audible_frame = 1500;
    auto item = playlist::new_playlist_item("/a/x.wav", std::string("Song"));
    item.duration = 190.0;
    auto info = lane_info_for(item, audio);
    EXPECT_DOUBLE_EQ(info.link_point, 185.2) << "a longer playlist duration does not lengthen it";
    EXPECT_DOUBLE_EQ(info.start_point, 1.5);
    EXPECT_EQ(info.title, "Song");
    EXPECT_EQ(info.path, "/a/x.wav");
    // Cue points take precedence over the decoded sound: the link point moves from 185.2 to 180,
    // and the start from the first audible frame to 0.25.
    item.cue = playlist::CueInfo{};
    item.cue->auto_out_point = 180.0;
    item.cue->auto_start_point = 0.25;
    item.cue->intro = 12.0;
    info = lane_info_for(item, audio);
    EXPECT_DOUBLE_EQ(info.link_point, 180.0);
    EXPECT_DOUBLE_EQ(info.start_point, 0.25);
    EXPECT_EQ(info.intro, 12.0);
    // With the cue gone the link point is the shorter of the playlist duration and the sound: 100
    // against 185.2 now, 185.2 against 190 above.
    item.cue.reset();
    item.duration = 100.0;
    EXPECT_DOUBLE_EQ(lane_info_for(item, audio).link_point, 100.0);
}

TEST(VoiceTrackLanes, AFailedDecodeShowsItsTextNotLoading) {
    VoiceLane lane;
    EXPECT_EQ(empty_lane_label("OUT", lane, false).text, "OUT");
    EXPECT_EQ(empty_lane_label("OUT", lane, true).text, "OUT  (loading\u2026)");
    // The loading flag is still true in the next call, so the failure text has to win over it.
    lane.failure = "Can't decode x.mp3: broken";
    const auto label = empty_lane_label("NEXT", lane, true);
    EXPECT_EQ(label.text, "NEXT  Can't decode x.mp3: broken");
    EXPECT_TRUE(label.failed);
}

// The slash, colon, question mark and long dash each become an underscore, while accented and
// Japanese letters stay. Blanks and dots are trimmed from the ends, and this must also happen
// after the cut to 60: 58 letters and two spaces are left by the cut, then the spaces go. A name
// of dots and blanks ends up empty, which callers have to expect.
TEST(VoiceTrackSave, FileNamesAreSanitized) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"AC/DC: Thunder?", "AC_DC_ Thunder_"},
        {std::string(70, 'a'), std::string(60, 'a')},
        {std::string(58, 'b') + "  xyz", std::string(58, 'b')},
        {". . ..", ""},
        {"  Björk — Jóga (live).  ", "Björk _ Jóga (live)"},
        {"日本語の歌", "日本語の歌"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
    EXPECT_EQ(voicetrack_playlist_name(std::nullopt), "Unsaved playlist");
    EXPECT_EQ(voicetrack_playlist_name(std::filesystem::path("/lists/Morning show.pltxt")), "Morning show");
    // A leading dot does not begin an extension in std::filesystem, so the whole name is kept.
    EXPECT_EQ(voicetrack_playlist_name(std::filesystem::path("/lists/.hidden")), ".hidden");
    namespace fs = std::filesystem;
    // The first folder available wins: the configured one as it stands, then "Voicetracks" beside
    // the playlist's file, then "Voicetracks" under the third argument, and at last a relative
    // path.
    EXPECT_EQ(voicetrack_base_folder(std::string("/vt"), fs::path("/lists/a.pltxt"), std::string("/p")),
              fs::path("/vt"));
    EXPECT_EQ(voicetrack_base_folder(std::nullopt, fs::path("/lists/a.pltxt"), std::string("/p")),
              fs::path("/lists/Voicetracks"));
    EXPECT_EQ(voicetrack_base_folder(std::nullopt, std::nullopt, std::string("/p")), fs::path("/p/Voicetracks"));
    EXPECT_EQ(voicetrack_base_folder(std::nullopt, std::nullopt, std::nullopt), fs::path("Voicetracks"));
}

// A take's name is free only when its cue file is too: a cue file already
// there belongs to another sound, and writing the take's cues over it
// would change that sound's markers.
TEST(VoiceTrackSave, ATakeNameIsFreeForTheSoundAndItsCues) {
    test::TempDir dir;
    EXPECT_EQ(unique_wav_path(dir.path(), "Take"), dir / "Take.wav");
    // An empty file is enough, as the name is taken by the file's existence and not by its
    // content. Numbering goes on with 2.
    dir.write("Take.wav", "");
    EXPECT_EQ(unique_wav_path(dir.path(), "Take"), dir / "Take 2.wav");
    dir.write("Take 2.VYR", "[MARKERS]\r\nIntro=5\r\n");
    EXPECT_EQ(unique_wav_path(dir.path(), "Take"), dir / "Take 3.wav");
}

TEST(VoiceTrackSave, TheTakeCarriesItsPlacementInItsCompanionEntries) {
    VoiceTrackState vt;
    vt.voice = editor::new_audio_edit(std::nullopt, "VT 2026-03-14 0715",
                                      engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(48000, 1)), 48000,
                                      1, 48000);
    vt.voice->trim_start = 1000;
    vt.voice->trim_end = 40000;
    vt.voice_start = -2.4567;
    vt.duck_db = -12.35f;
    vt.next_in = 0.5;
    prepare_take(vt, "Next Song");
    // The marker counts frames from the start of the untrimmed recording, so `trim_start` is added
    // to the 0.5 s, which are 24000 frames.
    EXPECT_EQ(vt.voice->segue_marker, 1000u + 24000u);
    EXPECT_FALSE(vt.voice->start_marker);
    EXPECT_EQ(vt.voice->title, "Voice track \u2192 Next Song");
    // The offset is stored in whole milliseconds, -2.4567 s becoming -2457, and the duck level
    // with one decimal. The order of the entries is part of the comparison.
    const std::vector<editor::NewCompanionValue> want{
        {"INFO", "Voice Track", "1"}, {"MARKERS", "Start Offset", "-2457"}, {"MARKERS", "Duck", "-12.4"}};
    EXPECT_EQ(vt.voice->extra_entries, want);
    vt.duck_db = -10.0f;
    // 100 s lie far past the kept part. `trim_end` is exclusive, so the last frame that can carry
    // the marker is 40000 - 1.
    vt.next_in = 100.0;
    // The take is prepared a second time. Entry 2 must now hold the new duck level, so the entries
    // are rebuilt and not added after the old ones.
    prepare_take(vt, "");
    EXPECT_EQ(vt.voice->segue_marker, 39999u) << "NEXT beyond the take: its last kept frame";
    EXPECT_EQ(vt.voice->extra_entries[2].value, "-10.0");
    EXPECT_EQ(vt.voice->title, "Voice track \u2192 ");
}

// OUT lasts 10 s, starts sounding at 0.5 s and links at 8 s: on the
// timeline it begins at -7.5 s and ends at 2.0 s. On air the voice cannot
// start outside those, so a take placed there is not saved.
TEST(VoiceTrackSave, APlacementPlayoutCannotKeepIsRefused) {
    // The limits are compared with a tolerance, since the offset is saved in milliseconds: 2.0004
    // would be stored as 2000 and is accepted. The distance in a refusal is measured from the
    // limit, so a voice at 75 against an end at 2 is 73 s late, "1:13.0".
    struct Case {
        const char* name;
        double voice_start;
        std::optional<std::string> refusal;
    } cases[] = {
        {"over OUT's end", -3.0, std::nullopt},
        {"at OUT's end", 2.0, std::nullopt},
        {"within the saved millisecond", 2.0004, std::nullopt},
        {"after OUT's end",
         2.5,
         "Not saved: the voice starts 0:00.5 after OUT ends, and on air it would start as OUT ends. Move it to "
         "start at 0:02.0 or earlier, then save"},
        {"long after OUT's end",
         75.0,
         "Not saved: the voice starts 1:13.0 after OUT ends, and on air it would start as OUT ends. Move it to "
         "start at 0:02.0 or earlier, then save"},
        {"as OUT begins", -7.5, std::nullopt},
        {"within the saved millisecond before OUT begins", -7.5004, std::nullopt},
        {"before OUT begins",
         -9.0,
         "Not saved: the voice starts 0:01.5 before OUT begins, and on air it would start as OUT begins. Move it "
         "to start at -0:07.5 or later, then save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceTrackState vt;
        vt.out_lane.edit = editor::new_audio_edit(
            std::nullopt, "out", engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(10000, 1)), 10000, 1, 1000);
        vt.out_lane.info.link_point = 8.0;
        vt.out_lane.info.start_point = 0.5;
        vt.voice_start = c.voice_start;
        // Checked with the same placement before a take exists, so even a start time that would be
        // refused passes here.
        EXPECT_EQ(placement_refusal(vt), std::nullopt) << "no take, nothing to refuse";
        vt.voice = editor::new_audio_edit(std::nullopt, "VT", engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(500, 1)),
                                          500, 1, 1000);
        EXPECT_EQ(placement_refusal(vt), c.refusal);
        vt.out_lane = {};
        EXPECT_EQ(placement_refusal(vt), std::nullopt) << "OUT not loaded";
    }
}

TEST(VoiceTrackTransport, ClipsDuckOutAndNextUnderTheVoice) {
    VoiceTrackState vt;
    // The sound is stereo, so it needs two samples per frame, and the length handed over counts
    // samples.
    auto edit = [](uint32_t rate, uint64_t frames) {
        return editor::new_audio_edit(std::nullopt, "x",
                                      engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(frames * 2, 5)),
                                      frames * 2, 2, rate);
    };
    vt.out_lane.edit = edit(44100, 44100 * 20);
    vt.out_lane.info.start_point = 0.5;
    vt.out_lane.info.link_point = 18.0;
    vt.next_lane.edit = edit(48000, 48000 * 20);
    vt.next_lane.info.start_point = 1.0;
    // Without a take the mix is just OUT and NEXT.
    EXPECT_EQ(build_voice_track_clips(vt).size(), 2u);
    vt.voice = edit(48000, 48000 * 4);
    vt.voice->trim_start = 4800;
    vt.voice->trim_end = 4800 + 48000 * 3;
    vt.voice_start = -3.0;
    vt.next_in = 6.0;
    vt.duck_db = -6.0f;
    const auto clips = build_voice_track_clips(vt);
    ASSERT_EQ(clips.size(), 3u);
    // The timeline's zero is OUT's link point. OUT is read from its start point, 0.5 s or frame
    // 22050 at 44.1 kHz, so it begins at 0.5 - 18 = -17.5.
    EXPECT_DOUBLE_EQ(clips[0].start, -17.5);
    EXPECT_EQ(clips[0].first_frame, 22050u);
    // The trimmed voice lasts 3 s from -3, so the music is ducked from -3 to 0. The gain is
    // 10^(-6/20), about 0.501.
    EXPECT_EQ(clips[0].duck, (std::vector<std::pair<double, double>>{{-3.0, 0.0}}));
    EXPECT_NEAR(clips[0].duck_gain, 0.501187f, 1e-5);
    EXPECT_EQ(clips[1].first_frame, 4800u);
    EXPECT_TRUE(clips[1].duck.empty());
    // NEXT comes in `next_in` after the voice's start: -3 + 6 = 3. Its reading position is its own
    // start point, 1 s at 48 kHz.
    EXPECT_DOUBLE_EQ(clips[2].start, 3.0);
    EXPECT_EQ(clips[2].first_frame, 48000u);
    // NEXT carries the same duck range even though it starts at 3, after the voice has ended: the
    // range is in timeline time and is not cut to the clip.
    EXPECT_EQ(clips[2].duck, clips[0].duck);
    EXPECT_EQ(duck_gain_of(0.0f), 1.0f);
    EXPECT_EQ(duck_gain_of(6.0f), 1.0f) << "a positive level cannot raise the music";

    vt.voice_start = -3.0;
    vt.voice->trim_end = 4800 + 48000 * 4;  // voice length 4
    play_link(vt);
    // Playback begins 5 s before the voice's start at -3.
    EXPECT_DOUBLE_EQ(vt.mix_player.state->state.time, -8.0);
    EXPECT_DOUBLE_EQ(vt.mix_player.state->state.end, 11.0);
    play_no_vt(vt);
    EXPECT_DOUBLE_EQ(vt.mix_player.state->state.time, -8.0);
    EXPECT_DOUBLE_EQ(vt.mix_player.state->state.end, 10.0);
    // The take is still in its lane, but this preview leaves it out: OUT is no longer ducked, and
    // the second clip is now NEXT, starting right at the link point.
    EXPECT_TRUE(vt.mix_player.state->state.clips[0].duck.empty());
    EXPECT_DOUBLE_EQ(vt.mix_player.state->state.clips[1].start, 0.0);
    EXPECT_EQ(vt.link_preview, LinkPreviewMode::NoVoice);
}

}  // namespace
}  // namespace vyr::views

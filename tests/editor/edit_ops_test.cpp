// The edit rows' operations on synthetic sounds.
#include "editor/edit_ops.h"

#include <gtest/gtest.h>

namespace vyr::editor {
namespace {

// Builds an edit without a source file. The length passed on is the number of samples over all
// channels, not of frames.
AudioEdit edit_of(std::vector<int16_t> v, uint64_t channels = 1, uint32_t rate = 44100) {
    const uint64_t n = v.size();
    return new_audio_edit(std::nullopt, "take", engine::SharedArray<int16_t>::copy_of(v), n, channels, rate);
}

TEST(EditOps, TrimToSelectionJoinsTheZones) {
    AudioEdit e = edit_of(std::vector<int16_t>(1000, 0));
    e.exclude_zones = {{10, 20}};
    // The trim spans from the first start to the last end, and the gap from 200 to 300 becomes a
    // removed zone. The older zone stays although it now lies outside the trim, and the whole step
    // takes a single undo.
    trim_to_selection(e, {{100, 200}, {300, 400}});
    EXPECT_EQ(e.trim_start, 100u);
    EXPECT_EQ(e.trim_end, 400u);
    EXPECT_EQ(e.exclude_zones, (std::vector<EditZone>{{10, 20}, {200, 300}}));
    EXPECT_EQ(e.undo_stack.size(), 1u);
}

TEST(EditOps, RemoveSelectionClipsToTheSound) {
    AudioEdit e = edit_of(std::vector<int16_t>(1000, 0));
    // The first zone is cut at frame 1000; the second starts beyond the end and disappears.
    remove_selection(e, {{900, 2000}, {1500, 1800}});
    EXPECT_EQ(e.exclude_zones, (std::vector<EditZone>{{900, 1000}}));
}

TEST(EditOps, TrimSilence) {
    std::vector<int16_t> v(60000, 0);
    // Steps of 7 from 1000 land exactly on 50000, so that frame is the last loud one. It is then
    // made negative to show that the size of a sample counts, not its sign.
    for (size_t f = 1000; f <= 50000; f += 7) v[f] = 104;
    v[50000] = -104;
    v[999] = 103;  // just below loud
    AudioEdit e = edit_of(v);
    ASSERT_TRUE(trim_silence(e));
    // 882 frames, 20 ms at 44100, are left on each side: 1000 - 882 = 118, and 50001 + 882 =
    // 50883. Had the 103 at frame 999 counted, the start would be 117.
    EXPECT_EQ(e.trim_start, 118u);
    EXPECT_EQ(e.trim_end, 50883u);

    // Stereo: the loud sample on the second channel counts for its frame.
    std::vector<int16_t> st(2 * 10000, 0);
    st[2 * 5 + 1] = -200;
    AudioEdit s = edit_of(st, 2, 1000);
    ASSERT_TRUE(trim_silence(s));
    // At 1000 frames a second the margin is 20 frames. Frame 5 less 20 is held at 0, and the end
    // is 6 + 20 = 26.
    EXPECT_EQ(s.trim_start, 0u);
    EXPECT_EQ(s.trim_end, 26u);

    AudioEdit quiet = edit_of(std::vector<int16_t>(5000, -103));
    // With nothing loud enough the trim is refused before a snapshot is taken, so undo gains no
    // empty step.
    EXPECT_FALSE(trim_silence(quiet));
    EXPECT_TRUE(quiet.undo_stack.empty());
}

TEST(EditOps, NormaliseGains) {
    // The gain brings the peak to -0.5 dB, rounded to a tenth: 16384 is half of full scale, about
    // -6.02 dB, so it needs 5.52, given as 5.5.
    const std::pair<uint32_t, float> cases[] = {{32767, -0.5f}, {32768, -0.5f}, {16384, 5.5f}, {1000, 29.8f}};
    for (const auto& [peak, db] : cases) EXPECT_FLOAT_EQ(normalise_gain_db(peak), db) << peak;

    AudioEdit e = edit_of({0, 1000, -16384, 5});
    // With frame 2 removed the peak is 1000 and not 16384, so the gain is 29.8 and not 5.5.
    e.exclude_zones = {{2, 3}};  // the loudest sample is removed
    ASSERT_TRUE(normalise(e));
    EXPECT_FLOAT_EQ(e.gain_db, 29.8f);

    // A peak of 100 asks for 49.8 dB; the Gain field holds -30..30.
    AudioEdit faint = edit_of({100, -50});
    ASSERT_TRUE(normalise(faint));
    EXPECT_FLOAT_EQ(faint.gain_db, kMaxGainDb);

    AudioEdit positive = edit_of({7000, 16384});
    ASSERT_TRUE(normalise(positive));
    EXPECT_FLOAT_EQ(positive.gain_db, 5.5f);

    AudioEdit silent = edit_of(std::vector<int16_t>(100, 0));
    EXPECT_FALSE(normalise(silent));
    EXPECT_TRUE(silent.undo_stack.empty());
}

TEST(EditOps, MarkersRecordUndoEvenWithoutChange) {
    AudioEdit e = edit_of(std::vector<int16_t>(100, 0));
    // A position past the end is held at the frame count, here 100.
    set_marker(e, MarkerKind::Segue, 5000);
    EXPECT_EQ(e.segue_marker, 100u);
    // No intro marker was set, yet clearing it takes a snapshot, so two undos are needed to get
    // back to the start.
    clear_marker(e, MarkerKind::Intro);
    EXPECT_EQ(e.undo_stack.size(), 2u);
    undo_edit(e);
    undo_edit(e);
    EXPECT_FALSE(e.segue_marker);
}

TEST(EditOps, TimeTexts) {
    // Seconds are rounded to tenths before they are split into minutes: 59.96 becomes 60.0 and
    // reads 1:00.0, never 0:60.0. Minutes run on past 59, and negative times read as zero.
    const std::pair<double, const char*> cases[] = {
        {65.3, "1:05.3"}, {0.0, "0:00.0"}, {59.96, "1:00.0"}, {59.94, "0:59.9"}, {-3.0, "0:00.0"}, {3600.06, "60:00.1"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(edit_time_text(s), text) << s;
    EXPECT_EQ(marker_time_text(std::nullopt, 44100), "--:--.-");
    EXPECT_EQ(marker_time_text(44100 * 2, 44100), "0:02.0");
    EXPECT_EQ(seconds_to_frames(1.5, 44100), 66150u);
    EXPECT_EQ(seconds_to_frames(-1.0, 44100), 0u);
    EXPECT_STREQ(opening_label("Q"), "Quiet");
    EXPECT_STREQ(opening_label("x"), "Cold");
    EXPECT_STREQ(ending_label("F"), "Fades");
    EXPECT_STREQ(ending_label("E"), "Ends");
    EXPECT_STREQ(ending_label(""), "-");
}

}  // namespace
}  // namespace vyr::editor

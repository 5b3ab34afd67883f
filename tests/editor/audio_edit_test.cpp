// The edit document: construction from samples and companion files, undo
// and redo, kept segments, the peak lookup and zone normalising.
#include "editor/audio_edit.h"

#include <gtest/gtest.h>

#include <random>

#include "support/temp_dir.h"

namespace vyr::editor {
namespace {

// Copies the vector into the shared array type the edit holds, so a test can build its samples
// from a plain initialiser list.
engine::SharedArray<int16_t> samples_of(std::vector<int16_t> v) { return engine::SharedArray<int16_t>::copy_of(v); }

// The count is taken before the vector is moved, since the order in which arguments are evaluated
// is not fixed. It counts single samples, not frames: three samples at 2 channels become one
// frame.
AudioEdit edit_of(std::vector<int16_t> v, uint64_t channels = 1, uint32_t rate = 44100) {
    const uint64_t n = v.size();
    return new_audio_edit(std::nullopt, "take.wav", samples_of(std::move(v)), n, channels, rate);
}

TEST(AudioEdit, EmptyAndTinySounds) {
    const AudioEdit none = new_audio_edit(std::nullopt, "", {}, 0, 2, 44100);
    EXPECT_EQ(none.frames, 0u);
    EXPECT_EQ(none.trim_end, 0u);
    EXPECT_TRUE(none.overview_peaks.empty());
    EXPECT_TRUE(kept_segments(none).empty());
    // A range over a sound with no frames answers silence, a pair of zeros, instead of reading
    // past the empty arrays.
    EXPECT_EQ(peak_range(none, 0, 1000), (std::pair<float, float>{0.0f, 0.0f}));

    const AudioEdit three = edit_of({5, -7, 9}, 2);
    EXPECT_EQ(three.frames, 1u);
    ASSERT_EQ(three.overview_peaks.size(), 1u);
    EXPECT_EQ(three.overview_peaks[0], (PeakPair{-7, 9}));  // all three samples, also the odd one

    // A channel count of 0 is taken as 1, which keeps the division of samples by channels defined:
    // 3 samples, 3 frames.
    const AudioEdit zero_channels = edit_of({1, 2, 3}, 0);
    EXPECT_EQ(zero_channels.channels, 1u);
    EXPECT_EQ(zero_channels.frames, 3u);
}

TEST(AudioEdit, TakesMarkersAndTitleFromTheCompanionFile) {
    test::TempDir dir;
    const auto song = dir.write("Song.final.wav", "not read here");
    // The title is found although its key is in capitals and stands under [OTHER], so neither
    // letter case nor section decides. Marker values are milliseconds; at the rate of 1000 used
    // below, one millisecond is one frame.
    dir.write("Song.final.VYR",
              "[INFO]\r\nOpening=Q\r\nEnding=F\r\n[OTHER]\r\nARTIST=The Band\r\n"
              "[MARKERS]\r\nAuto Start Point=2000\r\nIntro=500\r\nAuto Out Point=900\r\n");
    std::vector<int16_t> v(1000, 0);
    const AudioEdit e = new_audio_edit(song, "Song.final.wav", samples_of(v), v.size(), 1, 1000);
    EXPECT_EQ(e.start_marker, 1000u);  // beyond the end: held at the end
    EXPECT_EQ(e.intro_marker, 500u);
    EXPECT_EQ(e.segue_marker, 900u);
    EXPECT_EQ(e.opening, "Q");
    EXPECT_EQ(e.ending, "F");
    EXPECT_EQ(e.title, "The Band");
    ASSERT_TRUE(e.source_cue);

    // An empty Artist counts as no title, and the name without its last extension is used instead.
    dir.write("Song.final.VYR", "[INFO]\r\nArtist=\r\n");
    EXPECT_EQ(new_audio_edit(song, "Song.final.wav", samples_of(v), v.size(), 1, 1000).title, "Song.final");
}

TEST(AudioEdit, FileStems) {
    // Only the last extension goes, both kinds of slash end a folder part, and a leading dot does
    // not start an extension, so ".wav" stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Song.final.wav", "Song.final"}, {".wav", ".wav"}, {"noext", "noext"},
        {"..", ".."}, {"dir/x.mp3", "x"}, {"C:\\a\\b.flac", "b"}, {"", ""},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem_of(name), stem) << name;
}

TEST(AudioEdit, UndoKeepsAtMost200AndRedoRestoresExactly) {
    AudioEdit e = edit_of(std::vector<int16_t>(1000, 0));
    for (int k = 0; k < 201; ++k) {
        // Each snapshot is taken before the change, so the one pushed in round k holds a gain of k
        // dB. The 201 rounds push gains 0 to 200, one more than the stack keeps.
        push_undo(e);
        e.gain_db = float(k + 1);
    }
    EXPECT_EQ(e.undo_stack.size(), 200u);
    EXPECT_EQ(e.undo_stack.front().gain_db, 1.0f);  // the snapshot with 0 dB fell off
    EXPECT_TRUE(e.redo_stack.empty());

    // Cleared here so that the check after the redo proves that stepping through the history marks
    // the edit as changed.
    e.dirty = false;
    const EditSnapshot before = e.snapshot();
    undo_edit(e);
    EXPECT_EQ(e.gain_db, 200.0f);
    redo_edit(e);
    EXPECT_EQ(e.snapshot(), before);
    EXPECT_TRUE(e.dirty);
    // Undo moves a state to the redo stack and redo moves one back, so the two together still hold
    // 200.
    EXPECT_EQ(e.undo_stack.size() + e.redo_stack.size(), 200u);

    AudioEdit fresh = edit_of({1, 2});
    undo_edit(fresh);
    redo_edit(fresh);
    EXPECT_FALSE(fresh.dirty);  // empty stacks change nothing
}

TEST(AudioEdit, KeptSegments) {
    AudioEdit e = edit_of(std::vector<int16_t>(2000, 0));
    e.trim_start = 100;
    e.trim_end = 1000;
    // The first zone reaches over the trim start and the last over the trim end, which leaves 150
    // to 500 and 600 to 900.
    e.exclude_zones = {{50, 150}, {500, 600}, {900, 1200}};
    using Segs = std::vector<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(kept_segments(e), (Segs{{150, 500}, {600, 900}}));
    // Frame 650 has the 350 frames of the first segment and 50 of the second before it, hence 400.
    // Frame 550 lies in a removed zone and has no place in the result.
    EXPECT_EQ(kept_offset(kept_segments(e), 650), 400u);
    EXPECT_EQ(kept_offset(kept_segments(e), 550), std::nullopt);

    e.exclude_zones.clear();
    // A trim start behind the trim end keeps nothing, while a trim end beyond the sound is held at
    // its last frame.
    e.trim_start = 800;
    e.trim_end = 700;
    EXPECT_TRUE(kept_segments(e).empty());
    e.trim_start = 0;
    e.trim_end = 5000;
    EXPECT_EQ(kept_segments(e), (Segs{{0, 2000}}));
}

TEST(AudioEdit, ZonesNormalise) {
    // Zones that only touch are joined as well, and one of no length is dropped.
    std::vector<EditZone> z{{10, 20}, {20, 30}, {5, 5}};
    normalize_zones(z);
    EXPECT_EQ(z, (std::vector<EditZone>{{10, 30}}));
    // The input is out of order on purpose. 0 to 10 and 8 to 12 overlap and become 0 to 12; the
    // reversed 30 to 20 is dropped, not turned round.
    z = {{40, 50}, {0, 10}, {8, 12}, {30, 20}};
    normalize_zones(z);
    EXPECT_EQ(z, (std::vector<EditZone>{{0, 12}, {40, 50}}));
}

TEST(AudioEdit, PeakRangeScansShortRangesAndReadsBlocksForLongOnes) {
    std::vector<int16_t> v(4096, 0);
    v[300] = 1000;   // block 1
    v[700] = -2000;  // block 2
    const AudioEdit e = edit_of(v);
    // 511 frames: an exact scan, not the blocks (block 2 holds -2000).
    EXPECT_EQ(peak_range(e, 189, 700), (std::pair{0.0f, 1000.0f / 32768}));
    // 512 frames from 301: whole blocks 1..3 include frame 300 and frame 700.
    EXPECT_EQ(peak_range(e, 301, 813), (std::pair{-2000.0f / 32768, 1000.0f / 32768}));
}

TEST(AudioEdit, SummaryLevelsAnswerExactlyAsTheBlocks) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-32768, 32767);
    // 5000 full blocks of 256 stereo frames, then 77 samples more: a short last block of 38 frames
    // and one odd sample.
    std::vector<int16_t> v(2 * 256 * 5000 + 77);
    for (auto& s : v) s = int16_t(d(rng) / 3);
    const AudioEdit e = edit_of(v, 2);
    // With fewer levels the long ranges below would not exercise the upper summaries.
    ASSERT_GE(e.peak_levels.size(), 2u);
    // Ends may fall up to 300 frames past the sound, so the clipping to its length is tested too.
    std::uniform_int_distribution<uint64_t> f(0, e.frames + 300);
    for (int k = 0; k < 2000; ++k) {
        uint64_t a = f(rng), b = f(rng);
        if (a > b) std::swap(a, b);
        const uint64_t end = std::min(e.frames, b);
        // Ranges under 512 frames are scanned exactly and may differ from the block answer, so
        // they are left out.
        if (a >= end || end - a < 512) continue;
        int16_t lo = 32767, hi = -32768;
        // The start block is rounded down and the end block up: 301 to 813 gives blocks 1 to 3,
        // with 4 as the exclusive end.
        const uint64_t last = std::min<uint64_t>(e.overview_peaks.size(), (end + 255) / 256);
        for (uint64_t i = a / 256; i < last; ++i) {
            lo = std::min(lo, e.overview_peaks[i].first);
            hi = std::max(hi, e.overview_peaks[i].second);
        }
        // Exact comparison is sound here, because dividing a 16-bit value by 32768 loses nothing
        // in a float.
        ASSERT_EQ(peak_range(e, a, b), (std::pair{lo / 32768.0f, hi / 32768.0f})) << a << ".." << b;
    }
}

}  // namespace
}  // namespace vyr::editor

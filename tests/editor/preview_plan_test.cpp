// Preview plans: which source ranges play, with which fades, and where the
// playhead stands.
#include "editor/production_view.h"

#include <gtest/gtest.h>

namespace vyr::editor {
namespace {

using Segs = std::vector<std::pair<uint64_t, uint64_t>>;

// Builds a view over constant stereo sound. The count passed on is the number of samples, not
// frames: 4000 frames give s.size() 8000 with 2 channels.
ProductionView view_with(uint64_t frames) {
    ProductionView v = new_production_view();
    std::vector<int16_t> s(frames * 2, 100);
    install_edit(v, new_audio_edit(std::nullopt, "t", engine::SharedArray<int16_t>::copy_of(s), s.size(), 2, 1000));
    return v;
}

TEST(PreviewPlan, NoSoundNoPlan) {
    ProductionView v = new_production_view();
    EXPECT_FALSE(build_preview_plan(v));
    // Set so that the missing sound alone, not a stopped player, accounts for the absent playhead.
    v.preview_player.playing->store(true);
    EXPECT_FALSE(playhead_frame(v));
}

TEST(PreviewPlan, SharesTheSamplesAndCutsFades) {
    ProductionView v = view_with(4000);
    // Both fades are longer than the 4000-frame edit. Each is cut to the full length on its own,
    // so they overlap everywhere.
    v.edit->fade_in_frames = 10000;
    v.edit->fade_out_frames = 10000;
    v.edit->gain_db = 20.0f;
    const auto plan = build_preview_plan(v);
    ASSERT_TRUE(plan);
    // Equal pointers show that the plan refers to the edit's own samples instead of a copy.
    EXPECT_EQ(plan->samples.data(), v.edit->samples.data());
    EXPECT_EQ(plan->fade_in_frames, 4000u);
    EXPECT_EQ(plan->fade_out_frames, 4000u);
    EXPECT_FLOAT_EQ(plan->gain, 10.0f);
    EXPECT_FLOAT_EQ(plan_gain_at(*plan, 0, 4000), 0.0f);
    // Halfway, each fade stands at one half and the two multiply with the gain: 10 * 0.5 * 0.5 =
    // 2.5.
    EXPECT_FLOAT_EQ(plan_gain_at(*plan, 2000, 4000), 2.5f);
}

TEST(PreviewPlan, ZonesModePlaysOnlyTheSelectionWithoutFades) {
    ProductionView v = view_with(1000);
    v.edit->exclude_zones = {{150, 250}};
    v.edit->fade_in_frames = 5;
    v.include_zones = {{100, 300}};
    v.preview_mode = PreviewMode::Zones;
    auto plan = build_preview_plan(v);
    // The selection 100 to 300 loses the removed 150 to 250, which leaves one piece on either
    // side.
    EXPECT_EQ(plan->segments, (Segs{{100, 150}, {250, 300}}));
    EXPECT_EQ(plan->fade_in_frames, 0u);

    v.include_zones = {{160, 240}};  // only removed audio
    // The plan still exists here, so callers must expect one without segments.
    EXPECT_TRUE(build_preview_plan(v)->segments.empty());

    v.include_zones.clear();  // no selection: the whole edit with its fades
    plan = build_preview_plan(v);
    EXPECT_EQ(plan->segments, (Segs{{0, 150}, {250, 1000}}));
    EXPECT_EQ(plan->fade_in_frames, 5u);
}

TEST(PreviewPlan, PlayheadWalksTheSegments) {
    ProductionView v = view_with(1000);
    v.edit->trim_end = 400;
    v.edit->exclude_zones = {{100, 300}};
    v.preview_player.position->store(120);
    EXPECT_FALSE(playhead_frame(v));  // stopped: whatever the last position
    v.preview_player.playing->store(true);
    // The position counts played frames, not source frames. The segments are 0 to 100 and 300 to
    // 400, so 120 uses up the first 100 and lands 20 into the second.
    EXPECT_EQ(playhead_frame(v), 320u);
    v.preview_player.position->store(200);
    // 200 is the sum of both segments, so the position is past the last frame and has no place in
    // the source.
    EXPECT_FALSE(playhead_frame(v));
}

TEST(PreviewPlan, InstallingAnEditResetsTheView) {
    ProductionView v = view_with(10);
    // These values differ from a fresh view, so the checks below can tell a reset from a field
    // that was never touched.
    v.include_zones = {{1, 2}};
    v.saved_path = "x.wav";
    std::vector<int16_t> s(500, 0);
    AudioEdit e = new_audio_edit(std::nullopt, "n", engine::SharedArray<int16_t>::copy_of(s), 500, 1, 1000);
    e.trim_start = 42;
    install_edit(v, std::move(e));
    EXPECT_EQ(v.view_start, 0.0);
    EXPECT_EQ(v.view_span, 500.0);
    // The cursor goes to the trim start of the new edit, not to frame 0.
    EXPECT_EQ(v.cursor_frame, 42u);
    EXPECT_TRUE(v.include_zones.empty());
    EXPECT_FALSE(v.saved_path);
}

}  // namespace
}  // namespace vyr::editor

// The production pane and its waveform editor: their decisions as tables
// (positions, zoom, handles, drags, the zone menu, the cursor's place in
// the plan, the ruler, the texts, the transport, the discard question, the
// open and save jobs), then whole headless ImGui frames of the pane with
// injected pointer input, checking what a frame did to the pane's state.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <set>
#include <thread>

#include "editor/edit_ops.h"
#include "main/frame_rig.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/fake_zenity.h"
#include "support/headless_gui.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/paint.h"
#include "views/production/pane_logic.h"
#include "views/production/view_helpers.h"
#include "views/production/waveform_logic.h"
#include "views/view_hooks.h"

namespace vyr::test {
namespace {

using editor::AudioEdit;
using editor::EditZone;
using editor::ProductionView;
using namespace vyr::views;

AudioEdit sound(uint64_t frames, uint32_t rate = 44100, int16_t level = 8000) {
    std::vector<int16_t> s(frames, level);
    return editor::new_audio_edit(std::nullopt, "Take", engine::SharedArray<int16_t>::copy_of(s), frames, 1, rate);
}

ProductionView view_with(uint64_t frames, uint32_t rate = 44100) {
    ProductionView v = editor::new_production_view();
    editor::install_edit(v, sound(frames, rate));
    return v;
}

// --- positions and zoom ----------------------------------------------------------

TEST(WaveformDecisions, PositionsAndZoom) {
    EXPECT_DOUBLE_EQ(x_to_frame(100, 300, 1000, 200, 0, 1000), 500);
    EXPECT_DOUBLE_EQ(x_to_frame(100, 300, 1000, 50, 0, 1000), 0);     // left of the area
    EXPECT_DOUBLE_EQ(x_to_frame(100, 300, 1000, 900, 0, 1000), 1000);  // right of it
    EXPECT_EQ(frame_index(-3.0), 0u);
    EXPECT_EQ(frame_index(7.9), 7u);

    // The zoom row: 10 s at 44100 Hz, fully out; Zoom + halves about the
    // cursor and stops at 20 ms; Fit shows it all.
    ProductionView v = view_with(441000);
    v.cursor_frame = 220500;
    apply_zoom_request(v, 0.5);
    EXPECT_DOUBLE_EQ(v.view_span, 220500);
    EXPECT_DOUBLE_EQ(v.view_start, 110250);  // the cursor keeps its place on screen (the middle)
    for (int i = 0; i < 20; ++i) apply_zoom_request(v, 0.5);
    EXPECT_DOUBLE_EQ(v.view_span, 882);
    apply_zoom_request(v, 0.0);
    EXPECT_DOUBLE_EQ(v.view_start, 0);
    EXPECT_DOUBLE_EQ(v.view_span, 441000);

    // A sound shorter than 20 ms never zooms in.
    ProductionView tiny = view_with(500);
    apply_zoom_request(tiny, 0.5);
    wheel_zoom_pan(tiny, 0, 500, 250, 0, 300);
    EXPECT_DOUBLE_EQ(tiny.view_span, 500);

    // The wheel keeps the frame under the pointer in place.
    ProductionView w = view_with(441000);
    wheel_zoom_pan(w, 0, 1000, 250, 0, 100);  // pointer over frame 110250
    const double under = 250.0 / 1000 * w.view_span + w.view_start;
    EXPECT_NEAR(under, 110250, 1e-6);
    EXPECT_LT(w.view_span, 441000);
    const double start = w.view_start;
    wheel_zoom_pan(w, 0, 1000, 250, 100, 0);  // pans left by a tenth of the span
    EXPECT_NEAR(w.view_start, std::max(start - w.view_span / 10, 0.0), 1e-6);
}

// --- handles and drags ---------------------------------------------------------------

TEST(WaveformDecisions, HandlesInGrabbingOrder) {
    ProductionView v = view_with(1000);
    v.view_span = 1000;  // 1 frame per point over a 1000-point area
    EXPECT_TRUE(edge_handles(v, 0, 1000).empty());  // untrimmed, no zones: nothing to grab
    v.include_zones = {{100, 200}};
    v.edit->trim_start = 50;
    v.edit->exclude_zones = {{600, 700}};
    const auto h = edge_handles(v, 0, 1000);
    ASSERT_EQ(h.size(), 5u);
    EXPECT_TRUE(h[0].include && h[0].other_end == 200);
    EXPECT_TRUE(h[1].include && h[1].other_end == 100);
    EXPECT_EQ(h[2].kind, editor::EdgeKind::TrimStart);
    EXPECT_TRUE(h[3].kind == editor::EdgeKind::ExcludeEdge && h[3].start_edge);
    EXPECT_FALSE(h[4].start_edge);

    const std::vector<EdgeHandle> two{{10.0f}, {20.0f}};
    const struct {
        float x;
        std::optional<size_t> taken;
    } cases[] = {{12, 0}, {18, 1}, {15, 0} /* a tie goes to the earlier */, {27, 1}, {27.5f, std::nullopt}, {3, 0}};
    for (const auto& c : cases) EXPECT_EQ(grabbed_handle(two, c.x, 7.0f), c.taken) << c.x;
}

TEST(WaveformDecisions, WhatAPressGrabs) {
    struct Case {
        const char* what;
        float x, y;
        bool ctrl;
        int expect;  // 0 marker, 1 edge, 2 new zone
        size_t undo_steps;
    };
    // Area 0..1000 points over 1000 frames; wave top at 16; segue at 300,
    // trim start at 305 (a handle right beneath the flag).
    const Case cases[] = {
        {"flag over a handle: the marker wins", 302, 8, false, 0, 1},
        {"the same x in the wave: the handle", 302, 100, false, 1, 1},
        {"empty ground", 600, 100, false, 2, 0},
    };
    for (const Case& c : cases) {
        ProductionView v = view_with(1000);
        v.view_span = 1000;
        v.edit->segue_marker = 300;
        v.edit->trim_start = 305;
        start_main_drag(v, 0, 1000, 16, c.x, c.y, c.ctrl, 1.0f);
        ASSERT_TRUE(v.drag) << c.what;
        EXPECT_EQ(int(v.drag->index()), c.expect == 0 ? 0 : c.expect == 1 ? 1 : 3) << c.what;
        EXPECT_EQ(v.edit->undo_stack.size(), c.undo_steps) << c.what;
    }
}

TEST(WaveformDecisions, DragsMoveWithinTheirLimits) {
    ProductionView v = view_with(1000);
    v.view_span = 1000;
    v.edit->trim_start = 100;
    v.edit->trim_end = 900;
    start_main_drag(v, 0, 1000, 16, 100, 100, false, 1.0f);
    update_main_drag(v, 950);
    EXPECT_EQ(v.edit->trim_start, 899u);  // one frame before the trim end
    end_drag(v);
    EXPECT_FALSE(v.drag);
    start_main_drag(v, 0, 1000, 16, 900, 100, false, 1.0f);
    update_main_drag(v, 5000);
    EXPECT_EQ(v.edit->trim_end, 1000u);  // never past the sound
    end_drag(v);
    EXPECT_EQ(v.edit->undo_stack.size(), 2u);

    // Include zones: a drag without Ctrl replaces the selection, with Ctrl
    // adds; a drag back to its anchor leaves no new zone.
    v.include_zones = {{10, 20}};
    start_main_drag(v, 0, 1000, 16, 500, 100, false, 1.0f);
    update_main_drag(v, 400);
    EXPECT_EQ(v.include_zones, (std::vector<EditZone>{{400, 500}}));
    EXPECT_EQ(v.cursor_frame, 400u);
    update_main_drag(v, 500);
    EXPECT_TRUE(v.include_zones.empty());
    update_main_drag(v, 600);
    end_drag(v);
    start_main_drag(v, 0, 1000, 16, 700, 100, true, 1.0f);
    update_main_drag(v, 800);
    end_drag(v);
    EXPECT_EQ(v.include_zones, (std::vector<EditZone>{{500, 600}, {700, 800}}));
    // Grabbing an include edge and dragging over its other end flips it.
    start_main_drag(v, 0, 1000, 16, 800, 100, false, 1.0f);
    update_main_drag(v, 650);
    end_drag(v);
    EXPECT_EQ(v.include_zones, (std::vector<EditZone>{{500, 600}, {650, 700}}));
    EXPECT_EQ(v.edit->undo_stack.size(), 2u);  // the selection records nothing

    // An exclude edge whose zone went away changes nothing.
    v.drag = editor::EdgeDrag{editor::EdgeKind::ExcludeEdge, 3, true};
    update_main_drag(v, 10);
    end_drag(v);
    // Dragged exclude zones are merged when the drag ends.
    v.edit->exclude_zones = {{100, 200}, {300, 400}};
    v.drag = editor::EdgeDrag{editor::EdgeKind::ExcludeEdge, 0, false};
    update_main_drag(v, 350);
    end_drag(v);
    EXPECT_EQ(v.edit->exclude_zones, (std::vector<EditZone>{{100, 400}}));
}

TEST(WaveformDecisions, DoubleClickAndOverview) {
    ProductionView v = view_with(1000);
    v.include_zones = {{1, 2}};
    clear_zones_on_double_click(v);
    EXPECT_TRUE(v.include_zones.empty());
    EXPECT_TRUE(v.edit->undo_stack.empty());  // no exclude zones, no undo step
    v.edit->exclude_zones = {{5, 9}};
    clear_zones_on_double_click(v);
    EXPECT_TRUE(v.edit->exclude_zones.empty());
    EXPECT_EQ(v.edit->undo_stack.size(), 1u);

    v.view_span = 200;
    overview_seek(v, 0.5);
    EXPECT_EQ(v.cursor_frame, 500u);
    EXPECT_DOUBLE_EQ(v.view_start, 400);  // centred on the cursor
    overview_seek(v, 1.7);
    EXPECT_EQ(v.cursor_frame, 1000u);
    EXPECT_DOUBLE_EQ(v.view_start, 800);
}

TEST(WaveformDecisions, CursorOffsetRulerAndColumns) {
    const std::vector<std::pair<uint64_t, uint64_t>> segs{{100, 200}, {300, 350}};
    const struct {
        uint64_t cursor, offset;
    } offsets[] = {{0, 0}, {150, 50}, {250, 100} /* removed: the next segment */, {320, 120}, {999, 150}};
    for (const auto& o : offsets) EXPECT_EQ(cursor_offset(segs, o.cursor), o.offset) << o.cursor;

    EXPECT_DOUBLE_EQ(ruler_step(60, 700, 1), 10);
    EXPECT_DOUBLE_EQ(ruler_step(0.5, 700, 1), 0.1);
    EXPECT_DOUBLE_EQ(ruler_step(100000, 700, 1), 600);
    EXPECT_EQ(ruler_label(65.5), "1:05.5");

    EXPECT_EQ(column_frames(0, 10, 3, 100), (std::pair<uint64_t, uint64_t>{0, 1}));  // at least one frame
    EXPECT_EQ(column_frames(1000, 4000, 1, 4), (std::pair<uint64_t, uint64_t>{2000, 3000}));

    AudioEdit e = sound(1000);
    e.fade_in_frames = 100;
    e.fade_out_frames = 100;
    EXPECT_FLOAT_EQ(envelope_at(e, 50, 1000), 0.5f);
    EXPECT_FLOAT_EQ(envelope_at(e, 950, 1000), 0.5f);
    EXPECT_FLOAT_EQ(envelope_at(e, 1000, 1000), 0.0f);
    e.gain_db = 30;
    EXPECT_FLOAT_EQ(envelope_at(e, 500, 1000), 2.0f);  // drawn at most at twice full scale
}

TEST(WaveformDecisions, ZoneMenu) {
    ProductionView v = view_with(1000);
    v.include_zones = {{100, 200}};
    v.edit->exclude_zones = {{500, 600}};
    const ZoneMenu in_sel = zone_menu_at(v, 150), in_ex = zone_menu_at(v, 550), none = zone_menu_at(v, 800);
    EXPECT_TRUE(in_sel.can_exclude() && !in_sel.can_include());
    EXPECT_TRUE(in_ex.can_include() && !in_ex.can_exclude());
    EXPECT_FALSE(none.in_zone());

    make_zone_exclude(v, in_sel);
    EXPECT_TRUE(v.include_zones.empty());
    EXPECT_EQ(v.edit->exclude_zones, (std::vector<EditZone>{{100, 200}, {500, 600}}));
    make_zone_include(v, zone_menu_at(v, 550));
    EXPECT_EQ(v.include_zones, (std::vector<EditZone>{{500, 600}}));
    EXPECT_EQ(v.edit->undo_stack.size(), 2u);
    clear_zone(v, zone_menu_at(v, 550));  // an include zone: no undo step
    EXPECT_EQ(v.edit->undo_stack.size(), 2u);
    clear_zone(v, zone_menu_at(v, 150));  // an exclude zone: one
    EXPECT_EQ(v.edit->undo_stack.size(), 3u);
    EXPECT_TRUE(v.edit->exclude_zones.empty());
    clear_all_zones(v);
    EXPECT_EQ(v.edit->undo_stack.size(), 4u);  // always one step
}

// --- the pane's texts and actions ---------------------------------------------------------------

TEST(PaneDecisions, Texts) {
    ProductionView v = editor::new_production_view();
    EXPECT_EQ(status_line_text(v), "Cursor 0:00.0");
    v = view_with(44100 * 70);
    v.cursor_frame = 2879730;
    EXPECT_EQ(status_line_text(v), "Cursor 1:05.3");
    v.include_zones = {{44100, 132300}};
    EXPECT_EQ(status_line_text(v), "Cursor 1:05.3  ·  Sel 0:01.0 – 0:03.0 (0:02.0)");
    v.include_zones = {{0, 44100}, {88200, 176400}};
    EXPECT_EQ(status_line_text(v), "Cursor 1:05.3  ·  2 zones (0:03.0)");

    const struct {
        const char* chosen;
        const char* target;
    } saves[] = {{"/m/take1", "/m/take1.wav"}, {"/m/take1.mp3", "/m/take1.mp3"}, {"/m/.hidden", "/m/.hidden.wav"},
                 {"/m/odd.", "/m/odd."}};
    for (const auto& s : saves) EXPECT_EQ(save_dialog_target(s.chosen).string(), s.target);

    ProductionView p = editor::new_production_view();
    EXPECT_EQ(shown_status(p, false)->first, "No preview output: choose one in Config (Ctrl+Q) › Input/Output");
    EXPECT_FALSE(shown_status(p, true));  // not while recording
    p.preview_player.error = "Preview output \"X\" not found";
    EXPECT_EQ(shown_status(p, false)->first, "Preview output \"X\" not found (Config › Input/Output)");
    p.status = "Saved /a.wav";
    EXPECT_EQ(*shown_status(p, false), (std::pair<std::string, bool>{"Saved /a.wav", false}));

    EXPECT_EQ(meter_colour(1.0f), rgb(255, 0, 0));
    EXPECT_EQ(meter_colour(0.5f), rgb(240, 190, 40));
    EXPECT_EQ(meter_colour(0.1f), rgb(90, 220, 90));
    EXPECT_FLOAT_EQ(meter_fraction(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(meter_fraction(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(decay_meter(1.0f, 0.1f), 0.85f);
    EXPECT_FLOAT_EQ(decay_meter(0.1f, 0.9f), 0.9f);
}

struct ActionRig {
    audioio::TestAudioSystem system;
    ProductionView view = editor::new_production_view();
    std::vector<std::optional<std::string>> dialogs_opened;
    PaneActions act;
    ActionRig() {
        system.add_input_device("Mic", {1000, 1, audioio::SampleFormat::F32, {}});
        act.audio = &system;
        act.production_path = "/prod";
        act.open_dialog = [this](const std::optional<std::string>& f) { dialogs_opened.push_back(f); };
    }
    void load_dirty() {
        editor::install_edit(view, sound(1000, 1000));
        editor::push_undo(*view.edit);
    }
};

TEST(PaneDecisions, UnsavedEditsAskFirst) {
    struct Case {
        const char* what;
        std::function<void(ActionRig&)> ask;
        DiscardAnswer answer;
        bool edit_after, dialog_opened, recording;
    };
    const Case cases[] = {
        {"Open, keep editing", [](ActionRig& r) { open_clicked(r.view, r.act); }, DiscardAnswer::KeepEditing, true,
         false, false},
        {"Open, discard", [](ActionRig& r) { open_clicked(r.view, r.act); }, DiscardAnswer::Discard, false, true,
         false},
        {"Record, discard",
         [](ActionRig& r) { transport_click(r.view, Transport::Record, false, r.act); }, DiscardAnswer::Discard,
         false, false, true},
        {"Close, discard", [](ActionRig& r) { close_clicked(r.view); }, DiscardAnswer::Discard, false, false, false},
        {"Close, keep editing", [](ActionRig& r) { close_clicked(r.view); }, DiscardAnswer::KeepEditing, true, false,
         false},
    };
    for (const Case& c : cases) {
        ActionRig r;
        r.load_dirty();
        c.ask(r);
        ASSERT_TRUE(r.view.pending_action) << c.what;
        EXPECT_TRUE(r.dialogs_opened.empty() && !r.view.recording) << c.what << ": acted before asking";
        answer_discard(r.view, c.answer, r.act);
        EXPECT_FALSE(r.view.pending_action) << c.what;
        EXPECT_EQ(r.view.edit.has_value(), c.edit_after) << c.what;
        EXPECT_EQ(!r.dialogs_opened.empty(), c.dialog_opened) << c.what;
        if (c.dialog_opened) EXPECT_EQ(r.dialogs_opened[0], "/prod") << c.what;
        EXPECT_EQ(r.view.recording.has_value(), c.recording) << c.what;
    }
    // Without unsaved edits nothing asks.
    ActionRig clean;
    editor::install_edit(clean.view, sound(1000, 1000));
    close_clicked(clean.view);
    EXPECT_FALSE(clean.view.edit);
    EXPECT_FALSE(clean.view.pending_action);
    open_clicked(clean.view, clean.act);
    EXPECT_EQ(clean.dialogs_opened.size(), 1u);
}

TEST(PaneDecisions, TransportAndUseOnAir) {
    ActionRig r;
    editor::install_edit(r.view, sound(1000, 1000));
    EXPECT_FALSE(can_play(r.view));  // no preview output
    r.system.add_output_device("Phones", {1000, 1, audioio::SampleFormat::F32, {}});
    audioio::follow_preview_device(r.system, r.view.preview_player, "Phones");
    EXPECT_TRUE(can_play(r.view));
    r.view.cursor_frame = 400;
    r.view.edit->exclude_zones = {{100, 200}};
    transport_click(r.view, Transport::Play, false, r.act);
    EXPECT_EQ(r.view.preview_mode, editor::PreviewMode::FromCursor);
    EXPECT_EQ(r.view.preview_player.published_position(), 300u);  // the plan skips the removed 100 frames
    EXPECT_EQ(transport_tone(r.view, Transport::Play, false, 0), 2);
    EXPECT_EQ(transport_tone(r.view, Transport::PlayEdit, false, 0), 0);
    r.view.include_zones = {{0, 50}};
    transport_click(r.view, Transport::PlayEdit, false, r.act);
    EXPECT_EQ(r.view.preview_mode, editor::PreviewMode::Zones);
    transport_click(r.view, Transport::Stop, false, r.act);
    EXPECT_FALSE(r.view.preview_player.is_playing());
    EXPECT_EQ(transport_tone(r.view, Transport::Record, true, 0.2), 7);  // blinks while recording
    EXPECT_EQ(transport_tone(r.view, Transport::Record, true, 0.7), 0);

    EXPECT_FALSE(can_use_on_air(r.view));  // not saved
    r.view.saved_path = "/prod/Take (edit).wav";
    EXPECT_TRUE(can_use_on_air(r.view));
    editor::push_undo(*r.view.edit);
    EXPECT_FALSE(can_use_on_air(r.view));  // changed since
    r.view.edit->dirty = false;
    const auto [path, title] = use_on_air(r.view);
    EXPECT_EQ(path, "/prod/Take (edit).wav");
    EXPECT_EQ(title, "Take (edit)");
    EXPECT_EQ(r.view.status, "Now click a port or a playlist row to put it there");
}

// A decode thread that ends without a word must not leave the pane
// "Opening…" for ever.
TEST(PaneDecisions, AClosedDecodeChannelIsAFailure) {
    ProductionView v = editor::new_production_view();
    {
        auto [sender, receiver] = make_channel<Result<AudioEdit>>();
        v.open_job = editor::OpenJob{"song.mp3", std::move(receiver)};
        EXPECT_EQ(editor::poll_open_job(v), editor::OpenOutcome::None);  // still decoding
        EXPECT_TRUE(v.open_job);
    }  // the sender is gone with no message
    EXPECT_EQ(editor::poll_open_job(v), editor::OpenOutcome::Failed);
    EXPECT_FALSE(v.open_job);
    EXPECT_TRUE(v.status_is_error);
    EXPECT_EQ(v.status, "Can't open song.mp3: the decoder stopped without a result");
    EXPECT_FALSE(pane_flags(v).busy);
}

// An opened sound that arrives after edits were made asks before it
// replaces them.
TEST(PaneDecisions, AnOpenResultAfterEditsAsksFirst) {
    for (DiscardAnswer answer : {DiscardAnswer::KeepEditing, DiscardAnswer::Discard}) {
        ActionRig r;
        editor::install_edit(r.view, sound(1000, 1000));
        auto [sender, receiver] = make_channel<Result<AudioEdit>>();
        r.view.open_job = editor::OpenJob{"new.wav", std::move(receiver)};
        editor::set_marker(*r.view.edit, editor::MarkerKind::Segue, 500);  // edited while it decodes
        ASSERT_TRUE(sender.send(sound(77, 1000)));
        EXPECT_EQ(editor::poll_open_job(r.view), editor::OpenOutcome::Waiting);
        EXPECT_EQ(r.view.edit->frames, 1000u) << "the edits were replaced without asking";
        EXPECT_EQ(r.view.pending_action, editor::PendingAction::Open);
        answer_discard(r.view, answer, r.act);
        ASSERT_TRUE(r.view.edit);
        EXPECT_EQ(r.view.edit->frames, answer == DiscardAnswer::Discard ? 77u : 1000u);
        EXPECT_FALSE(r.view.arrived_edit);
        EXPECT_TRUE(r.dialogs_opened.empty());
    }
    // A clean sound is simply replaced.
    ActionRig r;
    editor::install_edit(r.view, sound(1000, 1000));
    auto [sender, receiver] = make_channel<Result<AudioEdit>>();
    r.view.open_job = editor::OpenJob{"new.wav", std::move(receiver)};
    ASSERT_TRUE(sender.send(sound(77, 1000)));
    EXPECT_EQ(editor::poll_open_job(r.view), editor::OpenOutcome::Installed);
    EXPECT_EQ(r.view.edit->frames, 77u);
}

TEST(PaneDecisions, SavingOffTheInterfaceThread) {
    TempDir dir;
    ProductionView v = view_with(1000, 1000);
    editor::push_undo(*v.edit);
    editor::start_save_job(v, dir.path() / "a.wav");
    EXPECT_TRUE(pane_flags(v).busy);
    editor::set_marker(*v.edit, editor::MarkerKind::Intro, 10);  // changed while it saves
    const auto saved = [&] {
        if (!v.save_job) return true;
        editor::poll_save_job(v);
        return false;
    };
    eventually(saved);
    ASSERT_FALSE(v.save_job);
    EXPECT_EQ(v.status, "Saved " + (dir.path() / "a.wav").string());
    EXPECT_TRUE(v.edit->dirty) << "a change made during the save was marked saved";
    editor::start_save_job(v, dir.path() / "b.wav");
    ASSERT_TRUE(eventually(saved));
    EXPECT_FALSE(v.edit->dirty);
    EXPECT_EQ(v.saved_path, dir.path() / "b.wav");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "b.wav"));
}

void finish_save(ProductionView& v) {
    EXPECT_TRUE(eventually(
        [&] {
            editor::poll_save_job(v);
            return !v.save_job;
        },
        std::chrono::milliseconds(5)));
}

// "Save as…" writes nothing over a file the dialog did not ask about (the
// ".wav" added to a bare name, another sound's cue file) until the replace
// question is answered; "Cancel" leaves every file as it was.
TEST(PaneDecisions, SaveAsAsksBeforeReplacingWhatTheDialogDidNotName) {
    struct Case {
        const char* what;
        const char* chosen;
        std::vector<const char*> asked;
        const char* written;
    };
    const Case cases[] = {
        {"a bare name over an existing .wav", "take1", {"take1.wav", "take1.VYR"}, "take1.wav"},
        {"another extension beside another sound's cues", "take1.mp3", {"take1.VYR"}, "take1.mp3"},
        {"the name the dialog asked about", "take1.wav", {}, "take1.wav"},
        {"a new name", "take2", {}, "take2.wav"},
    };
    const std::string old_cues = "[INFO]\r\nArtist=Old\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("take1.wav", "old take");
        dir.write("take1.VYR", old_cues);
        ProductionView v = view_with(1000, 1000);
        editor::push_undo(*v.edit);
        take_save_choice(v, dir / c.chosen);
        if (!c.asked.empty()) {
            ASSERT_TRUE(v.replace_question);
            std::vector<std::filesystem::path> asked;
            for (const char* name : c.asked) asked.push_back(dir / name);
            EXPECT_EQ(v.replace_question->files, asked);
            EXPECT_FALSE(v.save_job) << "saving before the answer";
            answer_replace(v, ReplaceAnswer::Cancel);
            EXPECT_FALSE(v.replace_question);
            EXPECT_FALSE(v.save_job);
            EXPECT_EQ(slurp(dir / "take1.wav"), "old take");
            EXPECT_EQ(slurp(dir / "take1.VYR"), old_cues);
            EXPECT_FALSE(std::filesystem::exists(dir / c.written) && std::string(c.written) != "take1.wav");
            EXPECT_TRUE(v.edit->dirty);
            take_save_choice(v, dir / c.chosen);
            answer_replace(v, ReplaceAnswer::Replace);
        }
        EXPECT_FALSE(v.replace_question);
        finish_save(v);
        EXPECT_EQ(v.status, "Saved " + (dir / c.written).string());
        EXPECT_EQ(slurp(dir / c.written).substr(0, 4), "RIFF");
        EXPECT_FALSE(v.edit->dirty);
    }

    editor::ReplaceQuestion one{"/m/take1.wav", {"/m/take1.wav"}};
    EXPECT_EQ(replace_question_texts(one),
              (std::pair<std::string, std::string>{"Replace \"take1.wav\"?", "It is already in /m. Saving replaces it."}));
    editor::ReplaceQuestion two{"/m/take1.wav", {"/m/take1.wav", "/m/take1.VYR"}};
    EXPECT_EQ(replace_question_texts(two).first, "Replace \"take1.wav\" and \"take1.VYR\"?");
    EXPECT_EQ(replace_question_texts(two).second, "They are already in /m. Saving replaces them.");
    // Names in a right-to-left script read as the rows show them.
    editor::ReplaceQuestion hebrew{"/m/חדשות/שיר.wav", {"/m/חדשות/שיר.wav"}};
    EXPECT_EQ(replace_question_texts(hebrew),
              (std::pair<std::string, std::string>{"Replace \"ריש.wav\"?",
                                                   "It is already in /m/תושדח. Saving replaces it."}));
}

// --- headless frames of the pane --------------------------------------------------------------------------

class PaneFrames {
public:
    FrameRig rig;
    HeadlessGui gui{ImVec2(1200, 800)};
    const Rect pane{ImVec2(0, 0), ImVec2(1200, 800)};

    ProductionView& view() { return rig.s().production_view; }
    void frame(ImVec2 mouse, bool down, float wheel = 0.0f, bool ctrl = false) {
        gui.mouse_at(mouse);
        gui.button(0, down);
        gui.io().MouseWheel = wheel;
        gui.io().KeyCtrl = ctrl;
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(gui.io().DisplaySize);
            ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_production_view(rig.s(), pane, 1.0f, "right");
            ImGui::End();
        });
    }
    // The main area's frame under x, from the pane's own layout.
    std::vector<Rect> toolbar() const {
        return split_row_cells(ImVec2(8, 8), 1184, 24, {1.4f, 1, 1, 1, 1.1f, 1}, 1.0f);
    }
};

constexpr float kWaveY = 300.0f;  // well inside the main area's wave band

TEST(PaneFrames, DragSelectsClickSetsTheCursorWheelZooms) {
    PaneFrames p;
    editor::install_edit(p.view(), sound(1184 * 100, 44100));
    p.frame(ImVec2(600, kWaveY), false);
    // A drag on empty ground draws an include zone.
    p.frame(ImVec2(208, kWaveY), true);
    p.frame(ImVec2(260, kWaveY), true);
    p.frame(ImVec2(408, kWaveY), true);
    p.frame(ImVec2(408, kWaveY), false);
    p.frame(ImVec2(408, kWaveY), false);
    ASSERT_EQ(p.view().include_zones.size(), 1u);
    EXPECT_NEAR(double(p.view().include_zones[0].start), 200 * 100, 200);
    EXPECT_NEAR(double(p.view().include_zones[0].end), 400 * 100, 200);
    EXPECT_FALSE(p.view().drag);
    EXPECT_FALSE(p.view().edit->dirty);  // the selection is no edit

    // A click puts the cursor there and keeps the selection.
    p.frame(ImVec2(708, kWaveY), true);
    p.frame(ImVec2(708, kWaveY), false);
    EXPECT_NEAR(double(p.view().cursor_frame), 700 * 100, 200);
    EXPECT_EQ(p.view().include_zones.size(), 1u);

    // The wheel over the main area zooms in; over the toolbar it does nothing.
    p.frame(ImVec2(600, 16), false, 1.0f);
    EXPECT_DOUBLE_EQ(p.view().view_span, 118400.0);
    p.frame(ImVec2(600, kWaveY), false, 1.0f);
    EXPECT_LT(p.view().view_span, 118400.0);
}

TEST(PaneFrames, ToolbarAndEmptyPane) {
    PaneFrames p;
    p.frame(ImVec2(5, 5), false);
    EXPECT_EQ(p.view().status, std::nullopt);
    const auto cells = p.toolbar();
    // Close with unsaved edits asks; the question shows as a modal.
    editor::install_edit(p.view(), sound(44100, 44100));
    editor::push_undo(*p.view().edit);
    const ImVec2 close((cells[5].min.x + cells[5].max.x) / 2, 20);
    p.frame(close, true);
    p.frame(close, false);
    EXPECT_EQ(p.view().pending_action, editor::PendingAction::Close);
    p.frame(ImVec2(5, 5), false);
    p.frame(ImVec2(5, 5), false);  // the modal sizes itself
    EXPECT_TRUE(p.view().edit);
    const ImGuiWindow* modal = ImGui::FindWindowByName("Discard your changes?");
    ASSERT_NE(modal, nullptr);
    // "Discard" is the first button of the modal's last row.
    const ImVec2 discard(modal->Pos.x + 14, modal->Pos.y + modal->Size.y - 16);
    p.frame(ImVec2(600, 600), true);  // a click beside it does nothing
    p.frame(ImVec2(600, 600), false);
    EXPECT_TRUE(p.view().edit);
    p.frame(discard, true);
    p.frame(discard, false);
    p.frame(ImVec2(5, 5), false);
    EXPECT_FALSE(p.view().pending_action);
    EXPECT_FALSE(p.view().edit);
    // The VOICE tab hands the pane to the voice-track view.
    const ImVec2 voice(cells[0].max.x - 10, 20);
    p.frame(voice, true);
    p.frame(voice, false);
    EXPECT_TRUE(p.view().voice_mode);
}

// "Save as…" through a real dialog thread and the fake zenity: a bare name
// whose ".wav" is taken brings up the replace question instead of a save;
// its "Cancel" keeps the old file, its "Replace" writes the new one.
TEST(PaneFrames, SaveAsOverAFileTheDialogDidNotNameAsksFirst) {
    PaneFrames p;
    const auto old = p.rig.dir.write("take1.wav", "old take");
    editor::install_edit(p.view(), sound(44100, 44100));
    editor::push_undo(*p.view().edit);
    const auto cells = p.toolbar();
    const ImVec2 save_as((cells[3].min.x + cells[3].max.x) / 2, 20);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Replace" : "Cancel");
        {
            FakeZenityOnPath zenity((p.rig.dir / "take1").string(), 0);
            p.frame(save_as, false);
            p.frame(save_as, false);
            p.frame(save_as, true);
            p.frame(save_as, false);
            ASSERT_TRUE(wait_for_answer(p.rig.dialogs));
        }
        p.frame(ImVec2(5, 5), false);  // takes the chosen name
        ASSERT_TRUE(p.view().replace_question);
        p.frame(ImVec2(5, 5), false);
        p.frame(ImVec2(5, 5), false);  // the modal sizes itself
        EXPECT_FALSE(p.view().save_job);
        EXPECT_EQ(slurp(old), "old take");
        const ImGuiWindow* modal = ImGui::FindWindowByName("Replace files?");
        ASSERT_NE(modal, nullptr);
        // "Replace" is the first button of the modal's last row, "Cancel"
        // the second.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float first_w = ImGui::CalcTextSize("Replace").x + 2 * style.FramePadding.x;
        const float y = modal->Pos.y + modal->Size.y - 16;
        const ImVec2 button(replace ? modal->Pos.x + 14 : modal->Pos.x + style.WindowPadding.x + first_w + 18, y);
        p.frame(button, true);
        p.frame(button, false);
        p.frame(ImVec2(5, 5), false);
        EXPECT_FALSE(p.view().replace_question);
        EXPECT_TRUE(eventually(
            [&] {
                if (!p.view().save_job) return true;
                p.frame(ImVec2(5, 5), false);
                return false;
            },
            std::chrono::milliseconds(5)));
        EXPECT_EQ(slurp(old).substr(0, 4), replace ? "RIFF" : "old ");
        EXPECT_EQ(p.view().edit->dirty, !replace);
    }
}

}  // namespace
}  // namespace vyr::test

namespace vyr::test {
namespace {

// At the smallest window (1100 x 620) every row of the pane is as tall as
// its fields and buttons need and no row runs into the next: walking the
// pointer down two columns of the pane, each control is hovered over one
// unbroken stretch at least a field's height tall, all inside the pane.
TEST(PaneFrames, RowsDoNotOverlapAtTheSmallestWindow) {
    FrameRig rig;
    HeadlessGui gui{ImVec2(1100, 620)};
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1100, 620)}, 0, false);
    const Rect pane = layout.right_pane;
    const float s = layout.m.s;
    ProductionView& view = rig.s().production_view;
    editor::install_edit(view, sound(44100 * 10, 44100));
    view.include_zones = {EditZone{44100, 88200}};
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(gui.io().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_production_view(rig.s(), pane, s, "right");
        ImGui::End();
        ImGui::PopStyleVar();
    };
    gui.frame(body);
    const float field = ImGui::GetFrameHeight();
    const float inset = 8.0f * s;
    for (const float x : {pane.min.x + inset + 6.0f, pane.min.x + pane.width() * 0.62f}) {
        SCOPED_TRACE(x);
        // y runs of each hovered control, in walking order.
        std::vector<std::pair<ImGuiID, std::pair<float, float>>> runs;
        for (float y = pane.min.y; y < pane.max.y + 40.0f; y += 1.0f) {
            gui.mouse_at(ImVec2(x, y));
            gui.frame(body);
            const ImGuiID id = GImGui->HoveredId;
            if (!id) continue;
            if (!runs.empty() && runs.back().first == id && runs.back().second.second == y - 1.0f)
                runs.back().second.second = y;
            else
                runs.push_back({id, {y, y}});
        }
        ASSERT_GE(runs.size(), 6u) << "the walk found the pane's controls";
        std::set<ImGuiID> seen;
        for (const auto& [id, span] : runs) {
            EXPECT_TRUE(seen.insert(id).second) << "a control hovered in two places: another covers part of it, at y "
                                                << span.first;
            EXPECT_GE(span.second - span.first + 1.0f, field - 1.0f)
                << "a control cut to " << span.second - span.first + 1.0f << " px at y " << span.first;
            EXPECT_LE(span.second, pane.max.y) << "a control below the pane";
        }
    }
}

// At the smallest window a status longer than its row ends in "…" inside
// the pane, and hovering it shows the whole text.
TEST(PaneFrames, LongStatusIsCutWithAMarkAndShownWholeOnHover) {
    FrameRig rig;
    HeadlessGui gui{ImVec2(1100, 620)};
    give_default_font_an_ellipsis();
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1100, 620)}, 0, false);
    const Rect pane = layout.right_pane;
    ProductionView& view = rig.s().production_view;
    editor::install_edit(view, sound(44100 * 10, 44100));
    const std::string status = "Recorded 0:12: trim it, then Save \u00b7 /home/presenter/Recordings/2026-12-17 "
                               "17-55 morning show take.wav";
    const ImU32 green = rgb(90, 220, 90);
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(gui.io().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_production_view(rig.s(), pane, layout.m.s, "right");
        ImGui::End();
        ImGui::PopStyleVar();
    };
    const struct {
        const char* what;
        std::string text;
        bool error;
        bool cut;
    } cases[] = {
        {"a long report", status, false, true},
        {"a long error", "Can't save: " + status, true, true},
        {"a short report", "Saved", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.status = c.text;
        view.status_is_error = c.error;
        const ImU32 colour = c.error ? rgb(240, 190, 40) : green;
        gui.mouse_away();
        gui.frame(body);
        const DrawnText shown = drawn_text_anywhere(colour);
        ASSERT_FALSE(shown.text.empty());
        EXPECT_LE(shown.right, pane.max.x) << "the status runs out of the pane";
        const std::string whole = without_spaces(c.text);
        if (!c.cut) {
            EXPECT_EQ(shown.text, whole);
            continue;
        }
        ASSERT_TRUE(shown.text.ends_with("\u2026")) << shown.text;
        const std::string kept = shown.text.substr(0, shown.text.size() - 3);
        EXPECT_TRUE(whole.starts_with(kept)) << shown.text << " is not the beginning of the status";
        EXPECT_GT(kept.size(), 10u) << "the status keeps the room it has";
        gui.mouse_at(shown.first_centre);
        gui.frame(body);
        gui.frame(body);  // a tooltip fits itself to its text in its second frame
        EXPECT_EQ(tooltip_text(), whole);
    }
}

}  // namespace
}  // namespace vyr::test

// The voice-track view on a whole application state: lanes loaded from real
// files, the rows it keeps following inserts, moves and removals, the
// question before an unsaved take is dropped, saving into a temporary
// folder (the WAV and its companion read back and checked by ffprobe), and
// headless frames with the pointer on the header, the canvas and the
// bottom row.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/playlist_edit.h"
#include "editor/edit_save.h"
#include "engine/cue_file.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/audio_fixtures.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/headless_gui.h"
#include "views/main_layout.h"
#include "views/paint.h"
#include "views/production/view_helpers.h"
#include "views/view_hooks.h"
#include "views/voicetrack/voicetrack_lanes.h"
#include "views/voicetrack/voicetrack_record.h"
#include "views/voicetrack/voicetrack_save.h"
#include "views/voicetrack/voicetrack_timeline.h"
#include "views/voicetrack/voicetrack_transport.h"
#include "views/voicetrack/voicetrack_view.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using views::DropCause;

const ImVec2 kArea{1200.0f, 700.0f};

void draw_view(app::AppState& s) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kArea);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    views::show_voicetrack_view(s, views::Rect{ImVec2(0, 0), kArea}, 1.0f);
    ImGui::End();
    ImGui::PopStyleVar();
}

// A studio with five items on real files, the anchor not yet set.
struct Studio {
    FrameRig rig;
    app::AppState& s = rig.s();
    HeadlessGui gui{kArea};

    explicit Studio(std::optional<fs::path> source = std::nullopt) {
        playlist::Playlist pl;
        pl.name = source ? source->filename().string() : "Selected files";
        pl.source = source;
        const char* titles[] = {"Opener", "Out Song", "Next Song", "Later Song", "Closer"};
        for (int i = 0; i < 5; ++i) {
            const auto file = make_audio({AudioFormat::Wav, Signal::Sine, 4.0 + i, 44100, 2, 300.0 + 100 * i});
            pl.items.push_back(playlist::new_playlist_item(file.string(), std::string(titles[i])));
        }
        open_playlist(rig, std::move(pl));
    }
    playlist::Playlist& pl() { return *s.player.playlist; }
    views::VoiceTrackState& vt() { return s.voice_track; }

    void frame() { gui.frame([&] { draw_view(s); }); }
    // Frames until every lane decode has been taken in.
    void settle() {
        ASSERT_TRUE(eventually([&] {
            frame();
            return vt().decode_jobs.empty() && vt().lanes_loaded;
        })) << "lane decodes did not finish";
    }
    // "SAVE to playlist", then frames until its workers have reported.
    void save() {
        views::save_voice_track(s);
        eventually([&] {
            if (!vt().save_job && !vt().playlist_save) return true;
            views::poll_voicetrack_save(s);
            return false;
        });
        ASSERT_FALSE(vt().save_job || vt().playlist_save) << "the voice-track save did not finish";
    }
    // A take of 1 s silence, 2 s of a 440 Hz tone, 1 s silence, as a
    // finished recording leaves it.
    void give_take(double record_start = -4.0) {
        std::vector<int16_t> s(48000 * 4, 0);
        for (size_t i = 48000; i < 48000 * 3; ++i) s[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * i / 48000.0));
        vt().record_start = record_start;
        views::take_recorded_voice(vt(), engine::SharedArray<int16_t>::copy_of(s), 1, 48000, "VT 2026-12-14 0900");
    }
};

TEST(VoiceTrackView, LanesLoadForTheAnchorAndItsNextItem) {
    Studio st;
    st.frame();
    EXPECT_EQ(views::header_texts(st.s).title, "Right-click a playlist item \u203A Voice track after this");
    EXPECT_TRUE(st.vt().decode_jobs.empty()) << "no anchor: nothing loads";
    st.vt().anchor = 1;
    st.settle();
    ASSERT_FALSE(st.vt().out_lane.empty());
    ASSERT_FALSE(st.vt().next_lane.empty());
    EXPECT_EQ(st.vt().out_lane.info.title, "Out Song");
    EXPECT_EQ(st.vt().next_lane.info.title, "Next Song");
    EXPECT_NEAR(st.vt().out_lane.info.link_point, 5.0, 1e-3);
    EXPECT_EQ(st.vt().out_lane.edit->sample_rate, 44100u);
    const auto h = views::header_texts(st.s);
    EXPECT_EQ(h.title, "Out Song \u2192 Next Song");
    EXPECT_EQ(h.back, 0u);
    EXPECT_EQ(h.forward, 2u);
}

TEST(VoiceTrackView, AFailedDecodeIsShownInItsLane) {
    Studio st;
    st.pl().items[2].path = (st.rig.dir.path() / "missing.wav").string();
    st.vt().anchor = 1;
    st.settle();
    EXPECT_FALSE(st.vt().out_lane.empty());
    ASSERT_TRUE(st.vt().next_lane.failure);
    EXPECT_TRUE(st.vt().status_is_error);
    EXPECT_EQ(views::empty_lane_label("NEXT", st.vt().next_lane, true).text, "NEXT  " + *st.vt().next_lane.failure);
}

// A lane for which no decode can start says why, in the lane and the
// status, instead of "(loading…)" for ever.
TEST(VoiceTrackView, ALaneThatCannotLoadSaysWhyInsteadOfLoading) {
    using playlist::ItemState;
    struct Case {
        const char* what;
        size_t anchor;
        std::function<void(playlist::Playlist&)> change;
        std::string out_label, next_label;
        std::optional<std::string> status;  // with the error flag
    };
    const std::string gone = "Can't open Out Song.wav: No such file or directory";
    const std::string closer_gone = "Not playable: closer.wav is missing";
    const std::vector<Case> cases{
        {"OUT is a failed item", 1, [&](playlist::Playlist& pl) { pl.items[1].state = ItemState::failed(gone); },
         "OUT  " + gone, "", gone},
        {"OUT is a note", 1, [](playlist::Playlist& pl) { pl.items[1].state = ItemState::note(); },
         "OUT  Out Song is a note, not a sound", "", std::string("Out Song is a note, not a sound")},
        {"the only item after OUT failed", 3,
         [&](playlist::Playlist& pl) { pl.items[4].state = ItemState::failed(closer_gone); }, "",
         "NEXT  " + closer_gone, closer_gone},
        {"OUT is the last item", 4, [](playlist::Playlist&) {}, "", "NEXT  (no item to play after OUT)",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Studio st;
        c.change(st.pl());
        st.vt().anchor = c.anchor;
        st.settle();
        EXPECT_TRUE(st.vt().decode_jobs.empty());
        if (!c.out_label.empty()) {
            EXPECT_TRUE(st.vt().out_lane.empty());
            EXPECT_EQ(views::empty_lane_label("OUT", st.vt().out_lane, true).text, c.out_label);
        }
        if (!c.next_label.empty()) {
            EXPECT_TRUE(st.vt().next_lane.empty());
            EXPECT_EQ(views::empty_lane_label("NEXT", st.vt().next_lane, true).text, c.next_label);
        }
        EXPECT_EQ(st.vt().status, c.status);
        if (c.status) {
            EXPECT_TRUE(st.vt().status_is_error);
        }
    }
}

TEST(VoiceTrackView, KeptRowsFollowInsertsMovesAndRemovalsWithoutDroppingTheTake) {
    Studio st;
    st.vt().anchor = 1;
    st.settle();
    st.give_take();
    ASSERT_TRUE(st.vt().voice);

    // A row inserted above: every row the view keeps moves with its item.
    app::insert_playlist_item(st.s, 0, playlist::new_playlist_item("/elsewhere/new.wav", std::string("New")));
    EXPECT_EQ(st.vt().anchor, 2u);
    EXPECT_EQ(st.vt().loaded_anchor, 2u);
    EXPECT_EQ(st.vt().loaded_next, 3u);
    st.frame();
    EXPECT_EQ(views::header_texts(st.s).title, "Out Song \u2192 Next Song");
    EXPECT_FALSE(st.vt().question) << "the same items: no reload, nothing to ask";
    EXPECT_TRUE(st.vt().voice);

    // Moved and removed rows above the anchor.
    auto rows = app::kept_rows(st.s);
    playlist::move_item(st.pl(), rows, 0, 4);
    EXPECT_EQ(st.vt().anchor, 1u);
    EXPECT_EQ(st.vt().loaded_next, 2u);
    st.pl().items.erase(st.pl().items.begin());
    app::shift_indices_after_remove(st.s, 0);
    EXPECT_EQ(st.vt().anchor, 0u);
    EXPECT_EQ(st.vt().loaded_anchor, 0u);
    st.frame();
    EXPECT_EQ(views::header_texts(st.s).title, "Out Song \u2192 Next Song");
    EXPECT_FALSE(st.vt().question);
    EXPECT_TRUE(st.vt().voice);
}

TEST(VoiceTrackView, AnUnsavedTakeIsNeverDroppedWithoutAQuestion) {
    Studio st;
    st.vt().anchor = 1;
    st.settle();
    st.give_take();

    // A new item between OUT and NEXT changes NEXT: the reload waits.
    app::insert_playlist_item(st.s, 2, playlist::new_playlist_item(st.pl().items[4].path, std::string("Inserted")));
    st.frame();
    ASSERT_TRUE(st.vt().question);
    EXPECT_EQ(st.vt().question->cause, DropCause::Reload);
    EXPECT_TRUE(st.vt().voice);
    views::answer_drop_question(st.vt(), false);
    st.frame();
    st.frame();
    EXPECT_TRUE(st.vt().voice) << "kept: the reload is held back";
    EXPECT_FALSE(st.vt().question);
    EXPECT_EQ(st.vt().next_lane.info.title, "Next Song");
    views::discard_voice_track(st.vt());
    st.settle();
    EXPECT_EQ(st.vt().next_lane.info.title, "Inserted") << "discarded: the held reload goes ahead";

    // Link ▶ with a take asks; the answer carries the move out.
    st.give_take();
    const auto fwd = views::header_texts(st.s).forward;
    EXPECT_FALSE(views::ask_before_drop(st.vt(), DropCause::LinkForward, fwd));
    EXPECT_EQ(st.vt().anchor, 1u);
    EXPECT_FALSE(views::answer_drop_question(st.vt(), true));
    EXPECT_EQ(st.vt().anchor, fwd);
    EXPECT_FALSE(st.vt().voice);

    // RECORD with a take asks too, and the answer lets it go ahead.
    st.settle();
    st.give_take();
    EXPECT_FALSE(views::ask_before_drop(st.vt(), DropCause::Record));
    EXPECT_TRUE(views::answer_drop_question(st.vt(), true));
}

TEST(VoiceTrackView, HeadlessFramesClickLinkAndDragTheTake) {
    Studio st;
    st.vt().anchor = 1;
    st.settle();
    const auto cells = views::split_row_cells(ImVec2(0, 0), kArea.x, 24.0f, {1.4f, 0.7f, 3.2f, 0.7f}, 1.0f);
    const auto centre = [](const views::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); };

    st.give_take();
    st.gui.click(centre(cells[3]), [&] { draw_view(st.s); });
    EXPECT_EQ(st.vt().anchor, 1u) << "Link ▶ with an unsaved take only asks";
    ASSERT_TRUE(st.vt().question);
    EXPECT_EQ(st.vt().question->cause, DropCause::LinkForward);
    views::answer_drop_question(st.vt(), false);
    st.frame();

    // The canvas lies under the header and the status line.
    const float top = 24.0f + 4.0f + ImGui::GetTextLineHeight() + 4.0f;
    const float height = views::canvas_height(kArea.y - top, 1.0f);
    const auto layout = views::canvas_layout(views::Rect{ImVec2(0, top), ImVec2(kArea.x, top + height)}, 1.0f);
    const float voice_y = (layout.voice_box.min.y + layout.voice_box.max.y) / 2;

    const double start = st.vt().voice_start, len = views::voice_length(st.vt()), next_in = st.vt().next_in;
    const float mid_x = float(views::time_to_x(st.vt(), start + len / 2, 0, kArea.x));
    st.gui.drag(ImVec2(mid_x, voice_y), ImVec2(mid_x + 100, voice_y), 4, [&] { draw_view(st.s); });
    EXPECT_NEAR(st.vt().voice_start, start + 100.0 / kArea.x * 60.0, 1e-6) << "MoveVoice";
    EXPECT_EQ(st.vt().next_in, next_in);
    EXPECT_FALSE(st.vt().drag);

    // Trimming 1 s off the start keeps the rest and NEXT where they were.
    const double s0 = st.vt().voice_start, n0 = st.vt().next_in;
    const uint64_t t0 = st.vt().voice->trim_start;
    const float edge = float(views::time_to_x(st.vt(), s0, 0, kArea.x));
    st.gui.drag(ImVec2(edge, voice_y), ImVec2(edge + float(kArea.x / 60.0), voice_y), 2, [&] { draw_view(st.s); });
    const double moved = double(st.vt().voice->trim_start) - double(t0);
    EXPECT_NEAR(moved, 48000.0, 2.0) << "one second at 48 kHz, to the pointer's pixel";
    EXPECT_NEAR(st.vt().voice_start, s0 + moved / 48000.0, 1e-9);
    EXPECT_NEAR(st.vt().voice_start + st.vt().next_in, s0 + n0, 1e-9);

    // The wheel zooms about the pointer; a drag on OUT pans.
    st.gui.mouse_at(ImVec2(600, voice_y));
    st.gui.io().MouseWheel = 1.0f;
    st.frame();
    st.gui.io().MouseWheel = 0.0f;
    EXPECT_NEAR(st.vt().view_span, 60.0 * std::exp(-0.2), 1e-9);
    const double span = st.vt().view_span, vs = st.vt().view_start;
    const float out_y = (layout.out_box.min.y + layout.out_box.max.y) / 2;
    st.gui.drag(ImVec2(500, out_y), ImVec2(400, out_y), 2, [&] { draw_view(st.s); });
    EXPECT_NEAR(st.vt().view_start, vs + 100.0 / kArea.x * span, 1e-9);

    // Discard in the bottom row drops the take without a question.
    const float bottom_top = top + height + 4.0f + 46.0f + 4.0f;
    const auto bottom =
        views::split_row_cells(ImVec2(0, bottom_top), kArea.x, 24.0f, {1.2f, 1.2f, 2.0f, 1.2f, 1.0f}, 1.0f);
    EXPECT_EQ(views::info_label(st.vt()).rfind("Voice ", 0), 0u);
    st.gui.click(centre(bottom[4]), [&] { draw_view(st.s); });
    EXPECT_FALSE(st.vt().voice);
    EXPECT_FALSE(st.vt().status);
    EXPECT_EQ(views::info_label(st.vt()), "");
}

TEST(VoiceTrackView, TransportPlaysTheLinkOnThePreviewOutput) {
    Studio st;
    st.rig.system.add_output_device("Preview", audioio::StreamConfig{48000, 2, audioio::SampleFormat::F32, 480u});
    st.vt().anchor = 1;
    st.settle();
    EXPECT_FALSE(views::status_text(st.vt()).text == std::nullopt);
    EXPECT_EQ(*views::status_text(st.vt()).text, "No preview output: choose one in Config (Ctrl+Q) \u203A Input/Output");
    st.s.settings.preview_device = "Preview";
    st.frame();
    ASSERT_TRUE(st.vt().mix_player.stream) << st.vt().mix_player.error.value_or("");
    EXPECT_FALSE(views::status_text(st.vt()).text);

    const float top = 24.0f + 4.0f + ImGui::GetTextLineHeight() + 4.0f;
    const float row = top + views::canvas_height(kArea.y - top, 1.0f) + 4.0f + 23.0f;
    const float bw = (kArea.x - 4 * 8.0f) / 5;
    const auto button = [&](int k) { return ImVec2(float(k) * (bw + 8.0f) + bw / 2, row); };

    auto b = views::transport_buttons(st.vt(), 0.0);
    EXPECT_FALSE(b[views::kPlayLink].enabled) << "no take yet";
    EXPECT_TRUE(b[views::kNoVt].enabled);
    EXPECT_TRUE(b[views::kRecord].enabled);
    st.gui.click(button(views::kNoVt), [&] { draw_view(st.s); });
    EXPECT_TRUE(st.vt().mix_player.is_playing());
    EXPECT_EQ(st.vt().link_preview, views::LinkPreviewMode::NoVoice);
    b = views::transport_buttons(st.vt(), 0.0);
    EXPECT_EQ(b[views::kNoVt].tone, views::Tone(views::ToneKind::Green));
    EXPECT_FALSE(b[views::kRecord].enabled) << "RECORD waits while a mix plays";
    EXPECT_TRUE(b[views::kStop].enabled);
    // NO VT is heard: OUT (5 s long, its link point at its end) from -5 s.
    auto* preview = st.rig.system.output_stream("Preview");
    ASSERT_NE(preview, nullptr);
    float peak = 0;
    for (int i = 0; i < 300; ++i) preview->pull(480);  // -8 s to -5 s: silence
    for (int i = 0; i < 10; ++i)
        for (float v : preview->pull(480)) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.3f);
    st.gui.click(button(views::kStop), [&] { draw_view(st.s); });
    EXPECT_FALSE(st.vt().mix_player.is_playing());

    st.give_take();
    st.gui.click(button(views::kPlayLink), [&] { draw_view(st.s); });
    EXPECT_TRUE(st.vt().mix_player.is_playing());
    EXPECT_EQ(st.vt().link_preview, views::LinkPreviewMode::Link);
    EXPECT_NEAR(st.vt().mix_player.position_seconds(), st.vt().voice_start - 5.0, 1e-3);
    EXPECT_EQ(st.vt().mix_player.state->state.clips.size(), 3u);
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(VoiceTrackView, SaveWritesTheWavAndCompanionAndInsertsTheItem) {
    TempDir lists;
    const fs::path source = lists.path() / "NOTES.pltxt";
    Studio st(source);
    ASSERT_TRUE(playlist::save_playlist(st.pl()));
    st.vt().anchor = 1;
    st.settle();
    st.give_take(-4.0);
    const auto take = *st.vt().voice;
    const uint64_t kept = take.trim_end - take.trim_start;
    st.vt().duck_db = -12.0f;
    st.save();

    EXPECT_EQ(st.vt().status, "Voice track saved in Voicetracks/NOTES \u00b7 playlist saved (NOTES.pltxt)");
    EXPECT_FALSE(st.vt().status_is_error) << "a playlist called NOTES is no error";
    EXPECT_FALSE(st.vt().voice);
    const fs::path wav = lists.path() / "Voicetracks" / "NOTES" / "VT 2026-12-14 0900 - Next Song.wav";
    ASSERT_TRUE(fs::exists(wav));

    // The playlist holds the VT item after OUT, saved to its file.
    ASSERT_EQ(st.pl().items.size(), 6u);
    const auto& item = st.pl().items[2];
    EXPECT_EQ(item.kind, "VT");
    EXPECT_EQ(item.title, "Voice track \u2192 Next Song");
    ASSERT_TRUE(item.cue);
    ASSERT_TRUE(item.cue->start_offset);
    EXPECT_NEAR(*item.cue->start_offset, -4.0 + 0.95, 0.0015);
    ASSERT_TRUE(item.duration);
    EXPECT_NEAR(*item.duration, kept / 48000.0, 0.01);
    EXPECT_NE(read_text(source).find("Next Song.wav"), std::string::npos);
    const std::string cue = read_text(editor::companion_path_of(wav));
    EXPECT_NE(cue.find("Voice Track=1"), std::string::npos) << cue;
    EXPECT_NE(cue.find("Start Offset=-3050"), std::string::npos) << cue;
    EXPECT_NE(cue.find("Duck=-12.0"), std::string::npos) << cue;

    // ffprobe reads it as 16-bit mono 48 kHz of the kept length.
    const fs::path probe = lists.path() / "probe.txt";
    ASSERT_EQ(run_program({"ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_name,sample_rate,channels,duration_ts", "-of", "default=nw=1", "-o",
                           probe.string(), wav.string()}),
              0);
    const std::string p = read_text(probe);
    EXPECT_NE(p.find("codec_name=pcm_s16le"), std::string::npos) << p;
    EXPECT_NE(p.find("sample_rate=48000"), std::string::npos) << p;
    EXPECT_NE(p.find("channels=1"), std::string::npos) << p;
    EXPECT_NE(p.find("duration_ts=" + std::to_string(kept)), std::string::npos) << p;

    // The next frame reloads: OUT stays, NEXT steps over the new voice track.
    st.settle();
    EXPECT_EQ(st.vt().next_lane.info.title, "Next Song");
    EXPECT_NE(views::header_texts(st.s).title.find("(has a voice track)"), std::string::npos);
    EXPECT_TRUE(st.vt().status) << "the save message stays through the reload";

    // A second take for the same NEXT in the same minute gets " 2".
    st.give_take();
    st.save();
    EXPECT_TRUE(fs::exists(lists.path() / "Voicetracks" / "NOTES" / "VT 2026-12-14 0900 - Next Song 2.wav"));
}

TEST(VoiceTrackView, SaveRefusesWhenTheOutItemChangedAndReportsAnUnsavedPlaylist) {
    Studio st;
    st.s.settings.paths[size_t(schedule::PathKey::Prod)] = st.rig.dir.path().string();
    st.vt().anchor = 1;
    st.settle();
    st.give_take();
    // The anchor's row now holds another item (a new list put in place).
    const std::string out_path = st.pl().items[1].path;
    st.pl().items[1].path = st.pl().items[3].path;
    st.save();
    EXPECT_TRUE(st.vt().status_is_error);
    EXPECT_TRUE(st.vt().voice) << "the take stays";
    EXPECT_FALSE(fs::exists(st.rig.dir.path() / "Voicetracks"));
    EXPECT_EQ(st.pl().items.size(), 5u);

    st.pl().items[1].path = out_path;
    st.save();
    ASSERT_TRUE(st.vt().status);
    EXPECT_EQ(*st.vt().status,
              "Voice track saved in Voicetracks/Unsaved playlist \u00b7 playlist NOT saved: "
              "This playlist wasn't opened from a file");
    EXPECT_TRUE(st.vt().status_is_error);
    EXPECT_TRUE(fs::exists(st.rig.dir.path() / "Voicetracks" / "Unsaved playlist"));
}

// A gate a worker waits at until the test opens it, as a write to a dead
// disk or a hung share waits.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};
    void wait() {
        ++waiting;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Runs `body` on a thread of its own; when it has not finished after
// kPatience it waits on the gate: the gate is opened (so the test fails instead of
// hanging) and the answer is false.
bool runs_freely(const std::function<void()>& body, Gate& gate) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        body();
        done = true;
    });
    const bool freely = eventually([&] { return done.load(); });
    if (!freely) gate.release();
    runner.join();
    return freely;
}

TEST(VoiceTrackView, SavingWritesOnWorkersWhileTheFramesGoOn) {
    TempDir lists;
    const fs::path source = lists.path() / "Show.pltxt";
    Studio st(source);
    ASSERT_TRUE(playlist::save_playlist(st.pl()));
    st.vt().anchor = 1;
    st.settle();
    st.give_take();
    Gate take_gate, list_gate;
    st.s.env.write_voice_take = [&](const editor::AudioEdit& e, const fs::path& p) {
        take_gate.wait();
        return editor::write_audio_edit(e, p);
    };
    st.s.env.save_voice_playlist = [&](const playlist::Playlist& pl) {
        list_gate.wait();
        return playlist::save_playlist(pl);
    };
    // Frames of the whole loop until `done`.
    auto frames_until = [&](const std::function<bool()>& done) {
        return eventually([&] {
            if (done()) return true;
            st.rig.frame();
            return false;
        });
    };

    // The take's file hangs: the frames go on, the take stays in its lane.
    ASSERT_TRUE(runs_freely(
        [&] {
            views::save_voice_track(st.s);
            for (int i = 0; i < 20; ++i) st.rig.frame();
        },
        take_gate))
        << "a frame waited for the voice track's file";
    // The worker may come to the hung write only after those frames.
    EXPECT_TRUE(eventually([&] { return take_gate.waiting.load() == 1; }));
    EXPECT_EQ(st.vt().status, "Saving the voice track\u2026");
    EXPECT_TRUE(st.vt().voice);
    EXPECT_EQ(st.pl().items.size(), 5u);
    views::save_voice_track(st.s);  // a second press while one runs starts nothing
    take_gate.release();
    ASSERT_TRUE(frames_until([&] { return !st.vt().save_job; }));
    EXPECT_EQ(take_gate.waiting.load(), 1);
    EXPECT_FALSE(st.vt().voice);
    ASSERT_EQ(st.pl().items.size(), 6u);
    EXPECT_EQ(st.pl().items[2].kind, "VT");
    EXPECT_EQ(st.vt().status, "Voice track saved in Voicetracks/Show");

    // Then the playlist's file hangs: the frames go on again.
    ASSERT_TRUE(runs_freely(
        [&] {
            for (int i = 0; i < 20; ++i) st.rig.frame();
        },
        list_gate))
        << "a frame waited for the playlist's file";
    EXPECT_TRUE(st.vt().playlist_save);
    list_gate.release();
    ASSERT_TRUE(frames_until([&] { return !st.vt().playlist_save; }));
    EXPECT_EQ(st.vt().status, "Voice track saved in Voicetracks/Show \u00b7 playlist saved (Show.pltxt)");
    EXPECT_FALSE(st.vt().status_is_error);
    EXPECT_NE(read_text(source).find("Next Song.wav"), std::string::npos);

    // A write that fails keeps the take, with the reason.
    st.settle();
    st.give_take();
    st.s.env.write_voice_take = [](const editor::AudioEdit&, const fs::path&) -> Result<fs::path> {
        return make_error("Can't save VT.wav: No space left on device");
    };
    views::save_voice_track(st.s);
    ASSERT_TRUE(frames_until([&] { return !st.vt().save_job; }));
    EXPECT_EQ(st.vt().status, "Can't save VT.wav: No space left on device");
    EXPECT_TRUE(st.vt().status_is_error);
    EXPECT_TRUE(st.vt().voice) << "the take stays, to be saved again";
}

// On air a voice track cannot start after OUT's end: one placed there is
// refused with the reason, and nothing is written or inserted until it is
// moved back.
TEST(VoiceTrackView, SaveRefusesAVoicePlacedAfterOutsEnd) {
    Studio st;
    st.s.settings.paths[size_t(schedule::PathKey::Prod)] = st.rig.dir.path().string();
    st.vt().anchor = 1;
    st.settle();
    st.give_take();
    const auto& out = *st.vt().out_lane.edit;
    const double out_end = double(out.frames) / out.sample_rate - st.vt().out_lane.info.link_point;
    st.vt().voice_start = out_end + 1.0;
    st.save();
    ASSERT_TRUE(st.vt().status);
    EXPECT_TRUE(st.vt().status->starts_with("Not saved: the voice starts 0:01.0 after OUT ends")) << *st.vt().status;
    EXPECT_TRUE(st.vt().status_is_error);
    EXPECT_TRUE(st.vt().voice) << "the take stays";
    EXPECT_FALSE(fs::exists(st.rig.dir.path() / "Voicetracks"));
    EXPECT_EQ(st.pl().items.size(), 5u);

    st.vt().voice_start = out_end;
    st.save();
    EXPECT_FALSE(st.vt().voice);
    EXPECT_EQ(st.pl().items.size(), 6u);
}

TEST(VoiceTrackView, RecordingATakeWithTheOutMonitorAndEnterMarkingNext) {
    Studio st;
    st.rig.system.add_output_device("Preview", audioio::StreamConfig{48000, 2, audioio::SampleFormat::F32, 480u});
    st.rig.system.add_input_device("Mic", audioio::StreamConfig{48000, 1, audioio::SampleFormat::F32, 480u});
    st.s.settings.preview_device = "Preview";
    st.s.settings.record_device = "Mic";
    st.vt().anchor = 1;
    st.settle();
    st.vt().pre_roll = 4.0;

    // A device that is not there: the status says so and nothing starts.
    views::start_voicetrack_recording(st.s, "Nowhere");
    EXPECT_TRUE(st.vt().status_is_error);
    EXPECT_FALSE(st.vt().recording);

    const float top = 24.0f + 4.0f + ImGui::GetTextLineHeight() + 4.0f;
    const float row = top + views::canvas_height(kArea.y - top, 1.0f) + 4.0f + 23.0f;
    const float bw = (kArea.x - 4 * 8.0f) / 5;
    const auto button = [&](int k) { return ImVec2(float(k) * (bw + 8.0f) + bw / 2, row); };
    st.gui.click(button(views::kRecord), [&] { draw_view(st.s); });
    ASSERT_TRUE(st.vt().recording) << st.vt().status.value_or("");
    EXPECT_EQ(st.vt().record_start, -4.0);
    EXPECT_TRUE(st.vt().mix_player.is_playing()) << "OUT plays from the pre-roll";
    EXPECT_NEAR(st.vt().mix_player.position_seconds(), -4.0, 1e-3);
    EXPECT_EQ(st.vt().status, "Recording from Mic: press NEXT (or Enter) for the next track");
    auto b = views::transport_buttons(st.vt(), 0.25);
    EXPECT_EQ(b[views::kRecord].tone, views::Tone(views::ToneKind::Red));
    EXPECT_EQ(views::transport_buttons(st.vt(), 0.75)[views::kRecord].tone, views::Tone(views::ToneKind::Grey));
    EXPECT_TRUE(b[views::kNext].enabled);

    // 1 s of silence and 1 s of voice, then Enter marks NEXT; 0.5 s more.
    auto* mic = st.rig.system.input_stream("Mic");
    ASSERT_NE(mic, nullptr);
    std::vector<float> quiet(480, 0.0f), loud(480);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = 0.5f * float(std::sin(2 * M_PI * 500 * i / 48000.0));
    for (int i = 0; i < 100; ++i) mic->push(quiet);
    for (int i = 0; i < 100; ++i) mic->push(loud);
    st.gui.tap_key(ImGuiKey_Enter, [&] { draw_view(st.s); });
    ASSERT_TRUE(st.vt().next_in_mark);
    EXPECT_NEAR(*st.vt().next_in_mark, -4.0 + 2.0, 0.02);
    EXPECT_EQ(st.vt().mix_player.state->state.clips.size(), 2u) << "NEXT joins the monitor at the mark";
    st.gui.tap_key(ImGuiKey_Enter, [&] { draw_view(st.s); });
    EXPECT_NEAR(*st.vt().next_in_mark, -2.0, 0.02) << "a held or second Enter acts once";
    EXPECT_EQ(views::transport_buttons(st.vt(), 0)[views::kNext].tone, views::Tone(views::ToneKind::Blue));
    for (int i = 0; i < 50; ++i) mic->push(quiet);

    st.gui.click(button(views::kStop), [&] { draw_view(st.s); });
    EXPECT_FALSE(st.vt().recording);
    EXPECT_FALSE(st.vt().mix_player.is_playing());
    ASSERT_TRUE(st.vt().voice);
    EXPECT_EQ(st.vt().voice->display_name, "VT 2026-12-14 0900");
    // The tone's first sample is 0: the first loud frame is 48001.
    EXPECT_EQ(st.vt().voice->trim_start, 48001u - 2400u);
    EXPECT_NEAR(st.vt().voice_start, -4.0 + 45601.0 / 48000.0, 1e-9);
    EXPECT_NEAR(st.vt().next_in, 1.05, 0.02);
    EXPECT_EQ(st.vt().status, "Recorded 0:01.3: drag to adjust, PLAY LINK to hear it, then SAVE");

    // STOP right after RECORD, before anything arrived: discarded.
    st.gui.click(button(views::kRecord), [&] { draw_view(st.s); });
    ASSERT_TRUE(st.vt().question) << "the unsaved take is asked about first";
    views::answer_drop_question(st.vt(), true);
    st.frame();  // the question's box closes
    views::start_voicetrack_recording(st.s, "Mic");
    ASSERT_TRUE(st.vt().recording);
    st.gui.click(button(views::kStop), [&] { draw_view(st.s); });
    EXPECT_EQ(st.vt().status, "Recording discarded");
    EXPECT_FALSE(st.vt().voice);
}

// In the production pane at the smallest window the status line and the
// info label fit their room: whole, or ending in "…" with the whole text
// shown on hover, never cut mid-letter.
TEST(VoiceTrackView, TextsFitTheSmallestWindow) {
    Studio st;
    st.vt().anchor = 1;
    st.settle();
    st.give_take(4.0);
    st.vt().status = "Recorded 0:04: drag to adjust, PLAY LINK to hear it, then SAVE \u00b7 "
                     "/home/presenter/Recordings/VT 2026-12-14 0900 morning show.wav";
    st.vt().status_is_error = false;
    st.gui.resize(ImVec2(1100, 620));
    give_default_font_an_ellipsis();
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1100, 620)}, 0, false);
    st.s.production_view.voice_mode = true;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(st.gui.io().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        views::draw_production_view(st.s, layout.right_pane, layout.m.s, "right");
        ImGui::End();
        ImGui::PopStyleVar();
    };
    const struct {
        const char* what;
        std::string text;
        ImU32 colour;
    } cases[] = {
        {"the status line", *st.vt().status, views::rgb(90, 220, 90)},
        {"the info label", views::info_label(st.vt()), views::rgb(235, 235, 235)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        st.gui.mouse_away();
        st.gui.frame(body);
        const DrawnText shown = drawn_text_anywhere(c.colour);
        ASSERT_FALSE(shown.text.empty());
        EXPECT_LE(shown.right, layout.right_pane.max.x);
        const std::string whole = without_spaces(c.text);
        if (shown.text == whole) continue;
        ASSERT_TRUE(shown.text.ends_with("\u2026")) << "cut without a mark: " << shown.text;
        EXPECT_TRUE(whole.starts_with(shown.text.substr(0, shown.text.size() - 3))) << shown.text;
        st.gui.mouse_at(shown.first_centre);
        st.gui.frame(body);
        st.gui.frame(body);  // a tooltip fits itself to its text in its second frame
        EXPECT_EQ(tooltip_text(), whole);
    }
}

// At the smallest window the labels of the header's and the bottom row's
// buttons are drawn whole: the rows are as tall as a button's text needs.
TEST(VoiceTrackView, RowLabelsAreWholeAtTheSmallestWindow) {
    Studio st;
    st.give_take(4.0);
    st.gui.resize(ImVec2(1100, 620));
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1100, 620)}, 0, false);
    const views::Rect pane = layout.right_pane;
    const float s = layout.m.s;
    st.s.production_view.voice_mode = true;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(st.gui.io().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        views::draw_production_view(st.s, pane, s, "right");
        ImGui::End();
        ImGui::PopStyleVar();
    };
    st.gui.mouse_away();
    st.gui.frame(body);
    st.gui.frame(body);
    const struct {
        const char* row;
        ImVec2 min, max;
    } rows[] = {
        {"the header", pane.min, ImVec2(pane.max.x, pane.min.y + 40 * s)},
        {"the bottom row", ImVec2(pane.min.x, pane.max.y - 70 * s), pane.max},
    };
    for (const auto& r : rows) {
        const ClippedGlyphs g = glyphs_cut_by_clip(r.min, r.max);
        EXPECT_GT(g.drawn, 10) << r.row;
        EXPECT_EQ(g.cut, "") << r.row << ": letters cut by their button";
    }
}

}  // namespace
}  // namespace vyr::test

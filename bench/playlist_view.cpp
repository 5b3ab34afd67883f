// The playlist view's cost in a show: one whole headless frame of the view
// (a 800 x 800 pane at scale 1, following the on-air row in the middle of
// the list, start estimates shown, Auto) with 5,000 and 100,000 items, as
// a plain show and looping (where the rows above the on-air one get their
// estimates only after a whole lap of the chain, which is kept until the
// playlist changes; the looping 100,000 also with a change before every
// frame, so that each one walks the lap); and one row move in a 100,000-item playlist with every
// kept row index (deck links, next item, scan slots) following it, a short
// drag and a move from the top to the bottom. And the same frame drawn
// with the system's fonts, 5,000 items titled in Latin only, or in a mix of
// scripts where a third run right to left (Arabic, Hebrew, a Latin artist
// with an Arabic title), which are put into visual order and joined.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "app/app_state.h"
#include "app/ui_fonts.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/headless_gui.h"
#include "views/playlist/row_actions.h"
#include "views/view_hooks.h"

namespace {

using namespace vyr;

playlist::Playlist show_of(size_t n) {
    playlist::Playlist pl;
    pl.name = "show.pltxt";
    pl.items.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto it = playlist::new_playlist_item("/music/song" + std::to_string(i) + ".mp3");
        it.duration = 180.0 + double(i % 60);
        it.kind = i % 4 == 0 ? "JINGLE" : "MUSIC";
        if (i % 3 == 0) {
            it.cue = playlist::CueInfo{};
            it.cue->intro = 12.0;
            it.cue->auto_out_point = 170.0;
        }
        pl.items.push_back(std::move(it));
    }
    return pl;
}

// A studio with the playlist open, the middle item on air on deck 4.
struct Studio {
    test::FrameRig rig;
    app::AppState& s = rig.s();
    size_t on_air;

    explicit Studio(size_t n, bool looping = false) : on_air(n / 2) {
        auto pl = show_of(n);
        pl.looping = looping;
        test::open_playlist(rig, std::move(pl));
        s.player.playout_mode = player::PlayoutMode::Auto;
        test::play_on_deck(rig, 4, 48000 * 120, on_air);
        s.player.playlist->items[on_air].state = playlist::ItemState::in_player(4);
        s.player.next_item = on_air + 1;
    }
};

// One frame's playlist view in the left pane of a 1600 × 900 window.
void draw_left_playlist(Studio& studio) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 900));
    ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    views::draw_playlist_view(studio.s, views::Rect{ImVec2(0, 0), ImVec2(800, 800)}, 1.0f, "left");
    ImGui::End();
}

// Third argument 1: before every frame a row far from the one on air
// has its Stop flag turned over, so every frame walks the chain of start
// estimates again, as each frame did before they were kept.
void BM_PlaylistViewFrame(benchmark::State& state) {
    Studio studio(size_t(state.range(0)), state.range(1) != 0);
    const bool edited = state.range(2) != 0;
    test::HeadlessGui gui(ImVec2(1600.0f, 900.0f));
    gui.mouse_away();
    auto body = [&] { draw_left_playlist(studio); };
    for (int i = 0; i < 3; ++i) gui.frame(body);  // settle the scroll on the on-air row
    const uint64_t walks = studio.s.start_chain.walks();
    for (auto _ : state) {
        if (edited) {
            auto& far_row = studio.s.player.playlist->items[0];  // an edit, as every edit path makes one
            far_row.stop = !far_row.stop;
        }
        gui.frame(body);
    }
    state.counters["items"] = double(state.range(0));
    state.counters["walks"] = benchmark::Counter(double(studio.s.start_chain.walks() - walks),
                                                 benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(state.range(1) ? "looping" : "not looping") + (edited ? ", edited every frame" : ""));
}
BENCHMARK(BM_PlaylistViewFrame)
    ->Args({5000, 0, 0})
    ->Args({100000, 0, 0})
    ->Args({5000, 1, 0})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// Argument 1: titles in a mix of scripts; 0: Latin only, of like lengths.
void BM_PlaylistViewFrameTitles(benchmark::State& state) {
    const bool mixed = state.range(0) != 0;
    Studio studio(5000);
    const char* const latin[] = {"The Beatles — Here Comes the Sun", "Sigur Ros — Hoppipolla",
                                 "Miles Davis — So What", "Nina Simone — Feeling Good", "Daft Punk — One More Time",
                                 "Queen — Bohemian Rhapsody"};
    const char* const scripts[] = {"فيروز — نسم علينا الهوى", "Кино — Группа крови", "עומר אדם — תל אביב",
                                   "宇多田ヒカル — ファースト・ラブ", "Fairuz — فيروز 2024 (Live)", "Μάνος Χατζιδάκις — Τα παιδιά"};
    auto& items = studio.s.player.playlist->items;
    for (size_t i = 0; i < items.size(); ++i)
        items[i].title = std::string(mixed ? scripts[i % 6] : latin[i % 6]) + " " + std::to_string(i);
    test::HeadlessGui gui(ImVec2(1600.0f, 900.0f));
    app::UiFonts fonts(app::system_font_source());
    if (!fonts.install(*ImGui::GetIO().Fonts)) {
        state.SkipWithError("no scalable system font");
        return;
    }
    app::set_current_ui_fonts(&fonts);
    gui.mouse_away();
    auto body = [&] { draw_left_playlist(studio); };
    // Settle the scroll and bake what the rows brought, as between frames.
    for (int i = 0; i < 4; ++i) {
        gui.frame(body);
        if (fonts.dirty()) fonts.rebuild(*ImGui::GetIO().Fonts);
    }
    for (auto _ : state) gui.frame(body);
    app::set_current_ui_fonts(nullptr);
    state.SetLabel(mixed ? "mixed scripts, a third right to left" : "Latin titles");
}
BENCHMARK(BM_PlaylistViewFrameTitles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each iteration moves a row and moves it back: two MoveRow actions.
void BM_MoveRow(benchmark::State& state) {
    const size_t n = 100000;
    Studio studio(n);
    const bool far = state.range(0) != 0;
    const size_t from = far ? 0 : n / 2 + 100;
    const size_t to = far ? n - 1 : from + 10;
    using views::RowAction;
    using K = views::RowActionKind;
    for (auto _ : state) {
        views::apply_row_action(studio.s, RowAction{K::MoveRow, from, to});
        views::apply_row_action(studio.s, RowAction{K::MoveRow, to, from});
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(far ? "top to bottom and back" : "ten rows down and back");
}
BENCHMARK(BM_MoveRow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

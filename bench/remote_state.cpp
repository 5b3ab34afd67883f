// One remote state snapshot (built and written as text) on a busy studio:
// a 5,000-item playlist with an item on air in its middle, every port
// loaded with a list of queued files (one playing), and a full Button Box
// page of 48 audio buttons, two of them playing on box decks. This is what
// the frame loop does every 100 ms while a client is connected.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app_state.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "remote/remote_state.h"

namespace {

using namespace vyr;

constexpr size_t kItems = 5000;
constexpr size_t kOnAir = 2500;
constexpr size_t kFrames = 48000 * 60;

struct BusyStudio {
    test::FrameRig rig;

    BusyStudio() {
        auto& s = rig.s();
        auto pl = test::playlist_of(kItems);
        for (size_t i = 0; i < kItems; ++i) {
            auto& item = pl.items[i];
            item.title = "Artist " + std::to_string(i) + " - A song with a title of usual length";
            item.duration = 180.0 + double(i % 60);
            playlist::CueInfo cue;
            cue.intro = 12.5;
            cue.auto_out_point = 175.0;
            cue.opening = "Q";
            cue.ending = "F";
            item.cue = cue;
            if (i < kOnAir) {
                item.state = playlist::ItemState::played();
                item.played_start = "09:00:00";
                item.played_stop = "09:03:00";
            }
        }
        test::open_playlist(rig, std::move(pl));
        s.player.playout_mode = player::PlayoutMode::Auto;
        s.player.next_item = kOnAir + 1;
        test::play_on_deck(rig, 4, kFrames, kOnAir);
        test::play_on_deck(rig, 0, kFrames);
        for (size_t p = 1; p < 4; ++p) test::put_sound(rig, p, test::flat_sound(kFrames));
        for (size_t p = 0; p < 4; ++p)
            for (int k = 0; k < 6; ++k)
                s.ports.lists[p].push_back({"/music/queued" + std::to_string(k) + ".wav", "Queued " + std::to_string(k)});
        if (s.top_box.buttons.size() < 48) s.top_box = buttonbox::new_button_box();
        for (size_t b = 0; b < s.top_box.buttons.size(); ++b) {
            auto& button = s.top_box.buttons[b];
            button.kind = buttonbox::ButtonKind::Audio;
            button.path = "/jingles/jingle" + std::to_string(b) + ".wav";
            button.label = "Jingle " + std::to_string(b);
        }
        for (size_t d = 7; d < 9; ++d) {
            test::play_on_deck(rig, d, kFrames);
            s.decks[d].box_button_path = "/jingles/jingle" + std::to_string(d - 7) + ".wav";
        }
    }
};

void BM_RemoteStateSnapshot(benchmark::State& st) {
    static BusyStudio studio;
    size_t bytes = 0;
    for (auto _ : st) {
        std::string text = remote::remote_state_text(studio.rig.s());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_RemoteStateSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

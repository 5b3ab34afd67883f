// The font atlas: how large it is and how long a rebuild between frames
// takes, at start-up (Latin and the program's marks at the sizes the start
// screen uses) and after a playlist of 300 titles in Cyrillic, Japanese
// and Chinese arrived and the main window drew at every size it uses.
// Counters: the texture's width and height, the glyphs, the texture as the
// renderer uploads it (RGBA) and what the atlas keeps in memory besides
// (its alpha and RGBA copies). And what putting a title into visual order
// costs each time it is drawn: a title with no right-to-left character
// (scanned, handed back), an Arabic one found in the cache, and one ordered
// and joined afresh (what the cache saves).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/ui_fonts.h"
#include "app/visual_text.h"

namespace {

using namespace vyr::app;

// Sizes the main window draws at from 1100 x 620 to 1600 x 900.
constexpr float kSizes[] = {10, 11, 12, 13, 14, 15, 17, 18, 19, 22, 24, 26, 30, 36, 40, 52, 64};

std::string show_titles() {
    const char* const artists[] = {"Кино", "Аквариум", "ДДТ", "宇多田ヒカル", "米津玄師", "周杰伦", "邓丽君"};
    const char* const words[] = {"Группа крови", "Звезда по имени Солнце", "Город золотой", "花束を君に",
                                 "ファースト・ラブ", "打上花火", "青花瓷", "月亮代表我的心", "Осень", "夜に駆ける"};
    std::string all;
    for (int i = 0; i < 300; ++i) {
        all += artists[i % 7];
        all += " — ";
        all += words[(i * 3) % 10];
        all += " ";
        // A few hundred further ideographs, as a real CJK playlist brings.
        char buf[4];
        const unsigned c = 0x4E00 + unsigned(i) * 7;
        buf[0] = char(0xE0 | (c >> 12));
        buf[1] = char(0x80 | ((c >> 6) & 0x3F));
        buf[2] = char(0x80 | (c & 0x3F));
        all.append(buf, 3);
        all += '\n';
    }
    return all;
}

void report(benchmark::State& state, const ImFontAtlas& atlas, const UiFonts& fonts) {
    const UiFonts::Stats s = fonts.stats(atlas);
    state.counters["tex_w"] = double(s.width);
    state.counters["tex_h"] = double(s.height);
    state.counters["glyphs"] = double(s.glyphs);
    state.counters["fonts"] = double(s.fonts);
    state.counters["tex_MiB"] = double(s.texture_bytes) / (1024.0 * 1024.0);
    // The atlas keeps the alpha bitmap and its RGBA copy.
    state.counters["cpu_MiB"] = double(s.texture_bytes) * 5.0 / 4.0 / (1024.0 * 1024.0);
}

void BM_FontAtlasAtStart(benchmark::State& state) {
    ImGuiContext* ctx = ImGui::CreateContext();
    UiFonts fonts(system_font_source());
    for (auto _ : state) {
        fonts.install(*ImGui::GetIO().Fonts);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    report(state, *ImGui::GetIO().Fonts, fonts);
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FontAtlasAtStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FontAtlasRebuildWithACjkPlaylist(benchmark::State& state) {
    ImGuiContext* ctx = ImGui::CreateContext();
    UiFonts fonts(system_font_source());
    fonts.install(*ImGui::GetIO().Fonts);
    // The titles arrive (the widget faces take them) and are drawn in the
    // rows (bold 15), the on-air title (bold 26) and its detail (14).
    const std::string titles = show_titles();
    fonts.want_text(titles);
    for (float px : {15.0f, 26.0f, 14.0f}) fonts.want_text(px == 14.0f ? FaceKind::Regular : FaceKind::Bold, px, titles);
    for (FaceKind face : {FaceKind::Regular, FaceKind::Bold, FaceKind::Mono})
        for (float px : kSizes) fonts.font(face, px);
    // The atlas as the frames after the playlist's arrival left it.
    fonts.rebuild(*ImGui::GetIO().Fonts);
    unsigned fresh_char = 0x6000;
    for (auto _ : state) {
        state.PauseTiming();
        // A new character: the atlas is out of date again.
        const unsigned c = fresh_char++;
        const char fresh[3] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        fonts.want_text(std::string_view(fresh, 3));
        state.ResumeTiming();
        fonts.rebuild(*ImGui::GetIO().Fonts);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    report(state, *ImGui::GetIO().Fonts, fonts);
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FontAtlasRebuildWithACjkPlaylist)->Unit(benchmark::kMillisecond)->Iterations(3);

// Argument 0: a Latin title; 1: an Arabic one, cached; 2: the Arabic one
// ordered and joined every time.
void BM_VisualText(benchmark::State& state) {
    const std::string latin = "The Beatles — Here Comes the Sun (Remastered 2009)";
    const std::string arabic = "فيروز — نسم علينا الهوى (Live 1971)";
    const int which = int(state.range(0));
    for (auto _ : state) {
        if (which == 0) benchmark::DoNotOptimize(visual_text(latin).data());
        else if (which == 1) benchmark::DoNotOptimize(visual_text(arabic).data());
        else benchmark::DoNotOptimize(visual_order(arabic));
    }
    state.SetLabel(which == 0 ? "Latin, handed back" : which == 1 ? "Arabic, cached" : "Arabic, ordered and joined");
}
BENCHMARK(BM_VisualText)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

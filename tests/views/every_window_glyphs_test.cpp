// Every window, view, menu and pop-up of the program, each opened through
// its own control in headless frames of the whole program (the frame step
// and the main window over a real application state), drawn with the
// system's fonts over titles, labels, event names and companion values in
// many scripts: no glyph drawn is the fallback mark "�". The atlas grows
// between frames as the program's frame loop grows it, and nothing else
// tells it which characters are coming: a window whose texts reach the
// atlas only when its own code remembers to name them fails here.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/visual_text.h"
#include "buttonbox/button_box.h"
#include "main/deck_frames.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "support/audio_fixtures.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/fake_zenity.h"
#include "support/headless_gui.h"
#include "support/system_fonts.h"
#include "timed/timed_event.h"
#include "views/main_layout.h"
#include "views/main_window.h"
#include "views/ports/port_frame.h"
#include "views/ports/ports_strip.h"

namespace vyr::views {
namespace {

// One text per script, each also the name of a timed event and the label of
// a button. Arabic and Hebrew run right to left: what is drawn is their
// visual form, its joined letters included.
const char* const kScripts[][2] = {
    {"Cyrillic", "Кино — Группа крови"}, {"Greek", "Ειδήσεις της ώρας"}, {"Japanese", "ニュース 天気予報"},
    {"Korean", "뉴스 날씨"},              {"Chinese", "周杰伦 青花瓷"},      {"Arabic", "فيروز — نشرة الأخبار"},
    {"Hebrew", "חדשות הערב"},
};

// Texts that only one window shows, in the seven scripts, with characters
// no row, tile, event or companion value above holds: each window's own
// texts must reach the atlas, not ride on another's. What is typed into
// the Button set-up window's Label field; the production editor's loaded
// title (the file's name); what is typed into that Title field.
constexpr const char* kTypedLabel = "Щец Γύψο ラジオ 방송 广播 صدى מגזין";
constexpr const char* kLoadedTitle = "Хэштэг Θάν 夕焼け 서울 北京 قمح צלצל";
constexpr const char* kTypedTitle = "Юф Ξβ 森 곰 猫 ثج טס";

// A title in which a left-to-right line holds right-to-left words.
constexpr const char* kMixedTitle = "Kino — חדשות";

struct Glyph {
    char32_t c = 0;
    ImVec2 centre;
    const ImDrawList* list = nullptr;
};

// Every whole glyph quad of the last frame, in drawing order, known by the
// texture corners of a glyph of any font in the atlas.
std::vector<Glyph> drawn_glyphs() {
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_corner[{g.U0, g.V0}] = &g;
    std::vector<Glyph> out;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        const auto& v = list->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            const auto it = by_corner.find({v[i].uv.x, v[i].uv.y});
            if (it == by_corner.end()) continue;
            const ImFontGlyph* g = it->second;
            if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1) continue;
            out.push_back({char32_t(g->Codepoint),
                           ImVec2((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2), list});
            i += 3;
        }
    }
    return out;
}

std::u32string without_spaces(std::string_view utf8) {
    std::u32string out;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        unsigned c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (c != ' ') out += char32_t(c);
    }
    return out;
}

class EveryWindow : public ::testing::Test {
protected:
    test::FrameRig rig;
    test::HeadlessGui gui{ImVec2(1600, 900)};
    test::SystemFonts fonts;

    app::AppState& s() { return rig.s(); }

    void SetUp() override {
        ASSERT_TRUE(fonts.installed()) << "no scalable system font";
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            ASSERT_TRUE(font->FallbackGlyph && font->FallbackGlyph->Visible) << "a fallback mark that can be seen";
        rig.host.on_draw = [](app::AppState& state) { draw_main_window(state); };

        auto pl = test::playlist_of(8);  // room below the rows for the playlist menu
        for (size_t i = 0; i < std::size(kScripts); ++i) pl.items[i].title = kScripts[i][1];
        pl.items[std::size(kScripts)].title = kMixedTitle;
        // The first row's companion file: values and a section in scripts.
        playlist::CueInfo cue;
        cue.companion_path = "/музыка/Кино.vyr";
        cue.entries = {{"INFO", "Artist", "Кино"},       {"INFO", "Title", "ニュース"},
                       {"INFO", "Album", "뉴스 周杰伦"}, {"Σχόλια", "Σημείωση", "Ειδήσεις"},
                       {"INFO", "Comment", "نشرة"},      {"INFO", "Note", "חדשות"}};
        pl.items[0].cue = std::move(cue);
        test::open_playlist(rig, std::move(pl));

        s().top_box = buttonbox::new_button_box();
        for (size_t i = 0; i < std::size(kScripts); ++i) {
            buttonbox::Button& b = s().top_box.buttons[i + 1];
            b.kind = buttonbox::ButtonKind::Audio;
            b.path = std::string("/jingles/") + kScripts[i][1] + ".wav";
            b.label = kScripts[i][1];
        }

        // The rig's clock reads 09:00: the Arabic event is the next, at
        // 09:10, the others follow ten minutes apart.
        s().timed_event_list.clear();
        for (size_t i = 0; i < std::size(kScripts); ++i) {
            timed::TimedEvent e;
            e.serial = kScripts[i][1];
            e.command = "PLAY /news.wav";
            e.start = uint32_t(9 * 3600 + 600 * ((i + 2) % std::size(kScripts) + 1));
            e.end = e.start;
            e.days.fill(true);
            s().timed_event_list.push_back(std::move(e));
        }
        s().settings.timed_events = true;
    }

    // One frame of the program, then the atlas grown if the frame asked,
    // as the program's frame loop does between frames.
    void frame() {
        gui.frame([this] { rig.frame(20); });
        fonts.between_frames();
    }
    void click(ImVec2 at, int which = 0) {
        gui.mouse_at(at);
        frame();
        gui.button(which, true);
        frame();
        gui.button(which, false);
        frame();
    }

    const ImGuiWindow* list_window() {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("/list_") != std::string_view::npos)
                return w;
        return nullptr;
    }
    // A click on a place that takes none (between two cells of the
    // navigation strip) closes an open menu.
    void close_menu() {
        const Rect c = layout().nav_cells[2];
        click(ImVec2(c.max.x + 2, (c.min.y + c.max.y) / 2));
    }
    MainLayout layout() {
        return main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, longest_port_list(s()), s().settings.clock_bar);
    }

    // Where the text `utf8` was drawn in the last frame by a window whose
    // name holds `window`: the centre of its first glyph, each time it was
    // drawn, in drawing order.
    std::vector<ImVec2> drawn_all(std::string_view utf8, std::string_view window) {
        const std::u32string want = without_spaces(utf8);
        const std::vector<Glyph> glyphs = drawn_glyphs();
        std::vector<ImVec2> out;
        std::u32string text;
        std::vector<size_t> at;
        const ImDrawList* list = nullptr;
        for (size_t i = 0; i <= glyphs.size(); ++i) {
            if (i == glyphs.size() || glyphs[i].list != list) {
                for (size_t k = text.find(want); k != std::u32string::npos; k = text.find(want, k + 1))
                    out.push_back(glyphs[at[k]].centre);
                text.clear();
                at.clear();
                if (i == glyphs.size()) break;
                list = glyphs[i].list;
            }
            if (glyphs[i].c == ' ' || std::string_view(list->_OwnerName).find(window) == std::string_view::npos) continue;
            text += glyphs[i].c;
            at.push_back(i);
        }
        return out;
    }
    // The glyphs drawn on the line through `y` (their middles less than
    // half a menu line from it) by a window whose name holds `window`, in
    // drawing order, spaces left out.
    std::u32string drawn_line(float y, std::string_view window) {
        std::u32string out;
        for (const Glyph& g : drawn_glyphs())
            if (g.c != ' ' && std::abs(g.centre.y - y) < 8.0f &&
                std::string_view(g.list->_OwnerName).find(window) != std::string_view::npos)
                out += g.c;
        return out;
    }
    std::optional<ImVec2> drawn_at(std::string_view utf8, std::string_view window) {
        const std::vector<ImVec2> all = drawn_all(utf8, window);
        return all.empty() ? std::nullopt : std::optional<ImVec2>(all.front());
    }

    // An entry field clicked, all its text selected (Ctrl+A), and `utf8`
    // typed over it.
    void type_over(ImVec2 field, const char* utf8) {
        click(field);
        gui.io().KeyCtrl = true;
        gui.key(ImGuiKey_A, true);
        frame();
        gui.key(ImGuiKey_A, false);
        gui.io().KeyCtrl = false;
        frame();
        type(utf8);
    }
    void type(const char* utf8) {
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        frame();
    }

    // The characters beyond ASCII of every text the fixture gives a row, a
    // tile, a timed event or a companion value.
    std::u32string fixture_chars() {
        std::string all;
        for (const auto& item : s().player.playlist->items) {
            all += item.title;
            if (item.cue)
                for (const auto& e : item.cue->entries) all += e.section + e.key + e.value;
            if (item.cue) all += item.cue->companion_path.string();
        }
        for (const auto& b : s().top_box.buttons) all += b.label + b.path;
        for (const auto& e : s().timed_event_list) all += e.serial;
        return without_spaces(all);
    }
    // Whether `utf8` holds a character beyond ASCII that `others` hold.
    static bool shares_chars(std::string_view utf8, const std::u32string& others) {
        for (char32_t c : without_spaces(utf8))
            if (c >= 0x80 && others.find(c) != std::u32string::npos) return true;
        return false;
    }

    // Once something opened, the mark may show in one frame at most: a
    // window that sizes itself lays its texts out unseen in its first
    // frame and shows them in its second, the atlas grows after that one,
    // and the third is whole. Names the windows that drew the mark in that
    // third frame, and how often.
    std::string fallbacks() {
        frame();
        frame();
        return test::fallback_marks_drawn();
    }
};

TEST_F(EveryWindow, DrawsEveryScriptWhole) {
    const std::u32string fixture = fixture_chars();
    for (const char* own : {kTypedLabel, kLoadedTitle, kTypedTitle})
        ASSERT_FALSE(shares_chars(own, fixture)) << own << ": a window's own text shares characters with the rows";
    ASSERT_FALSE(shares_chars(kTypedLabel, without_spaces(std::string(kLoadedTitle) + kTypedTitle)));
    ASSERT_FALSE(shares_chars(kLoadedTitle, without_spaces(kTypedTitle)));
    frame();
    EXPECT_EQ(fallbacks(), "") << "the main window: rows, tiles, info panel";

    // The row menu, by a secondary click on the Cyrillic row's title.
    auto title = drawn_at("Кино", "/list_");
    ASSERT_TRUE(title) << "the Cyrillic row";
    click(*title, 1);
    EXPECT_TRUE(drawn_at("Delete", "##Popup_"));
    EXPECT_EQ(fallbacks(), "") << "the row menu";
    close_menu();
    frame();

    // The row menu of a right-to-left row names the title as the row shows
    // it: in reading order, Arabic joined; never in stored order. The whole
    // drawn line is read back, glyph by glyph.
    {
        const struct {
            const char* what;
            std::string title, drawn;
        } rtl[] = {{"Arabic", kScripts[5][1], std::string("Delete “") + app::visual_order(kScripts[5][1]) + "”"},
                   {"Hebrew", kScripts[6][1], "Delete “ברעה תושדח”"},
                   {"Latin and Hebrew", kMixedTitle, "Delete “Kino — תושדח”"}};
        for (const auto& r : rtl) {
            SCOPED_TRACE(r.what);
            const auto row = drawn_at(app::visual_order(r.title), "/list_");
            ASSERT_TRUE(row) << "the row";
            click(*row, 1);
            const auto line = drawn_at("Delete", "##Popup_");
            ASSERT_TRUE(line) << "the Delete line";
            EXPECT_EQ(drawn_line(line->y, "##Popup_"), without_spaces(r.drawn)) << "the Delete line in reading order";
            EXPECT_EQ(fallbacks(), "") << "the row menu";
            close_menu();
            frame();
        }
    }

    // The track detail window, by the row's Edit cell.
    title = drawn_at("Кино", "/list_");
    ASSERT_TRUE(title);
    const ImGuiWindow* list = list_window();
    ASSERT_TRUE(list);
    click(ImVec2(list->InnerRect.Min.x + 0.87f * list->InnerRect.GetWidth(), title->y));
    ASSERT_TRUE(s().player.detail_entry) << "the Edit cell opens the detail window";
    EXPECT_EQ(*s().player.detail_entry, 0u);
    EXPECT_EQ(fallbacks(), "") << "the track detail window";
    s().player.detail_entry.reset();
    frame();

    // The playlist menu, by a secondary click below the last row.
    list = list_window();
    ASSERT_TRUE(list);
    click(ImVec2(list->InnerRect.GetCenter().x, list->InnerRect.Max.y - 10.0f), 1);
    EXPECT_TRUE(drawn_at("Open playlist", "##Popup_"));
    EXPECT_EQ(fallbacks(), "") << "the playlist menu";
    close_menu();
    frame();

    // A port's menu, by a secondary click on its display.
    {
        const MainLayout l = layout();
        const Rect display = port_frame_geometry(l.port_frames[0], l.m.s, l.list_strip).display;
        click(ImVec2((display.min.x + display.max.x) / 2, (display.min.y + display.max.y) / 2), 1);
        EXPECT_EQ(fallbacks(), "") << "a port's menu";
        close_menu();
        frame();
    }

    // The database view, by its cell on the navigation strip, into the left
    // pane; then the playlist back.
    {
        const MainLayout l = layout();
        const Rect db = l.nav_cells[2], pl = l.nav_cells[0];
        click(ImVec2(db.min.x + 0.25f * db.width(), (db.min.y + db.max.y) / 2));
        ASSERT_EQ(s().left_pane, app::PaneKind::Database);
        EXPECT_EQ(fallbacks(), "") << "the database view";
        click(ImVec2(pl.min.x + 0.25f * pl.width(), (pl.min.y + pl.max.y) / 2));
        ASSERT_EQ(s().left_pane, app::PaneKind::Playlist);
    }

    // The Button set-up window, by a secondary click on a tile.
    const auto tile = drawn_at("Ειδήσεις", "button_box_pane");
    ASSERT_TRUE(tile) << "the Greek tile";
    click(*tile, 1);
    ASSERT_TRUE(s().button_setup) << "a secondary click on a tile opens its set-up";
    EXPECT_EQ(fallbacks(), "") << "the Button set-up window";
    // Its Label field, and a label typed over it.
    {
        // The file's path and the preview tile hold the label too: the
        // field is the one on the row of "Label".
        const auto row = drawn_at("Label", "###button_setup");
        ASSERT_TRUE(row);
        std::optional<ImVec2> field;
        for (const ImVec2 at : drawn_all(kScripts[1][1], "###button_setup"))
            if (std::abs(at.y - row->y) < 4.0f) field = at;
        ASSERT_TRUE(field) << "the Label field holds the tile's label";
        type_over(*field, kTypedLabel);
        EXPECT_EQ(s().button_setup->button.label, kTypedLabel);
        EXPECT_EQ(fallbacks(), "") << "the Button set-up window's Label field, typed into";
        EXPECT_TRUE(drawn_at(kTypedLabel, "###button_setup")) << "what was typed, as typed";
    }
    s().button_setup.reset();
    frame();

    // The production editor, by the navigation into the right pane and its
    // "Open…" with a file whose name is the title; its Title field, and a
    // title typed into it.
    {
        const std::filesystem::path file = rig.dir.path() / (std::string(kLoadedTitle) + ".wav");
        std::filesystem::copy_file(test::make_audio({}), file);
        const Rect cell = layout().nav_cells[3];
        click(ImVec2(cell.min.x + 0.75f * cell.width(), (cell.min.y + cell.max.y) / 2));
        ASSERT_EQ(s().right_pane, app::PaneKind::Production);
        const auto open = drawn_at("Open…", "");
        ASSERT_TRUE(open) << "the editor's Open… button";
        {
            test::FakeZenityOnPath zenity(file.string(), 0);
            click(*open);
            ASSERT_TRUE(test::wait_for_answer(rig.dialogs));
        }
        ASSERT_TRUE(test::eventually([&] {
            frame();
            return s().production_view.edit && s().production_view.edit->title == kLoadedTitle;
        })) << "the file loads into the editor";
        EXPECT_EQ(fallbacks(), "") << "the production editor";
        // The sound's heading holds the title too: the field is the one on
        // the row of "Title".
        std::optional<ImVec2> title_field;
        for (const ImVec2 row : drawn_all("Title", ""))
            for (const ImVec2 at : drawn_all(app::visual_order(kLoadedTitle), ""))
                if (std::abs(at.y - row.y) < 4.0f && at.x > row.x) title_field = at;
        ASSERT_TRUE(title_field) << "the Title field shows the file's title, in reading order";
        EXPECT_FALSE(drawn_at(kLoadedTitle, "")) << "the Title field shows the file's title in stored order";
        type_over(*title_field, kTypedTitle);
        EXPECT_EQ(s().production_view.edit->title, kTypedTitle);
        EXPECT_EQ(fallbacks(), "") << "the production editor's Title field, typed into";
        EXPECT_TRUE(drawn_at(kTypedTitle, "")) << "what was typed, as typed";
    }

    // The voice-track view, by "Voice track after this" on the first row:
    // its NEXT lane holds the second row's title.
    title = drawn_at("Кино", "/list_");
    ASSERT_TRUE(title);
    click(*title, 1);
    const auto voice = drawn_at("Voice track after this", "##Popup_");
    ASSERT_TRUE(voice);
    click(*voice);
    ASSERT_TRUE(s().production_view.voice_mode);
    EXPECT_EQ(fallbacks(), "") << "the voice-track view";

    // The configuration window by Ctrl+Q, and each of its pages by its tab.
    rig.host.press(frame::Key::Q, false, true);
    frame();
    ASSERT_TRUE(s().config) << "Ctrl+Q opens the configuration window";
    EXPECT_EQ(fallbacks(), "") << "the configuration window";
    for (const char* tab : {"Options", "Paths", "Playlist", "Timed Events", "Input/Output", "Network",
                            "Keyboard Commands", "VYR3 Migration"}) {
        const auto at = drawn_at(tab, "##config_window");
        ASSERT_TRUE(at) << tab;
        click(*at);
        EXPECT_EQ(fallbacks(), "") << "the configuration window's page " << tab;
        if (std::string_view(tab) == "Timed Events") {
            EXPECT_TRUE(drawn_at(app::visual_order(kScripts[5][1]), "##config_window")) << "the next event's name, in reading order";
            EXPECT_TRUE(drawn_at("ברעה תושדח", "##config_window")) << "an event's name field, in reading order";
            EXPECT_FALSE(drawn_at(kScripts[6][1], "##config_window")) << "an event's name field, in stored order";
        }
    }
}

}  // namespace
}  // namespace vyr::views

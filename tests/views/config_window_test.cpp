// The configuration window's driver in headless frames over a real
// application state: clicks on its buttons and tabs, Esc, and what each
// outcome does to the state and the files.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "legacy/ini_sections.h"
#include "main/frame_rig.h"
#include "migration/migration_intake.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"
#include "views/config/config_save.h"
#include "views/paint.h"
#include "views/config/config_state.h"
#include "views/config/config_window.h"
#include "views/view_hooks.h"

namespace vyr::views {
namespace {

namespace fs = std::filesystem;

class ConfigWindow : public ::testing::Test {
protected:
    test::FrameRig rig;
    test::HeadlessGui gui{ImVec2(1600, 900)};

    app::AppState& s() { return rig.s(); }
    std::function<void()> body() {
        return [this] { show_config_window(s()); };
    }
    void draw() { gui.frame(body()); }

    void open() {
        rig.host.press(frame::Key::Q, false, true);
        rig.frame();  // the keys build the copy; the fake host draws nothing
        ASSERT_TRUE(s().config);
        // An auto-sized window finds its size over its first frames.
        for (int i = 0; i < 3; ++i) draw();
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName("##config_window"); }
    ImGuiWindow* page() {
        for (ImGuiWindow* child : window()->DC.ChildWindows)
            if (std::string_view(child->Name).find("##config_page") != std::string_view::npos) return child;
        return nullptr;
    }

    // Where the item `id` of `in` lies: the pointer is moved over the
    // window in small steps until the toolkit reports the item hovered.
    std::optional<ImVec2> find(ImGuiWindow* in, ImGuiID id) {
        const ImRect r = in->Rect();
        for (float y = r.Min.y + 2; y < r.Max.y; y += 6)
            for (float x = r.Min.x + 2; x < r.Max.x; x += 24) {
                gui.mouse_at(ImVec2(x, y));
                draw();
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
                if (!s().config) return std::nullopt;
            }
        return std::nullopt;
    }
    // Footer buttons lie at the window's bottom right: found quickly there.
    void click_footer(const char* label) {
        ImGuiWindow* w = window();
        const ImGuiID id = w->GetID(label);
        for (float y = w->Rect().Max.y - 6; y > w->Rect().Max.y - 70; y -= 5)
            for (float x = w->Rect().Max.x - 10; x > w->Rect().Max.x - 300; x -= 12) {
                gui.mouse_at(ImVec2(x, y));
                draw();
                if (ImGui::GetCurrentContext()->HoveredId == id) {
                    gui.click(ImVec2(x, y), body());
                    return;
                }
            }
        FAIL() << "no " << label << " button";
    }
    std::optional<ImVec2> find_tab(const char* label) {
        ImGuiWindow* w = window();
        const ImRect r = w->Rect();
        const ImGuiID id = w->GetID(label);
        for (float y = r.Min.y + 20; y < r.Min.y + 80; y += 4)
            for (float x = r.Min.x + 8; x < r.Max.x; x += 12) {
                gui.mouse_at(ImVec2(x, y));
                draw();
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    void click_tab(const char* label) {
        const auto at = find_tab(label);
        ASSERT_TRUE(at) << "no tab " << label;
        gui.click(*at, body());
    }
    void click_in_page(const char* label) {
        ImGuiWindow* p = page();
        ASSERT_TRUE(p);
        auto at = find(p, p->GetID(label));
        ASSERT_TRUE(at) << "no " << label;
        gui.click(*at, body());
    }
    fs::path settings_file() { return rig.dir / "vyr_settings.txt"; }
};

TEST_F(ConfigWindow, IsOnScreenEveryFrameItDrawsTheCopy) {
    open();
    EXPECT_TRUE(s().config->on_screen);
    EXPECT_TRUE(window());
    EXPECT_EQ(s().config->tab, ConfigTab::Options);
    click_tab("Network");
    EXPECT_EQ(s().config->tab, ConfigTab::Network);
}

TEST_F(ConfigWindow, CancelDropsEveryEditAndWritesNothing) {
    open();
    s().config->settings.fade_ms = 5000;
    click_footer("   Cancel   ");
    EXPECT_FALSE(s().config);
    EXPECT_EQ(s().settings.fade_ms, 2000u);
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(ConfigWindow, SaveClosesOnPlainSavedAndStaysForARestartOrAFailure) {
    open();
    s().config->settings.fade_ms = 5000;
    s().config->settings.fullscreen = true;
    click_footer("    Save    ");
    EXPECT_FALSE(s().config) << "\"Saved.\" closes the window";
    EXPECT_EQ(s().fade_ms, 5000u);
    EXPECT_NE(test::slurp(settings_file()).find("fade_ms=5000\n"), std::string::npos);
    // A changed full screen goes to the window at once.
    EXPECT_TRUE(s().fullscreen_active);
    EXPECT_EQ(s().fullscreen_command, std::optional<bool>(true));

    open();
    s().config->settings.audio_rate = 44100;
    click_footer("    Save    ");
    ASSERT_TRUE(s().config) << "a restart message keeps it open";
    EXPECT_EQ(s().config->status, kSavedRestartText);
    EXPECT_FALSE(s().config->status_error);

    fs::remove(settings_file());
    fs::create_directory(settings_file());
    s().config->settings.fade_ms = 700;
    click_footer("    Save    ");
    ASSERT_TRUE(s().config) << "a failed save keeps it open";
    EXPECT_TRUE(s().config->status_error);
    EXPECT_EQ(s().fade_ms, 5000u);
}

// The footer's status reads whole at the smallest window: in the row when
// it takes at most half of the room between the time and the buttons, else
// on a line of its own above the row, wrapped; the window stays on screen.
TEST_F(ConfigWindow, TheFootersStatusIsWholeAtTheSmallestWindow) {
    EXPECT_TRUE(footer_status_in_row(200.0f, 400.0f));
    EXPECT_FALSE(footer_status_in_row(201.0f, 400.0f));
    EXPECT_FALSE(footer_status_in_row(10.0f, 0.0f));

    struct Case {
        const char* what;
        std::string status;
        bool error;
    };
    const Case cases[] = {
        {"plain save", kSavedText, false},
        {"a restart asked for", kSavedRestartText, false},
        {"a long failure", "Can't save /home/presenter/.local/share/vyr/vyr_settings.txt: No space left on device "
                           "(the disk that holds the data folder is full; free some room and press Save again)",
         true},
    };
    for (const ImVec2 screen : {ImVec2(1100, 620), ImVec2(1600, 900)}) {
        gui.resize(screen);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(screen.x)));
            if (!s().config) open();
            s().config->status = c.status;
            s().config->status_error = c.error;
            for (int i = 0; i < 3; ++i) draw();
            const ImU32 colour = c.error ? rgb(255, 110, 110) : rgb(144, 238, 144);
            EXPECT_EQ(test::drawn_text(window()->DrawList, colour).text, test::without_spaces(c.status));
            const ImRect r = window()->Rect();
            EXPECT_GE(r.Min.y, 0.0f);
            EXPECT_LE(r.Max.y, screen.y);
            EXPECT_LE(r.Max.x, screen.x);
        }
    }
}

TEST_F(ConfigWindow, SaveAndLoadTodaySavesThenForcesTheDailyCheckAndStaysOpen) {
    open();
    click_tab("Playlist");
    ASSERT_EQ(s().config->tab, ConfigTab::Playlist);

    s().config->settings.fullscreen = true;
    s().config->settings.date_format = "%Y";
    click_in_page("Save and load today's playlist now");
    ASSERT_TRUE(s().config);
    EXPECT_EQ(s().config->status, kSavedText);
    // The daily check ran at once, though `daily` is off.
    EXPECT_EQ(s().player.daily_status, "No playlist for 2026 in the folder (checking every 30 s)");
    EXPECT_TRUE(s().daily_last_attempt);
    EXPECT_TRUE(s().settings.fullscreen);
    EXPECT_FALSE(s().fullscreen_command) << "only Save switches full screen at once";

    // A failed save loads nothing.
    s().player.daily_status.clear();
    fs::remove(settings_file());
    fs::create_directory(settings_file());
    click_in_page("Save and load today's playlist now");
    ASSERT_TRUE(s().config);
    EXPECT_TRUE(s().config->status_error);
    EXPECT_TRUE(s().player.daily_status.empty());
}

TEST_F(ConfigWindow, EscClosesWithoutSavingUnlessAPickerOrAListIsOpen) {
    // A picker open: Esc is the picker's.
    open();
    s().config->settings.fade_ms = 5000;
    s().config->picker.emplace();
    gui.tap_key(ImGuiKey_Escape, body());
    ASSERT_TRUE(s().config);

    // A choice box list open: Esc does not close the window.
    s().config->picker.reset();
    s().config->tab = ConfigTab::InputOutput;
    draw();
    click_in_page("##cfg_rate");
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    gui.tap_key(ImGuiKey_Escape, body());
    ASSERT_TRUE(s().config);

    // Nothing open: Esc closes the window and nothing is saved.
    gui.mouse_at(ImVec2(5, 5));
    gui.click(ImVec2(5, 5), body());  // closes the list, on the backdrop
    ASSERT_TRUE(s().config) << "a click on the backdrop does nothing";
    gui.tap_key(ImGuiKey_Escape, body());
    EXPECT_FALSE(s().config);
    EXPECT_EQ(s().settings.fade_ms, 2000u);
    EXPECT_FALSE(fs::exists(settings_file()));
}

// A tab stays where it was whichever tab is selected, so a click lands on
// the tab that was under the pointer; only Timed Events, wider by its own
// rule, may move them. The window stays whole on screen with Save and Cancel.
TEST_F(ConfigWindow, TabsStayUnderThePointerFromTabToTab) {
    const char* const labels[] = {"Options", "Paths", "Playlist", "Timed Events", "Input/Output", "Network",
                                  "Keyboard Commands", "VYR3 Migration"};
    const ConfigTab tabs[] = {ConfigTab::Options,     ConfigTab::Paths,   ConfigTab::Playlist,
                              ConfigTab::InputOutput, ConfigTab::Network, ConfigTab::KeyboardCommands,
                              ConfigTab::Vyr3Migration};
    for (const ImVec2 screen : {ImVec2(1600, 900), ImVec2(1100, 620)}) {
        SCOPED_TRACE(screen.x);
        gui.resize(screen);
        open();
        std::vector<ImVec2> at;
        for (const char* label : labels) {
            const auto p = find_tab(label);
            ASSERT_TRUE(p) << label;
            at.push_back(*p);
        }
        const ImRect first = window()->Rect();
        for (ConfigTab tab : tabs) {
            s().config->tab = tab;
            for (int i = 0; i < 3; ++i) draw();
            SCOPED_TRACE(labels[static_cast<size_t>(tab)]);
            EXPECT_EQ(window()->Rect().Min.x, first.Min.x);
            EXPECT_EQ(window()->Rect().Max.x, first.Max.x);
            EXPECT_GE(window()->Rect().Min.x, 0.0f);
            EXPECT_LE(window()->Rect().Max.x, screen.x);
            EXPECT_LE(window()->Rect().Max.y, screen.y);
            for (size_t i = 0; i < at.size(); ++i) {
                gui.mouse_at(at[i]);
                draw();
                EXPECT_EQ(GImGui->HoveredId, window()->GetID(labels[i])) << labels[i] << " moved";
            }
        }
        click_footer("    Save    ");  // found whole at the window's bottom right
        if (s().config) click_footer("   Cancel   ");
        ASSERT_FALSE(s().config);
    }
}

// Each choice box of the window opens its list above the window (later in
// the display order and in the draw data) and a click on an entry of the
// list changes the setting.
TEST_F(ConfigWindow, ChoiceListsOpenAboveTheWindowAndTheirEntriesWork) {
    struct Case {
        ConfigTab tab;
        const char* box;
        const char* entry;
        std::function<bool(const schedule::Settings&)> changed;
    };
    const Case cases[] = {
        {ConfigTab::InputOutput, "##cfg_rate", "48000 Hz",
         [](const schedule::Settings& st) { return st.audio_rate == std::optional<uint32_t>(48000u); }},
        {ConfigTab::Options, "##cfg_graphics", "OpenGL only",
         [](const schedule::Settings& st) { return st.graphics == "gl"; }},
        {ConfigTab::Options, "##cfg_when_playing", "Restart",
         [](const schedule::Settings& st) { return st.when_playing == "restart"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        open();
        s().config->tab = c.tab;
        draw();
        draw();
        click_in_page(c.box);
        ImGuiContext& g = *GImGui;
        ASSERT_EQ(g.OpenPopupStack.Size, 1);
        ImGuiWindow* list = g.OpenPopupStack.back().Window;
        ASSERT_TRUE(list);
        gui.mouse_away();
        draw();
        // Display order: the list after (above) the window.
        const auto order = [&](ImGuiWindow* w) {
            for (int i = 0; i < g.Windows.Size; ++i)
                if (g.Windows[i] == w) return i;
            return -1;
        };
        EXPECT_GT(order(list), order(window()));
        // Draw order: the list's commands come after the window's.
        ImDrawData* dd = gui.draw_data();
        int window_at = -1, list_at = -1;
        for (int i = 0; i < dd->CmdListsCount; ++i) {
            if (dd->CmdLists[i] == window()->DrawList) window_at = i;
            if (dd->CmdLists[i] == list->DrawList) list_at = i;
        }
        ASSERT_GE(window_at, 0);
        EXPECT_GT(list_at, window_at) << "the list is drawn under the window";

        const auto at = find(list, list->GetID(c.entry));
        ASSERT_TRUE(at) << "no entry " << c.entry << " under the pointer";
        gui.click(*at, body());
        ASSERT_TRUE(s().config);
        EXPECT_TRUE(c.changed(s().config->settings));
        EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
        click_footer("   Cancel   ");
        ASSERT_FALSE(s().config);
    }
}

}  // namespace
}  // namespace vyr::views

namespace vyr::views {
namespace {

// The page's glyphs gathered by the line they sit on (their top, whole
// points), each line in drawing order; spaces draw nothing.
std::map<int, std::string> page_lines(const ImDrawList* list) {
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& g : ImGui::GetIO().Fonts->Fonts[0]->Glyphs)
        if (g.Visible) by_corner[{g.U0, g.V0}] = &g;
    std::map<int, std::string> lines;
    const auto& v = list->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        const auto it = by_corner.find({v[i].uv.x, v[i].uv.y});
        if (it == by_corner.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, it->second->Codepoint);
        lines[int(std::lround(v[i].pos.y - it->second->Y0))] += utf8;
        i += 3;
    }
    return lines;
}

// Each page keeps its own scroll position: a page scrolled far down does
// not make the next page open scrolled past its own heading, and coming
// back finds the first page still scrolled down.
TEST_F(ConfigWindow, EachPageKeepsItsOwnScroll) {
    gui.resize(ImVec2(1100, 620));
    open();
    ASSERT_EQ(s().config->tab, ConfigTab::Options);
    ASSERT_TRUE(page());
    ASSERT_GT(page()->ScrollMax.y, 40.0f) << "the Options page fits without scrolling";
    const ImRect area = page()->Rect();
    gui.mouse_at(area.GetCenter());
    for (int i = 0; i < 20 && page()->Scroll.y < page()->ScrollMax.y; ++i) {
        gui.io().MouseWheel = -5.0f;
        draw();
    }
    const float options_scroll = page()->Scroll.y;
    ASSERT_GT(options_scroll, 40.0f) << "the wheel did not scroll the page";

    // All 150 rows: a Timed Events page far taller than its area.
    s().config->timed.show_all = true;
    click_tab("Timed Events");
    for (int i = 0; i < 3; ++i) draw();
    ASSERT_EQ(s().config->tab, ConfigTab::TimedEvents);
    EXPECT_EQ(page()->Scroll.y, 0.0f);
    // Its top lines (the section's heading, then today's triggers) are
    // drawn, none of them above the page's top edge.
    const float top = page()->InnerClipRect.Min.y;
    const std::map<int, std::string> lines = page_lines(page()->DrawList);
    std::string all;
    bool triggers = false;
    for (const auto& [y, text] : lines) {
        all += text + " | ";
        triggers = triggers || text.starts_with("Timedtriggers");
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(triggers) << "the page's lines: " << all;
    EXPECT_GE(float(lines.begin()->first), top) << "the page's lines: " << all;

    // Back on Options, its own scroll again (the toolkit may take off what
    // the page lost in the one frame it was laid out at the wider page's
    // width, never all of it).
    click_tab("Options");
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_GT(page()->Scroll.y, options_scroll / 2) << "the Options page lost its place";
}

// The migration page's tables under the page's own text wrap: every cell
// of the settings table and of the sets table reads on one line, at the
// largest and the smallest window.
TEST_F(ConfigWindow, MigrationTablesKeepEachCellOnOneLine) {
    migration::Vyr3SearchResult r;
    migration::Vyr3SettingsFile f;
    f.path = "/vyr3/Config.Cfg";
    f.sections = legacy::parse_ini_sections("[PATHS]\nPlaylist Path=/lists\n[MAIN]\nAutoLoad=1\n");
    f.paths[0] = {"/lists", false};
    f.paths[1] = {"/adlog", false};
    r.settings_files.push_back(f);
    buttonbox::BoxImport ok;
    ok.button_box = buttonbox::new_button_box();
    ok.button_count = 12;
    ok.nested_box_count = 3;
    r.sets.push_back({"/vyr3/Jingles.but", ok});
    const char* cells[] = {"VYRsetting", "FromVYR3", "Playlist", "/lists", "Adlog", "/adlog", "Auto-load",
                           "loadtheday'splaylistbyitself", "Set", "Buttons", "Putit", "Jingles",
                           "oftheButtonBox,asasubbox"};
    for (const ImVec2 size : {ImVec2(1600, 900), ImVec2(1100, 620)}) {
        SCOPED_TRACE(std::to_string(int(size.x)) + " x " + std::to_string(int(size.y)));
        gui.resize(size);
        open();
        s().config->tab = ConfigTab::Vyr3Migration;
        migration::fill_from_result(s().config->migration, r, s().settings, s().top_box, rig.dir.path());
        for (int i = 0; i < 3; ++i) draw();
        ASSERT_TRUE(page());
        const std::map<int, std::string> lines = page_lines(page()->DrawList);
        for (const char* cell : cells) {
            bool whole = false;
            for (const auto& [y, text] : lines) whole = whole || text.find(cell) != std::string::npos;
            std::string all;
            for (const auto& [y, text] : lines) all += text + " | ";
            EXPECT_TRUE(whole) << cell << " is not on one line; the page's lines: " << all;
        }
        s().config.reset();
    }
}

}  // namespace
}  // namespace vyr::views

// The Program Configuration window: its per-frame driver and its frame.
//
//   driver ........... show_config_window: take the state, draw, run the
//                      picker, carry out the frame's requests, Esc, the
//                      outcome (Save, Save and load today, Close)
//   window ........... backdrop, the centred box, its minimum size
//   body ............. title, tab bar, the scrolling page, the footer
//   page ............. config_tab_page: the sections of the selected tab
//
// The window is an ordinary toolkit window over a backdrop window rather
// than one of the toolkit's modal pop-ups: the folder picker is a window of
// its own drawn after this one, and a pop-up modal would block it.
#include "views/config/config_window.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_state.h"
#include "app/daily_playlist.h"
#include "app/visual_text.h"
#include "views/config/config_pages.h"
#include "views/config/config_save.h"
#include "views/config/config_sections.h"
#include "views/config/config_state.h"
#include "views/config/config_widgets.h"
#include "views/paint.h"
#include "views/text_fit.h"
#include "views/view_hooks.h"

namespace vyr::views {

namespace {

constexpr const char* kTabLabels[] = {"Options", "Paths",   "Playlist",          "Timed Events",
                                      "Input/Output", "Network", "Keyboard Commands", "VYR3 Migration"};

// What the body draws with for one frame.
struct Frame {
    ConfigState& state;
    app::AppState& app;
    const NowDiagnostics& now;
    ImVec2 min_body;
    float page_width = 0.0f;  // this frame's
    ConfigOutcome& outcome;
    std::optional<TimedRequest>& request;
    std::optional<ConfigAction>& action;
};

// --- window --------------------------------------------------------------------------

// Covers the whole screen under the box: the main window shows through,
// dimmed, and a click on it lands here and does nothing.
void draw_backdrop(ImVec2 screen) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(0, 0, 0, 100));
    ImGui::Begin("##config_backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::BringWindowToDisplayFront(backdrop);
}

// The window is raised over the main window every frame; its own choice
// lists and menus are windows of their own and must stay above it, or they
// open underneath where no click or key can reach them.
void raise_open_popups() {
    for (const ImGuiPopupData& popup : ImGui::GetCurrentContext()->OpenPopupStack)
        if (popup.Window) ImGui::BringWindowToDisplayFront(popup.Window);
}

// --- body ----------------------------------------------------------------------------

void tab_bar(ConfigTab& tab) {
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImFont* bold = font_for({FontFamily::Bold, 14.0f});
    ImFont* plain = ImGui::GetFont();
    for (size_t i = 0; i < std::size(kTabLabels); ++i) {
        const bool selected = static_cast<size_t>(tab) == i;
        ImFont* font = selected && bold ? bold : plain;
        ImGui::PushFont(font);
        ImGui::SetWindowFontScale(14.0f / std::max(font->FontSize, 1.0f));
        // Each tab is as wide as its label in the wider face: the tabs keep
        // their places whichever is selected.
        ImVec2 size = ImGui::CalcTextSize(kTabLabels[i]);
        for (ImFont* face : {bold, plain})
            if (face) size.x = std::max(size.x, face->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, kTabLabels[i]).x);
        if (i > 0) {
            // Wraps onto a further line when the label no longer fits.
            ImGui::SameLine(0.0f, 14.0f);
            if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
        }
        if (selected) ImGui::PushStyleColor(ImGuiCol_Text, rgb(255, 255, 255));
        if (ImGui::Selectable(kTabLabels[i], selected, 0, size)) tab = static_cast<ConfigTab>(i);
        if (selected) ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
}

void page(Frame& f) {
    ConfigState& s = f.state;
    switch (s.tab) {
        case ConfigTab::Options:
            section_window(s.settings, f.now);
            section_ports(s.settings);
            section_segues(s.settings);
            break;
        case ConfigTab::Paths:
            draw_paths_page(s);
            break;
        case ConfigTab::Playlist: {
            bool load_today = false;
            section_daily_schedule(s.settings, load_today, f.app.player.daily_status, app::local_now(f.app).date);
            if (load_today) f.outcome = ConfigOutcome::SaveAndLoadToday;
            break;
        }
        case ConfigTab::TimedEvents: {
            std::optional<TimedRequest> page_request;
            draw_timed_events_page(s, f.app, page_request);
            f.request = std::move(page_request);
            break;
        }
        case ConfigTab::InputOutput:
            section_audio_output(s.settings);
            section_outputs(s.settings, s.output_devices, s.default_output, f.now);
            section_production_devices(s.settings, s.output_devices, s.input_devices);
            section_now(f.now);
            break;
        case ConfigTab::Network:
            section_remote(f.app, s.settings);
            break;
        case ConfigTab::KeyboardCommands:
            section_keyboard_commands();
            break;
        case ConfigTab::Vyr3Migration: {
            std::optional<ConfigAction> page_action;
            draw_migration_page(s, f.app, page_action);
            f.action = std::move(page_action);
            break;
        }
    }
}

// Text at a fraction of the body size ("small").
void small_text(const std::string& text, bool weak) {
    ImGui::SetWindowFontScale(0.85f);
    if (weak) ImGui::TextDisabled("%s", app::visual_cstr(text));
    else ImGui::TextUnformatted(app::visual_cstr(text));
    ImGui::SetWindowFontScale(1.0f);
}

// A button at `size` points; `strong` in the bold family.
bool sized_button(const char* label, float size, bool strong) {
    ImFont* font = strong ? font_for({FontFamily::Bold, size}) : nullptr;
    if (!font) font = ImGui::GetFont();
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(size / std::max(font->FontSize, 1.0f));
    const bool clicked = ImGui::Button(label);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    return clicked;
}

float sized_button_width(const char* label, float size, bool strong) {
    ImFont* font = strong ? font_for({FontFamily::Bold, size}) : nullptr;
    if (!font) font = ImGui::GetFont();
    const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label);
    return text.x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// The footer row's widths: what "Cfg last loaded" and the time take at
// its left, and the Save and Cancel buttons at its right.
struct FooterWidths {
    float lead = 0.0f;     // the label, the time and the spacing after each
    float buttons = 0.0f;  // Save, Cancel and the spacing before and between them
};

FooterWidths footer_widths(const ConfigState& s) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImFont* mono = font_for({FontFamily::Monospace, 13.0f});
    if (!mono) mono = ImGui::GetFont();
    const std::string when = last_loaded_text(s.last_loaded);
    const float label = 0.85f * ImGui::CalcTextSize("Cfg last loaded").x;
    const float time = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0.0f, when.c_str()).x;
    const float buttons = sized_button_width("    Save    ", 15.0f, true) +
                          sized_button_width("   Cancel   ", 15.0f, false) + 3.0f * spacing;
    return FooterWidths{label + spacing + time + spacing, buttons};
}

// Whether this frame's status goes in the footer row; else on its own
// line above it.
bool status_in_row(const Frame& f) {
    const ConfigState& s = f.state;
    if (s.status.empty()) return true;
    const FooterWidths w = footer_widths(s);
    return footer_status_in_row(drawn_width(s.status), f.page_width - w.lead - w.buttons);
}

// The status in its colour, wrapped at the page's width.
void status_line(const Frame& f) {
    const ConfigState& s = f.state;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + f.page_width);
    if (s.status_error) coloured_text(255, 110, 110, s.status);
    else coloured_text(144, 238, 144, s.status);
    ImGui::PopTextWrapPos();
}

// The height status_line takes, its spacing below included.
float status_line_height(const Frame& f) {
    const std::string_view drawn = app::visual_text(f.state.status);
    return ImGui::CalcTextSize(drawn.data(), drawn.data() + drawn.size(), false, f.page_width).y +
           ImGui::GetStyle().ItemSpacing.y;
}

void footer(Frame& f, bool status_in_the_row) {
    const ConfigState& s = f.state;
    if (!status_in_the_row) status_line(f);
    ImGui::AlignTextToFramePadding();
    small_text("Cfg last loaded", false);

    ImGui::SameLine();
    ImFont* mono = font_for({FontFamily::Monospace, 13.0f});
    ImGui::PushFont(mono ? mono : ImGui::GetFont());
    const std::string when = last_loaded_text(s.last_loaded);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(when.c_str());
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x - 3.0f, at.y), ImVec2(at.x + size.x + 3.0f, at.y + size.y + 4.0f),
                                              rgb(20, 20, 20));
    ImGui::TextUnformatted(when.c_str());
    ImGui::PopFont();

    // Save and Cancel at the right, Cancel rightmost, always whole; the
    // status in the row is whole too, and the path is cut to what is left.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float save_w = sized_button_width("    Save    ", 15.0f, true);
    const float cancel_w = sized_button_width("   Cancel   ", 15.0f, false);
    const float right = ImGui::GetWindowContentRegionMin().x + f.page_width;
    ImGui::SameLine();
    const float room = right - save_w - cancel_w - 3.0f * spacing - ImGui::GetCursorPosX();
    const bool in_row = status_in_the_row && !s.status.empty();
    const float status_w = in_row ? drawn_width(s.status) : 0.0f;
    ImGui::SetWindowFontScale(0.85f);
    const std::string settings_path = (f.app.env.data_dir / schedule::kSettingsFileName).string();
    const float path_room = std::max(0.0f, room - (in_row ? status_w + spacing : 0.0f));
    const std::string shown_path = fit_text(settings_path, path_room, drawn_width);
    ImGui::TextDisabled("%s", app::visual_cstr(shown_path));
    if (shown_path != settings_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app::visual_cstr(settings_path));
    ImGui::SetWindowFontScale(1.0f);
    if (in_row) {
        ImGui::SameLine();
        if (s.status_error) coloured_text(255, 110, 110, s.status);
        else coloured_text(144, 238, 144, s.status);
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - save_w - spacing - cancel_w));
    if (sized_button("    Save    ", 15.0f, true)) f.outcome = ConfigOutcome::Save;
    ImGui::SameLine();
    if (sized_button("   Cancel   ", 15.0f, false)) f.outcome = ConfigOutcome::Close;
}

void draw_window(Frame& f, ImVec2 screen) {
    draw_backdrop(screen);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pad = style.WindowPadding;
    ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // As wide as the body, whatever the page holds: a window that changed
    // width from tab to tab would move the tabs from under the pointer.
    ImGui::SetNextWindowSizeConstraints(ImVec2(f.min_body.x + 2.0f * pad.x, f.min_body.y + 2.0f * pad.y),
                                        ImVec2(f.min_body.x + 2.0f * pad.x, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, std::max(style.PopupBorderSize, 1.0f));
    // Begin and End are paired whatever Begin says: an unbalanced stack
    // must never take the program down.
    ImGui::Begin("##config_window", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float top = ImGui::GetCursorPosY();

    bold_text("Program Configuration", 18.0f);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    tab_bar(f.state.tab);
    ImGui::Separator();
    // The page takes the body's height less what stands above it and 40
    // points for the footer (and the status's lines when the footer row
    // cannot hold it whole); never less than 100 points.
    // The page keeps the body's width; its texts wrap inside it.
    f.page_width = f.min_body.x;
    const bool status_in_the_row = status_in_row(f);
    const float status_lines = status_in_the_row ? 0.0f : status_line_height(f);
    const float used = ImGui::GetCursorPosY() - top;
    const float page_height = std::max(100.0f, f.min_body.y - used - 40.0f - status_lines);
    // One scroll area per page, each with its own scroll position: a page
    // scrolled far down must not open the next one past its heading.
    ImGui::PushID(static_cast<int>(f.state.tab));
    ImGui::BeginChild("##config_page", ImVec2(f.page_width, page_height), false);
    ImGui::PushTextWrapPos(0.0f);
    page(f);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::Separator();
    footer(f, status_in_the_row);
    ImGui::End();
    ImGui::BringWindowToDisplayFront(window);
    raise_open_popups();
}

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

bool any_popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

}  // namespace

ImVec2 config_body_min_size(ImVec2 screen, ConfigTab tab) {
    const auto round32 = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const float w = round32(screen.x), h = round32(screen.y);
    const float widest = tab == ConfigTab::TimedEvents ? 1400.0f : 940.0f;
    return ImVec2(std::min(w, widest) - 20.0f, std::min(h, 600.0f) - 20.0f);
}

std::string last_loaded_text(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char out[32];
    const size_t n = std::strftime(out, sizeof out, "%d/%m/%Y %H:%M:%S", &local);
    return std::string(out, n);
}

bool footer_status_in_row(float status_width, float room) { return status_width <= 0.5f * room; }

bool window_closes_after_save(bool saved, const std::string& status) {
    return saved && status.find("restart") == std::string::npos;
}

void show_config_window(app::AppState& app) {
    if (!app.config) return;
    // The driver holds the state alone for the call; the window counts as
    // closed meanwhile.
    ConfigState state = std::move(*app.config);
    app.config.reset();

    ConfigOutcome outcome = ConfigOutcome::None;
    std::optional<TimedRequest> request;
    std::optional<ConfigAction> action;

    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const NowDiagnostics now = build_now_diagnostics(app);
    // A combo list open when the frame began may close itself on the Esc
    // that also reaches us: it still counts as open for that Esc.
    const bool popup_before = any_popup_open();
    Frame frame{state, app, now, config_body_min_size(screen, state.tab), 0.0f, outcome, request, action};
    draw_window(frame, screen);
    state.on_screen = true;

    const bool escape = escape_pressed();
    const bool had_picker = state.picker.has_value();
    if (had_picker) run_folder_picker(state, escape);

    carry_out_timed_request(state, app, request);
    take_bring_in(state, app);

    if (action) {
        if (action->kind == ConfigAction::Kind::OpenPicker)
            open_picker(state, action->target, action->target == LOOK_IN_TARGET ? "Look in" : "Its own Button Box",
                        action->start);
        else
            carry_out_migration_action(state, app, *action);
    }

    if (!had_picker && escape && !popup_before && !any_popup_open()) outcome = ConfigOutcome::Close;

    switch (outcome) {
        case ConfigOutcome::Close:
            close_migration(state);
            return;  // every unsaved edit goes with the state
        case ConfigOutcome::None:
            break;
        case ConfigOutcome::SaveAndLoadToday:
            if (save_configuration(app, state)) app::daily_playlist_tick(app, true);
            break;
        case ConfigOutcome::Save: {
            const bool was_fullscreen = app.settings.fullscreen;
            const bool saved = save_configuration(app, state);
            if (saved && app.settings.fullscreen != was_fullscreen) {
                app.fullscreen_active = app.settings.fullscreen;
                app.fullscreen_command = app.settings.fullscreen;
            }
            if (window_closes_after_save(saved, state.status)) {
                close_migration(state);
                return;
            }
            break;
        }
    }
    app.config = std::move(state);
}

}  // namespace vyr::views

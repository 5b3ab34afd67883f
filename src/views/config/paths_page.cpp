// The "Paths" page (the folder rows and the path-mapping text) and the
// folder picker's frame as the configuration window's driver runs it.
//
//   decisions ...... path_row_shows_hint, write_picker_choice
//   Paths page ..... section_paths, section_path_mapping, draw_paths_page
//   the picker ..... open_picker, run_folder_picker
#include "app/visual_text.h"
#include "views/config/folder_picker.h"
#include "views/config/paths_page.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "paths/data_folder.h"
#include "paths/folder_tree.h"
#include "paths/path_mapping.h"
#include "schedule/keys.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"
#include "views/config/config_widgets.h"
#include "views/paint.h"
#include "views/entry_field.h"

namespace vyr::views {

// ---- Decisions ----------------------------------------------------------------------

bool path_row_shows_hint(std::size_t index) {
    using schedule::PathKey;
    // The folders the program reads today; every other one is kept for the
    // earlier product's settings and says so while it is empty.
    switch (static_cast<PathKey>(index)) {
        case PathKey::Playlist:
        case PathKey::Audio:
        case PathKey::Voicetracks:
        case PathKey::Buttonbox:
        case PathKey::Record:
        case PathKey::Prod: return false;
        default: return true;
    }
}

namespace {

// The migration page's found sets, when its state has them: the found set
// k's own Button Box folder. Written against the field names the page's
// state uses, so the picker needs nothing more of that page.
template <class Migration>
void write_set_folder(Migration& migration, std::size_t k, std::string text) {
    if constexpr (requires { migration.sets.at(k).folder = text; }) {
        if (k < migration.sets.size()) migration.sets[k].folder = std::move(text);
    }
}

}  // namespace

void write_picker_choice(ConfigState& state, unsigned target, std::string text) {
    if (target < schedule::kPathKeyCount) {
        if (target < state.settings.paths.size()) state.settings.paths[target] = std::move(text);
    } else if (target == LOOK_IN_TARGET) {
        state.migration.look_in = std::move(text);
    } else if (target >= SET_FOLDER_TARGET) {
        write_set_folder(state.migration, target - SET_FOLDER_TARGET, std::move(text));
    }
}

// ---- Paths page -----------------------------------------------------------------------

namespace {

constexpr float kFieldHeight = 22.0f;
constexpr float kButtonRoom = 44.0f;

// A text field kFieldHeight tall whatever the font's size.
void push_field_height() {
    const float pad = std::max(0.0f, (kFieldHeight - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad));
}

void path_row(ConfigState& state, std::size_t index) {
    const std::string label{schedule::kPathKeys[index].label};
    const bool root = static_cast<schedule::PathKey>(index) == schedule::PathKey::Root;
    ImGui::PushID(int(index));
    settings_row_label(label.c_str());
    const float room = ImGui::GetContentRegionAvail().x;
    ImGui::SetNextItemWidth(root ? room : std::max(40.0f, room - kButtonRoom));
    push_field_height();
    std::string& value = state.settings.paths[index];
    entry_field("##path", path_row_shows_hint(index) ? "(not used yet)" : "", value);
    ImGui::PopStyleVar();
    if (!root) {
        ImGui::SameLine();
        // The ellipsis is in the bold face only; the body font lacks it.
        ImFont* bold = font_for({FontFamily::Bold, 13.0f});
        if (bold) ImGui::PushFont(bold);
        const bool pressed = ImGui::Button(" \xE2\x80\xA6 ");
        if (bold) ImGui::PopFont();
        if (pressed) open_picker(state, unsigned(index), label, value);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Choose a folder");
    }
    ImGui::PopID();
}

void section_paths(ConfigState& state) {
    config_section("Paths", [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
        if (state.settings.paths.size() < schedule::kPathKeyCount) state.settings.paths.resize(schedule::kPathKeyCount);
        for (std::size_t i = 0; i < schedule::kPathKeyCount; ++i) path_row(state, i);
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        config_hint("Playlist: the date-named daily playlists, and where Open playlist starts.");
        config_hint("Audio Path: where audio is found when a playlist or button gives just a file name, or its own "
                    "folder isn't there (e.g. VYR3's audio folder).");
        config_hint("Button Box: the folder for vyr_buttons.txt (blank = next to VYR).");
        config_hint("Prod Path: where Production's Open\xE2\x80\xA6 starts. Record Path: where recordings are saved "
                    "(blank = the Prod Path).");
    });
}

void section_path_mapping(ConfigState& state) {
    config_section("Path mapping", [&] {
        ImGui::TextDisabled("Translate the paths in playlists to where the audio is on this machine, one per line, e.g.");
        ImGui::TextDisabled("C:\\Retail Audio => /home/pi/Music/Retail Audio");
        ImFont* mono = font_for({FontFamily::Monospace, 13.0f});
        if (mono) ImGui::PushFont(mono);
        const float lines = std::max(4.0f, float(std::count(state.paths_text.begin(), state.paths_text.end(), '\n') + 1));
        const float height = lines * ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2.0f;
        entry_field_multiline("##mapping", state.paths_text, ImVec2(ImGui::GetContentRegionAvail().x, height));
        if (mono) ImGui::PopFont();
        const std::string file = paths::display_text(paths::data_folder() / paths::kPathsFileName);
        ImGui::TextDisabled("%s", app::visual_cstr(fmt::format("Saved in {}; applies to tracks loaded from then on.", file)));
    });
}

}  // namespace

void draw_paths_page(ConfigState& state) {
    section_paths(state);
    section_path_mapping(state);
}

// ---- The picker -----------------------------------------------------------------------

void open_picker(ConfigState& state, unsigned target, const std::string& label, const std::string& start) {
    state.picker = open_folder_picker(target, label, start);
}

void run_folder_picker(ConfigState& state, bool escape) {
    run_folder_picker(state, escape, std::chrono::steady_clock::now());
}

void run_folder_picker(ConfigState& state, bool escape, std::chrono::steady_clock::time_point now) {
    if (!state.picker) return;
    FolderPicker& picker = *state.picker;
    take_picker_answers(picker);
    check_typed_path(picker, now);
    // The frame loop asks for a frame every few tens of milliseconds
    // anyway, so answers show without a repaint request of their own.

    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const ImVec2 box = picker_box_size(screen);
    constexpr ImGuiWindowFlags kBare = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;

    // The backdrop dims everything under it, the configuration window
    // included, and takes its clicks; both come to the front every frame,
    // the box last and with the keyboard.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##folder_picker_backdrop", nullptr, kBare | ImGuiWindowFlags_NoNav);
    // Over everything, but never focused: focusing it would end a press
    // that has begun in the box.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    std::optional<PickerDecision> decision;
    ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::Begin("##folder_picker", nullptr, kBare | ImGuiWindowFlags_AlwaysAutoResize);
    folder_picker_window(box.x, box.y, picker, decision);
    ImGui::End();
    ImGui::PopStyleColor();

    if (escape) decision = PickerDecision{PickerDecision::Kind::Cancel, {}};
    if (!decision) return;
    if (decision->kind == PickerDecision::Kind::Choose)
        write_picker_choice(state, picker.target, paths::display_text(decision->path));
    state.picker.reset();
}

}  // namespace vyr::views

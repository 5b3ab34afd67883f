// Sections: opening · the driver's steps · drawing (the tree's rows, the
// body).
#include "views/config/folder_picker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/visual_text.h"
#include "legacy/text_decode.h"
#include "views/paint.h"
#include "views/entry_field.h"

namespace vyr::views {

namespace fs = std::filesystem;

// ---- Opening ---------------------------------------------------------------------

FolderPicker open_folder_picker(unsigned target, std::string label, std::string initial) {
    // The real drives, lister and process-wide checker go into the overload below, so a picker
    // opened here is built by the same steps as a test's.
    return open_folder_picker(target, std::move(label), std::move(initial), paths::drive_roots(), paths::list_folders,
                              &paths::default_folder_checker());
}

FolderPicker open_folder_picker(unsigned target, std::string label, std::string initial, std::vector<fs::path> roots,
                                paths::ListFn list, paths::FolderChecker* checker) {
    FolderPicker picker;
    picker.target = target;
    picker.label = std::move(label);
    // The tree is opened from `initial` before the next line moves it into the text field. With
    // the two swapped the tree would open from a moved-from string.
    picker.tree = paths::open_folder_tree(std::move(roots), initial, std::move(list));
    picker.text = std::move(initial);
    // Each picker gets its own channel, so the answer to a check asked by an earlier picker goes
    // to that one's receiver and does not reach this one.
    auto [tx, rx] = make_channel<paths::CheckAnswer>();
    picker.check_tx = std::move(tx);
    picker.check_rx = std::move(rx);
    // A null `checker` falls back to the process's, so the pointer is set once the picker is open;
    // check_typed_path uses it without a test.
    picker.checker = checker ? checker : &paths::default_folder_checker();
    return picker;
}

// ---- The driver's steps ------------------------------------------------------------

void take_picker_answers(FolderPicker& picker) {
    paths::take_listings(picker.tree);
    for (paths::CheckAnswer& answer : picker.check_rx.drain()) {
        // With "C:\Mus" asked and then "C:\Music" typed, `last_check` names the second, so the
        // answer to the first is dropped when it comes in late.
        if (!picker.last_check || picker.last_check->path != answer.path) continue;
        // The first outcome stands. An answer that arrives after the time limit has set NotAFolder
        // changes nothing, nor does a second answer for a path typed, left and typed again.
        if (picker.last_check->state != FolderCheck::Checking) continue;
        picker.last_check->state = answer.is_folder ? FolderCheck::IsFolder : FolderCheck::NotAFolder;
    }
}

void check_typed_path(FolderPicker& picker, std::chrono::steady_clock::time_point now) {
    const std::string trimmed{legacy::trim_unicode_space(picker.text)};
    // Runs every frame but asks once per new text, since `last_check` remembers the path. A blank
    // field asks nothing and leaves the old check in place, so typing the same path again reuses
    // its state.
    if (!trimmed.empty() && (!picker.last_check || picker.last_check->path != trimmed)) {
        const auto& sel = picker.tree.selected;
        if (sel && paths::display_text(*sel) == trimmed && picker.tree.listing(*sel)) {
            picker.last_check = LastCheck{trimmed, FolderCheck::IsFolder, now};
        } else {
            // The check is recorded as it is asked: the next frame then finds the path in
            // `last_check` and does not ask again, and `now` starts its time limit.
            picker.last_check = LastCheck{trimmed, FolderCheck::Checking, now};
            picker.checker->ask(trimmed, picker.check_tx);
        }
    }
    // Tested on each call, also when nothing new was asked. As take_picker_answers comes first in
    // the frame, an answer already waiting settles the check before the limit can.
    if (picker.last_check && picker.last_check->state == FolderCheck::Checking &&
        now - picker.last_check->since >= paths::FolderChecker::kCheckTimeout) {
        picker.last_check->state = FolderCheck::NotAFolder;
    }
}

FolderCheck picker_check_state(const FolderPicker& picker) {
    return picker.last_check ? picker.last_check->state : FolderCheck::Checking;
}

bool picker_can_select(const FolderPicker& picker) {
    // The blank test is needed because `last_check` outlives the text: after a good path is erased
    // its state is still IsFolder, and Select would stay enabled over an empty field.
    return !legacy::trim_unicode_space(picker.text).empty() && picker_check_state(picker) == FolderCheck::IsFolder;
}

ImVec2 picker_box_size(ImVec2 screen) {
    // A 1000 × 600 screen gives 600 × 420. On 1920 × 1080 the shares, 1152 and 756, are cut to 760
    // × 640; on 640 × 400 they are 384 and 280 and rise to 420 × 320.
    return ImVec2(std::clamp(0.6f * screen.x, 420.0f, 760.0f), std::clamp(0.7f * screen.y, 320.0f, 640.0f));
}

// ---- Drawing ------------------------------------------------------------------------

namespace {

constexpr ImU32 kErrorText = IM_COL32(255, 120, 120, 255);

// A small turning arc in the text's height, with the label after it.
void spinner(const char* label) {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    // Radians taken from the clock, so no state is kept between frames: 6 a second is a turn in
    // just over one second. The arc spans 4.4 of the circle's 6.28, and the gap makes the turning
    // visible.
    const float start = float(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, size * 0.38f, start, start + 4.4f, 16);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_TextDisabled), 0, 2.0f);
    // Drawing on the draw list does not move the cursor; this reserves the arc's square so that
    // the label lands beside it.
    ImGui::Dummy(ImVec2(size, size));
    ImGui::SameLine();
    // In the bold face, which has the ellipsis the body font lacks.
    ImFont* bold = font_for({FontFamily::Bold, 13.0f});
    if (bold) ImGui::PushFont(bold);
    ImGui::TextDisabled("%s", label);
    if (bold) ImGui::PopFont();
}

// Draws one row, then calls itself for each child of an expanded folder. A click only changes the
// selection and the text; whether the path is a folder is left to check_typed_path.
void draw_folder_node(FolderPicker& picker, const fs::path& path, int depth) {
    paths::FolderTree& tree = picker.tree;
    const bool expanded = tree.is_expanded(path);
    const bool selected = tree.is_selected(path);
    const std::string name = depth == 0 ? paths::display_text(path) : paths::display_name(path);

    // Every row's arrow is called "##toggle", so the folder's key keeps their IDs apart. It comes
    // from the path and not the row's position, so it holds when rows above appear or vanish.
    ImGui::PushID(paths::folder_key(path.string()).c_str());
    if (depth > 0) {
        ImGui::Dummy(ImVec2(float(depth) * 16.0f, 0.0f));
        ImGui::SameLine(0.0f, 0.0f);
    }
    // ▾ and ▸ drawn as triangles: the body font has no such glyphs.
    bool toggle = ImGui::ArrowButtonEx("##toggle", expanded ? ImGuiDir_Down : ImGuiDir_Right, ImVec2(16.0f, 18.0f));
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(210, 210, 210, 255));
    ImFont* bold = depth == 0 ? font_for({FontFamily::Bold, 13.0f}) : nullptr;
    if (bold) ImGui::PushFont(bold);
    if (ImGui::Selectable(app::visual_cstr(name), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        // The first click of a double click has already selected the row; the second also sets
        // `toggle`, sharing the single toggle_folder call below with the arrow.
        if (ImGui::IsMouseDoubleClicked(0)) toggle = true;
        // Selection and text are set together, which is what lets check_typed_path accept a listed
        // folder without asking the checker.
        tree.selected = path;
        picker.text = paths::display_text(path);
    }
    if (bold) ImGui::PopFont();
    ImGui::PopStyleColor();
    // The flag waits until the selected row is really drawn, then is cleared at once; left set, it
    // would pull the view back each frame against the user's scrolling.
    if (selected && tree.scroll_to_selected) {
        ImGui::SetScrollHereY(0.5f);
        tree.scroll_to_selected = false;
    }
    if (toggle) paths::toggle_folder(tree, path);

    // Asked again instead of using `expanded`, which is from before the toggle, so a folder opened
    // or closed by this click is drawn that way in the same frame.
    if (tree.is_expanded(path)) {
        if (const paths::FolderListing* listing = tree.listing(path)) {
            // For a folder at depth 1 this is 48: its children's rows start at 32, and the other
            // 16 is the width of their arrow, so messages stand about where the names do.
            const float indent = float(depth + 2) * 16.0f;
            auto indented = [&] {
                ImGui::Dummy(ImVec2(indent, 0.0f));
                ImGui::SameLine(0.0f, 0.0f);
            };
            switch (listing->state) {
                case paths::FolderListing::State::Reading:
                    indented();
                    spinner("Reading\xE2\x80\xA6");
                    break;
                case paths::FolderListing::State::Folders:
                    if (listing->folders.empty()) {
                        // A root without folders shows nothing below it; only deeper folders get
                        // the message.
                        if (depth > 0) {
                            indented();
                            ImGui::TextDisabled("(no folders)");
                        }
                    } else {
                        // The listing may be replaced while its rows draw
                        // (a child toggled); a copy keeps the loop valid.
                        const std::vector<fs::path> children = listing->folders;
                        for (const fs::path& child : children) draw_folder_node(picker, child, depth + 1);
                    }
                    break;
                case paths::FolderListing::State::Failed:
                    indented();
                    ImGui::PushStyleColor(ImGuiCol_Text, kErrorText);
                    ImGui::TextUnformatted(app::visual_cstr(listing->error));
                    ImGui::PopStyleColor();
                    break;
            }
        }
    }
    ImGui::PopID();
}

}  // namespace

void folder_picker_window(float width, float height, FolderPicker& picker, std::optional<PickerDecision>& decision) {
    ImGui::PushID("folder_picker");
    ImGui::BeginGroup();
    ImFont* heading = font_for({FontFamily::Bold, 17.0f});
    if (heading) ImGui::PushFont(heading);
    ImGui::TextUnformatted(fmt::format("Choose a folder \xC2\xB7 {}", picker.label).c_str());
    if (heading) ImGui::PopFont();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    ImGui::SetNextItemWidth(width);
    // An edit by hand drops the tree's selection, so no row stays highlighted for a path the field
    // no longer holds.
    if (entry_field("##path", "Pick a folder below, or type a path", picker.text))
        picker.tree.selected.reset();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    // The tree on a dark fill, in a scroll area of exactly height - 110.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(16, 16, 16, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
    // The added 12 is the padding of 6 above and below. A height of 500 gives 402 outside and 390
    // inside; below 150 the inside stays at 40.
    ImGui::BeginChild("##tree", ImVec2(width, std::max(40.0f, height - 110.0f) + 12.0f), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_HorizontalScrollbar);
    // A copy for the same reason as the children's: a row may toggle folders in the tree while
    // this loop runs.
    const std::vector<fs::path> roots = picker.tree.roots;
    for (const fs::path& root : roots) draw_folder_node(picker, root, 0);
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    // Taken after the tree is drawn, so a row clicked in this frame is already in the text.
    const std::string trimmed{legacy::trim_unicode_space(picker.text)};
    const bool can_select = picker_can_select(picker);
    // The result is kept in a variable so that BeginDisabled and EndDisabled are called on the
    // same condition and stay paired.
    if (!can_select) ImGui::BeginDisabled();
    if (ImGui::Button("  Select  ")) decision = PickerDecision{PickerDecision::Kind::Choose, trimmed};
    if (!can_select) ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) decision = PickerDecision{PickerDecision::Kind::Cancel, {}};
    ImGui::SameLine();
    // Clear is a Choose with an empty path. Select cannot produce one, as it is disabled while the
    // trimmed text is empty.
    if (ImGui::Button("Clear")) decision = PickerDecision{PickerDecision::Kind::Choose, {}};
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Leave the path blank");
    // With a blank field the state may still belong to the path typed before, so none is shown.
    if (!trimmed.empty()) {
        switch (picker_check_state(picker)) {
            case FolderCheck::Checking:
                ImGui::SameLine();
                spinner("Checking\xE2\x80\xA6");
                break;
            case FolderCheck::NotAFolder:
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Text, kErrorText);
                ImGui::TextUnformatted("That folder doesn't exist");
                ImGui::PopStyleColor();
                break;
            case FolderCheck::IsFolder: break;
        }
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace vyr::views

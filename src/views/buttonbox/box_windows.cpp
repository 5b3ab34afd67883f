// The windows the Button Box opens over the main window: the button set-up
// window and the confirmation of an import. They draw and report; what the
// reports mean is in setup_window.cpp.
//
// Sections: set-up window contents / the import confirmation / the host.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/visual_text.h"
#include "app/app_state.h"
#include "paths/unicode_text.h"
#include "control/box_cells.h"
#include "views/buttonbox/box_tile.h"
#include "views/buttonbox/setup_window.h"
#include "views/paint.h"
#include "views/text_fit.h"
#include "views/view_hooks.h"
#include "views/entry_field.h"

namespace vyr::views {

using buttonbox::Button;
using buttonbox::ButtonKind;
using buttonbox::Rgba;

namespace {

// --- set-up window contents --------------------------------------------------------

ImVec4 to_vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
Rgba to_rgba(const ImVec4& v) {
    // Reverses to_vec. Clamping comes before the cast because a value outside 0 to 1 wouldn't fit
    // the byte, and rounding brings an unedited byte back to the same number; 0.5 becomes 128.
    auto b = [](float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); };
    return {b(v.x), b(v.y), b(v.z), b(v.w)};
}

// Starts a table row and leaves the cursor in its second column, so the caller's next widget lands
// beside the label. It must be called between BeginTable and EndTable of a two-column table.
void label_cell(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
}

void colour_row(const char* label, Rgba& colour) {
    label_cell(label);
    ImVec4 v = to_vec(colour);
    // Every colour row names its editor "##c", so the label is pushed as an id to keep two rows of
    // one shade apart.
    ImGui::PushID(label);
    // The editor works on a float copy, and the button's bytes are written only when it reports a
    // change.
    if (ImGui::ColorEdit4("##c", &v.x, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar)) colour = to_rgba(v);
    ImGui::PopID();
}

// A button whose label begins with a die, painted: the die's character lies
// beyond what the toolkit's 16-bit text can hold.
bool dice_button(const char* label) {
    const float side = std::round(ImGui::GetFontSize() * 0.9f);
    // Leading spaces make room for the die inside the button. With a font size of 20 the side is
    // 18; if a space is 5 wide, 24 / 5 rounds up to 5 spaces.
    const std::string padded = fmt::format("{:>{}}{}", "", int(std::ceil((side + 6.0f) / ImGui::CalcTextSize(" ").x)), label);
    const bool clicked = ImGui::Button(padded.c_str());
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The die is painted after the button and placed by the button's own rectangle, so it lies on
    // top of the background, over the blank space in the label.
    const ImVec2 at(min.x + ImGui::GetStyle().FramePadding.x, std::round((min.y + max.y - side) * 0.5f));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + side, at.y + side), rgb(235, 235, 235), side * 0.2f);
    draw->AddRect(at, ImVec2(at.x + side, at.y + side), rgb(60, 60, 60), side * 0.2f);
    // Five pips.
    const float r = std::max(1.0f, side * 0.09f);
    for (const ImVec2 f : {ImVec2(0.27f, 0.27f), ImVec2(0.73f, 0.27f), ImVec2(0.5f, 0.5f), ImVec2(0.27f, 0.73f),
                           ImVec2(0.73f, 0.73f)})
        draw->AddCircleFilled(ImVec2(at.x + side * f.x, at.y + side * f.y), r, rgb(20, 20, 20), 8);
    return clicked;
}

void path_row(app::AppState& state, const char* label, bool folder) {
    label_cell(label);
    ImGui::PushID(label);
    if (ImGui::Button("Choose…")) choose_setup_file(state, folder);
    ImGui::SameLine();
    // A long path is cut to the window with "…"; hovering shows it whole.
    fitted_text(paths::utf8_lossy(state.button_setup->button.path));
    ImGui::PopID();
}

void button_editor(app::AppState& state) {
    Button& b = state.button_setup->button;
    // An empty button has nothing to edit, so just the type choice and the buttons below remain in
    // the window.
    if (b.kind == ButtonKind::Empty) return;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
    // The cell padding is pushed before the table, so both ways out have to pop it. EndTable may
    // be called only when BeginTable returned true.
    if (!ImGui::BeginTable("editor", 2)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("controls", ImGuiTableColumnFlags_WidthStretch);
    if (b.kind == ButtonKind::Audio) path_row(state, "File", false);
    if (b.kind == ButtonKind::Box) {
        label_cell("");
        ImGui::TextUnformatted("Opens 48 more buttons. Button 1 inside is ▲ Up.");
    }
    if (b.kind == ButtonKind::Folder) path_row(state, "Folder", true);

    label_cell("Label");
    // The hint is the caption this button would have with no label of its own, found by asking
    // cell_label about a copy whose label is emptied.
    Button blank = b;
    blank.label.clear();
    const std::string hint = buttonbox::cell_label(blank);
    ImGui::SetNextItemWidth(260);
    // The hint is a name: the field shows it, and the label while it is
    // not being edited, as the tile shows a name.
    entry_field("##label", hint.c_str(), b.label);

    if (b.kind == ButtonKind::Audio || b.kind == ButtonKind::Folder) {
        label_cell("When pressed");
        if (ImGui::RadioButton("Play instantly (red dot)", b.instant)) b.instant = true;
        if (ImGui::RadioButton("Select, then click a port or playlist row", !b.instant)) b.instant = false;
    }
    colour_row("Text colour", b.text_colour);
    label_cell("Text size");
    ImGui::SetNextItemWidth(120);
    ImGui::DragFloat("##size", &b.font_size, 0.2f, buttonbox::kMinFontSize, buttonbox::kMaxFontSize, "%.1f pt",
                     ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::Checkbox("Bold", &b.bold);

    label_cell("Shading");
    using buttonbox::Shade;
    if (ImGui::RadioButton("Solid", b.shade == Shade::Solid)) b.shade = Shade::Solid;
    ImGui::SameLine();
    if (ImGui::RadioButton("Left → right", b.shade == Shade::LeftRight)) b.shade = Shade::LeftRight;
    ImGui::SameLine();
    if (ImGui::RadioButton("Top → bottom", b.shade == Shade::TopBottom)) b.shade = Shade::TopBottom;

    label_cell("");
    // This comes before the switch on the shade, so when the random choice changes the shade, the
    // matching colour rows appear in the same frame.
    if (dice_button("Random colours")) random_button_colours(b, clock_seed());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("A random two-colour shade, left → right or top → bottom");

    // A solid button shows only its first colour. The second stays in the working copy and is
    // there again when a two-colour shade is picked.
    switch (b.shade) {
        case Shade::Solid: colour_row("Colour", b.colour1); break;
        case Shade::LeftRight:
            colour_row("Left colour", b.colour1);
            colour_row("Right colour", b.colour2);
            break;
        case Shade::TopBottom:
            colour_row("Top colour", b.colour1);
            colour_row("Bottom colour", b.colour2);
            break;
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// The grid's cell for the working copy, as the preview shows it.
control::BoxCell preview_cell(const Button& b) {
    control::BoxCell cell;
    cell.caption = buttonbox::cell_label(b);
    cell.kind = b.kind == ButtonKind::Box      ? control::BoxCellKind::Box
                : b.kind == ButtonKind::Folder ? control::BoxCellKind::Folder
                : b.kind == ButtonKind::Audio  ? control::BoxCellKind::Audio
                                               : control::BoxCellKind::Empty;
    cell.look = buttonbox::look_of(b);
    // A sub box shows no red dot even if its instant flag is still set from an earlier type. The
    // flag itself is left alone.
    cell.instant = b.instant && b.kind != ButtonKind::Box;
    return cell;
}

// Draws the window's contents and edits the working copy, but reports OK, Cancel, Clear and Import
// only as flags for the caller. `stored` is the button as the tree holds it, or null when the path
// finds none, and `number` counts from 1.
SetupOutcome button_setup_window(app::AppState& state, const Button* stored, size_t number) {
    SetupOutcome out;
    control::ButtonSetup& setup = *state.button_setup;
    Button& b = setup.button;

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Type");
    const struct {
        const char* label;
        ButtonKind kind;
    } kinds[] = {{"Empty", ButtonKind::Empty}, {"Audio", ButtonKind::Audio}, {"Sub box", ButtonKind::Box},
                 {"Folder", ButtonKind::Folder}};
    for (const auto& k : kinds) {
        ImGui::SameLine();
        if (ImGui::RadioButton(k.label, b.kind == k.kind)) choose_button_kind(setup, k.kind, stored);
    }
    // The warning follows the type chosen at the moment: going back to Sub box takes it away
    // again.
    if (setup.had_children && b.kind != ButtonKind::Box)
        ImGui::TextColored(ImVec4(1.0f, 110 / 255.0f, 110 / 255.0f, 1), "The buttons inside this sub box will be deleted.");
    ImGui::Dummy(ImVec2(0, 4));
    button_editor(state);

    if (b.kind != ButtonKind::Empty) {
        ImGui::Dummy(ImVec2(0, 6));
        // The position is read before the Dummy, which reserves 150 x 64 for the preview and moves
        // the cursor below it. Painting into the draw list takes up no layout space by itself.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(150, 64));
        paint_button_tile(ImGui::GetWindowDrawList(), Rect{at, ImVec2(at.x + 150, at.y + 64)}, 1.0f, preview_cell(b),
                          false, true, number - 1);
    }
    if (!b.extras.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        const std::string title = fmt::format("VYR3 settings ({}, kept for later)", b.extras.size());
        if (ImGui::CollapsingHeader(title.c_str())) {
            // The list grows by 22 px a row up to 160 and then scrolls: 3 settings take 74 px,
            // while 7 would take 162 and are held to 160.
            ImGui::BeginChild("extras", ImVec2(0, std::min(160.0f, 22.0f * float(b.extras.size()) + 8)), false);
            if (ImGui::BeginTable("extras_grid", 2)) {
                for (const auto& x : b.extras) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(app::visual_cstr(x.key));
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(app::visual_cstr(x.value));
                }
                ImGui::EndTable();
            }
            // EndChild is always due after BeginChild, while EndTable above is due only if its
            // table began.
            ImGui::EndChild();
        }
    }
    // The text is passed as an argument and not as the format, so a percent sign in it is drawn as
    // it stands.
    if (!setup.refusal.empty()) ImGui::TextColored(ImVec4(1.0f, 110 / 255.0f, 110 / 255.0f, 1), "%s", app::visual_cstr(setup.refusal));

    ImGui::Dummy(ImVec2(0, 8));
    out.ok = ImGui::Button("  OK  ");
    ImGui::SameLine();
    out.cancel = ImGui::Button("Cancel");
    ImGui::SameLine(0, 30);
    out.clear = ImGui::Button("Clear button");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    out.import = ImGui::Button("Import VYR3 button box (.but)…");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Replaces all the buttons in this box with a VYR3 button box and its sub boxes");
    return out;
}

void draw_setup_window(app::AppState& state) {
    if (!state.button_setup) return;
    const std::vector<size_t>& path = state.button_setup->index_path;
    // People count buttons from 1, as the tiles do: the path {3, 5} gives "Button 6".
    const size_t number = path.empty() ? 0 : path.back() + 1;
    // A copy is handed to the window, so it doesn't hold a pointer into the button tree while it
    // runs.
    std::optional<Button> stored;
    if (const Button* b = buttonbox::button_at(state.top_box, path)) stored = *b;

    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(430, 0), ImGuiCond_Always);
    // ImGui builds the window's identity from the part after "###" alone, so it stays the same
    // window when the number in the title changes.
    const std::string title = fmt::format("Button {}###button_setup", number);
    SetupOutcome outcome;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        outcome = button_setup_window(state, stored ? &*stored : nullptr, number);
    // End belongs to every Begin, even one that returned false. The outcome then keeps its initial
    // values, apart from the closed flag set next.
    ImGui::End();
    outcome.closed = !open;
    // Applied last, after the window is finished, because the contents work on references into
    // state.button_setup and the outcome may end that set-up.
    apply_setup_outcome(state, outcome);
}

// --- the import confirmation ---------------------------------------------------------

void draw_import_confirmation(app::AppState& state) {
    if (!state.pending_box_import) return;
    const char* id = "Import VYR3 button box###box_import_confirm";
    // The waiting import alone decides whether the popup shows: it is opened on the first draw
    // that finds one, so whoever sets the import needn't open anything.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_Always);
    enum class Choice { None, Replace, Cancel } choice = Choice::None;
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        const ImportConfirmation text = import_confirmation(state, *state.pending_box_import);
        {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const FontSpec heading{FontFamily::Bold, 17};
            const Rect r = paint_text(ImGui::GetWindowDrawList(), at, kLeftTop, "Import VYR3 button box", heading, kWhite);
            // The heading is painted directly, so this takes up its room in the layout and the
            // summary starts below it.
            ImGui::Dummy(ImVec2(r.width(), r.height()));
        }
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextWrapped("%s", app::visual_cstr(text.summary));
        if (!text.missing.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 170 / 255.0f, 60 / 255.0f, 1));
            ImGui::TextWrapped("%s", app::visual_cstr(text.missing));
            ImGui::PopStyleColor();
        }
        if (!text.hidden.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 170 / 255.0f, 60 / 255.0f, 1));
            ImGui::TextWrapped("%s", app::visual_cstr(text.hidden));
            ImGui::PopStyleColor();
        }
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("The buttons there now will be replaced. The VYR3 files aren't changed.");
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("  Replace  ")) choice = Choice::Replace;
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) choice = Choice::Cancel;
        // Escape counts once per key press, with no repeat. Being tested last, it wins over a
        // click on Replace in the same frame.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) choice = Choice::Cancel;
        if (choice != Choice::None) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // The choice is carried out after EndPopup, since it may remove the pending import the popup
    // was drawn from. With no choice made, the import keeps waiting and the popup shows again next
    // frame.
    if (choice == Choice::Replace) replace_with_import(state);
    if (choice == Choice::Cancel) state.pending_box_import.reset();
}

}  // namespace

// --- the host ---------------------------------------------------------------------------

void draw_button_box_windows(app::AppState& state) {
    // The order matters: stale windows are dropped before anything is drawn, and each result is
    // taken in just before the window that depends on it, so that a change shows in the same
    // frame.
    drop_stale_box_windows(state);
    take_setup_dialog_results(state);
    draw_setup_window(state);
    take_box_import_result(state);
    draw_import_confirmation(state);
}

}  // namespace vyr::views

// The "VYR3 Migration" page: the intake of a finished search, then its four
// sections (find, the chosen settings file, the sets found, the sub box
// files without their set), and the driver's side of its actions.
//
//   helpers ............ colours, cut-short text, tooltips
//   section_find ....... "Look in", " Search ", progress and summary
//   section_settings ... the chosen Config.Cfg's values with their ticks
//   section_sets ....... one row per set: tick, name, counts, placement
//   section_orphans .... sub box files whose top file is missing
//   entry points ....... draw, carry out, close
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state.h"
#include "app/visual_text.h"
#include "legacy/text_decode.h"
#include "migration/migration_actions.h"
#include "migration/migration_intake.h"
#include "migration/migration_page_rules.h"
#include "paths/data_folder.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"
#include "views/config/config_widgets.h"
#include "views/paint.h"
#include "views/entry_field.h"
#include "views/text_fit.h"

namespace vyr::views {

namespace mig = vyr::migration;

namespace {

// --- helpers ---------------------------------------------------------------------

const ImVec4 kGreen(144 / 255.0f, 238 / 255.0f, 144 / 255.0f, 1.0f);
const ImVec4 kRed(255 / 255.0f, 110 / 255.0f, 110 / 255.0f, 1.0f);
const ImVec4 kOrange(255 / 255.0f, 170 / 255.0f, 80 / 255.0f, 1.0f);

// The body font covers Latin-1 only; the bold face also has the
// punctuation, arrows and shapes of these texts ("…", "→", "▲", "“”").
// A code point above U+00FF starts with a lead byte of 0xC4 or more.
bool has_wide_glyph(std::string_view text) {
    // Only lead bytes can pass this test: continuation bytes are 0x80 to 0xBF, and the lead bytes
    // of Latin-1 are 0xC2 and 0xC3. So "é" (C3 A9) gives false and "…" (E2 80 A6) gives true. The
    // cast matters because plain char may be signed, and 0xE2 would then compare as a negative
    // number.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0xC4) return true;
    return false;
}

// Pushes the bold face for the life of the object and pops it in the destructor, so that ImGui's
// font stack stays balanced however the scope ends. What is drawn or measured inside the scope
// uses the bold face; a pair of bare braces around a single button keeps it from reaching the
// widgets after it.
class WideGlyphs {
public:
    explicit WideGlyphs(bool needed) {
        if (!needed) return;
        // If no font comes back, font_ stays null and both the push and the pop are left out, so
        // the text is drawn in the current face.
        font_ = font_for({FontFamily::Bold, 13.0f});
        if (font_) ImGui::PushFont(font_);
    }
    ~WideGlyphs() {
        if (font_) ImGui::PopFont();
    }
    // A copy would pop the font a second time for a single push.
    WideGlyphs(const WideGlyphs&) = delete;
    WideGlyphs& operator=(const WideGlyphs&) = delete;

private:
    ImFont* font_ = nullptr;
};

// `text` cut at a character boundary with "…" so that it fits `width`: cut
// in stored order, so a right-to-left path keeps its beginning too.
std::string fit_text(const std::string& text, float width) {
    // The widths depend on the font that is current at the call, so the face must be pushed first,
    // as fitted_text does. A text that fits comes back unchanged, without an ellipsis.
    if (drawn_width(text) <= width) return text;
    const std::string ellipsis = "\u2026";
    const float room = width - ImGui::CalcTextSize(ellipsis.c_str()).x;
    std::size_t end = 0;
    // Measures the whole prefix at each step instead of adding up single widths. With a width of
    // 100 and an ellipsis of 10, room is 90: four characters of 20 fit at 80, the fifth would make
    // 100, so four are kept and "…" follows. If not even the first one fits, the result is the
    // ellipsis alone.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // Moves on by the bytes of one decoded character, so the cut can't land inside a UTF-8
        // sequence. The loop needs n to be at least 1 at each position to come to an end.
        const std::size_t n = legacy::decode_utf8_lossy(text, i, cp);
        if (drawn_width(std::string_view(text).substr(0, i + n)) > room) break;
        i += n;
        end = i;
    }
    return text.substr(0, end) + ellipsis;
}

// A text cut short to `width`, in the face that can draw it.
void fitted_text(const std::string& text, float width, bool weak) {
    // A text that is too wide gets the bold face even if its own characters are plain, since the
    // cut will add "…", which the body font lacks. The width in this test is still that of the
    // caller's font. The face has to be in place before fit_text measures.
    WideGlyphs face(has_wide_glyph(text) || ImGui::CalcTextSize(text.c_str()).x > width);
    const std::string shown = fit_text(text, width);
    if (weak)
        ImGui::TextDisabled("%s", app::visual_cstr(shown));
    else
        ImGui::TextUnformatted(app::visual_cstr(shown));
}

// Belongs to the last item submitted, so call it straight after the widget it explains. The "%s"
// keeps a percent sign in a path or name from being read as a format.
void tooltip(const std::string& text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app::visual_cstr(text));
}

void note_line(const mig::MigrationNote& note) {
    WideGlyphs face(has_wide_glyph(note.text));
    // A wrap position of 0 wraps at the right edge of the window or column, so a long note grows
    // downwards instead of being cut off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(note.error ? kRed : kGreen, "%s", app::visual_cstr(note.text));
    ImGui::PopTextWrapPos();
}

void small_text(const std::string& text) {
    // The scale belongs to the window, not to the item, so it must be put back. It goes back to
    // 1.0 and not to an earlier value, so a caller that had set its own scale would lose it.
    ImGui::SetWindowFontScale(0.85f);
    ImGui::TextUnformatted(app::visual_cstr(text));
    ImGui::SetWindowFontScale(1.0f);
}

// --- "Find VYR3 settings and button boxes" -------------------------------------------

void section_find(mig::MigrationState& m, std::optional<ConfigAction>& action) {
    settings_row_label("Look in");
    // Keeps 134 pixels free at the right for the picker and " Search " buttons. With 500 available
    // the field gets 366; with 150 it would get 16 and is held at 60.
    const float field = std::max(60.0f, ImGui::GetContentRegionAvail().x - 134.0f);
    ImGui::SetNextItemWidth(field);
    // A frame is as high as the font plus twice this padding, so the field comes out 22 pixels
    // high: a 13 pixel font gives a padding of 4.5. A font larger than 22 would give a negative
    // padding, hence the floor of 0.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (22.0f - ImGui::GetFontSize()) / 2)));
    entry_field("##look_in", "a drive or folder, e.g. D:\\VYR3", m.look_in);
    ImGui::PopStyleVar();
    ImGui::SameLine();
    // Declared outside the block so that the bold face is popped before the tooltip is drawn.
    // Nothing is drawn between the button and tooltip(), so the hover test still refers to the
    // button.
    bool pick = false;
    {
        WideGlyphs face(true);
        pick = ImGui::Button(" \u2026 ##look_in_pick");
    }
    // The page only asks for the picker: the action carries the folder to start from and a target
    // that tells this field apart from the sets' folder fields.
    if (pick) action = ConfigAction{ConfigAction::Kind::OpenPicker, m.look_in, LOOK_IN_TARGET};
    tooltip("Choose a folder");
    ImGui::SameLine();
    ImGui::BeginDisabled(!mig::search_enabled(m));
    if (ImGui::Button(" Search ")) mig::start_vyr3_search(m);
    ImGui::EndDisabled();

    // A running search is tested first, so a summary left from an earlier one can't be shown
    // beside the moving count. Without a search or a summary the page shows its introduction.
    if (m.search) {
        // The frame loop paints several times a second anyway, so the count
        // moves without a repaint request of the page's own.
        WideGlyphs face(true);
        config_hint(mig::searching_text(m.search->folders_so_far()).c_str());
    } else if (!m.summary) {
        config_hint("Searches every folder below for VYR3's Config.Cfg and .but files (VYR3's own folder, e.g. "
                    "C:\\VYR3, is the usual place).");
    } else if (mig::summary_is_warning(*m.summary)) {
        // An empty item of the hint's indent, followed by SameLine without spacing, sets the
        // warning in from the left; it is drawn by hand here to give it its colour.
        ImGui::Dummy(ImVec2(kHintIndent, 0.0f));
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(kOrange, "%s", app::visual_cstr(*m.summary));
        ImGui::PopTextWrapPos();
    } else {
        config_hint(m.summary->c_str());
    }
}

// --- "VYR3 settings (Config.Cfg)" ----------------------------------------------------

void value_cell(const std::string& value) {
    // The monospace face is pushed before fitted_text so that the value is measured in the face
    // that draws it. If the value needs the bold face, that one is pushed on top and popped again
    // before this pop. The tooltip comes after the pop and holds the uncut value.
    ImFont* mono = font_for({FontFamily::Monospace, 13.0f});
    if (mono) ImGui::PushFont(mono);
    fitted_text(value, 440.0f, false);
    if (mono) ImGui::PopFont();
    tooltip(value);
}

void state_cell(mig::PathState st) {
    const std::string text(mig::path_state_text(st));
    // There is no default branch: a state added to PathState but not here would leave its cell
    // empty.
    switch (st) {
        case mig::PathState::AsNow:
        case mig::PathState::NameNotFolder: ImGui::TextDisabled("%s", text.c_str()); break;
        case mig::PathState::FoundHere: ImGui::TextColored(kGreen, "%s", text.c_str()); break;
        case mig::PathState::NotOnThisPc: ImGui::TextColored(kOrange, "%s", text.c_str()); break;
    }
}

void section_settings(mig::MigrationState& m, const app::AppState& app, std::optional<ConfigAction>& action) {
    // The list may have become shorter since the choice was made, so an index past its end falls
    // back to the first file. The list itself must not be empty, or index 0 would be out of range
    // too; draw_migration_page checks that before it opens this section.
    if (m.chosen >= m.settings_files.size()) m.chosen = 0;
    if (m.settings_files.size() == 1) {
        ImGui::TextDisabled("%s", app::visual_cstr(m.settings_files[0].file.path.string()));
    } else {
        ImGui::TextDisabled("More than one found (newest first): choose the one this PC used.");
        for (std::size_t i = 0; i < m.settings_files.size(); ++i) {
            // Only the shown part is put in visual order; the id after "##" stays last.
            const std::string line = std::string(app::visual_text(mig::settings_file_line(m.settings_files[i].file))) +
                                     "##file" + std::to_string(i);
            if (ImGui::Selectable(line.c_str(), i == m.chosen)) m.chosen = i;
        }
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    // A reference into the list: the checkboxes below write straight into the chosen file's own
    // ticks, so each file keeps its ticks when another one is chosen.
    mig::Vyr3SettingsChoice& c = m.settings_files[m.chosen];
    const auto& sections = c.file.sections;

    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 1.5f));
    // When the table doesn't open, neither the rows nor end_page_table may run. The style variable
    // was pushed outside the test and is popped in both cases.
    if (begin_page_table("##vyr3_settings", 4, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted("VYR setting");
        ImGui::TableSetColumnIndex(2);
        ImGui::TextUnformatted("From VYR3");
        // The row number indexes three lists at once: the file's paths, its ticks and
        // kVyr3Folders. They must stay in the same order and be at least kVyr3FolderCount long. A
        // folder with an empty value gets no row, and its tick is left as it was.
        for (std::size_t row = 0; row < mig::kVyr3FolderCount; ++row) {
            const mig::Vyr3PathValue& v = c.file.paths[row];
            if (v.value.empty()) continue;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::Checkbox(fmt::format("##path{}", row).c_str(), &c.path_ticks[row]);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(std::string(schedule::key_label(mig::kVyr3Folders[row].key)).c_str());
            tooltip(fmt::format("VYR3: {}", mig::kVyr3Folders[row].vyr3_key));
            ImGui::TableSetColumnIndex(2);
            value_cell(v.value);
            ImGui::TableSetColumnIndex(3);
            // The state is worked out against app.settings, while the copy action writes to
            // state.settings. Copying a path therefore doesn't by itself change the text in this
            // column.
            state_cell(mig::vyr3_path_state(row, v, app.settings.paths));
        }
        if (const std::optional<std::string> pattern = mig::vyr3_playlist_name_pattern(sections)) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::Checkbox("##pattern", &c.pattern_tick);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted("Playlist file name");
            ImGui::TableSetColumnIndex(2);
            value_cell(*pattern);
            ImGui::TableSetColumnIndex(3);
            ImGui::TextDisabled("%s", mig::today_text(*pattern, std::chrono::system_clock::now()).c_str());
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::Checkbox("##autoload", &c.autoload_tick);
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted("Auto-load");
        ImGui::TableSetColumnIndex(2);
        ImGui::TextUnformatted(mig::vyr3_autoload(sections) ? "on" : "off");
        ImGui::TableSetColumnIndex(3);
        ImGui::TextDisabled("load the day's playlist by itself");
        // The condition tests whether the file has a clock setting, not what it says. A stored
        // false still gets its row, with "off"; only a missing setting hides the row.
        if (const std::optional<bool> clock = mig::vyr3_clock_24h(sections)) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::Checkbox("##clock", &c.clock_tick);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted("24-hour clock");
            ImGui::TableSetColumnIndex(2);
            ImGui::TextUnformatted(*clock ? "on" : "off");
        }
        end_page_table();
    }
    ImGui::PopStyleVar();

    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // Only notes the wish; the copying is done in carry_out_migration_action.
    if (ImGui::Button("  Copy ticked into Config  ")) action = ConfigAction{ConfigAction::Kind::CopyTicked, {}, 0};
    if (const std::optional<std::string> offer = mig::button_box_path_offer(m)) {
        ImGui::SameLine();
        if (ImGui::Button(fmt::format("Search VYR3's Button Box Path ({})", *offer).c_str())) {
            // The StartSearch action carries no folder of its own, so look_in has to hold the
            // offered one before the action is carried out.
            m.look_in = *offer;
            action = ConfigAction{ConfigAction::Kind::StartSearch, {}, 0};
        }
        tooltip("Where VYR3 kept its .but files");
    }
    if (m.copy_note) note_line(*m.copy_note);
    ImGui::TextDisabled("Everything else in VYR3's settings is kept as it was, for later.");
}

// --- "Sets found: …" -------------------------------------------------------------------

void placement_cell(mig::MigrationState& m, std::size_t k, const app::AppState& app,
                    std::optional<ConfigAction>& action) {
    mig::Vyr3ButtonSet& s = m.sets[k];
    // A row that is unticked or whose import failed still shows its placement, greyed, so the
    // choice is kept and comes back when the set is ticked.
    ImGui::BeginDisabled(!(s.ticked && s.import.ok()));
    ImGui::BeginGroup();
    // Each row repeats the same captions, so the row number goes into the part after "##": "On
    // button##on2" shows "On button" but has an id of its own. Without it, clicks and edits would
    // be mixed up between rows.
    if (ImGui::RadioButton(fmt::format("On button##on{}", k).c_str(), s.placement == SetPlacement::OnButton))
        s.placement = SetPlacement::OnButton;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(48.0f);
    // Buttons count from 1 here. AlwaysClamp also holds numbers typed in with Ctrl and a click to
    // the range from 1 to kButtonsPerBox. The number can be changed while another placement is
    // chosen; doing so doesn't select "On button".
    ImGui::DragInt(fmt::format("##button{}", k).c_str(), &s.button, 0.25f, 1, buttonbox::kButtonsPerBox, "%d",
                   ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    // Asked again each frame, so the text about what would be replaced follows the number as it is
    // dragged.
    if (const std::optional<std::string> replaces = mig::replaces_text(app.top_box, s)) {
        WideGlyphs face(true);
        ImGui::TextColored(kOrange, "%s", app::visual_cstr(*replaces));
    } else
        ImGui::TextDisabled("of the Button Box, as a sub box");

    if (ImGui::RadioButton(fmt::format("Its own Button Box in##own{}", k).c_str(),
                           s.placement == SetPlacement::OwnButtonBox))
        s.placement = SetPlacement::OwnButtonBox;
    if (s.placement == SetPlacement::OwnButtonBox) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(260.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x,
                                                               std::max(0.0f, (20.0f - ImGui::GetFontSize()) / 2)));
        entry_field(fmt::format("##folder{}", k).c_str(), s.folder);
        ImGui::PopStyleVar();
        ImGui::SameLine();
        bool pick = false;
        {
            WideGlyphs face(true);
            pick = ImGui::Button(fmt::format(" \u2026 ##pick{}", k).c_str());
        }
        // The target carries the row: the set at index 2 asks with SET_FOLDER_TARGET + 2. Since
        // that is a position in m.sets and not a lasting id, it stands for the right set only
        // while the list keeps its order.
        if (pick) action = ConfigAction{ConfigAction::Kind::OpenPicker, s.folder, SET_FOLDER_TARGET + unsigned(k)};
    }

    // Disabled scopes add up in ImGui, so this inner one can only take away: a row greyed by the
    // outer scope stays greyed even when in_place_enabled is true.
    ImGui::BeginDisabled(!mig::in_place_enabled(m, k));
    if (ImGui::RadioButton(fmt::format("In place of the Button Box##inplace{}", k).c_str(),
                           s.placement == SetPlacement::InPlaceOfButtonBox))
        s.placement = SetPlacement::InPlaceOfButtonBox;
    ImGui::EndDisabled();
    ImGui::EndGroup();
    ImGui::EndDisabled();
}

void section_sets(mig::MigrationState& m, const app::AppState& app, std::optional<ConfigAction>& action) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
    if (begin_page_table("##vyr3_sets", 4, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("tick", ImGuiTableColumnFlags_WidthFixed);
        // The widths here belong with the 230 used to cut the name and place, and with the 150
        // used to wrap the counts. Change them together.
        ImGui::TableSetupColumn("set", ImGuiTableColumnFlags_WidthFixed, 230.0f);
        ImGui::TableSetupColumn("buttons", ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn("put", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted("Set");
        ImGui::TableSetColumnIndex(2);
        ImGui::TextUnformatted("Buttons");
        ImGui::TableSetColumnIndex(3);
        ImGui::TextUnformatted("Put it");
        for (std::size_t k = 0; k < m.sets.size(); ++k) {
            mig::Vyr3ButtonSet& s = m.sets[k];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            if (s.import.ok()) {
                ImGui::Checkbox(fmt::format("##tick{}", k).c_str(), &s.ticked);
            } else {
                // A failed import gets a stand-alone empty box, so the row looks unticked whatever
                // s.ticked holds, and s.ticked isn't changed.
                bool shown = false;
                ImGui::BeginDisabled();
                ImGui::Checkbox(fmt::format("##tick{}", k).c_str(), &shown);
                ImGui::EndDisabled();
            }
            ImGui::TableSetColumnIndex(1);
            fitted_text(s.name, 230.0f, false);
            // The smaller scale is set before fitted_text so that the cut is measured at that size
            // and more of the place fits.
            ImGui::SetWindowFontScale(0.85f);
            fitted_text(s.where, 230.0f, true);
            ImGui::SetWindowFontScale(1.0f);
            // The hover belongs to the last item drawn, which is the small line with the place and
            // not the name above it.
            tooltip(s.path.string());
            ImGui::TableSetColumnIndex(2);
            // The wrap position is counted from the window's left edge and not from the cell's, so
            // the cursor is added: a cell starting at 300 wraps at 450.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 150.0f);
            if (!s.import) {
                ImGui::TextColored(kRed, "%s", app::visual_cstr(s.import.error()));
            } else {
                ImGui::TextUnformatted(mig::set_counts_text(*s.import).c_str());
                if (!s.import->missing_files.empty()) {
                    ImGui::TextColored(kOrange, "%s", mig::missing_text(s.import->missing_files.size()).c_str());
                    std::string names;
                    // The line break goes in front of each name but the first, so two files "a"
                    // and "b" give two lines with no empty one at the end.
                    for (const std::string& f : s.import->missing_files) names += (names.empty() ? "" : "\n") + f;
                    tooltip(names);
                }
            }
            ImGui::PopTextWrapPos();
            ImGui::TableSetColumnIndex(3);
            placement_cell(m, k, app, action);
        }
        end_page_table();
    }
    ImGui::PopStyleVar();

    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const std::size_t count = mig::bring_in_count(m);
    // With nothing to bring in, or while an earlier run hasn't been taken yet, the button is
    // greyed, so a second run can't be asked for from here.
    ImGui::BeginDisabled(count == 0 || m.bring_in_run.has_value());
    if (ImGui::Button(mig::bring_in_label(count).c_str())) action = ConfigAction{ConfigAction::Kind::BringIn, {}, 0};
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Ticking all or none acts on the state at once, but the rows above are already drawn, so they
    // show it from the next frame.
    if (ImGui::Button("Tick all")) mig::tick_all(m);
    ImGui::SameLine();
    if (ImGui::Button("Untick all")) mig::untick_all(m);
    if (m.bring_in_note) note_line(*m.bring_in_note);
    WideGlyphs face(true);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("Audio paths are kept as VYR3 had them. If the audio has moved, set Paths \u203A Audio Path "
                        "(or Path mapping) and VYR finds it there.");
    ImGui::PopTextWrapPos();
}

// --- "Sub box files without their set" ----------------------------------------------

void section_orphans(const mig::MigrationState& m) {
    ImGui::TextDisabled("These belong to a set whose top file isn't there, so they can't be placed:");
    // Two limits: the end of the list and kOrphansShown. The line below gets the full count, so it
    // can tell how many more there are.
    for (std::size_t i = 0; i < m.orphans.size() && i < mig::kOrphansShown; ++i) small_text(m.orphans[i].string());
    if (const std::optional<std::string> more = mig::orphans_more_text(m.orphans.size())) {
        WideGlyphs face(true);
        ImGui::TextDisabled("%s", more->c_str());
    }
}

}  // namespace

// --- entry points ---------------------------------------------------------------------

void take_bring_in(ConfigState& state, app::AppState& app) {
    // Only a result of true goes further. An empty result and a false one are treated alike and
    // leave the open page, folder view and selection alone.
    if (mig::take_bring_in_result(state.migration, app.top_box).value_or(false)) {
        // The old page is gone: nothing may point into it any more, and a
        // set-up or import opened on it is closed.
        ++app.box_tree_version;
        app.box_path.clear();
        app.folder_view.reset();
        app.selection.reset();
    }
}

void draw_migration_page(ConfigState& state, app::AppState& app, std::optional<ConfigAction>& action) {
    mig::MigrationState& m = state.migration;
    // Comes before the sections so that a search finished since the last frame is shown in this
    // one, and so that the lists aren't refilled while a section holds references into them.
    mig::take_vyr3_search_result(m, app.settings, app.top_box, paths::data_folder());

    // The sections write to these two slots and at most one action leaves the function. An action
    // of the settings section wins over one from the find or sets section. With no click, the
    // caller's action stays as it was.
    std::optional<ConfigAction> page_action;
    std::optional<ConfigAction> settings_action;
    config_section("Find VYR3 settings and button boxes", [&] { section_find(m, page_action); });
    if (!m.settings_files.empty())
        config_section("VYR3 settings (Config.Cfg)", [&] { section_settings(m, app, settings_action); });
    if (!m.sets.empty())
        config_section("Sets found: tick the ones to bring in and say where each goes",
                       [&] { section_sets(m, app, page_action); });
    if (!m.orphans.empty()) config_section("Sub box files without their set", [&] { section_orphans(m); });
    if (settings_action) page_action = std::move(settings_action);
    if (page_action) action = std::move(page_action);
}

void carry_out_migration_action(ConfigState& state, app::AppState& app, const ConfigAction& action) {
    mig::MigrationState& m = state.migration;
    switch (action.kind) {
        case ConfigAction::Kind::StartSearch:
            // Asked again because the Button Box Path offer isn't greyed by search_enabled. When a
            // search can't start, only look_in has changed.
            if (mig::search_enabled(m)) mig::start_vyr3_search(m);
            break;
        case ConfigAction::Kind::BringIn:
            // The folders are resolved and written on a worker; a later
            // frame places the sets (take_bring_in).
            mig::start_bring_in(m, app.settings, paths::data_folder());
            break;
        case ConfigAction::Kind::CopyTicked:
            // The values go to state.settings, the copy that the configuration window edits, and
            // not to app.settings.
            mig::copy_ticked(m, state.settings, paths::data_folder(), std::chrono::system_clock::now());
            break;
        case ConfigAction::Kind::OpenPicker: break;  // the driver's own
    }
}

// Stops the search only. A bring-in under way isn't touched here; its result is picked up through
// take_bring_in.
void close_migration(ConfigState& state) { mig::stop_vyr3_search(state.migration); }

}  // namespace vyr::views

// Sections: texts / contents / the window.
#include "views/track_detail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/visual_text.h"
#include "app/app_state.h"
#include "player/playlist_player.h"
#include "views/paint.h"

namespace vyr::views {

using playlist::ItemState;
using Kind = playlist::ItemState::Kind;

// --- texts ------------------------------------------------------------------------------

std::string item_state_text(const ItemState& s) {
    switch (s.kind) {
        case Kind::Waiting: return "Waiting";
        // Numbers from 3 up are shifted down by three, so deck 5 reads as player 2. Lower values
        // and 3 itself give 0, so the subtraction never goes below zero.
        case Kind::Loading: return fmt::format("Loading into player {}", s.deck >= 3 ? s.deck - 3 : 0);
        case Kind::InPlayer: return fmt::format("In player {}", s.deck >= 3 ? s.deck - 3 : 0);
        case Kind::Played: return "Played";
        case Kind::Skipped: return "Skipped";
        case Kind::Failed: return "Couldn't be played: " + s.error;
        case Kind::Note: return "Note";
    }
    // Reached only when kind holds a value outside the cases above. With no default label,
    // compilers can warn when a new kind is added without a text.
    return "";
}

namespace {

uint64_t whole_down(double seconds) {
    // Written as a negated comparison so that NaN also lands here and gives 0, along with zero and
    // negative times.
    if (!(seconds > 0.0)) return 0;
    // Converting a double too large for uint64_t is undefined behaviour, so huge values and
    // infinity stop at 1e15, which a double holds exactly.
    if (seconds >= 1e15) return uint64_t(1e15);
    return uint64_t(seconds);
}

// Minutes are not split into hours: 125 gives "2:05" and 3725 gives "62:05".
std::string minutes_seconds(uint64_t s) { return fmt::format("{}:{:02}", s / 60, s % 60); }

// A whole text read as a number (as a number parser reads it: optional
// sign, digits, a point, an exponent; nothing else around it).
std::optional<double> as_number(const std::string& text) {
    // strtod skips leading white space by itself, so a text that begins with a blank has to be
    // turned away before the call.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // The parse must end exactly at the end of the text. This rejects trailing characters such as
    // "12 ms", and also a text with no number in it, where strtod leaves end at begin.
    if (end != begin + text.size()) return std::nullopt;
    // strtod also takes hexadecimal numbers; a companion file's times are
    // decimal.
    if (text.find_first_of("xX") != std::string::npos) return std::nullopt;
    return v;
}

bool is_markers(const std::string& section) {
    static constexpr std::string_view kMarkers = "markers";
    // Equal lengths are required first, which also keeps the index into kMarkers within bounds in
    // the loop below.
    if (section.size() != kMarkers.size()) return false;
    for (size_t i = 0; i < section.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(section[i])) != kMarkers[i]) return false;
    return true;
}

}  // namespace

// Builds the rows in the order they are shown. File and State are present for every item; the
// other rows depend on optional values, so a caller cannot rely on a fixed row position.
std::vector<std::pair<std::string, std::string>> detail_rows(const playlist::PlaylistItem& item) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("File", item.path);
    if (item.kind) rows.emplace_back("Type", *item.kind);
    if (item.sched) rows.emplace_back("Scheduled", *item.sched);
    // Part seconds are dropped, not rounded: 185.9 s shows as "3:05".
    if (item.duration) rows.emplace_back("Length", minutes_seconds(whole_down(std::floor(*item.duration))));
    const auto [intro, length] = player::playlist_item_text(item);
    if (!intro.empty()) rows.emplace_back("Int / Dur", fmt::format("{}   {}", intro, length));
    // The cue and its out point are both optional; either one missing leaves this empty, and the
    // duration stands in for it below.
    const std::optional<double> out_point = item.cue ? item.cue->auto_out_point : std::nullopt;
    if (item.duration || out_point) {
        const double start = item.cue && item.cue->auto_start_point ? *item.cue->auto_start_point : 0.0;
        // The enclosing condition guarantees that the duration is set whenever out_point is empty,
        // so this dereference is valid.
        const double out = out_point ? *out_point : *item.duration;
        rows.emplace_back("Start \xE2\x86\x92 out", fmt::format("{:.3f} s \xE2\x86\x92 {:.3f} s", start, out));
    }
    rows.emplace_back("State", item_state_text(item.state));
    if (item.played_start) rows.emplace_back("Started", *item.played_start);
    if (item.played_stop) rows.emplace_back("Stopped", *item.played_stop);
    return rows;
}

std::string companion_value_text(const std::string& section, const std::string& value) {
    if (!is_markers(section)) return value;
    const auto ms = as_number(value);
    if (!ms) return value;
    // The stored value stays in front unchanged and the time is rounded down to whole seconds:
    // "83500" in a markers section becomes "83500  (1:23)".
    return fmt::format("{}  ({})", value, minutes_seconds(whole_down(std::floor(*ms / 1000.0))));
}

// --- contents -----------------------------------------------------------------------------

namespace {

const ImVec4 kRowName(120 / 255.0f, 200 / 255.0f, 1.0f, 1.0f);
const ImVec4 kSection(230 / 255.0f, 190 / 255.0f, 60 / 255.0f, 1.0f);
const ImVec4 kPathGrey(160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1.0f);
const ImVec4 kTitleWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A label in the current font, or in the bold face when the current font
// lacks one of its characters (the regular font has no arrows).
void label(const std::string& text, const std::optional<ImVec4>& colour = std::nullopt) {
    ImFont* fallback = nullptr;
    // Looks for the first non-ASCII character the current font has no glyph for. One is enough to
    // switch the whole label, so a text is never drawn in two faces.
    ImFont* current = ImGui::GetFont();
    for (const char* p = text.c_str(); *p;) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, nullptr);
        // Stops the scan when no character can be decoded, since p would otherwise not advance and
        // the loop would not end.
        if (n <= 0) break;
        p += n;
        if (c >= 0x80 && current && !current->FindGlyphNoFallback(ImWchar(c))) {
            fallback = font_for({FontFamily::Bold, 14.0f});
            break;
        }
    }
    // If the bold face is already current there is nothing to switch to. A null fallback also
    // leaves the current font in place, and the push and pop below test the same pointer so they
    // stay paired.
    if (fallback == current) fallback = nullptr;
    if (fallback) ImGui::PushFont(fallback);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(app::visual_cstr(text));
    if (colour) ImGui::PopStyleColor();
    if (fallback) ImGui::PopFont();
}

void add_detail_row(const std::string& name, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    label(name, kRowName);
    ImGui::TableNextColumn();
    label(value);
}

void draw_item_details(const playlist::PlaylistItem& item) {
    for (const auto& [name, value] : detail_rows(item)) add_detail_row(name, value);
}

void draw_item_flags(bool& fad, bool& stop, TrackDetailEvents& events) {
    // Checkbox flips the caller's copy and returns true only in the frame of the click, so the
    // event marks one change and not the state of the box.
    if (ImGui::Checkbox("Fad (fader / manual start)", &fad)) events.fad_toggled = true;
    ImGui::SameLine();
    if (ImGui::Checkbox("Stop (end of sequence)", &stop)) events.stop_toggled = true;
}

void draw_companion_fields(const playlist::CueInfo& cue) {
    // Points at the section name inside cue.entries, which must not change during the loop. A
    // heading is drawn whenever the section differs from the previous entry's, so a section that
    // returns after another one gets its heading again.
    const std::string* last_section = nullptr;
    for (const auto& e : cue.entries) {
        if (!last_section || e.section != *last_section) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Text from the file goes in as an argument to "%s", never as the format itself, so a
            // percent sign in it is drawn as it stands.
            ImGui::TextColored(kSection, "[%s]", app::visual_cstr(e.section));
            last_section = &e.section;
        }
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(kRowName, "%s", app::visual_cstr(e.key));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(app::visual_cstr(companion_value_text(e.section, e.value)));
    }
}

void show_companion_fields(const playlist::CueInfo& cue) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 1.5f));
    if (ImGui::BeginTable("companion_fields", 2, ImGuiTableFlags_SizingFixedFit)) {
        draw_companion_fields(cue);
        // EndTable may only be called when BeginTable returned true, whereas the style variable is
        // popped in either case.
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

void draw_track_detail(const playlist::PlaylistItem& item, bool& fad, bool& stop, TrackDetailEvents& events) {
    // 1. The title, larger.
    ImFont* font = font_for({FontFamily::Proportional, 20.0f});
    if (font) {
        ImGui::PushFont(font);
        // Scales the font from its own size to 20 pixels: a face of size 16 gets a factor of 1.25.
        // The lower bound of 1 avoids dividing by zero.
        ImGui::SetWindowFontScale(20.0f / std::max(font->FontSize, 1.0f));
    }
    ImGui::TextColored(kTitleWhite, "%s", app::visual_cstr(item.title));
    if (font) {
        // The scale belongs to the window and not to the font, so popping the font alone would
        // leave the rest of the contents enlarged.
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    // 2. The details grid: 16 across, 4 down.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 2.0f));
    if (ImGui::BeginTable("details", 2, ImGuiTableFlags_SizingFixedFit)) {
        draw_item_details(item);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    draw_item_flags(fad, stop, events);
    ImGui::Separator();

    if (!item.cue) {
        // ImGui carries no italic face; the notice is set apart in the
        // disabled text colour instead.
        ImGui::TextDisabled("No companion .VYR file for this track.");
    } else {
        ImGui::TextColored(kPathGrey, "%s", app::visual_cstr(item.cue->companion_path.string()));
        // Counts the table rows ahead of drawing: one for each entry plus one for each section
        // heading. The heading test must match the one in draw_companion_fields, or the height
        // below will not suit the contents.
        size_t rows = item.cue->entries.size();
        for (size_t i = 0; i < item.cue->entries.size(); ++i)
            if (i == 0 || item.cue->entries[i].section != item.cue->entries[i - 1].section) ++rows;
        // The 3 points are the cell padding of 1.5 above and below that show_companion_fields
        // sets; change both together.
        const float row_h = ImGui::GetTextLineHeight() + 3.0f;
        // The area grows with its rows up to 360 points, and longer lists scroll inside it. Twelve
        // rows of 17 points with a padding of 8 give 204 + 16 = 220.
        const float height = std::min(360.0f, float(rows) * row_h + ImGui::GetStyle().WindowPadding.y * 2.0f);
        if (ImGui::BeginChild("companion", ImVec2(0.0f, height), false)) show_companion_fields(*item.cue);
        // Unlike EndTable, EndChild is required even when BeginChild returned false.
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (ImGui::Button("Close")) events.close = true;
}

// --- the window ----------------------------------------------------------------------------

void show_track_detail_window(app::AppState& state) {
    // A reference to the shared state, so resetting it here is what closes the window.
    auto& entry = state.player.detail_entry;
    if (!entry) return;
    auto& pl = state.player.playlist;
    const size_t row = *entry;
    // The playlist may have been closed or shortened since the row was chosen, so the index is
    // checked before each use.
    if (!pl || row >= pl->items.size()) {
        entry.reset();
        return;
    }
    // ImGui takes the window's identity only from the part after "###", so the window keeps its
    // place and size while the entry number in the title changes. Rows count from 0 and the title
    // from 1.
    const std::string title = fmt::format("Track detail \xC2\xB7 entry {}###edit_window", row + 1);
    ImGui::SetNextWindowSize(ImVec2(560.0f, 0.0f), ImGuiCond_FirstUseEver);
    bool open = true;
    TrackDetailEvents events;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) {
        const playlist::PlaylistItem& item = pl->items[row];
        // The check boxes edit these copies; the item itself stays constant while it is drawn, and
        // only the events carry a change out.
        bool fad = item.fad, stop = item.stop;
        draw_track_detail(item, fad, stop, events);
    }
    // End must be called whatever Begin returned, for instance when the window is collapsed.
    ImGui::End();
    // The flags change only on the item the window shows, and only while
    // it is still there.
    if (pl && row < pl->items.size()) {
        // Flips the stored flag instead of copying the edited one back, so an untouched flag is
        // never written.
        if (events.fad_toggled) pl->items[row].fad = !pl->items[row].fad;
        if (events.stop_toggled) pl->items[row].stop = !pl->items[row].stop;
    }
    // Cleared last, so a flag changed in the same frame is still applied before the window goes.
    if (!open || events.close) entry.reset();
}

}  // namespace vyr::views

// Sections: decisions / list box / the strip.
#include "views/ports/ports_strip.h"

#include "views/production/view_helpers.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "player/playlist_player.h"
#include "portlist/port_lists.h"
#include "views/paint.h"
#include "views/ports/port_frame.h"

namespace vyr::views {

// --- decisions ----------------------------------------------------------------------

std::optional<ImU32> parse_hex_colour(std::string_view text) {
    // The trim set is spelled out, so the result does not depend on the locale. Blanks go first
    // and "#" after them, so " ##1A2b3C " is accepted, while "# 1A2b3C" keeps its inner space,
    // counts seven characters and is refused.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The length is tested before a sign is taken off, so "+0ff00" passes with its six characters.
    // It also guarantees that front() below has a character to read.
    if (text.size() != 6) return std::nullopt;
    // A leading "+" is taken as a sign, as a number reader would; the five
    // digits after it are the number.
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    uint32_t value = 0;
    for (char c : digits) {
        int d = 0;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        // At most six digits arrive here, so the value stays within 24 bits and cannot overflow.
        // "ff8000" becomes 0xFF8000, which splits into 255, 128 and 0; "+0ff00" becomes 0x00FF00,
        // pure green.
        value = value * 16 + uint32_t(d);
    }
    return rgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// Keys are compared without regard to letter case, but the value is returned exactly as it is
// stored.
std::optional<std::string> artist_of(const std::optional<playlist::CueInfo>& cue) {
    if (!cue) return std::nullopt;
    auto is_artist = [](const std::string& key) {
        static constexpr std::string_view kArtist = "artist";
        if (key.size() != kArtist.size()) return false;
        // The cast to unsigned char is required: std::tolower is undefined for negative values,
        // which bytes of UTF-8 text can be where char is signed.
        for (size_t i = 0; i < key.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(key[i])) != kArtist[i]) return false;
        return true;
    };
    for (const auto& e : cue->entries) {
        if (!is_artist(e.key)) continue;
        // The first artist line decides even when it is empty: the search ends here, and a later
        // artist line with a value is not used.
        if (e.value.empty()) return std::nullopt;
        return e.value;
    }
    return std::nullopt;
}

// An out-of-range port is turned away before it can index the state's arrays.
std::optional<size_t> following_port(const app::AppState& state, size_t port) {
    if (port >= engine::kPortCount) return std::nullopt;
    if (state.ports.next[port] || !state.ports.lists[port].empty()) return port;
    // Starting at 1 leaves out the port itself, whose own queue was tested above. With four ports,
    // port 2 looks at 3, then 0, then 1.
    for (size_t k = 1; k < engine::kPortCount; ++k) {
        const size_t q = (port + k) % engine::kPortCount;
        const engine::Deck& d = state.decks[q];
        // A deck that has ended is passed over even if it still holds its sound; one that is still
        // loading counts as a candidate.
        if (!d.ended && (d.sound || d.loading)) return q;
    }
    return std::nullopt;
}

// Ports are counted from 0 in the code but from 1 in the settings, so port 0 looks up "port1".
std::string output_label(const schedule::Settings& settings, size_t port) {
    const std::string device = schedule::output_device_setting(settings.outputs, fmt::format("port{}", port + 1));
    if (device.empty()) return {};
    // The bytes are the UTF-8 form of the arrow U+2192. The space after them also ends the last
    // hex escape.
    return "\xE2\x86\x92 " + short_label(device);
}

// A prepared next counts as one more entry: a port with a next and three queued entries gives 4.
size_t longest_port_list(const app::AppState& state) {
    size_t longest = 0;
    for (size_t p = 0; p < engine::kPortCount; ++p)
        longest = std::max(longest, state.ports.lists[p].size() + (state.ports.next[p] ? 1 : 0));
    return longest;
}

// --- list box ------------------------------------------------------------------------

namespace {

// Salt and port are both mixed into the id, so a row and its remove cell differ although they
// share an index, and so do equal rows of two ports. Both pushes are undone before returning,
// which keeps the caller's id stack balanced.
ImGuiID row_id(const char* salt, size_t port, size_t row) {
    ImGui::PushID(salt);
    ImGui::PushID(int(port));
    // The row number is passed as a pointer value only to be hashed; nothing reads through it.
    const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(row + 1));
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

void draw_list_box(const app::AppState& state, size_t port, const Rect& frame, const MainLayout& layout,
                   PortActions& actions) {
    // Clicks are only queued in `actions`, never applied here, so `entries` and its indices stay
    // valid for the whole loop.
    const float s = layout.m.s;
    const float L = layout.list_strip;
    if (L <= 0.0f) return;
    const auto entries = portlist::port_list_entries(state.ports, port);
    if (entries.empty()) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The box lies in the lowest L pixels of the frame and stops one margin above its bottom edge.
    // A frame from y 0 to 300 with L 100 and margin 10 gives a box from 200 to 290.
    const float P = frame.height();
    const Rect box{ImVec2(frame.min.x + 10.0f * s, frame.min.y + P - L),
                   ImVec2(frame.max.x - 10.0f * s, frame.min.y + P - layout.m.margin)};
    paint_dark_well(draw, box, s);

    const float cell_left = box.max.x - 24.0f * s;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Rows are 22 high on a pitch of 24. At scale 1 in a box starting at y 200, row 0 covers
        // 202 to 224 and row 1 covers 226 to 248.
        const float top = box.min.y + 2.0f * s + float(i) * 24.0f * s;
        const float bottom = top + 22.0f * s;
        const float cy = (top + bottom) / 2.0f;
        // The row area ends where the remove cell begins, so the two do not overlap and a click on
        // the cross is not taken for a click on the row.
        const Rect row{ImVec2(box.min.x, top), ImVec2(cell_left, bottom)};
        const Rect cell{ImVec2(cell_left, top), ImVec2(cell_left + 22.0f * s, bottom)};
        const Sensed row_sense = sense_area(row, row_id("port_row", port, i));
        const Sensed cell_sense = sense_area(cell, row_id("port_row_x", port, i));

        if (row_sense.hovered || cell_sense.hovered)
            draw->AddRectFilled(ImVec2(std::round(box.min.x + 1.0f), std::round(top + 1.0f)),
                                ImVec2(std::round(box.max.x - 1.0f), std::round(bottom - 1.0f)), rgb(34, 34, 34),
                                corner_radius(2.0f * s));
        // The printed number is two above the index, so the first row reads "2". The actions below
        // carry the index, not this number.
        paint_text(draw, ImVec2(box.min.x + 8.0f * s, cy), kLeftCentre, std::to_string(i + 2),
                   {FontFamily::Bold, 13.0f * s}, i == 0 ? kAmber : rgb(120, 120, 120));
        // The first row gives up more width, because its "plays next" or "cues next" text stands
        // at the right. The max below keeps the clip rectangle from turning inside out when the
        // box is very narrow.
        const float clip_right = cell_left - (i == 0 ? 72.0f * s : 6.0f * s);
        draw->PushClipRect(ImVec2(box.min.x, top), ImVec2(std::max(clip_right, box.min.x), bottom), true);
        paint_text(draw, ImVec2(box.min.x + 30.0f * s, cy), kLeftCentre, entries[i].title,
                   {FontFamily::Bold, 14.0f * s}, i == 0 ? kWhite : rgb(175, 175, 175));
        draw->PopClipRect();
        if (i == 0) {
            const bool seq = state.port_seq_flags[port];
            paint_text(draw, ImVec2(cell_left - 6.0f * s, cy), kRightCentre, seq ? "plays next" : "cues next",
                       {FontFamily::Proportional, 11.0f * s}, seq ? rgb(110, 150, 255) : rgb(130, 130, 130));
        }
        // The remove cell's cross, drawn as two strokes: the window's
        // regular font has no "✕".
        const ImVec2 cc((cell.min.x + cell.max.x) / 2.0f, cy);
        const float arm = 3.5f * s;
        const ImU32 cross = cell_sense.hovered ? rgb(255, 110, 110) : rgb(130, 130, 130);
        draw->AddLine(ImVec2(cc.x - arm, cc.y - arm), ImVec2(cc.x + arm, cc.y + arm), cross, 1.5f * s);
        draw->AddLine(ImVec2(cc.x - arm, cc.y + arm), ImVec2(cc.x + arm, cc.y - arm), cross, 1.5f * s);

        if (row_sense.hovered) ImGui::SetTooltip("%s", i == 0 ? "Next on this port" : "Click to make this next");
        if (cell_sense.pressed) {
            // Both actions carry the port and the zero-based index into the entries.
            actions.push_back({PortActionKind::ListRemove, uint64_t(port), uint64_t(i)});
        } else if (row_sense.pressed && i >= 1) {
            // Row 0 is already the next entry, so pressing it does nothing.
            actions.push_back({PortActionKind::ListNext, uint64_t(port), uint64_t(i)});
        }
    }
}

}  // namespace

// --- the strip ---------------------------------------------------------------------

void draw_ports_strip(app::AppState& state, const MainLayout& layout, PortActions& actions) {
    const float s = layout.m.s;
    auto ctx = app::player_context(state);
    // Worked out once for the whole strip, so all the frames are drawn against the same answer.
    const std::optional<size_t> next_in_sequence = player::next_port_in_sequence(ctx);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (size_t p = 0; p < engine::kPortCount; ++p) {
        const engine::Deck& deck = state.decks[p];
        PortFrameInput in;
        in.artist = artist_of(deck.cue);
        in.rect = layout.port_frames[p];
        in.scale = s;
        in.port = p;
        in.deck = &deck;
        in.seq = state.port_seq_flags[p];
        in.seq_target = following_port(state, p);
        // An empty optional never equals a port number, so without a next port no frame is marked.
        in.is_next = next_in_sequence == p;
        in.selection_held = state.selection.has_value();
        in.list_height = layout.list_strip;
        // The tint list may be shorter than the number of ports. A missing entry is not read, and
        // a text that does not parse yields no tint.
        if (p < state.settings.port_tints.size()) in.tint = parse_hex_colour(state.settings.port_tints[p]);
        const Rect frame = in.rect;
        // The rectangle and the port are captured by value, because they change with each pass of
        // the loop. The rest is held by reference to this function's locals and arguments, so the
        // callback must not be run after this function has returned.
        in.over_frame = [&, frame, p] {
            const std::string label = output_label(state.settings, p);
            if (!label.empty())
                paint_text(draw, ImVec2(frame.max.x - 12.0f * s, frame.min.y + 9.0f * s), kRightTop, label,
                           {FontFamily::Proportional, 11.0f * s}, rgb(40, 40, 40));
            draw_list_box(state, p, frame, layout, actions);
        };
        draw_port_frame(in, actions);
    }
}

}  // namespace vyr::views

// Sections: sensing an area · the frame's interaction · painting the main
// area · painting the overview strip · the zone menu · the zoom row.
#include "views/production/waveform_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "views/paint.h"
#include "views/production/view_helpers.h"
#include "views/production/waveform_logic.h"

namespace vyr::views {

using editor::AudioEdit;
using editor::ProductionView;

namespace {

constexpr ImU32 kKeptWave = rgb(60, 220, 80);
constexpr ImU32 kRemovedWave = rgb(60, 75, 62);
// Both arrays are indexed by a marker's position in editor::kMarkerKinds, so their order must
// follow that list.
constexpr ImU32 kMarkerColours[3] = {rgb(80, 230, 90), rgb(90, 160, 255), rgb(255, 90, 90)};
constexpr const char* kMarkerNames[3] = {"Start", "Intro", "Segue"};

// Segments are half-open: the start is kept, the end is not. The search finds the first segment
// that starts after the frame, and the one before it is the sole candidate. With segments 0–100
// and 200–300, frame 150 steps back to the first and fails against its end, 100.
bool is_kept(const std::vector<std::pair<uint64_t, uint64_t>>& segments, uint64_t frame) {
    // Segments are in order; a binary search keeps a column's test cheap.
    auto it = std::upper_bound(segments.begin(), segments.end(), frame,
                               [](uint64_t f, const std::pair<uint64_t, uint64_t>& s) { return f < s.first; });
    if (it == segments.begin()) return false;
    --it;
    return frame < it->second;
}

}  // namespace

// --- sensing an area -------------------------------------------------------------

AreaInput sense_drag_area(const char* id, ImVec2 size) {
    AreaInput in;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // InvisibleButton asserts on a zero size, so a collapsed pane still gets an item of at least
    // one pixel.
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, 1.0f);
    in.rect = {at, ImVec2(at.x + size.x, at.y + size.y)};
    // The id names the button and also keys a flag in the window's storage that remembers whether
    // last frame was a drag. Two areas in the same ID scope therefore need different ids.
    const ImGuiID drag_key = ImGui::GetID(id);
    ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const ImGuiIO& io = ImGui::GetIO();
    const bool active = ImGui::IsItemActive();
    const bool dragging = active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    ImGuiStorage* store = ImGui::GetStateStorage();
    const bool was_dragging = store->GetBool(drag_key, false);
    in.hovered = ImGui::IsItemHovered();
    // Once a drag has begun it lasts as long as the item stays active. Start and stop are the
    // changes against last frame's flag, so each is reported for a single frame, and the flag must
    // be written after both are worked out.
    in.dragged = dragging || (was_dragging && active);
    in.drag_started = in.dragged && !was_dragging;
    in.drag_stopped = was_dragging && !in.dragged;
    store->SetBool(drag_key, in.dragged);
    // A click is a left release that ends the press with the pointer still over the area and no
    // drag before it. The item also reacts to the right button, hence the explicit test for the
    // left one.
    in.clicked = ImGui::IsItemDeactivated() && !was_dragging && !in.drag_stopped && ImGui::IsItemHovered() &&
                 ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    in.double_clicked = in.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    in.secondary_clicked = in.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    // Where the left button went down. A drag is recognised only after the pointer has passed
    // ImGui's threshold, so starting from the current position would miss the edge that was aimed
    // at.
    in.press_pos = io.MouseClickedPos[0];
    // Stays empty when ImGui has no valid mouse position; callers test it before using
    // coordinates.
    if (ImGui::IsMousePosValid()) in.pointer = io.MousePos;
    return in;
}

// --- the frame's interaction --------------------------------------------------------

namespace {

void paint_main(ProductionView& view, ImDrawList* draw, const Rect& r, float scale);
void paint_strip(ProductionView& view, ImDrawList* draw, const Rect& r);
void zone_context_menu(ProductionView& view);

}  // namespace

// The order of the steps matters. The wheel changes the visible window first, so handles and
// pointer positions are worked out against the new one; a drag starts before it is updated, so it
// takes effect in its first frame; ending comes after the last update; and painting comes last, so
// it shows this frame's result.
void show_waveform_editor(ProductionView& view, const AreaInput& main, const AreaInput& strip, float scale) {
    if (!view.edit) return;
    const Rect& r = main.rect;
    const float left = r.min.x, width = std::max(r.width(), 1.0f);
    // The band above this line holds the marker flags; start_main_drag looks for markers only when
    // the press lies in it.
    const float wave_top = r.min.y + 16.0f * scale;
    const double n = frames_n(*view.edit);
    const ImGuiIO& io = ImGui::GetIO();

    // 1. Wheel zoom and pan, only over the main area.
    if (main.pointer && main.pointer->x >= r.min.x && main.pointer->x <= r.max.x && main.pointer->y >= r.min.y &&
        main.pointer->y <= r.max.y) {
        // Wheel notches are scaled to the larger units that wheel_zoom_pan expects: one notch
        // becomes 50.
        const float dy = io.MouseWheel * 50.0f, dx = io.MouseWheelH * 50.0f;
        if (dy != 0.0f || dx != 0.0f) wheel_zoom_pan(view, left, width, main.pointer->x, dx, dy);
    }

    // 2-3. Handles and the resize hint.
    const auto handles = edge_handles(view, left, width);
    // With no drag in progress the fallback is an OverviewDrag, which is not an EdgeDrag, so the
    // hint starts out false. During an edge drag it stays on even when the pointer leaves the
    // handle.
    bool resize_hint = std::holds_alternative<editor::EdgeDrag>(view.drag.value_or(editor::OverviewDrag{}));
    // The reach of 7 x scale equals the one in start_main_drag, so the resize pointer appears
    // where a press would take hold of an edge. Change both together.
    if (main.pointer && main.pointer->x >= r.min.x && main.pointer->x <= r.max.x && main.pointer->y >= wave_top &&
        main.pointer->y <= r.max.y && grabbed_handle(handles, main.pointer->x, 7.0f * scale))
        resize_hint = true;

    // 4-5. Drags start.
    if (main.drag_started)
        start_main_drag(view, left, width, wave_top, main.press_pos.x, main.press_pos.y, io.KeyCtrl, scale);
    // A plain click on the strip also counts as a drag. It starts here, seeks in the next step,
    // and is ended further down in the same frame.
    if (strip.drag_started || strip.clicked) view.drag = editor::OverviewDrag{};

    // 6. Drags follow the pointer.
    if (view.drag && main.pointer) {
        if (std::holds_alternative<editor::OverviewDrag>(*view.drag)) {
            if ((strip.dragged || strip.clicked) && strip.pointer)
                overview_seek(view, double(strip.pointer->x - strip.rect.min.x) / std::max(strip.rect.width(), 1.0f));
        } else if (main.dragged) {
            update_main_drag(view, frame_index(x_to_frame(left, r.max.x, n, main.pointer->x, view.view_start,
                                                          view.view_span)));
        }
    }

    // 7-9. Clicks.
    if (main.clicked && main.pointer) {
        // The cursor must move before the preview restarts, because the restart reads its start
        // position from the cursor.
        view.cursor_frame = frame_index(x_to_frame(left, r.max.x, n, main.pointer->x, view.view_start, view.view_span));
        restart_preview_at_cursor(view);
    }
    if (main.double_clicked) clear_zones_on_double_click(view);
    // The clicked frame is stored in the view because the popup stays open over later frames,
    // while the pointer moves away to the menu items.
    if (main.secondary_clicked && main.pointer)
        view.menu_frame = frame_index(x_to_frame(left, r.max.x, n, main.pointer->x, view.view_start, view.view_span));
    if (main.secondary_clicked) ImGui::OpenPopup("prod_zone_menu");
    if (ImGui::BeginPopup("prod_zone_menu")) {
        zone_context_menu(view);
        ImGui::EndPopup();
    }

    // 10-11. Overview release, drag end.
    if (strip.clicked || strip.drag_stopped) restart_preview_at_cursor(view);
    // A drag ends in the first frame in which neither area reports one. end_drag then tidies the
    // zones the drag may have left overlapping, so this must follow the updates above.
    if (!main.dragged && !strip.dragged && view.drag) end_drag(view);

    // 12. Paint, and the pointer's shape.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    paint_main(view, draw, r, scale);
    if (resize_hint) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (main.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    paint_strip(view, draw, strip.rect);
}

void draw_edge_handle(ImDrawList* draw, float x, float top, float bottom, ImU32 colour, float scale) {
    draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), colour, 1.5f);
    const float cy = (top + bottom) / 2.0f;
    // The grip is 9 by 26 units, times the scale, centred on the line; the ridges sit at its
    // middle and 5 units above and below.
    const ImVec2 a(x - 4.5f * scale, cy - 13.0f * scale), b(x + 4.5f * scale, cy + 13.0f * scale);
    draw->AddRectFilled(a, b, colour, corner_radius(3.0f * scale));
    for (float dy : {-5.0f, 0.0f, 5.0f}) {
        draw->AddLine(ImVec2(a.x + 2.0f * scale, cy + dy * scale), ImVec2(b.x - 2.0f * scale, cy + dy * scale),
                      rgb(0, 0, 0, 160), 1.0f);
    }
}

namespace {

// --- painting the main area -------------------------------------------------------------

void paint_main(ProductionView& view, ImDrawList* draw, const Rect& r, float scale) {
    const AudioEdit& e = *view.edit;
    const float left = r.min.x, width = std::max(r.width(), 1.0f);
    const float wave_top = r.min.y + 16.0f * scale, bottom = r.max.y;
    const float centre = (wave_top + bottom) / 2.0f, radius = (bottom - wave_top) / 2.0f - 2.0f;
    // The ruler divides by the rate, so a missing rate falls back to a usable one.
    const double rate = e.sample_rate ? double(e.sample_rate) : 44100.0;
    // Maps a frame to a screen position. Frames outside the visible window land outside the area,
    // and the clip rectangle cuts them off, so zones and handles need no visibility test of their
    // own. The span must not be zero.
    auto x_of = [&](double f) { return left + float((f - view.view_start) / view.view_span * double(width)); };
    draw->PushClipRect(r.min, r.max, true);
    draw->AddRectFilled(r.min, r.max, rgb(0, 0, 0), 2.0f);
    draw->AddLine(ImVec2(left, centre), ImVec2(r.max.x, centre), rgb(40, 40, 40), 1.0f);

    // Waveform and envelope, one column per pixel; each column's extremes
    // come from the peak summary, so the cost follows the width.
    const auto segments = editor::kept_segments(e);
    const uint64_t total = editor::kept_total(segments);
    const bool envelope = e.gain_db != 0.0f || e.fade_in_frames > 0 || e.fade_out_frames > 0;
    const uint64_t columns = std::max<uint64_t>(uint64_t(width), 1);
    std::vector<ImVec2> line;
    // Draws the envelope gathered so far and starts a new line. Called at each removed column, it
    // makes the envelope break there instead of bridging the cut; a lone point is dropped, as it
    // makes no line.
    auto flush = [&] {
        if (line.size() >= 2) draw->AddPolyline(line.data(), int(line.size()), rgb(255, 170, 40), 0, 1.5f);
        line.clear();
    };
    for (uint64_t j = 0; j < columns; ++j) {
        const auto [a, b] = column_frames(view.view_start, view.view_span, j, columns);
        // The window can reach past the end of the recording, and columns there have nothing to
        // show.
        if (a >= e.frames) break;
        const auto [lo, hi] = editor::peak_range(e, a, b);
        const float x = left + float(j) + 0.5f;
        // The column's first frame decides for the whole column, both for its colour and for
        // whether the envelope continues.
        const bool kept = is_kept(segments, a);
        // Screen y grows downwards, so the highest peak is subtracted from the centre to appear
        // above it.
        draw->AddLine(ImVec2(x, centre - hi * radius), ImVec2(x, centre - lo * radius), kept ? kKeptWave : kRemovedWave,
                      1.0f);
        if (!envelope) continue;
        if (!kept) {
            flush();
            continue;
        }
        // Fades are measured along the kept audio, not the source, so the source frame is first
        // turned into its offset among the kept segments; total is the matching length.
        const uint64_t t = editor::kept_offset(segments, a).value_or(0);
        // An envelope of 1.0 lies at 98% of the radius above the centre; higher gain runs on
        // upwards until the clip rectangle stops it.
        line.emplace_back(x, centre - envelope_at(e, t, total) * radius * 0.98f);
    }
    flush();

    for (const auto& z : e.exclude_zones)
        draw->AddRectFilled(ImVec2(x_of(double(z.start)), wave_top), ImVec2(x_of(double(z.end)), bottom),
                            rgb(120, 20, 20, 120));

    // Time ruler.
    const double step = ruler_step(view.view_span / rate, width, scale);
    const float ruler_px = drawn_text_px(10.0f * scale);
    const ImFont* small = font_for({FontFamily::Proportional, ruler_px});
    // The first tick is the first multiple of the step at or after the left edge: a view starting
    // at 12.3 s with a step of 5 s begins at 15 s. Ticks therefore stay on round times while the
    // view pans.
    for (double t = std::ceil(view.view_start / rate / step) * step; t < (view.view_start + view.view_span) / rate;
         t += step) {
        const float x = x_of(rate * t);
        draw->AddLine(ImVec2(x, bottom - 6.0f * scale), ImVec2(x, bottom), rgb(120, 120, 120), 1.0f);
        const std::string label = ruler_label(t);
        draw->AddText(small, ruler_px, ImVec2(x + 2.0f, bottom - 2.0f - ruler_px), rgb(150, 150, 150),
                      label.c_str());
    }

    // Include zones (the selection), numbered when there are several.
    const ImFont* bold13 = font_for({FontFamily::Bold, 13.0f * scale});
    for (size_t i = 0; i < view.include_zones.size(); ++i) {
        const auto& z = view.include_zones[i];
        const ImVec2 a(x_of(double(z.start)), wave_top), b(x_of(double(z.end)), bottom);
        draw->AddRectFilled(a, b, rgb(70, 30, 110, 90));
        draw->AddRect(a, b, rgb(180, 110, 255), 0.0f, 0, 1.0f);
        if (view.include_zones.size() >= 2) {
            const std::string number = std::to_string(i + 1);
            draw->AddText(bold13, drawn_text_px(13.0f * scale), ImVec2(a.x + 4.0f * scale, wave_top + 3.0f * scale), kWhite,
                          number.c_str());
        }
    }

    // A trim handle is painted only when that end is really trimmed. edge_handles applies the same
    // tests, so the handles that are seen are the ones that can be grabbed; keep the two in step.
    if (e.trim_start > 0) draw_edge_handle(draw, x_of(double(e.trim_start)), wave_top, bottom, kAmber, scale);
    if (e.trim_end < e.frames) draw_edge_handle(draw, x_of(double(e.trim_end)), wave_top, bottom, kAmber, scale);
    for (const auto& z : e.exclude_zones) {
        draw_edge_handle(draw, x_of(double(z.start)), wave_top, bottom, rgb(255, 80, 80), scale);
        draw_edge_handle(draw, x_of(double(z.end)), wave_top, bottom, rgb(255, 80, 80), scale);
    }
    for (const auto& z : view.include_zones) {
        draw_edge_handle(draw, x_of(double(z.start)), wave_top, bottom, rgb(180, 110, 255), scale);
        draw_edge_handle(draw, x_of(double(z.end)), wave_top, bottom, rgb(180, 110, 255), scale);
    }

    // Cursor, playhead and markers come after the zones and handles so that those don't cover
    // them. The cursor starts below the marker band, while the playhead runs through it.
    const float cx = x_of(double(view.cursor_frame));
    draw->AddLine(ImVec2(cx, wave_top), ImVec2(cx, bottom), kWhite, 1.0f);
    if (const auto play = editor::playhead_frame(view)) {
        const float px = x_of(double(*play));
        draw->AddLine(ImVec2(px, r.min.y), ImVec2(px, bottom), rgb(255, 220, 60), 2.0f);
    }

    const ImFont* bold11 = font_for({FontFamily::Bold, 11.0f * scale});
    for (size_t k = 0; k < 3; ++k) {
        const auto& m = e.marker(editor::kMarkerKinds[k]);
        if (!m) continue;
        const float x = x_of(double(*m));
        draw->AddLine(ImVec2(x, r.min.y), ImVec2(x, bottom), kMarkerColours[k], 1.5f);
        // The flag hangs to the right of the marker's line, so its left edge is the exact
        // position.
        draw->AddRectFilled(ImVec2(x, r.min.y), ImVec2(x + 44.0f * scale, r.min.y + 16.0f * scale - 2.0f),
                            kMarkerColours[k], 2.0f);
        const float mid = r.min.y + (16.0f * scale - 2.0f) / 2.0f;
        draw->AddText(bold11, drawn_text_px(11.0f * scale), ImVec2(x + 3.0f, mid - drawn_text_px(11.0f * scale) / 2.0f), rgb(0, 0, 0),
                      kMarkerNames[k]);
    }
    draw->PopClipRect();
}

// --- painting the overview strip ------------------------------------------------------------

void paint_strip(ProductionView& view, ImDrawList* draw, const Rect& r) {
    const AudioEdit& e = *view.edit;
    const double n = frames_n(e);
    const float width = std::max(r.width(), 1.0f);
    const float cy = (r.min.y + r.max.y) / 2.0f, h = r.height() / 2.0f - 1.0f;
    draw->PushClipRect(r.min, r.max, true);
    draw->AddRectFilled(r.min, r.max, rgb(18, 18, 18), 2.0f);
    const auto segments = editor::kept_segments(e);
    const uint64_t columns = std::max<uint64_t>(uint64_t(width), 1);
    for (uint64_t l = 0; l < columns; ++l) {
        // The strip shows the whole recording whatever the zoom, so its columns span 0 to n
        // instead of the visible window. frames_n is at least 1, which keeps the divisions by n
        // below defined.
        const auto [a, b] = column_frames(0.0, n, l, columns);
        const auto [lo, hi] = editor::peak_range(e, a, b);
        const float x = r.min.x + float(l) + 0.5f;
        draw->AddLine(ImVec2(x, cy - hi * h), ImVec2(x, cy - lo * h),
                      is_kept(segments, a) ? rgb(50, 170, 65) : kRemovedWave, 1.0f);
    }
    // The outlined box marks the part that the main area shows; view_start and view_span become
    // fractions of the recording's length.
    const ImVec2 a(r.min.x + float(view.view_start / n) * width, r.min.y),
        b(r.min.x + float((view.view_start + view.view_span) / n) * width, r.max.y);
    draw->AddRectFilled(a, b, rgb(18, 18, 18, 18), 2.0f);
    draw->AddRect(a, b, rgb(90, 200, 255), 2.0f, 0, 1.5f);
    const float cx = r.min.x + float(double(view.cursor_frame) / n) * width;
    draw->AddLine(ImVec2(cx, r.min.y), ImVec2(cx, r.max.y), kWhite, 1.5f);
    if (const auto play = editor::playhead_frame(view)) {
        const float px = r.min.x + float(double(*play) / n) * width;
        draw->AddLine(ImVec2(px, r.min.y), ImVec2(px, r.max.y), rgb(255, 220, 60), 1.5f);
    }
    draw->PopClipRect();
}

// --- the zone menu --------------------------------------------------------------------------------

void zone_context_menu(ProductionView& view) {
    if (!view.menu_frame) {
        ImGui::CloseCurrentPopup();
        return;
    }
    // Looked up anew in each frame the menu is open, so the zone indices match the lists as they
    // are now.
    const ZoneMenu menu = zone_menu_at(view, *view.menu_frame);
    if (menu.in_zone()) {
        // The item colours repeat those of the zone outlines and handles in the main area; change
        // them together.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(180 / 255.f, 110 / 255.f, 1.0f, 1.0f));
        const bool include = ImGui::MenuItem("■ Purple edit (include)", nullptr, false, menu.can_include());
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 80 / 255.f, 80 / 255.f, 1.0f));
        const bool exclude = ImGui::MenuItem("■ Red edit (exclude)", nullptr, false, menu.can_exclude());
        ImGui::PopStyleColor();
        ImGui::Separator();
        const bool clear = ImGui::MenuItem("Clear this zone");
        // The choice is acted on after the items have been submitted, and one action at most runs,
        // because each changes the lists that the indices in menu refer to.
        if (include) make_zone_include(view, menu);
        else if (exclude) make_zone_exclude(view, menu);
        else if (clear) clear_zone(view, menu);
        if (include || exclude || clear) ImGui::CloseCurrentPopup();
        return;
    }
    ImGui::TextUnformatted("Not in an edit zone");
    const bool any = !view.include_zones.empty() || (view.edit && !view.edit->exclude_zones.empty());
    if (any && ImGui::Button("Clear all edit zones")) {
        clear_all_zones(view);
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace

// --- the zoom row -------------------------------------------------------------------------------------

void zoom_toolbar(const std::string& line, float height, float scale, std::optional<double>& request, bool enabled) {
    // The buttons don't touch the view. A click writes a request for apply_zoom_request, where 0
    // means the whole recording and other values multiply the visible span, so 0.5 shows half as
    // much. Without a click the request keeps its old value.
    const auto cells = split_row({1, 1, 1, 6}, height, scale);
    if (button_in_rect("zoom_fit", cells[0], enabled, "Fit")) request = 0.0;
    if (button_in_rect("zoom_in", cells[1], enabled, "Zoom +", "Or the mouse wheel")) request = 0.5;
    if (button_in_rect("zoom_out", cells[2], enabled, "Zoom −")) request = 2.0;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float font = ImGui::GetFontSize();
    // Drawn straight into the last, widest cell and centred by the font height. The row's space is
    // already reserved, so the text adds no layout item.
    draw->AddText(ImVec2(cells[3].min.x, cells[3].min.y + (cells[3].height() - font) / 2.0f), rgb(235, 235, 235),
                  line.c_str());
}

}  // namespace vyr::views

// Sections: decisions / the pane / the Database placeholder.
#include "views/buttonbox/box_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "legacy/text_decode.h"
#include "paths/path_mapping.h"
#include "views/buttonbox/box_actions.h"
#include "views/buttonbox/box_tile.h"

namespace vyr::views {

// --- decisions ---------------------------------------------------------------

CellPlayState cell_play_state(const app::AppState& state, const BoxCell& cell) {
    CellPlayState st;
    if (cell.kind != BoxCellKind::Audio) return st;
    if (std::optional<size_t> d = box_deck_for_path(state, cell.path)) {
        const engine::Deck& deck = state.decks[*d];
        if (const engine::PlayControl* c = deck.control()) {
            st.playing = c->playing.load(std::memory_order_acquire);
            st.fading = c->fading.load(std::memory_order_acquire);
            if (deck.sound->rate) {
                st.total = double(deck.sound->frames) / deck.sound->rate;
                st.played = double(c->position.load(std::memory_order_relaxed)) / deck.sound->rate;
            }
        } else {
            st.loading = true;
        }
    }
    st.selected = state.selection && paths::same_path(state.selection->path, cell.path);
    return st;
}

std::string short_label(std::string_view text) {
    if (size_t cut = text.find(" ("); cut != std::string_view::npos) text = text.substr(0, cut);
    text = legacy::trim_unicode_space(text);
    std::string out;
    size_t chars = 0, i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t n = legacy::decode_utf8_lossy(text, i, cp);
        if (chars == 24) return out + "…";
        out.append(text, i, n);
        ++chars;
        i += n;
    }
    return out;
}

std::optional<HeaderStatus> box_header_status(const app::AppState& state) {
    if (state.selection)
        return HeaderStatus{fmt::format("“{}” selected: click a port or a playlist row · Esc cancels", state.selection->title),
                            IM_COL32(240, 190, 40, 255)};
    if (!state.box_notice.empty()) return HeaderStatus{state.box_notice, IM_COL32(255, 120, 120, 255)};
    const std::string device = schedule::output_device_setting(state.settings.outputs, schedule::OutputKey::Box);
    if (!device.empty()) return HeaderStatus{fmt::format("→ {}", short_label(device)), IM_COL32(90, 200, 255, 255)};
    return std::nullopt;
}

std::string time_left_text(double total, double played) {
    const auto left = uint64_t(std::ceil(std::max(total - played, 0.0)));
    return fmt::format("{}:{:02}", left / 60, left % 60);
}

Rect tile_rect(Rect area, float s, size_t i) {
    const float g = 4 * s;
    const float w = (area.width() - 7 * g) / 8;
    const float h = (area.height() - 5 * g) / 6;
    const float x = area.min.x + float(i % 8) * (w + g);
    const float y = area.min.y + float(i / 8) * (h + g);
    return Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
}

float step_search_bar(float amount, bool open, float dt) {
    const float step = dt / 0.18f;
    return std::clamp(open ? amount + step : amount - step, 0.0f, 1.0f);
}

void open_button_setup(app::AppState& state, size_t index) {
    if (state.folder_view) return;
    if (index == 0 && !state.box_path.empty()) return;  // "▲ Up"
    const buttonbox::ButtonBox& box = open_box(state);
    if (index >= box.buttons.size()) return;
    const buttonbox::Button& b = box.buttons[index];
    ButtonSetup setup;
    setup.button = b;
    setup.index_path = state.box_path;
    setup.index_path.push_back(index);
    setup.had_children = b.kind == buttonbox::ButtonKind::Box &&
                         std::any_of(b.children.buttons.begin(), b.children.buttons.end(),
                                     [](const buttonbox::Button& c) { return c.kind != buttonbox::ButtonKind::Empty; });
    state.button_setup = std::move(setup);
}

// --- the pane ------------------------------------------------------------------

namespace {

// Shared by both panes, as the bar belongs to the one folder view.
struct SearchBarMemory {
    float amount = 0;
    std::string query;
    size_t count = 0;
};
SearchBarMemory& search_bar_memory() {
    static SearchBarMemory memory;  // user-interface thread only
    return memory;
}

ImVec2 text_size(ImFont* font, float px, std::string_view text) {
    return font->CalcTextSizeA(px, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// The bar's contents on its centre line; returns nothing.
void draw_search_bar(ImDrawList* dl, Rect pane, float s, float top, const SearchBarMemory& bar, double now) {
    const float bottom = top + 58 * s * bar.amount;
    const float r = float(rnd(4 * s));
    dl->AddRectFilled(ImVec2(pane.min.x, top), ImVec2(pane.max.x, bottom), IM_COL32(10, 16, 52, 255), r);
    dl->AddRect(ImVec2(pane.min.x, top), ImVec2(pane.max.x, bottom), IM_COL32(240, 190, 40, 255), r, 0, 2 * s);
    const float line = bottom - 29 * s;
    dl->PushClipRect(ImVec2(pane.min.x, top), ImVec2(pane.max.x, bottom), true);

    ImFont* f16 = bold_face(16 * s);
    const ImVec2 label = text_size(f16, 16 * s, "Search");
    dl->AddText(f16, 16 * s, ImVec2(pane.min.x + 14 * s, line - label.y / 2), IM_COL32(90, 200, 255, 255), "Search");

    const std::string count = bar.count == 0 ? "nothing found" : bar.count == 1 ? "1 found" : fmt::format("{} found", bar.count);
    ImFont* f18 = bold_face(18 * s);
    const ImVec2 cs = text_size(f18, 18 * s, count);
    dl->AddText(f18, 18 * s, ImVec2(pane.max.x - 14 * s - cs.x, line - cs.y / 2),
                bar.count == 0 ? IM_COL32(255, 120, 120, 255) : IM_COL32(90, 200, 255, 255), count.c_str());

    const bool cursor_on = int64_t(std::floor(now * 2)) % 2 == 0;
    const std::string query = bar.query + (cursor_on ? "▏" : " ");
    ImFont* f32 = bold_face(32 * s);
    const ImVec2 qs = text_size(f32, 32 * s, query);
    const float qx = pane.min.x + 14 * s + label.x + 12 * s;
    dl->PushClipRect(ImVec2(qx, top), ImVec2(pane.max.x - 28 * s - cs.x, bottom), true);
    dl->AddText(f32, 32 * s, ImVec2(qx, line - qs.y / 2), IM_COL32_WHITE, query.c_str());
    dl->PopClipRect();
    dl->PopClipRect();
}

void draw_progress(ImDrawList* dl, Rect t, float s, const CellPlayState& st) {
    const ImVec2 a(t.min.x + 3 * s, t.max.y - 6 * s), b(t.max.x - 3 * s, t.max.y - 3 * s);
    dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 160), 1);
    const float frac = float(std::min(st.played / std::max(st.total, 0.001), 1.0));
    dl->AddRectFilled(a, ImVec2(a.x + (b.x - a.x) * frac, b.y), IM_COL32(60, 230, 80, 255), 1);
    const std::string left = time_left_text(st.total, st.played);
    ImFont* f = bold_face(13 * s);
    const ImVec2 ts = text_size(f, 13 * s, left);
    paint_shadowed_text(dl, f, 13 * s, ImVec2(t.max.x - 5 * s - ts.x, t.max.y - 8 * s - ts.y), IM_COL32_WHITE, left);
}

void draw_state_outline(ImDrawList* dl, Rect t, float s, const CellPlayState& st, double now) {
    const float r = float(std::min(rnd(6 * s), 255));
    if (st.playing) {
        dl->AddRect(t.min, t.max, st.fading ? IM_COL32(255, 160, 40, 255) : IM_COL32(60, 230, 80, 255), r, 0, 3 * s);
    } else if (st.loading) {
        dl->AddRect(t.min, t.max, IM_COL32(120, 160, 255, 255), r, 0, 2 * s);
    } else if (st.selected) {
        const bool bright = int64_t(std::floor(now * 2.5)) % 2 == 0;
        dl->AddRect(t.min, t.max, bright ? IM_COL32(240, 190, 40, 255) : IM_COL32(140, 100, 10, 255), r, 0, 3.5f * s);
    }
}

}  // namespace

void draw_button_box_view(app::AppState& state, Rect pane, float s, const char* id) {
    ImGui::SetCursorScreenPos(pane.min);
    ImGui::PushID(id);
    const ImVec2 size(std::max(pane.width(), 1.0f), std::max(pane.height(), 1.0f));
    if (!ImGui::BeginChild("button_box_pane", size, false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground)) {
        ImGui::EndChild();
        ImGui::PopID();
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const double now = double(state.now_ns()) / 1e9;

    dl->AddRectFilled(pane.min, pane.max, IM_COL32(0, 0, 0, 255));
    const float header_bottom = pane.min.y + 26 * s;
    dl->AddRectFilled(pane.min, ImVec2(pane.max.x, header_bottom), IM_COL32(14, 22, 70, 255),
                      float(std::clamp(rnd(2 * s), 0, 255)));
    const float centre = pane.min.y + 13 * s;
    const std::string trail = box_trail(state, false);
    ImFont* f14 = bold_face(14 * s);
    dl->AddText(f14, 14 * s, ImVec2(pane.min.x + 8 * s, centre - text_size(f14, 14 * s, trail).y / 2), IM_COL32_WHITE,
                trail.c_str());
    if (std::optional<HeaderStatus> status = box_header_status(state)) {
        ImFont* f = ImGui::GetFont();
        const ImVec2 ts = text_size(f, 13 * s, status->text);
        dl->AddText(f, 13 * s, ImVec2(pane.max.x - 8 * s - ts.x, centre - ts.y / 2), status->colour, status->text.c_str());
    }

    SearchBarMemory& bar = search_bar_memory();
    const bool bar_open = state.folder_view && !state.folder_view->search.empty();
    if (bar_open) {
        bar.query = state.folder_view->search;
        bar.count = state.folder_view->matches.size();
    }
    bar.amount = step_search_bar(bar.amount, bar_open, ImGui::GetIO().DeltaTime);
    float grid_top = header_bottom + 4 * s;
    if (bar.amount > 0) {
        draw_search_bar(dl, pane, s, grid_top, bar, now);
        grid_top += 58 * s * bar.amount + 4 * s;
    }

    const Rect area{ImVec2(pane.min.x, grid_top), pane.max};
    const std::vector<BoxCell> cells = box_page_cells(state);
    const bool numbers = !state.folder_view;
    std::optional<size_t> left_press, right_click;
    for (size_t i = 0; i < cells.size() && i < kBoxPageCells; ++i) {
        const BoxCell& cell = cells[i];
        const Rect t = tile_rect(area, s, i);
        ImGui::SetCursorScreenPos(t.min);
        ImGui::PushID(int(i));
        ImGui::InvisibleButton("bbox", ImVec2(std::max(t.width(), 1.0f), std::max(t.height(), 1.0f)),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const CellPlayState st = cell_play_state(state, cell);
        paint_button_tile(dl, t.min, t.max, s, cell, hovered, numbers, i);
        if (st.playing) draw_progress(dl, t, s, st);
        draw_state_outline(dl, t, s, st, now);
        if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) left_press = i;
        if (hovered && cell.is_button && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) right_click = i;
        if (hovered && cell.is_button && cell.kind == BoxCellKind::Empty)
            ImGui::SetTooltip("Right-click to set up this button");
    }
    if (left_press) {
        state.box_notice.clear();
        press_box_cell(state, *left_press);
    }
    if (right_click) open_button_setup(state, *right_click);
    ImGui::EndChild();
    ImGui::PopID();
}

// --- the Database placeholder ---------------------------------------------------

void draw_database_view(app::AppState&, Rect pane, float s, const char* id) {
    (void)id;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(pane.min, pane.max, IM_COL32(70, 70, 70, 255), 2, 0, 1);
    dl->AddText(bold_face(22 * s), 22 * s, ImVec2(pane.min.x + 12 * s, pane.min.y + 10 * s), IM_COL32(235, 235, 235, 255),
                "Database");
    dl->AddText(ImGui::GetFont(), 16 * s, ImVec2(pane.min.x + 12 * s, pane.min.y + 45 * s), IM_COL32(150, 150, 150, 255),
                "Music library search: coming next.");
}

}  // namespace vyr::views

/*
 * Divides the window's rectangle from top to bottom, working from a single scale. The ports, info,
 * clock and nav heights are fixed first as shares of the inner height, and the panes get the
 * remainder. A running `y` places the regions downwards, while the nav strip is anchored to the
 * bottom margin. The port frames, panes and nav cells then split the inner width evenly, less
 * their gaps.
 */
#include "views/main_layout.h"

#include <algorithm>
#include <cmath>

namespace vyr::views {

float ui_scale(float height) {
    // A NaN would pass through both std::min and std::max, so it is caught first.
    if (std::isnan(height)) return 0.55f;
    return std::min(std::max(height / 1080.0f, 0.55f), 2.0f);
}

Metrics metrics_for(float s) { return {s, 8.0f * s, 6.0f * s, 10.0f * s, 24.0f * s}; }

MainLayout main_layout(Rect area, size_t longest_list, bool clock_bar) {
    MainLayout out;
    out.area = area;
    const Metrics m = metrics_for(ui_scale(area.height()));
    out.m = m;

    const float top = area.min.y + m.margin, bottom = area.max.y - m.margin;
    const float left = area.min.x + m.margin, right = area.max.x - m.margin;
    const float H = bottom - top, W = right - left;
    out.inner = {ImVec2(left, top), ImVec2(right, bottom)};

    out.list_strip = longest_list > 0 ? float(longest_list) * m.row_pitch + m.margin : 0.0f;
    const float P = 0.235f * H + out.list_strip;
    const float I = 0.14f * H;
    const float N = 0.072f * H;
    const float C = clock_bar ? 0.072f * H : 0.0f;
    const float extra_gap = clock_bar ? m.gap : 0.0f;  // G'
    // A longer port list takes its height from the panes alone. With H = 1064, s = 1, three
    // entries and the clock bar on, P is 330.04 and R about 407.8.
    const float R = H - P - I - N - C - 3.0f * m.gap - extra_gap;

    float y = top;
    out.ports = {ImVec2(left, y), ImVec2(right, y + P)};
    y += P + m.gap;
    out.info = {ImVec2(area.min.x, y), ImVec2(area.max.x, y + I)};
    y += I + m.gap;
    const Rect panes{ImVec2(left, y), ImVec2(right, y + R)};
    y += R + m.gap;
    out.clock = {ImVec2(left, y), ImVec2(right, y + C)};
    // Then G' and the nav strip, which ends at the bottom margin.
    out.nav = {ImVec2(left, bottom - N), ImVec2(right, bottom)};

    const float F = (W - 3.0f * m.cell_gap) / 4.0f;
    for (size_t k = 0; k < 4; ++k) {
        const float x = left + float(k) * (F + m.cell_gap);
        out.port_frames[k] = {ImVec2(x, out.ports.min.y), ImVec2(x + F, out.ports.max.y)};
    }

    const float pane_w = (W - m.gap) / 2.0f;
    out.left_pane = {panes.min, ImVec2(left + pane_w, panes.max.y)};
    out.right_pane = {ImVec2(left + pane_w + m.gap, panes.min.y), ImVec2(left + 2.0f * pane_w + m.gap, panes.max.y)};

    const float cw = (W - 4.0f * m.cell_gap) / 5.0f;
    for (size_t k = 0; k < 5; ++k) {
        const float x = left + float(k) * (cw + m.cell_gap);
        out.nav_cells[k] = {ImVec2(x, out.nav.min.y), ImVec2(x + cw, out.nav.max.y)};
    }
    return out;
}

}  // namespace vyr::views

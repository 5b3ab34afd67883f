// Where the real program's Button Box stands on screen, for end-to-end
// runs that click its tiles: the pane's header strip found in a screenshot,
// the grid below it from the pane's own rules.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "support/program_run.h"
#include "views/main_layout.h"

namespace vyr::test {

// The Button Box header's fill.
inline constexpr std::array<uint8_t, 3> kButtonBoxHeader{14, 22, 70};

// Where the Button Box pane stands: the header's strip gives its left and
// right edges and its top; the grid below follows the pane's own rules.
struct PaneGeometry {
    int left = 0, right = 0, top = 0, bottom = 0;
    float scale = 1;
    bool found() const { return right > left; }
    // The centre of tile `i` with no search bar open.
    std::pair<int, int> tile_centre(size_t i) const {
        const float g = 4 * scale;
        const float grid_top = float(top) + 26 * scale + 4 * scale;
        const float w = (float(right - left) - 7 * g) / 8;
        const float h = (float(bottom) - grid_top - 5 * g) / 6;
        return {int(float(left) + float(i % 8) * (w + g) + w / 2), int(grid_top + float(i / 8) * (h + g) + h / 2)};
    }
    std::array<int, 4> tile_box(size_t i) const {
        const auto [cx, cy] = tile_centre(i);
        const float g = 4 * scale;
        const int hw = int(((float(right - left) - 7 * g) / 8) / 2) + 3;
        const int hh = int(((float(bottom) - (float(top) + 30 * scale) - 5 * g) / 6) / 2) + 3;
        return {cx - hw, cy - hh, cx + hw, cy + hh};
    }
};

// The pane whose header strip is on screen: its left and right edges and
// top from the strip's fill; its height from the main window's layout of a
// window of `window_w` x `window_h`.
inline PaneGeometry find_pane(const Screenshot& shot, int window_w, int window_h) {
    PaneGeometry p;
    for (int y = 0; y < shot.height && !p.found(); ++y) {
        int run_start = -1;
        for (int x = 0; x <= shot.width; ++x) {
            const bool in = x < shot.width && shot.count(x, y, x + 1, y + 1, kButtonBoxHeader, 3) == 1;
            if (in && run_start < 0) run_start = x;
            if (!in && run_start >= 0) {
                if (x - run_start > 200) {
                    p.left = run_start;
                    p.right = x;
                    p.top = y;
                }
                run_start = -1;
            }
        }
    }
    if (!p.found()) return p;
    // The rounded corner trims the first rows: step back up while the
    // middle of the strip is still the fill.
    const int mid = (p.left + p.right) / 2;
    while (p.top > 0 && shot.count(mid, p.top - 1, mid + 1, p.top, kButtonBoxHeader, 3) == 1) --p.top;
    const views::Rect area{ImVec2(0, 0), ImVec2(float(window_w), float(window_h))};
    const views::MainLayout layout = views::main_layout(area, 0, false);
    p.scale = layout.m.s;
    const views::Rect& pane = std::abs(layout.right_pane.width() - float(p.right - p.left)) <
                                      std::abs(layout.left_pane.width() - float(p.right - p.left))
                                  ? layout.right_pane
                                  : layout.left_pane;
    p.bottom = p.top + int(std::lround(pane.height()));
    return p;
}

}  // namespace vyr::test

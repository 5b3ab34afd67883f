// Where everything of the main window goes: one UI scale taken from the
// window's height, and the five regions from top to bottom (ports strip,
// info panel, the two content panes, the optional clock bar, the nav
// strip) with the four port frames and the five nav cells inside them.
// Recomputed every frame from the window's rectangle; nothing is stored.
#pragma once

#include <array>
#include <cstddef>

#include "views/view_hooks.h"

namespace vyr::views {

// The window's height / 1080, kept within 0.55 and 2.0.
float ui_scale(float height);

// The lengths every region shares, as multiples of the scale.
struct Metrics {
    float s = 1.0f;
    float margin = 8.0f;      // M
    float gap = 6.0f;         // G, between regions
    float cell_gap = 10.0f;   // between port frames and between nav cells
    float row_pitch = 24.0f;  // one port list row
};
Metrics metrics_for(float scale);

struct MainLayout {
    Metrics m;
    Rect area;                  // the whole window
    Rect inner;                 // the area less its margin
    float list_strip = 0.0f;    // L: kept at the bottom of every port frame for its list
    Rect ports;                 // the ports strip
    Rect info;                  // the info panel's band (full window width)
    Rect left_pane;
    Rect right_pane;
    Rect clock;                 // empty (zero height) when the clock bar is off
    Rect nav;
    std::array<Rect, 4> port_frames;
    std::array<Rect, 5> nav_cells;
};

// The layout of `area` when the longest port list has `longest_list`
// entries and the clock bar is `clock_bar`.
MainLayout main_layout(Rect area, size_t longest_list, bool clock_bar);

inline bool contains(const Rect& r, ImVec2 p) {
    return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y;
}

}  // namespace vyr::views

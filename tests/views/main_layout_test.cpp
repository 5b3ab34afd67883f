// The main window's scale and regions.
#include <gtest/gtest.h>

#include "views/main_layout.h"

namespace vyr::views {
namespace {

Rect window_of(float w, float h) { return {ImVec2(0, 0), ImVec2(w, h)}; }

TEST(MainLayout, ScaleFollowsTheHeightWithinItsLimits) {
    struct Case {
        float height;
        float scale;
    };
    const Case cases[] = {{540, 0.55f}, {100, 0.55f}, {620, 620.0f / 1080.0f}, {900, 900.0f / 1080.0f},
                          {1080, 1.0f}, {2160, 2.0f},  {3000, 2.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ui_scale(c.height), c.scale) << c.height;
}

TEST(MainLayout, RegionsStackFromTopToBottom) {
    struct Case {
        float w, h;
        size_t longest;
        bool clock;
    };
    const Case cases[] = {{1600, 900, 0, false}, {1600, 900, 3, true}, {1100, 620, 7, true}, {1920, 1080, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " list " << c.longest << " clock " << c.clock);
        const MainLayout l = main_layout(window_of(c.w, c.h), c.longest, c.clock);
        const float s = ui_scale(c.h), M = 8 * s, G = 6 * s;
        const float H = c.h - 2 * M, W = c.w - 2 * M;
        const float L = c.longest ? c.longest * 24 * s + M : 0.0f;

        EXPECT_FLOAT_EQ(l.list_strip, L);
        EXPECT_FLOAT_EQ(l.ports.min.y, M);
        EXPECT_NEAR(l.ports.height(), 0.235f * H + L, 1e-3);
        EXPECT_NEAR(l.info.min.y, l.ports.max.y + G, 1e-3);
        EXPECT_NEAR(l.info.height(), 0.14f * H, 1e-3);
        // The info band spans the whole window; everything else the margins.
        EXPECT_FLOAT_EQ(l.info.min.x, 0.0f);
        EXPECT_FLOAT_EQ(l.info.max.x, c.w);
        EXPECT_NEAR(l.left_pane.min.y, l.info.max.y + G, 1e-3);
        EXPECT_FLOAT_EQ(l.nav.max.y, c.h - M);
        EXPECT_NEAR(l.nav.height(), 0.072f * H, 1e-3);
        if (c.clock) {
            EXPECT_NEAR(l.clock.min.y, l.left_pane.max.y + G, 1e-3);
            EXPECT_NEAR(l.clock.height(), 0.072f * H, 1e-3);
            EXPECT_NEAR(l.nav.min.y, l.clock.max.y + G, 1e-3);
        } else {
            EXPECT_FLOAT_EQ(l.clock.height(), 0.0f);
            EXPECT_NEAR(l.nav.min.y, l.left_pane.max.y + G, 1e-3);
        }

        // Four frames of (W - 30s) / 4 with 10s between them.
        const float F = (W - 30 * s) / 4;
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(l.port_frames[k].min.x, M + k * (F + 10 * s), 1e-3);
            EXPECT_NEAR(l.port_frames[k].width(), F, 1e-3);
            EXPECT_FLOAT_EQ(l.port_frames[k].min.y, l.ports.min.y);
            EXPECT_FLOAT_EQ(l.port_frames[k].max.y, l.ports.max.y);
        }
        EXPECT_NEAR(l.port_frames[3].max.x, c.w - M, 1e-3);
        // Two panes with G between them filling the width.
        EXPECT_FLOAT_EQ(l.left_pane.min.x, M);
        EXPECT_NEAR(l.left_pane.width(), (W - G) / 2, 1e-3);
        EXPECT_NEAR(l.right_pane.min.x, l.left_pane.max.x + G, 1e-3);
        EXPECT_NEAR(l.right_pane.max.x, c.w - M, 1e-3);
        // Five nav cells of (W - 40s) / 5.
        const float cw = (W - 40 * s) / 5;
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_NEAR(l.nav_cells[k].min.x, M + k * (cw + 10 * s), 1e-3);
            EXPECT_NEAR(l.nav_cells[k].width(), cw, 1e-3);
        }
        EXPECT_NEAR(l.nav_cells[4].max.x, c.w - M, 1e-3);
    }
}

TEST(MainLayout, ListStripAndClockBarTakeTheirRoomFromThePanes) {
    const Rect area = window_of(1600, 1080);  // s = 1
    const MainLayout bare = main_layout(area, 0, false);
    const MainLayout one = main_layout(area, 1, false);
    const MainLayout clock = main_layout(area, 0, true);
    const float H = 1080 - 16;
    EXPECT_NEAR(bare.ports.height(), 0.235f * H, 1e-3);
    // One entry on any port: every frame keeps 24s + M for its list.
    EXPECT_NEAR(one.ports.height() - bare.ports.height(), 24 + 8, 1e-3);
    EXPECT_NEAR(bare.left_pane.height() - one.left_pane.height(), 24 + 8, 1e-3);
    // The clock bar and the gap above it come out of the panes.
    EXPECT_NEAR(bare.left_pane.height() - clock.left_pane.height(), 0.072f * H + 6, 1e-3);
    // An offset window keeps its regions inside it.
    const MainLayout moved = main_layout({ImVec2(100, 50), ImVec2(1700, 950)}, 0, false);
    EXPECT_FLOAT_EQ(moved.ports.min.x, 100 + 8 * ui_scale(900));
    EXPECT_FLOAT_EQ(moved.nav.max.y, 950 - 8 * ui_scale(900));
}

}  // namespace
}  // namespace vyr::views

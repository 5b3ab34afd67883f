// What the info panel and the clock bar keep from frame to frame, apart
// from their drawing (views/info/info_panel.h), so the application state
// can hold it without reaching the views' drawing code.
#pragma once

#include <string>

#include "control/info_texts.h"
#include "views/info/clock_texts.h"

namespace vyr::views {

// What the two views keep between frames. Nothing here carries meaning
// from one frame to the next: the texts are rebuilt every frame into the
// same strings, so a frame whose texts did not change formats without
// allocating.
struct InfoPanelState {
    control::InfoTexts texts;
    std::string clock_top_line;  // "{clock_label}  ·  {line1}"
    ClockTexts clock_texts;
    std::string side_text;
};

}  // namespace vyr::views

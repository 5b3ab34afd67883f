// The voice-track view's decisions that the frame shows: the header's
// texts and link targets, the status line's text, the bottom row's info
// label and what the recording adds to the canvas. show_voicetrack_view
// itself is declared with the other view entry points (views/view_hooks.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "views/voicetrack/voicetrack_canvas.h"
#include "views/voicetrack/voicetrack_state.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

inline constexpr double kPreRollMin = 2.0;
inline constexpr double kPreRollMax = 60.0;

// "{OUT} → {NEXT}{note}", or the hint without an anchor or a playlist;
// and the targets of "◀ Link" and "Link ▶".
struct HeaderTexts {
    std::string title;
    std::optional<size_t> back;
    std::optional<size_t> forward;
};
HeaderTexts header_texts(const app::AppState& state);

// The status line's text: the view's status, else the preview output's
// trouble; nothing while a stream is open and nothing was said.
struct StatusText {
    std::optional<std::string> text;
    bool error = false;
};
StatusText status_text(const VoiceTrackState& vt);

// "Voice {} at {} · Next in at {}" with a take, else empty.
std::string info_label(const VoiceTrackState& vt);

// The running recording's length and its peaks across the canvas.
RecordingView recording_view(VoiceTrackState& vt, float canvas_width);

}  // namespace vyr::views

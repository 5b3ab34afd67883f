/*
 * Passes each frame's recording upkeep on to the production editor and the voice-track view.
 */
#include "main/frame_loop.h"

#include "editor/production_view.h"
#include "views/voicetrack/voicetrack_record.h"
#include "views/voicetrack/voicetrack_save.h"

namespace vyr::frame {

void watch_recordings(AppState& state) {
    editor::watch_production_recording(state.production_view);
    views::watch_voicetrack_recording(state.voice_track);
    // Polled every frame, since the save finishes on its worker.
    views::poll_voicetrack_save(state);
}

}  // namespace vyr::frame

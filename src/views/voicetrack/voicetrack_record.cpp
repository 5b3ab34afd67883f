#include "views/voicetrack/voicetrack_record.h"
// Stand-in until the recording input lands.
namespace vyr::views {
void start_voicetrack_recording(app::AppState&, const std::string&) {}
void mark_next_in(VoiceTrackState&) {}
void stop_voicetrack_recording(VoiceTrackState&, const std::string&) {}
double voicetrack_recorded_seconds(const VoiceTrackState&) { return 0.0; }
std::vector<float> voicetrack_recording_peaks(const VoiceTrackState&, uint64_t) { return {}; }
}  // namespace vyr::views

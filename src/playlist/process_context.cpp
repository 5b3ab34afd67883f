// The reading context of the running program: the audio folder setting and
// the data folder, both owned by the path services.
#include "paths/audio_locate.h"
#include "paths/data_folder.h"
#include "playlist/playlist_file.h"

namespace vyr::playlist {

ReadContext process_read_context() {
    ReadContext context;
    context.audio_folder_set = paths::audio_folder().has_value();
    context.data_folder = paths::data_folder();
    return context;
}

Result<Playlist> load_playlist_file(const std::filesystem::path& path) {
    return load_playlist_file(path, process_read_context());
}

}  // namespace vyr::playlist

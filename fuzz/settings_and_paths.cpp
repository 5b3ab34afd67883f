// Hostile input for the settings reader and the path helpers: nothing may
// crash, and whatever the reader makes of a file must survive the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "paths/audio_locate.h"
#include "paths/data_folder.h"
#include "paths/path_mapping.h"
#include "paths/unicode_text.h"
#include "schedule/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace vyr;

    schedule::Settings defaults;
    defaults.remote_pin = "0000";
    const schedule::Settings s = schedule::settings_from_text(text, defaults);
    if (!(schedule::settings_from_text(schedule::settings_text(s), defaults) == s)) std::abort();

    const std::size_t half = size / 2;
    const std::string mapped = paths::map_path(text.substr(0, half), text.substr(half));
    (void)mapped;
    if (paths::path_match_key(text).size() != size) std::abort();
    (void)paths::windows_volume_root(text);
    (void)paths::parse_mountinfo(text);
    (void)paths::path_file_name(text);
    (void)paths::path_compare_text(text);
    (void)paths::unicode_lower(paths::utf8_lossy(text));
    return 0;
}

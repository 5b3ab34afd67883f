// The readers of files a user hands the program (or finds on disk) refuse
// a file far larger than any real one with a clear text, before reading
// it: a sparse file of that size costs the test nothing, but read whole it
// took gigabytes and froze the window.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "buttonbox/but_import.h"
#include "buttonbox/buttons_file.h"
#include "migration/vyr3_settings.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"
#include "timed/timed_file.h"

namespace vyr {
namespace {

namespace fs = std::filesystem;

TEST(ReaderLimits, FilesLargerThanAnyRealOneAreRefusedWithAClearText) {
    const std::vector<test::LimitedReader> readers = {
        {".but import", "Set.but", "[BUT1]\r\nfile=a.wav\r\n", buttonbox::kMaxButFileBytes,
         [](const fs::path& f, const fs::path&) {
             auto r = buttonbox::import_but_file(f);
             return r ? std::string() : r.error();
         }},
        {"timed-events import", "Timed_Events.Cfg", "[TIMED EVENT 1]\r\nCommand=AUTO_ON\r\n",
         timed::kMaxTimedEventsFileBytes,
         [](const fs::path& f, const fs::path&) {
             auto r = timed::read_timed_events_cfg(f);
             return r ? std::string() : r.error();
         }},
        {"VYR3 settings", "Config.Cfg", "[PATHS]\r\nAudio=C:\\Audio\r\n", migration::kMaxVyr3SettingsFileBytes,
         [](const fs::path& f, const fs::path&) {
             auto r = migration::read_vyr3_settings_file(f);
             return r ? std::string() : r.error();
         }},
        {"buttons file at start", "vyr_buttons.txt", "; VYR Button Box\n\n[1]\nType=Audio\n",
         buttonbox::kMaxButtonsFileBytes,
         [](const fs::path&, const fs::path& folder) {
             buttonbox::ButtonsFileRead r = buttonbox::read_buttons_file("", folder);
             return r.source.empty() ? r.notice : std::string();
         }},
    };
    test::check_reader_limits(readers, [](const test::LimitedReader& c, const fs::path& over,
                                          const std::string& complaint) {
        EXPECT_EQ(complaint.rfind(test::too_large_text(over, c.limit), 0), 0u) << complaint;
    });
}

}  // namespace
}  // namespace vyr

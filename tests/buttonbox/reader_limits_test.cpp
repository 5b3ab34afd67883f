// The readers of files a user hands the program (or finds on disk) refuse
// a file far larger than any real one with a clear text, before reading
// it: a sparse file of that size costs the test nothing, but read whole it
// took gigabytes and froze the window.
#include <functional>
#include <string>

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

using test::sparse_file;

TEST(ReaderLimits, FilesLargerThanAnyRealOneAreRefusedWithAClearText) {
    struct Case {
        const char* reader;
        const char* name;
        std::string_view start;
        std::size_t limit;
        // The reader's complaint about `file`, or "" when it took the file.
        std::function<std::string(const fs::path& file, const fs::path& folder)> read;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        test::TempDir dir;
        const fs::path at_limit = sparse_file(dir / c.name, c.start, c.limit);
        // A file of exactly the limit is still read (its holes read as
        // NUL bytes, which no reader minds).
        EXPECT_EQ(c.read(at_limit, dir.path()), "");

        const fs::path over = sparse_file(dir / c.name, c.start, c.limit + 1);
        const std::string complaint = c.read(over, dir.path());
        EXPECT_EQ(complaint.rfind(fmt::format("Can't read {}: File is larger than {} MB", over.string(), c.limit >> 20),
                                  0),
                  0u)
            << complaint;
    }
}

}  // namespace
}  // namespace vyr

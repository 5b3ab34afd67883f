// The program's own files and the companion files beside the audio are
// read whole, so each reader refuses one far larger than any real one with
// the text every limited reader gives, before reading it. At start-up such
// a file is reported and kept aside, and the program starts as without it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.h"
#include "engine/cue_file.h"
#include "main/frame_rig.h"
#include "paths/audio_locate.h"
#include "paths/path_mapping.h"
#include "remote/http_files.h"
#include "remote/sign_in_file.h"
#include "resume/crash_log.h"
#include "resume/restart_list.h"
#include "resume/resume_file.h"
#include "schedule/settings.h"
#include "support/sparse_file.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;

TEST(OwnFileLimits, ReadersRefuseAFileLargerThanAnyRealOne) {
    const std::vector<LimitedReader> readers = {
        {"settings", "vyr_settings.txt", "remote_pin=1234\n", schedule::kMaxSettingsFileBytes,
         [](const fs::path& f, const fs::path&) {
             return schedule::read_settings_file(f, schedule::Settings{}).problem.value_or("");
         }},
        {"path mapping", "vyr_paths.txt", "D:\\Audio => /srv/audio\n", paths::kMaxPathsFileBytes,
         [](const fs::path&, const fs::path& folder) { return paths::read_paths_file(folder).problem.value_or(""); }},
        {"companion cue file", "song.vyr", "[Cues]\nIntro=5\n", engine::kMaxCueFileBytes,
         [](const fs::path&, const fs::path& folder) {
             // Unread, it is no cue file at all; the reason goes to the log.
             testing::internal::CaptureStderr();
             const auto cue = engine::read_companion_cues(folder / "song.wav");
             const std::string logged = testing::internal::GetCapturedStderr();
             return cue ? std::string() : logged;
         }},
        {"remote sign-ins", remote::kSignInFileName, "signed_in=10.0.0.1\n", remote::kMaxSignInFileBytes,
         [](const fs::path& f, const fs::path&) { return remote::read_sign_in_file(f).problem.value_or(""); }},
        {"remote page file", "app.js", "let x = 1;\n", remote::kMaxServedFileBytes,
         [](const fs::path&, const fs::path& folder) {
             const remote::HttpReply reply = remote::answer_http_request(folder, "/app.js");
             return reply.status == "200 OK" ? std::string() : reply.status + " " + reply.body;
         }},
    };
    check_reader_limits(readers, [](const LimitedReader& c, const fs::path& over, const std::string& complaint) {
        // The remote page's server tells a tablet no more than it tells it
        // of any file it can't read.
        const std::string expected = c.name == std::string_view("app.js") ? std::string("404 Not Found Not found")
                                                                          : too_large_text(over, c.limit);
        EXPECT_NE(complaint.find(expected), std::string::npos) << complaint;
    });
}

// The restart list and the crash log are read by start-up and by the crash
// hook; an oversized one is neither taken as a crash loop nor rewritten.
// The installation PIN's file, which is replaced when it holds no PIN, is
// moved aside first.
TEST(OwnFileLimits, OversizedFilesThatStartUpWouldRewriteAreNotRead) {
    TempDir dir;
    const std::string now = std::to_string(std::time(nullptr));
    const std::string recent = now + "\n" + now + "\n" + now + "\n";
    const fs::path list = dir / resume::kRestartListName;
    sparse_file(list, recent, resume::kMaxRestartListBytes);
    EXPECT_TRUE(resume::crash_looping(dir.path()));
    sparse_file(list, recent, resume::kMaxRestartListBytes + 1);
    EXPECT_FALSE(resume::crash_looping(dir.path()));

    const fs::path log = dir / resume::kCrashLogName;
    sparse_file(log, "=== crash\n", resume::kCrashLogReadLimit);
    resume::trim_crash_log(log);
    EXPECT_LE(fs::file_size(log), resume::kCrashLogMaxBytes);  // trimmed as ever
    sparse_file(log, "=== crash\n", resume::kCrashLogReadLimit + 1);
    resume::trim_crash_log(log);
    EXPECT_EQ(fs::file_size(log), resume::kCrashLogReadLimit + 1);  // left for start-up to set aside

    const fs::path pin = dir / "vyr_default_pin.txt";
    sparse_file(pin, "1234\n", schedule::kMaxPinFileBytes + 1);
    const std::string made = schedule::read_or_make_pin(pin);
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(slurp(pin), made + "\n");
    EXPECT_EQ(fs::file_size(dir / "vyr_default_pin.txt.bak"), schedule::kMaxPinFileBytes + 1);
}

// The installation PIN's file: a PIN that is there is kept without a word;
// a file that had to be replaced (it held no PIN, or it could not be read
// and was moved aside) is told, with where the new PIN is, because tablets
// that signed in with the old one are turned away from now on.
TEST(OwnFileLimits, AReplacedPinFileIsToldWithWhereTheNewPinIs) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        bool kept;
        std::function<std::string(const fs::path&)> notice;  // empty: none
    };
    const Case cases[] = {
        {"first run, no file", [](const TempDir&) {}, false, {}},
        {"a PIN", [](const TempDir& d) { d.write("vyr_default_pin.txt", "0427\n"); }, true, {}},
        {"no PIN in it", [](const TempDir& d) { d.write("vyr_default_pin.txt", "let me in\n"); }, false,
         [](const fs::path& f) {
             return fmt::format("{} held no PIN. The remote's default PIN is now a new one, kept in {}.", f.string(),
                                f.string());
         }},
        {"too large to read",
         [](const TempDir& d) { sparse_file(d / "vyr_default_pin.txt", "0427\n", schedule::kMaxPinFileBytes + 1); },
         false,
         [](const fs::path& f) {
             return fmt::format("{}. The file was moved to {}.bak. The remote's default PIN is now a new one, kept "
                                "in {}.",
                                too_large_text(f, schedule::kMaxPinFileBytes), f.string(), f.string());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path pin = dir / "vyr_default_pin.txt";
        c.make(dir);
        std::string notice;
        const std::string got = schedule::read_or_make_pin(pin, &notice);
        if (c.kept) EXPECT_EQ(got, "0427");
        EXPECT_EQ(slurp(pin), got + "\n");
        EXPECT_EQ(notice, c.notice ? c.notice(pin) : std::string());
    }
}

// Start-up with one oversized data file: it says why (standard error and
// the status line), keeps the file as ".bak" and runs as without it.
TEST(OwnFileLimits, StartUpReportsAnOversizedDataFileKeepsItAsideAndStartsWithout) {
    struct Case {
        const char* name;
        std::string_view start;
        std::size_t limit;
    };
    const Case cases[] = {
        {"vyr_settings.txt", "path.audio=/srv/music\n", schedule::kMaxSettingsFileBytes},
        {"vyr_paths.txt", "D:\\Audio => /srv/audio\n", paths::kMaxPathsFileBytes},
        {resume::kResumeFileName, "{\"saved\": 1", resume::kMaxResumeFileBytes},
        {resume::kRestartListName, "1\n", resume::kMaxRestartListBytes},
        {resume::kCrashLogName, "=== crash\n", resume::kCrashLogReadLimit},
        {remote::kSignInFileName, "signed_in=10.0.0.1\n", remote::kMaxSignInFileBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig probe;
        const fs::path file = probe.dir / c.name;
        sparse_file(file, c.start, c.limit + 1);
        probe.errors.clear();
        auto state = app::build_app_state(probe.env());

        ASSERT_EQ(probe.errors.size(), 1u);
        const std::string bak = file.string() + ".bak";
        EXPECT_EQ(probe.errors[0], fmt::format("{}. The file was moved to {}.", too_large_text(file, c.limit), bak));
        ASSERT_TRUE(state->status_message);
        EXPECT_EQ(state->status_message->text, probe.errors[0]);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(fs::file_size(bak), c.limit + 1);
        EXPECT_EQ(state->paths_text, paths::kDefaultPathsText);
        EXPECT_FALSE(paths::audio_folder());
    }
}

}  // namespace
}  // namespace vyr::test

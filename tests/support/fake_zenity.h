// Puts the fake zenity (tests/fixtures/fake_zenity) first on PATH with the
// answer a test chose, and restores the environment afterwards. With
// `args_file` set, the fake writes the arguments it was given there, one a
// line, so a test can see what the dialog was asked to show.
#pragma once

#include "vyr_test_dirs.h"
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dialogs/pending_dialogs.h"
#include "support/eventually.h"

namespace vyr::test {

class FakeZenityOnPath {
public:
    FakeZenityOnPath(const std::string& answer, int status, const std::filesystem::path& args_file = {}) {
        save("PATH");
        save("VYR_FAKE_ZENITY_ANSWER");
        save("VYR_FAKE_ZENITY_STATUS");
        save("VYR_FAKE_ZENITY_ARGS");
        const std::string folder = std::string(VYR_SOURCE_DIR) + "/tests/fixtures/fake_zenity";
        ::setenv("PATH", (folder + ":" + (saved_[0].second ? *saved_[0].second : "/usr/bin:/bin")).c_str(), 1);
        ::setenv("VYR_FAKE_ZENITY_ANSWER", answer.c_str(), 1);
        ::setenv("VYR_FAKE_ZENITY_STATUS", std::to_string(status).c_str(), 1);
        if (args_file.empty()) {
            ::unsetenv("VYR_FAKE_ZENITY_ARGS");
        } else {
            ::setenv("VYR_FAKE_ZENITY_ARGS", args_file.c_str(), 1);
        }
    }
    ~FakeZenityOnPath() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    FakeZenityOnPath(const FakeZenityOnPath&) = delete;
    FakeZenityOnPath& operator=(const FakeZenityOnPath&) = delete;

private:
    void save(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Waits in small steps for the open dialog to post.
inline bool wait_for_answer(const dialogs::PendingDialogs& table) {
    return eventually([&] { return !table.is_dialog_open(); });
}

}  // namespace vyr::test

// The sanitizer options the tests hand to the programs they start add to
// the ones the suite was run with: a caller's own (a log_path, say) survive
// what a test needs on top.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/program_run.h"

namespace vyr::test {
namespace {

// Sets a variable for the scope, then puts back what was there.
class EnvFor {
public:
    EnvFor(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvFor() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    EnvFor(const EnvFor&) = delete;
    EnvFor& operator=(const EnvFor&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(SanitizerOptions, ACallersOptionsSurviveWhatATestAdds) {
    struct Case {
        const char* given;  // null: not set
        const char* child_gets;
    } cases[] = {
        {nullptr, "detect_leaks=0"},
        {"", "detect_leaks=0"},
        {"log_path=/tmp/asan", "log_path=/tmp/asan:detect_leaks=0"},
        {"log_path=/tmp/asan:detect_leaks=1:", "log_path=/tmp/asan:detect_leaks=1:detect_leaks=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(not set)");
        EnvFor env("ASAN_OPTIONS", c.given);
        const auto options = sanitizer_options_with("ASAN_OPTIONS", "detect_leaks=0");
        EXPECT_EQ(options.first, "ASAN_OPTIONS");
        // What a started program sees.
        const auto [status, seen] = run_output({"sh", "-c", "printf %s \"$ASAN_OPTIONS\""}, {options});
        EXPECT_EQ(status, 0);
        EXPECT_EQ(seen, c.child_gets);
    }
}

}  // namespace
}  // namespace vyr::test

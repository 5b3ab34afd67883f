// A file dialog's thread may start its dialog while the program exits: the
// filter it shows must still be there after main has returned.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialogs/file_dialogs.h"
#include "support/exit_probe.h"

namespace vyr::dialogs {
namespace {

bool filters_intact() {
    const DialogRequest request;
    const NativeDialog audio = native_dialog_for(run_audio_dialog, request);
    const NativeDialog box = native_dialog_for(run_box_import_dialog, request);
    return audio.filter && audio.filter->name == "Audio" &&
           audio.filter->extensions == std::vector<std::string>{"mp3", "wav", "flac", "ogg", "m4a", "aac"} &&
           box.filter && box.filter->extensions == std::vector<std::string>{"but", "BUT"};
}

void check_after_exit() { std::_Exit(filters_intact() ? 0 : 3); }

void filter_probe() {
    // Registered before the filters are first made, so it runs after
    // everything that exit destroys.
    std::atexit(check_after_exit);
    if (!filters_intact()) std::_Exit(5);
    test::fill_freed_memory();
    std::exit(0);
}

const bool g_registered = test::register_exit_probe("dialog-filters", filter_probe);

TEST(DialogExit, TheFiltersOutliveTheExitOfMain) {
    ASSERT_TRUE(g_registered);
    EXPECT_EQ(test::run_exit_probe("dialog-filters"), 0);
}

}  // namespace
}  // namespace vyr::dialogs

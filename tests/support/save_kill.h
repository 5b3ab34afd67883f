// A save run in a child process that is killed (SIGKILL, as a power cut or
// the OOM killer would end it) when it reaches a named step of its batch
// (util/save_recovery.h), so that a test can kill it at each step in turn
// and look at what the next start makes of the files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::test {

struct SaveChild {
    std::vector<std::string> steps;  // the steps the child reached, in order
    bool killed = false;             // ended by SIGKILL at the step asked for
    int exit_code = -1;              // otherwise its exit status
};

// Runs `save` in a forked child. With `kill_at` empty the child runs to the
// end (exit status 0 when `save` returns true); else it is killed on
// reaching that step.
SaveChild run_save_child(const std::function<bool()>& save, std::string_view kill_at = {});

}  // namespace vyr::test

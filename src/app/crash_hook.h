// The crash hook: a crash log entry for every crash, and a self-restart
// when the crash ends the process.
//
// Crashes on Linux are
//   - an exception escaping a thread's body. On a thread started through
//     vyr::spawn_thread / run_guarded (util/thread.h) it is logged and ends
//     only that thread; anywhere else it reaches std::terminate and ends
//     the process;
//   - a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on any
//     thread, which ends the process.
// When the process ends, the hook starts the program again (same arguments
// plus "--restarted" and "--restart-wait=N") unless `restart_on_crash` is
// "false" in the settings or it already restarted itself three times in
// the last ten minutes, notes its decision in the log, and then lets the
// crash take its usual course (the handler that was installed before).
//
// The signal path runs on an alternate stack and uses only async-signal-
// safe calls: every path, the argument vector and the local-time offset are
// prepared at installation; the relaunch is _Fork + execv, never a shell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/build_stamp.h"

namespace vyr::app {

struct CrashHookConfig {
    // Holds vyr_crash.log, vyr_restart.txt and vyr_settings.txt.
    std::filesystem::path data_folder;
    // The process's arguments, program path first (argv).
    std::vector<std::string> args;
    // The program the relaunch starts; the running program's own file by
    // default. Tests point it at a recorder.
    std::string relaunch_program = "/proc/self/exe";
    // Written into every report.
    std::string build_stamp = kBuildStamp;
    // The GPU layer's short name: an exception thrown from source whose path
    // contains it is a graphics crash, and the restart tries OpenGL first.
    std::string gpu_layer = "vulkan";
    // After a fatal signal a forked helper names the frames, given this
    // long; 0 = don't. When it is off, too slow or fails, each frame is
    // listed as its address with module and offset, for addr2line. The
    // relaunch is started before the naming, and the crashed process must
    // be gone (its audio streams closed) well within the shortest restart
    // wait of the new one, 3 s.
    int symbolize_wait_ms = 1500;
};

// The program's own set-up: the data folder, argv and the build stamp.
CrashHookConfig crash_hook_config(int argc, char** argv);

// Installs the hook once, first thing in main, on the main thread (which it
// names "main"). Also trims an oversized crash log. A second call does
// nothing.
void install_crash_hook(CrashHookConfig config);

// Whether a crash at `source_file` lies in the GPU layer's code. Pure.
bool is_graphics_crash(std::string_view source_file, std::string_view gpu_layer);

}  // namespace vyr::app

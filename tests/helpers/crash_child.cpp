// A program that crashes on purpose under the crash hook, for the crash
// tests: crash_child <data folder> <mode> [more arguments...]
//
// Modes: segv (null write on the main thread), throw-main, throw-worker
// (a guarded worker throws; main carries on and exits 0), segv-worker,
// overflow-worker (stack overflow on a guarded worker), abort, start (only
// installs the hook and exits 0).
// Started again with "--restarted" (the relaunch) and VYR_TEST_RECORD set,
// it writes its arguments, one per line, to the file that names and exits 0.
// With VYR_TEST_RELAUNCH set, the hook relaunches that program instead;
// with VYR_TEST_RAW_TRACE set, signal reports keep raw addresses.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/crash_hook.h"
#include "util/thread.h"

namespace {

volatile int* volatile g_null = nullptr;

int deep(int n) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : deep(n + 1) + pad[0];
}

void record(int argc, char** argv) {
    const char* out = std::getenv("VYR_TEST_RECORD");
    if (!out) return;
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
    std::string temp = std::string(out) + ".part";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), out);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--restarted") == 0 && std::getenv("VYR_TEST_RECORD")) {
            record(argc, argv);
            return 0;
        }
    }
    if (argc < 3) return 2;

    vyr::app::CrashHookConfig config;
    config.data_folder = argv[1];
    config.args.assign(argv, argv + argc);
    config.build_stamp = "build 01-02-03 04:05";
    if (const char* other = std::getenv("VYR_TEST_RELAUNCH")) config.relaunch_program = other;
    // Generous, so a loaded test machine still gets names.
    config.symbolize_wait_ms = std::getenv("VYR_TEST_RAW_TRACE") ? 0 : 60000;
    vyr::app::install_crash_hook(config);

    std::string mode = argv[2];
    if (mode == "start") return 0;
    if (mode == "segv") {
        *g_null = 1;
    } else if (mode == "throw-main") {
        throw std::runtime_error("boom on main");
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "throw-worker") {
        std::thread t = vyr::spawn_thread("loader", [] { throw std::runtime_error("boom on worker"); });
        t.join();
        std::puts("main carries on");
        return 0;
    } else if (mode == "segv-worker") {
        std::thread t = vyr::spawn_thread("decoder", [] { *g_null = 2; });
        t.join();
    } else if (mode == "overflow-worker") {
        std::thread t = vyr::spawn_thread("deep", [] { deep(1); });
        t.join();
    }
    return 3;
}

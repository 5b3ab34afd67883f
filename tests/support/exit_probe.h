// Checks of what a thread still reads while the process exits. A probe is
// a function run in a fresh copy of the test program (before its tests,
// chosen by an environment variable), so that the statics it makes are
// made in that process and destroyed by its exit in the order the program
// itself would destroy them. Freed memory is filled at once, so reading
// what exit destroyed shows instead of passing by luck.
#pragma once

#include <string>

namespace vyr::test {

// Registers a probe under `name` (at namespace scope: `const bool x =
// register_exit_probe(...)`); runs it at once when this process was
// started to run that probe. A probe ends the process with exit(); the
// check it registered with std::atexit ends it with _exit(status).
bool register_exit_probe(const char* name, void (*probe)());

// Runs this test program again to run the probe `name`; its exit status,
// or -1 when it did not exit (a crash counts as a failure).
int run_exit_probe(const std::string& name);

// Makes free() fill what it frees (for a probe, just before its exit).
void fill_freed_memory();

}  // namespace vyr::test

/*
 * Runs a named function in a second copy of the test binary: run_exit_probe spawns /proc/self/exe
 * with the name in an environment variable, and register_exit_probe in that child finds it and
 * calls the function.
 */
#include "support/exit_probe.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace vyr::test {

namespace {
constexpr const char* kProbeVar = "VYR_EXIT_PROBE";
}

bool register_exit_probe(const char* name, void (*probe)()) {
    const char* wanted = std::getenv(kProbeVar);
    if (wanted && std::strcmp(wanted, name) == 0) {
        probe();
        std::_Exit(90);  // a probe that forgot to end the process
    }
    return true;
}

int run_exit_probe(const std::string& name) {
    std::vector<std::string> env_texts;
    // An inherited value is left out, so the child finds just the entry added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kProbeVar, std::strlen(kProbeVar)) != 0) env_texts.emplace_back(*e);
    env_texts.push_back(std::string(kProbeVar) + "=" + name);
    std::vector<char*> env;
    for (auto& t : env_texts) env.push_back(t.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=-*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal has no exit status and gives -1, as a failed spawn does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void fill_freed_memory() { ::mallopt(M_PERTURB, 0x5a); }

}  // namespace vyr::test

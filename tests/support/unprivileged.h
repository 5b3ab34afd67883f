// Runs a piece of a test as a user without privileges. Root reads and
// writes any file whatever its mode, so a test of an unreadable or
// read-only file means nothing when the suite runs as root (as CI does);
// in a forked child that has given the folder to an ordinary user and
// become that user, the mode holds again.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vyr::test {

// Forks; the child, when it runs as root, hands `dir` and everything in it
// to an unprivileged user id and switches to it, then calls `prepare` (to
// set the modes, as the file's new owner) and `body`, and passes `body`'s
// text back. The result is that text, or a line that says why the child
// could not give one. Only plain calls belong in `body`: the child of a
// process with threads may take no lock another thread held.
std::string run_unprivileged(const std::filesystem::path& dir, const std::function<void()>& prepare,
                             const std::function<std::string()>& body);

}  // namespace vyr::test

// Audio-file resolution: where a (mapped) path cannot be opened because its
// drive, share or mount is down, it names no folder, or the file is
// missing, the file is looked for by its name in the audio folder
// ("path.audio"), searched flat.
//
// Roots: a Windows drive ("D:\") or share ("\\nas\audio") that survived the
// mapping cannot exist on Linux and is always unreachable. A POSIX absolute
// path's root is its mount point (from /proc/self/mountinfo, which never
// touches the mount itself; the table is read again only once the kernel
// marks it changed). A mount is probed on a thread kept for that mount,
// with a bounded wait, so a hung network mount costs the caller at most
// that wait and is then remembered as unreachable for 30 seconds.
//
// Any thread may call these, the user-interface thread included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vyr::paths {

// ---- The process-wide audio folder ----------------------------------------

// Replaces the audio folder (none = no fallback search).
void set_audio_folder(std::optional<std::string> folder);
std::optional<std::string> audio_folder();

// ---- Roots ------------------------------------------------------------------

// The root of a Windows-style path: "D:\" for a drive (letter upper-cased),
// "\\server\share" lower-cased for a share; none otherwise. Pure.
std::optional<std::string> windows_volume_root(std::string_view path);

// The mount point holding an absolute POSIX path, chosen from `mount_points`
// as the longest one that is the path or a folder above it. Pure.
std::optional<std::string> posix_mount_root(std::string_view path,
                                            const std::vector<std::string>& mount_points);

// The mount points listed in a /proc/self/mountinfo text (escapes decoded).
std::vector<std::string> parse_mountinfo(std::string_view text);

// The mount points of a mountinfo file (by default this process's), read
// once and again only after the kernel marked the open file changed (a
// mount or unmount raises a priority event on it). A file that cannot be
// watched is read at every call. Any thread.
class MountTable {
public:
    explicit MountTable(std::string file = "/proc/self/mountinfo");
    ~MountTable();
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    std::shared_ptr<const std::vector<std::string>> mount_points();

private:
    std::string file_;
    int fd_ = -1;
    std::mutex lock_;
    std::shared_ptr<const std::vector<std::string>> points_;
};

// The root of a path: its Windows drive or share, else for an absolute
// POSIX path its mount point; none for a relative path or bare name.
std::optional<std::string> volume_root(std::string_view path);

// ---- Reachability -----------------------------------------------------------

// Answers whether roots are reachable, remembering unreachable ones for
// 30 seconds so a dead share does not stall every file access. The clock
// and the probe can be replaced (tests); the defaults are now_ns() and a
// stat() of the mount point on a worker thread with a bounded wait.
class VolumeChecker {
public:
    using Clock = std::function<uint64_t()>;               // nanoseconds, monotonic
    using Probe = std::function<bool(const std::string&)>;  // true = the root answers

    static constexpr uint64_t kUnreachableMemoryNs = 30'000'000'000ull;
    static constexpr uint64_t kProbeWaitNs = 2'000'000'000ull;

    VolumeChecker();
    VolumeChecker(Clock clock, Probe probe, uint64_t probe_wait_ns = kProbeWaitNs);
    ~VolumeChecker();
    VolumeChecker(const VolumeChecker&) = delete;
    VolumeChecker& operator=(const VolumeChecker&) = delete;

    // False only when the path's root is (known to be) unreachable; true for
    // a path without a root.
    bool volume_reachable(std::string_view path);

    // Same question for a root text as volume_root() gives it.
    bool root_reachable(const std::string& root);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The process-wide checker behind the free functions below.
VolumeChecker& default_volume_checker();

bool volume_reachable(std::string_view path);

// Success, or "Can't reach {}" with the path's root.
Status check_reachable(std::string_view path);
Status check_reachable(std::string_view path, VolumeChecker& checker);

// ---- Locating ---------------------------------------------------------------

// The file to open for `path` (already mapped): the path itself, or the
// audio folder joined with its file name; the path unchanged when nothing
// better is found.
std::string locate_audio_file(std::string_view path);
std::string locate_audio_file(std::string_view path, const std::optional<std::string>& audio_folder,
                              VolumeChecker& checker);

// Helpers shared with callers that split paths written on either system.
// The last component when it is a normal name (not "..", not a root).
std::optional<std::string> path_file_name(std::string_view path);
// `folder` joined with `name`, with the separator the folder already uses.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace vyr::paths

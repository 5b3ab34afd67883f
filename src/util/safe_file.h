// Reading and replacing whole files safely.
//
// Replacing: the new bytes go to a temporary file beside the target, are
// flushed and synced, and the temporary file is renamed over the target. A
// crash at any point leaves either the old or the new file, never a torn
// one. The temporary file gets a name of its own (process id and a
// counter) and is created exclusively without following a link, so a link
// planted at a guessable name in a shared folder cannot make us write
// through it; it stays owner-only until the rename.
//
// Reading: only regular files, opened so that a FIFO or a device never
// makes the open wait; a size limit for readers of outside files.
//
//   replace_file ............... write a file whole (settings, lists, buttons)
//   ReplaceBatch ............... several files replaced together: all
//                                written first, renamed only then, from
//                                a journal that a kill cannot undo
//   copy_file_safely ........... a ".bak" copy made the same way
//   remove_stale_temp_files .... temporary files of processes that have ended
//   read_file / read_file_bytes  read a regular file whole
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vyr {

// Who may read a replaced file: everybody (0644), or its owner alone
// (0600, for files that hold a secret such as the remote PIN).
enum class FileAccess { Shared, OwnerOnly };

// Writes `bytes` to `target` through the temporary file
// "<target>.<pid>.<n>.<temp_ext>" (for example "saving", "json.tmp"). The
// failure text names the target: "Can't save {}: {}".
Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                    std::string_view temp_ext = "saving", FileAccess access = FileAccess::Shared);

// Files that belong together (the settings, the timed events, the path
// mapping, the buttons of one Save; an edit's sound and its cue file)
// replaced as one: stage() writes each new file to its temporary name at
// once, and commit() renames them over their targets only after every one
// was written, so a full disk or a missing folder leaves every target as it
// was. Before the first rename commit() writes a journal naming them all
// (util/save_recovery.h); after a kill the next start finishes the
// renames, so the targets are either all old or all new. Temporary files
// that were staged but never committed are removed with the batch.
class ReplaceBatch {
public:
    // The journal goes to the process's recovery folder (none when unset).
    ReplaceBatch();
    // The journal goes to `journal_folder` (empty: no journal).
    explicit ReplaceBatch(std::filesystem::path journal_folder);
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // Writes the temporary file of `target`. A target that may not be
    // written (read-only, a folder) is refused here. Failure: "Can't save
    // {}: {}" naming the target.
    Status stage(const std::filesystem::path& target, std::string_view bytes, std::string_view temp_ext = "saving",
                 FileAccess access = FileAccess::Shared);

    // Takes a temporary file the caller wrote and synced itself (named by
    // temporary_path) as the next file of the batch.
    void adopt(const std::filesystem::path& target, std::string temp);

    // What commit() did. A rename fails only in rare cases (the target
    // changed into a folder meanwhile); the files after it are then left
    // as they were and listed as not saved.
    struct Commit {
        std::vector<std::filesystem::path> saved;
        std::vector<std::filesystem::path> not_saved;
        std::string error;  // "Can't save {}: {}" of the failed rename; empty when all were renamed
    };
    // Renames every staged file over its target, in staging order.
    Commit commit();

private:
    std::filesystem::path journal_folder_;
    struct Staged {
        std::filesystem::path target;
        std::string temp;
    };
    std::vector<Staged> staged_;
};

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Copies `from` over `to` through a temporary file and a rename, so a kill
// during the copy leaves the older `to` or the whole copy, never a part.
// The failure text is the reason alone (the caller says what it was doing);
// a source larger than `max_bytes` is not copied ("File is larger than …").
Status copy_file_safely(const std::filesystem::path& from, const std::filesystem::path& to,
                        FileAccess access = FileAccess::Shared, std::size_t max_bytes = kNoSizeLimit);

// Removes the temporary files that replace_file made for `target` with
// `temp_ext` in processes that no longer run (a kill between the write and
// the rename leaves one behind). Those of running processes stay. Best
// effort; returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& target, std::string_view temp_ext);

// Reads a whole regular file of at most `max_bytes` bytes. A folder, FIFO,
// device or socket is refused without waiting on it. The failure text is
// the reason alone: the system's error text, "Not a regular file" or "File
// is larger than {} MB" (bytes for a limit below a MiB).
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes = kNoSizeLimit);

// The same with the failure text "Can't read {}: {}" (path, reason).
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = kNoSizeLimit);

}  // namespace vyr

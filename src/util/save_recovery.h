// What a kill during a save leaves behind, and how the next start puts it
// right.
//
// Files that belong together (one Save of the configuration window, an
// edit's sound and its cue file) are renamed into place from a journal: a
// small file in the data folder naming each written and synced temporary
// file and its target, itself written and synced before the first rename
// and removed after the last. A kill before the journal leaves every old
// file; a kill after it leaves renames that the next start finishes from
// the journal, so that every new file is in place.
//
// Every temporary file is named "<target>.<pid>.<n>.<ext>", and a process
// notes each folder it makes one in (a short file in the data folder), so
// the next start can find and remove those of a process that has ended,
// wherever the user saved.
//
// Both start-up steps take a process that has ended, or this very process
// (which has saved nothing yet when they run), as finished with its files;
// the files of any other running process are left alone.
//
//   set_recovery_folder / recovery_folder ... where journals and notes go
//   temporary_path ............................ a new temporary name, noted
//   write_save_journal / remove_save_journal .. used by ReplaceBatch
//   finish_interrupted_saves .................. start: roll journals forward
//   remove_stale_temporaries .................. start: temporaries of ended processes
//   remove_own_note ........................... clean exit: this process's note
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vyr {

// The data folder of this process, for journals and the notes of the
// folders that hold its temporary files. Empty until set (as in tests that
// don't ask for it): then no journal is kept and nothing is noted.
void set_recovery_folder(const std::filesystem::path& folder);
std::filesystem::path recovery_folder();

// A new temporary name beside `target`: "<target>.<pid>.<n>.<ext>". Its
// folder is noted first, so that a kill at any later point leaves a file
// the next start can find.
std::string temporary_path(const std::filesystem::path& target, std::string_view ext);

// One file of a batch: a written and synced temporary file and its target.
struct JournalEntry {
    std::string temp;
    std::filesystem::path target;
};

// Writes and syncs the journal of a batch in `folder` (the folders of the
// temporary files are synced first, so that the names it gives last as
// long as it does). Returns the journal's path.
Result<std::filesystem::path> write_save_journal(const std::filesystem::path& folder,
                                                 const std::vector<JournalEntry>& entries);
// Removes a journal once every rename it names is done.
void remove_save_journal(const std::filesystem::path& journal);

// Called at named steps of a batch ("staged <name>", "journal", "renamed
// <name>", "done"): a test kills the process at each in turn. None in the
// program.
using SaveStepHook = void (*)(std::string_view step);
void set_save_step_hook(SaveStepHook hook);
void save_step(std::string_view step);

// Start: finishes the renames of every journal in `data` left by a process
// that has ended, in their order, and removes the journals. Cheap when
// there is none (one listing of the data folder). Returns how many
// journals were finished.
std::size_t finish_interrupted_saves(const std::filesystem::path& data);

// Start, after finish_interrupted_saves: removes the temporary files of
// ended processes from `data`, from `folders` (where the writers write:
// the timer, Button Box and playlist folders) and from every folder an
// ended process noted, then those notes. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& data,
                                     const std::vector<std::filesystem::path>& folders);

// A clean exit: removes this process's note of the folders it made
// temporary files in, unless one of its temporary files is still in one of
// them (then the next start finds it through the note). A crash never gets
// here and leaves the note for the next start. A temporary file made after
// this call notes its folder again. Returns whether no note is left.
bool remove_own_note();

}  // namespace vyr

// A file of any size that costs the test nothing: all holes but a start
// that reads as the kind of file it pretends to be. Readers that take a
// file whole must refuse one far larger than any real one before reading.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vyr::test {

inline std::filesystem::path sparse_file(const std::filesystem::path& path, std::string_view start,
                                         std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, start.data(), start.size()), ssize_t(start.size()));
    EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
    return path;
}

// The text every limited reader gives for `file` when it is over `limit`.
inline std::string too_large_text(const std::filesystem::path& file, std::size_t limit) {
    return fmt::format("Can't read {}: File is larger than {} MB", file.string(), limit >> 20);
}

// One reader that takes a file whole, for a table of limits.
struct LimitedReader {
    const char* reader;
    const char* name;  // the file's name in the folder
    std::string_view start;
    std::size_t limit;
    // The reader's complaint about `file`, or "" when it took the file.
    std::function<std::string(const std::filesystem::path& file, const std::filesystem::path& folder)> read;
};

// Each reader, in a folder of its own, takes a file of exactly its limit
// (its holes read as NUL bytes, which no reader minds) and refuses one a
// byte larger: `refusal` checks what it said about that one.
inline void check_reader_limits(
    const std::vector<LimitedReader>& readers,
    const std::function<void(const LimitedReader& c, const std::filesystem::path& over, const std::string& complaint)>&
        refusal) {
    for (const LimitedReader& c : readers) {
        SCOPED_TRACE(c.reader);
        TempDir dir;
        const std::filesystem::path at_limit = sparse_file(dir / c.name, c.start, c.limit);
        EXPECT_EQ(c.read(at_limit, dir.path()), "");
        const std::filesystem::path over = sparse_file(dir / c.name, c.start, c.limit + 1);
        refusal(c, over, c.read(over, dir.path()));
    }
}

}  // namespace vyr::test

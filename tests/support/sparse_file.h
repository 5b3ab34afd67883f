// A file of any size that costs the test nothing: all holes but a start
// that reads as the kind of file it pretends to be. Readers that take a
// file whole must refuse one far larger than any real one before reading.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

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

}  // namespace vyr::test

// A FIFO that stands for a hung file or device in tests that show the
// frame never waits on one.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/eventually.h"

namespace vyr::test {

// A FIFO nobody writes to: opening it for reading waits for a writer. The
// test lets the reader go by writing to it; should it never get there (a
// frame stuck in the read), a safety thread does so after kPatience, so a
// failing run ends instead of hanging.
class HungFifo {
public:
    explicit HungFifo(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
        made_ = ::mkfifo(fifo_.c_str(), 0600) == 0;
        safety_ = std::thread([this] {
            eventually([this] { return released_.load(); }, std::chrono::milliseconds(10));
            release();
        });
    }
    ~HungFifo() {
        release();
        safety_.join();
    }
    bool made() const { return made_; }
    // Reader side, on the worker: waits for the writer, then one byte.
    static bool read_through(const std::filesystem::path& fifo) {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return false;
        char c = 0;
        const bool got = ::read(fd, &c, 1) == 1;
        ::close(fd);
        return got;
    }
    // Opens the writing end once a reader waits (up to kPatience), writes
    // a byte.
    void release() {
        std::lock_guard lock(release_lock_);
        if (released_.exchange(true)) return;
        eventually(
            [this] {
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) return false;
                const char c = 'x';
                (void)!::write(fd, &c, 1);
                ::close(fd);
                return true;
            },
            std::chrono::milliseconds(10));
    }

private:
    std::filesystem::path fifo_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::mutex release_lock_;
    std::thread safety_;
};

}  // namespace vyr::test

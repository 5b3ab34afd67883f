/*
 * Reads playlist files on threads of their own and brings the results back over a channel.
 * Starting a read numbers it, counts it as unfinished and spawns its thread. The thread sends one
 * result when the reader returns or throws, and draining the channel lowers the count again. A
 * read that hangs sends nothing and so stays counted.
 */
#include "playlist/background_reads.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "util/thread.h"

namespace vyr::playlist {

namespace {

// Rethrowing recovers the type behind the pointer. bad_alloc has to come first, because the
// std::exception handler would catch it too.
std::string read_failure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Can't read playlist: not enough memory";
    } catch (const std::exception& e) {
        return fmt::format("Can't read playlist: {}", e.what());
    } catch (...) {
        return "Can't read playlist: unknown error";
    }
}

}  // namespace

BackgroundReads::BackgroundReads(ReadFn read) : read_(std::move(read)) {
    if (!read_) read_ = [](const std::filesystem::path& p, const ReadContext& c) { return load_playlist_file(p, c); };
    auto [tx, rx] = make_channel<FinishedRead>();
    sender_ = std::move(tx);
    receiver_ = std::move(rx);
}

std::uint64_t BackgroundReads::start(std::filesystem::path path, ReadContext context) {
    const std::uint64_t ticket = ++last_ticket_;
    ++unfinished_;
    // The thread owns copies of the sender, the reader and the path and never uses this object, so
    // a hung read may outlive it.
    auto body = [sender = sender_, read = read_, ticket, path, context]() mutable {
        FinishedRead done{ticket, path, make_error("")};
        try {
            done.outcome = read(path, context);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            report_thread_exception(error);
            done.outcome = make_error(read_failure(error));
        }
        sender.send(std::move(done));  // dropped when the program is ending
    };
    try {
        spawn_detached("playlist read", std::move(body));
    } catch (const std::system_error& e) {
        // No thread will answer this ticket, so the failure is sent from here and the count can
        // still come down.
        sender_.send(FinishedRead{ticket, std::move(path), make_error(fmt::format("Can't read playlist: {}", e.what()))});
    }
    return ticket;
}

std::vector<FinishedRead> BackgroundReads::take_finished() {
    std::vector<FinishedRead> done = receiver_.drain();
    unfinished_ -= std::min(unfinished_, done.size());
    return done;
}

}  // namespace vyr::playlist

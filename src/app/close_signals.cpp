#include "app/close_signals.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace vyr::app {

namespace {

std::atomic<bool> g_close_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

void on_close_signal(int) { g_close_requested.store(true, std::memory_order_release); }

}  // namespace

void install_close_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa{};
        sa.sa_handler = on_close_signal;
        // Restarted, so that a read or wait on any other thread (audio,
        // loaders, dialogs) is not cut short by the request.
        sa.sa_flags = SA_RESTART;
        ::sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction before{};
            if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

bool close_requested() { return g_close_requested.load(std::memory_order_acquire); }

}  // namespace vyr::app

/*
 * Keeps the list of recent restarts as text, one Unix time per line, and derives from it whether
 * the program is crash looping. recent_restarts reads the list and drops times outside the window;
 * format_restart_list writes the survivors back with the new time at the end. The writing side
 * uses only caller-supplied buffers and allocates nothing. The remaining functions choose the
 * wait, the arguments and the setting for a relaunch.
 */
#include "resume/restart_list.h"

#include <ctime>

#include "legacy/text_decode.h"
#include "util/safe_file.h"

namespace vyr::resume {

std::optional<int64_t> parse_restart_time(std::string_view line) {
    line = legacy::trim_unicode_space(line);
    bool negative = false;
    if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
        negative = line.front() == '-';
        line.remove_prefix(1);
    }
    if (line.empty()) return std::nullopt;
    // Accumulate as a negative number: its range holds INT64_MIN.
    int64_t value = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tested before multiplying, so the step cannot overflow. From -922337203685477580 a digit
        // 8 still passes and gives INT64_MIN exactly, while a 9 is refused.
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign is
        // refused.
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

RecentRestarts recent_restarts(std::string_view text, int64_t now) {
    RecentRestarts out;
    while (true) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (auto t = parse_restart_time(line)) {
            // Written as a range check, not now - t, which overflows for
            // hostile values.
            if (*t <= now && *t > now - kRecentSeconds) {
                // Only the first kRestartLimit times are stored, but the count goes on, so it can
                // exceed the number of stored times. Code that walks `times` must cap it, as
                // format_restart_list does.
                if (out.count < kRestartLimit) out.times[out.count] = *t;
                ++out.count;
            }
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

int restart_wait_seconds(int recent) {
    if (recent <= 0) return 3;
    if (recent == 1) return 10;
    return 30;
}

size_t put_int(int64_t v, char* out, size_t cap) {
    char digits[24];
    size_t n = 0;
    // Negating in unsigned arithmetic is defined for INT64_MIN too, where -v would overflow.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Runs at least once, so 0 is written as "0" and a returned length of 0 can only mean that the
    // number did not fit.
    do {
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    size_t len = n + (v < 0 ? 1 : 0);
    if (len > cap) return 0;
    size_t i = 0;
    if (v < 0) out[i++] = '-';
    while (n) out[i++] = digits[--n];
    return len;
}

size_t format_restart_list(const RecentRestarts& recent, int64_t now, char* out, size_t cap) {
    size_t len = 0;
    int kept = recent.count < kRestartLimit ? recent.count : kRestartLimit;
    // The extra pass writes `now` after the kept times: 100 and 160 with now 200 give
    // "100\n160\n200", without a final newline. On a return of 0, `out` may already hold part of
    // the list and must not be used.
    for (int i = 0; i <= kept; ++i) {
        int64_t t = i < kept ? recent.times[i] : now;
        if (i > 0) {
            if (len >= cap) return 0;
            out[len++] = '\n';
        }
        size_t n = put_int(t, out + len, cap - len);
        if (n == 0) return 0;
        len += n;
    }
    return len;
}

std::vector<std::string> relaunch_args(std::span<const std::string> args) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        // The wait option is matched by prefix because its value varies; the other two must match
        // whole. The remaining arguments keep their order.
        if (a == "--restarted" || a == "--gl-first" || a.rfind("--restart-wait=", 0) == 0) continue;
        out.push_back(a);
    }
    return out;
}

bool restart_on_crash_in_settings(std::string_view text) {
    if (!legacy::is_valid_utf8(text)) return true;
    bool on = true;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (legacy::trim_unicode_space(line.substr(0, eq)) != "restart_on_crash") continue;
        // Only the exact word "false" turns it off; "False" or an empty value leaves it on. The
        // loop reads on, so the last such line decides.
        on = legacy::trim_unicode_space(line.substr(eq + 1)) != "false";
    }
    return on;
}

bool is_crash_looping(std::string_view list_text, int64_t now) {
    return recent_restarts(list_text, now).count >= kCrashLoopRestarts;
}

bool crash_looping(const std::filesystem::path& data_folder) {
    Result<std::string> text = read_file(data_folder / kRestartListName, kMaxRestartListBytes);
    // A list that cannot be read counts as no crash loop.
    if (!text) return false;
    return is_crash_looping(*text, static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace vyr::resume

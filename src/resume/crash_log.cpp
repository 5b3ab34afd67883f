/*
 * Builds crash reports, appends them to the log and cuts the log back when it grows too large. The
 * append functions work on a raw descriptor and fixed buffers, so a crash handler can call them;
 * trimming allocates and reads the file, so it belongs in normal running. Both sides meet in
 * kReportStart: a report begins with it at the start of a line, and trimming looks for it there to
 * cut between reports. Times are worked out by plain arithmetic, without the C library's time
 * functions.
 */
#include "resume/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "util/safe_file.h"

namespace vyr::resume {

std::string format_crash_report(std::string_view local_time, std::string_view build_stamp,
                                std::string_view thread_name, std::string_view description,
                                std::string_view backtrace) {
    return fmt::format("{}{}  VYR {}\nthread: {}\n{}\n\nbacktrace:\n{}\n\n", kReportStart, local_time,
                       build_stamp, thread_name.empty() ? std::string_view("?") : thread_name, description,
                       backtrace);
}

void append_crash_text(const char* file, std::string_view text) {
    // O_APPEND places each write at the current end of the file, so writers with descriptors of
    // their own do not overwrite each other.
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write request keeps reports from several crashing threads whole;
    // only a short write (disk full) loops.
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes ends the loop as an error does; trying again could spin forever
        // inside a crash handler.
        if (w <= 0) break;
        p += w;
        left -= static_cast<size_t>(w);
    }
    ::close(fd);
}

void append_crash_note(const char* file, std::string_view text) {
    // Built in a fixed buffer so the note and its blank line are one write.
    char buf[1024];
    // Two bytes stay reserved for the newlines, so a note longer than 1022 bytes is cut there.
    size_t n = text.size() < sizeof buf - 2 ? text.size() : sizeof buf - 2;
    for (size_t i = 0; i < n; ++i) buf[i] = text[i];
    buf[n] = '\n';
    buf[n + 1] = '\n';
    append_crash_text(file, std::string_view(buf, n + 2));
}

std::string_view crash_log_tail(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t from = text.size() - max_bytes;
    // The first report that starts inside the window.
    for (size_t at = from; at < text.size(); ++at) {
        // With 100 bytes, room for 40 and reports at 0, 50 and 80, the search starts at 60 and
        // keeps the text from 80. The report at 50 would not fit whole.
        at = text.find(kReportStart, at);
        if (at == std::string_view::npos) break;
        // The marker counts only at a line start, since a description or backtrace may contain the
        // same characters. Looking at the byte before also accepts a report that starts exactly
        // where the window does.
        if (at == 0 || text[at - 1] == '\n') return text.substr(at);
    }
    // One report larger than the whole allowance: keep its end, from a line.
    size_t nl = text.find('\n', from);
    // A newline that is the very last byte is no use as a cut, as nothing would be left to keep.
    if (nl != std::string_view::npos && nl + 1 < text.size()) return text.substr(nl + 1);
    return text.substr(from);
}

void trim_crash_log(const std::filesystem::path& file, size_t max_bytes) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size <= max_bytes) return;
    Result<std::string> text = read_file(file, kCrashLogReadLimit);
    if (!text) return;
    // `keep` is a view into `text`, which must therefore live until the file has been replaced.
    std::string_view keep = crash_log_tail(*text, max_bytes);
    (void)replace_file(file, keep, "saving");
}

namespace {

void put2(char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void format_time_with_offset(int64_t unix_seconds, long utc_offset_seconds, char out[20]) {
    int64_t t = unix_seconds + utc_offset_seconds;
    int64_t days = t / 86400;
    int64_t secs = t % 86400;
    // Division rounds towards zero, so times before 1970 need a borrow: -3600 gives day 0 and
    // -3600 s, corrected to day -1 and 82800 s, which is 23:00 on 1969-12-31.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    days += 719468;
    // Days now count from 0000-03-01, in eras of 400 years or 146097 days. For 1970-01-01, 719468
    // gives era 4, day 135080 of it, year 369 and day 306 of a year starting in March: month index
    // 10, so January 1.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // The computed year starts in March, so January and February belong to the next calendar year:
    // 1969 becomes 1970 in that example.
    if (month <= 2) ++year;
    // Clamped because the output has room for exactly four year digits.
    if (year < 0) year = 0;
    if (year > 9999) year = 9999;

    int y = static_cast<int>(year);
    out[0] = static_cast<char>('0' + y / 1000);
    out[1] = static_cast<char>('0' + y / 100 % 10);
    put2(out + 2, y % 100);
    out[4] = '-';
    put2(out + 5, month);
    out[7] = '-';
    put2(out + 8, day);
    out[10] = ' ';
    put2(out + 11, static_cast<int>(secs / 3600));
    out[13] = ':';
    put2(out + 14, static_cast<int>(secs / 60 % 60));
    out[16] = ':';
    put2(out + 17, static_cast<int>(secs % 60));
    out[19] = '\0';
}

}  // namespace vyr::resume

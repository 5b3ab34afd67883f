/*
 * Turns number texts from playlist files into values, with none for a text that doesn't fit. Both
 * parsers check the characters themselves before calling std::from_chars, which alone would accept
 * a leading number and stop at the rest.
 */
#include "playlist/read_entry.h"

#include <charconv>
#include <cmath>

namespace vyr::playlist {

// "+7" gives 7 and a lone "+" none; "4294967296" passes the digit check but overflows, so it gives
// none as well.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    bool digits = false;
    bool dot = false;
    for (char c : body) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            // This also turns away exponents, "inf" and "nan", which from_chars would take.
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    // from_chars accepts a leading minus but no plus.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Only the far too large can overflow here; keep it finite.
        return std::nullopt;
    }
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace vyr::playlist

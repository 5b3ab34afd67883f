// Small UTF-8 helpers for comparing path texts: a lossy decode that turns
// invalid bytes into U+FFFD, and full Unicode lower-casing. Pure, any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace vyr::paths {

// `bytes` as valid UTF-8 by the one lossy rule of legacy::sanitize_utf8.
std::string utf8_lossy(std::string_view bytes);

// Lower-cases UTF-8 text by Unicode rules, including the mappings that
// change length (U+0130 becomes "i" + U+0307) and the word-final sigma.
// Invalid bytes are first replaced as by utf8_lossy().
std::string unicode_lower(std::string_view text);

}  // namespace vyr::paths

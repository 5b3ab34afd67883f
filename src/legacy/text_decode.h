// Decoding the earlier program's text files.
//
// Its button sets, settings and timed events were written in the Windows
// code page, but files edited since may be UTF-8. A file is taken as UTF-8
// only when every byte of it is valid UTF-8; otherwise each byte is one
// Windows-1252 character. Nothing is dropped or replaced, so a file always
// decodes to something a user can recognise. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr::legacy {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: unchanged when valid UTF-8, else decoded byte by
// byte as Windows-1252 (the five unassigned bytes 0x81, 0x8D, 0x8F, 0x90,
// 0x9D become the control characters of the same value). A leading
// byte-order mark is kept; readers that must skip it call strip_bom.
std::string decode_legacy_text(std::string_view bytes);

// `text` without a leading UTF-8 byte-order mark (EF BB BF), if it has one.
std::string_view strip_bom(std::string_view text);

// Trims Unicode white space from both ends of UTF-8 text. U+FEFF is not
// white space and stays.
std::string_view trim_unicode_space(std::string_view text);

// Unicode White_Space, the set trim_unicode_space removes.
bool is_unicode_space(char32_t c);

// `bytes` as valid UTF-8: each invalid sequence becomes one U+FFFD. An
// invalid sequence is the longest prefix that could have begun a valid one
// (at least one byte), the rule lossy UTF-8 decoders share, so a cut-off
// three-byte character gives one replacement, not two.
std::string sanitize_utf8(std::string_view bytes);

// One code point decoded at `i` under that rule: returns the bytes it
// takes (at least 1; `i` must lie inside `bytes`), and `cp` is U+FFFD for an
// invalid sequence.
std::size_t decode_utf8_lossy(std::string_view bytes, std::size_t i, char32_t& cp);

// The lines of `text`: split at LF only, each line without the CRs that
// end it. A CR inside a line stays part of it, so a play-log line holding
// one is written back as it was read.
std::vector<std::string_view> split_lines(std::string_view text);

// Appends the UTF-8 form of one code point (must be a valid scalar value).
void append_utf8(std::string& out, char32_t cp);

}  // namespace vyr::legacy

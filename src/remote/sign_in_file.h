// What the remote keeps of its sign-ins across a restart, in
// "vyr_remote_sign_ins.txt" in the data folder: the addresses that signed
// in with the PIN in force, the latest wrong PINs from any address, and
// the addresses whose own wrong PINs still count.
//
// Without it a restart would shut the studio's tablets out while someone
// guesses (they would be strangers again) and give the guesser fresh
// tries. The file holds no PIN: only a salted, slow hash of the one the
// addresses signed in with, so a file left over from another PIN trusts
// nobody. It is written owner-only, like the installation PIN's file.
//
//   PinCheck ............ the salted hash, made and matched
//   SignInMemory ........ the file's content, its text and its reader
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_clock.h"
#include "util/result.h"

namespace vyr::remote {

inline constexpr const char* kSignInFileName = "vyr_remote_sign_ins.txt";
// A few dozen short lines; one larger than this is not read.
inline constexpr std::size_t kMaxSignInFileBytes = std::size_t{1} << 20;
// The addresses kept, newest sign-in last; a studio has a handful of
// tablets, and the oldest goes first.
inline constexpr std::size_t kMaxSignedInAddresses = 64;
// Addresses with wrong PINs of their own that still count; the bound over
// all addresses lets only a few dozen a minute be counted.
inline constexpr std::size_t kMaxFailingAddresses = 256;

// A PIN's salted hash (PBKDF2 with SHA-256): a PIN of four digits cannot be
// hidden from whoever reads the file, but it costs them a search, and a
// longer one stays hidden.
struct PinCheck {
    std::string salt;    // bytes
    uint32_t rounds = 0;
    std::string digest;  // bytes
};

// A check of `pin` with a new random salt.
PinCheck make_pin_check(std::string_view pin);
// True when `check` was made from `pin`.
bool pin_check_matches(const PinCheck& check, std::string_view pin);

// One address's wrong PINs in a row and its lockout.
struct AddressFailures {
    std::string address;
    uint32_t in_a_row = 0;
    RemoteClock::time_point last{};          // its latest wrong PIN
    RemoteClock::time_point locked_until{};  // it may not try before this
    bool operator==(const AddressFailures&) const = default;
};

struct SignInMemory {
    std::optional<PinCheck> pin_check;        // the PIN `signed_in` holds for; none: it trusts nobody
    std::vector<std::string> signed_in;       // oldest sign-in first, at most kMaxSignedInAddresses
    std::vector<RemoteClock::time_point> failures;  // wrong PINs from any address, oldest first
    std::vector<AddressFailures> failing;     // at most kMaxFailingAddresses, one per address
};

// `address` signed in: it moves to the newest end, and the oldest goes
// when there are more than kMaxSignedInAddresses. False when it already
// was the newest (nothing changed).
bool note_signed_in(std::vector<std::string>& signed_in, const std::string& address);

// The file's text. Failure times are the remote clock's (the machine's
// monotonic clock, which a restarted program shares).
std::string sign_in_text(const SignInMemory& memory);
// What a text holds. Each line stands alone: one that does not read (a
// damaged line, an address that is none, a second PIN check) is passed
// over, so a damaged file costs at most what it lost.
SignInMemory parse_sign_in_text(std::string_view text);

struct SignInRead {
    SignInMemory memory;
    std::optional<std::string> problem;  // "Can't read {}: {}"; none for a missing file
};
// The file at `file`, read whole up to kMaxSignInFileBytes. Whatever goes
// wrong, the remote starts: as with a missing file, with nothing kept.
SignInRead read_sign_in_file(const std::filesystem::path& file);
// Replaces the file in one write, readable by its owner only.
Status write_sign_in_file(const std::filesystem::path& file, const SignInMemory& memory);

}  // namespace vyr::remote

/*
 * Turns the sign-in memory into a line-based text and back, and makes and matches the salted PIN
 * hash in it. Each line is a fixed key followed by its value, so reading picks a parser by prefix
 * and drops a value that does not parse whole. Reading collects the lines first and settles
 * afterwards what depends on several of them: duplicates, order, bounds, and whether the addresses
 * may be kept at all. Nothing here holds state between calls, and the file functions only wrap the
 * text ones.
 */
#include "remote/sign_in_file.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <set>
#include <system_error>

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include "util/safe_file.h"

namespace vyr::remote {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "# VYR remote: who signed in with the PIN in force, and the latest wrong PINs";
constexpr std::string_view kCheckKey = "pin_check=";
constexpr std::string_view kAddressKey = "signed_in=";
constexpr std::string_view kFailureKey = "wrong_pin_at=";
constexpr std::string_view kFailingKey = "address_failures=";
constexpr std::string_view kCheckKind = "pbkdf2-sha256";
// A few milliseconds, paid when the remote starts and when the PIN changes.
constexpr uint32_t kRounds = 10000;
// Far above kRounds: a damaged or planted line must not make a start slow.
constexpr uint32_t kMaxRounds = 1000000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;

// Gives an empty string when the hash cannot be computed. Callers need no separate error path,
// because an empty digest fails every check of its length.
std::string digest_of(std::string_view pin, std::string_view salt, uint32_t rounds) {
    std::string out(kDigestBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(pin.data(), int(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                                     int(salt.size()), int(rounds), EVP_sha256(), int(out.size()),
                                     reinterpret_cast<unsigned char*>(out.data()));
    if (ok != 1) return {};
    return out;
}

std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

std::optional<std::string> unhex(std::string_view text) {
    // Two digits make one byte, so an odd length cannot be whole. An empty text passes and gives
    // empty bytes; parse_check refuses those itself.
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (size_t k = 0; k < text.size(); k += 2) {
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(text.data() + k, text.data() + k + 2, v, 16);
        // The end is checked as well as the error, since from_chars stops quietly at the first
        // character that is no digit: "4g" would otherwise read as 4.
        if (ec != std::errc() || end != text.data() + k + 2) return std::nullopt;
        out.push_back(char(v));
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // Empty parts are kept, so "a::b" gives "a", "" and "b", and an empty text gives one empty
    // part. The callers' exact part counts rely on this. The parts are views into `text` and must
    // not outlive it.
    for (size_t at = 0;;) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

// The whole text as a decimal number, or none.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters refuse the whole number, so "12x" is none rather than 12.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "pbkdf2-sha256:{rounds}:{salt hex}:{digest hex}"
std::optional<PinCheck> parse_check(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, ':');
    if (parts.size() != 4 || parts[0] != kCheckKind) return std::nullopt;
    PinCheck check;
    const auto rounds = parse_number<uint32_t>(parts[1]);
    if (!rounds || *rounds == 0 || *rounds > kMaxRounds) return std::nullopt;
    check.rounds = *rounds;
    auto salt = unhex(parts[2]);
    auto digest = unhex(parts[3]);
    // The digest must have exactly the length digest_of produces. This also refuses a line written
    // from a check whose hash failed, as its digest part is empty.
    if (!salt || !digest || salt->empty() || digest->size() != kDigestBytes) return std::nullopt;
    check.salt = std::move(*salt);
    check.digest = std::move(*digest);
    return check;
}

// An address as the listener writes it: IPv4 or IPv6 (a zone after "%").
bool is_address(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    // Only the part before the zone is tested: "fe80::1%eth0" is judged as "fe80::1". The copy
    // gives inet_pton the terminated string it needs.
    std::string bare(text.substr(0, text.find('%')));
    // Sixteen bytes hold an IPv6 address, the larger of the two forms. The parsed bytes are not
    // used, only whether parsing succeeded.
    unsigned char buf[16];
    return ::inet_pton(AF_INET, bare.c_str(), buf) == 1 || ::inet_pton(AF_INET6, bare.c_str(), buf) == 1;
}

std::optional<RemoteClock::time_point> parse_time(std::string_view text) {
    const auto ticks = parse_number<RemoteClock::duration::rep>(text);
    if (!ticks) return std::nullopt;
    return RemoteClock::time_point(RemoteClock::duration(*ticks));
}

// "{address} {in a row} {last} {locked until}"
std::optional<AddressFailures> parse_failing(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, ' ');
    if (parts.size() != 4 || !is_address(parts[0])) return std::nullopt;
    const auto in_a_row = parse_number<uint32_t>(parts[1]);
    const auto last = parse_time(parts[2]);
    const auto until = parse_time(parts[3]);
    // A count of zero would be an entry without a wrong PIN, so it is refused like an unreadable
    // field.
    if (!in_a_row || *in_a_row == 0 || !last || !until) return std::nullopt;
    return AddressFailures{std::string(parts[0]), *in_a_row, *last, *until};
}

}  // namespace

PinCheck make_pin_check(std::string_view pin) {
    PinCheck check;
    std::random_device rd;
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t k = 0; k < kSaltBytes; ++k) check.salt.push_back(char(byte(rd)));
    check.rounds = kRounds;
    // If hashing fails, the digest stays empty and pin_check_matches refuses every PIN for this
    // check.
    check.digest = digest_of(pin, check.salt, check.rounds);
    return check;
}

bool pin_check_matches(const PinCheck& check, std::string_view pin) {
    // The bounds are tested here too because a PinCheck is a plain struct that need not come from
    // parse_check. They also keep the rounds within the int that digest_of converts them to.
    if (check.rounds == 0 || check.rounds > kMaxRounds || check.digest.size() != kDigestBytes) return false;
    const std::string digest = digest_of(pin, check.salt, check.rounds);
    // The length comparison catches a failed digest_of before the bytes are read. CRYPTO_memcmp
    // takes the same time wherever the first difference lies, so timing does not tell how much
    // matched.
    return digest.size() == check.digest.size() &&
           CRYPTO_memcmp(digest.data(), check.digest.data(), digest.size()) == 0;
}

bool note_signed_in(std::vector<std::string>& signed_in, const std::string& address) {
    if (!signed_in.empty() && signed_in.back() == address) return false;
    // Removing the old entry first keeps each address in the list once: with A, B, C stored, a new
    // sign-in from A gives B, C, A.
    std::erase(signed_in, address);
    signed_in.push_back(address);
    if (signed_in.size() > kMaxSignedInAddresses)
        signed_in.erase(signed_in.begin(), signed_in.end() - std::ptrdiff_t(kMaxSignedInAddresses));
    return true;
}

std::string sign_in_text(const SignInMemory& memory) {
    std::string out(kHeader);
    out += '\n';
    if (memory.pin_check) {
        const PinCheck& c = *memory.pin_check;
        out += fmt::format("{}{}:{}:{}:{}\n", kCheckKey, kCheckKind, c.rounds, hex(c.salt), hex(c.digest));
        // Addresses without the check they hold for would trust nobody.
        for (const std::string& a : memory.signed_in) out += fmt::format("{}{}\n", kAddressKey, a);
    }
    // Times are written as raw tick counts of RemoteClock, which parse_time reads back without
    // conversion. A change to the clock's tick unit would change what existing files mean.
    for (const auto t : memory.failures) out += fmt::format("{}{}\n", kFailureKey, t.time_since_epoch().count());
    for (const AddressFailures& f : memory.failing)
        out += fmt::format("{}{} {} {} {}\n", kFailingKey, f.address, f.in_a_row, f.last.time_since_epoch().count(),
                           f.locked_until.time_since_epoch().count());
    return out;
}

SignInMemory parse_sign_in_text(std::string_view text) {
    SignInMemory memory;
    bool check_seen = false;
    while (!text.empty()) {
        // A last line without a newline is still read: substr then takes the rest, and the prefix
        // removed is the whole text, which ends the loop.
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(kCheckKey)) {
            // Two checks: which one the addresses hold for is unknown.
            if (check_seen) memory.pin_check.reset();
            else memory.pin_check = parse_check(line.substr(kCheckKey.size()));
            // Set even when the line did not parse, so an unreadable first check followed by a
            // valid one also ends with no check.
            check_seen = true;
        } else if (line.starts_with(kAddressKey)) {
            const std::string address(line.substr(kAddressKey.size()));
            // The text lists the oldest sign-in first, so replaying the lines rebuilds the same
            // order. A repeated address ends at its later place, and the bound on the list holds
            // during reading too.
            if (is_address(address)) note_signed_in(memory.signed_in, address);
        } else if (line.starts_with(kFailureKey)) {
            if (const auto t = parse_time(line.substr(kFailureKey.size()))) memory.failures.push_back(*t);
        } else if (line.starts_with(kFailingKey)) {
            if (auto f = parse_failing(line.substr(kFailingKey.size()))) memory.failing.push_back(std::move(*f));
        }
    }
    // One per address, the later line holding; then the newest first, as
    // many as the bound.
    std::set<std::string_view> seen;
    std::vector<AddressFailures> failing;
    // Walking backwards meets the later line of an address first, and the set then turns the
    // earlier ones away. The set holds views into memory.failing, so that vector must stay
    // untouched until this loop is done.
    for (auto it = memory.failing.rbegin(); it != memory.failing.rend(); ++it)
        if (seen.insert(it->address).second) failing.push_back(*it);
    memory.failing = std::move(failing);
    // Sorting before the cut makes the resize drop the addresses whose latest wrong PIN is oldest.
    // On equal times the later line stays ahead, as the backward walk left it.
    std::stable_sort(memory.failing.begin(), memory.failing.end(),
                     [](const AddressFailures& a, const AddressFailures& b) { return a.last > b.last; });
    if (memory.failing.size() > kMaxFailingAddresses) memory.failing.resize(kMaxFailingAddresses);
    // Decided only after the loop, because the check may stand below the addresses or be withdrawn
    // by a second one.
    if (!memory.pin_check) memory.signed_in.clear();
    std::sort(memory.failures.begin(), memory.failures.end());
    return memory;
}

SignInRead read_sign_in_file(const fs::path& file) {
    SignInRead out;
    auto text = read_file(file, kMaxSignInFileBytes);
    if (!text.ok()) {
        std::error_code ec;
        // symlink_status does not follow links, so a link to a missing target is reported as a
        // problem, while a path with nothing there stays silent. The error_code overload keeps
        // this test from throwing.
        if (fs::exists(fs::symlink_status(file, ec))) out.problem = text.error();
        return out;
    }
    out.memory = parse_sign_in_text(*text);
    return out;
}

Status write_sign_in_file(const fs::path& file, const SignInMemory& memory) {
    return replace_file(file, sign_in_text(memory), "saving", FileAccess::OwnerOnly);
}

}  // namespace vyr::remote

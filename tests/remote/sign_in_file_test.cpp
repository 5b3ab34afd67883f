// What the remote keeps of its sign-ins across a restart: the file on its
// own (its text, its bound, a damaged or hostile one, who may read it) and
// two throttles on one file, the second standing for the program started
// again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "remote/remote_shared.h"
#include "remote/sign_in_file.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"

namespace vyr::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using Time = RemoteClock::time_point;

const Time t0 = Time(24h);
// Letters and a dash: a PIN that no hexadecimal text can contain by chance.
constexpr std::string_view kPin = "studio-2468";

unsigned mode_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

RemoteLimits limits() {
    RemoteLimits l;
    l.lockout_after = 5;
    l.all_fail_limit = 4;
    l.all_fail_window = 60s;
    return l;
}

// A data folder, and throttles that keep their sign-ins in its file: each
// one started after the last stands for the program restarted.
class RemoteSignInFile : public testing::Test {
protected:
    std::unique_ptr<AuthThrottle> started(Time now, std::string_view pin = kPin, RemoteLimits l = limits()) {
        auto throttle = std::make_unique<AuthThrottle>(l);
        throttle->keep_in(file, pin, 0, now);
        return throttle;
    }
    TempDir dir;
    const fs::path file = dir / kSignInFileName;
};

TEST_F(RemoteSignInFile, RoundTripOwnerOnlyAndNoPinInIt) {
    SignInMemory memory;
    memory.pin_check = make_pin_check(kPin);
    memory.signed_in = {"192.168.1.20", "10.0.0.7", "fe80::1%eth0", "2001:db8::5"};
    memory.failures = {t0 - 30s, t0 - 2s, t0};
    memory.failing = {{"10.0.0.30", 5, t0, t0 + 60s}, {"10.0.0.31", 2, t0 - 2s, Time{}}};
    ASSERT_TRUE(write_sign_in_file(file, memory).ok());

    EXPECT_EQ(mode_of(file), 0600u);
    const std::string text = test::slurp(file);
    EXPECT_EQ(text.find(kPin), std::string::npos) << text;
    const SignInRead read = read_sign_in_file(file);
    EXPECT_FALSE(read.problem);
    ASSERT_TRUE(read.memory.pin_check);
    EXPECT_TRUE(pin_check_matches(*read.memory.pin_check, kPin));
    EXPECT_FALSE(pin_check_matches(*read.memory.pin_check, "studio-2469"));
    EXPECT_FALSE(pin_check_matches(*read.memory.pin_check, ""));
    EXPECT_EQ(read.memory.signed_in, memory.signed_in);
    EXPECT_EQ(read.memory.failures, memory.failures);
    EXPECT_EQ(read.memory.failing, memory.failing);

    // The same PIN twice: two salts, so the file does not show that two
    // installations share a PIN.
    EXPECT_NE(make_pin_check(kPin).digest, memory.pin_check->digest);

    // A file an earlier copy left readable by everybody is owner-only
    // once written again.
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(write_sign_in_file(file, memory).ok());
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(RemoteSignInFile, AddressesAreBoundedOldestFirstOut) {
    std::vector<std::string> list;
    for (size_t k = 0; k < kMaxSignedInAddresses + 6; ++k)
        EXPECT_TRUE(note_signed_in(list, "10.0.1." + std::to_string(k)));
    ASSERT_EQ(list.size(), kMaxSignedInAddresses);
    EXPECT_EQ(list.front(), "10.0.1.6");
    EXPECT_EQ(list.back(), "10.0.1." + std::to_string(kMaxSignedInAddresses + 5));
    // Signing in again makes an address the newest, so it is the last to go.
    EXPECT_TRUE(note_signed_in(list, "10.0.1.6"));
    EXPECT_FALSE(note_signed_in(list, "10.0.1.6"));
    EXPECT_TRUE(note_signed_in(list, "10.0.2.1"));
    EXPECT_EQ(list.size(), kMaxSignedInAddresses);
    EXPECT_EQ(list.front(), "10.0.1.8");
    EXPECT_NE(std::find(list.begin(), list.end(), "10.0.1.6"), list.end());

    // A file holding more (written by hand, or by a build with a higher
    // bound) is read as its newest.
    SignInMemory memory;
    memory.pin_check = make_pin_check(kPin);
    for (size_t k = 0; k < 3 * kMaxSignedInAddresses; ++k) memory.signed_in.push_back("10.0.3." + std::to_string(k % 250));
    const SignInMemory read = parse_sign_in_text(sign_in_text(memory));
    EXPECT_EQ(read.signed_in.size(), kMaxSignedInAddresses);
    EXPECT_EQ(read.signed_in.back(), memory.signed_in.back());
}

// Each line stands alone; what does not read is passed over, and the
// addresses count only with the one check they hold for.
TEST_F(RemoteSignInFile, DamagedTexts) {
    const SignInMemory good = [] {
        SignInMemory m;
        m.pin_check = make_pin_check(kPin);
        m.signed_in = {"192.168.1.20"};
        m.failures = {t0};
        return m;
    }();
    const std::string text = sign_in_text(good);
    const size_t check_at = text.find("pin_check=");
    const std::string check_line = text.substr(check_at, text.find('\n', check_at) + 1 - check_at);
    const std::string failure_line = "wrong_pin_at=" + std::to_string(t0.time_since_epoch().count()) + "\n";
    struct Case {
        const char* what;
        std::string text;
        size_t addresses;
        size_t failures;
    };
    const std::vector<Case> cases = {
        {"whole", text, 1, 1},
        {"empty", "", 0, 0},
        {"binary", std::string("\0\xff\xfe\n\x01signed_in=\n", 16), 0, 0},
        {"no check: nobody trusted", "signed_in=192.168.1.20\n" + failure_line, 0, 1},
        {"two checks", check_line + check_line + "signed_in=192.168.1.20\n", 0, 0},
        {"check cut short", check_line.substr(0, 40) + "\nsigned_in=192.168.1.20\n", 0, 0},
        {"check with a billion rounds",
         "pin_check=pbkdf2-sha256:1000000000:00ff:" + std::string(64, 'a') + "\nsigned_in=192.168.1.20\n", 0, 0},
        {"check of another kind", "pin_check=md5:1:00:" + std::string(64, 'a') + "\nsigned_in=192.168.1.20\n", 0, 0},
        {"not an address", check_line + "signed_in=192.168.1.300\nsigned_in=../x\nsigned_in=\n", 0, 0},
        {"cut in the middle of an address", text.substr(0, text.find("signed_in=") + 16), 0, 0},
        {"bad address failures",
         "address_failures=10.0.0.1 0 1 1\naddress_failures=10.0.0.1 x 1 1\naddress_failures=10.0.0.1 3 1\n"
         "address_failures=nobody 3 1 1\n",
         0, 0},
        {"bad times", check_line + "wrong_pin_at=12x\nwrong_pin_at=\nwrong_pin_at=99999999999999999999999\n", 0, 0},
        {"CR LF", [&] {
             std::string t;
             for (char c : text) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return t;
         }(), 1, 1},
    };
    for (const Case& c : cases) {
        const SignInMemory m = parse_sign_in_text(c.text);
        EXPECT_EQ(m.signed_in.size(), c.addresses) << c.what;
        EXPECT_EQ(m.failures.size(), c.failures) << c.what;
        if (m.pin_check) EXPECT_TRUE(pin_check_matches(*m.pin_check, kPin)) << c.what;
    }
}

// What a file can be when the remote starts: a throttle that keeps its
// sign-ins there starts, with nothing kept, whatever it finds, and writes
// a good file in its place.
TEST_F(RemoteSignInFile, AnyFileStartsTheRemote) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"missing", [] {}},
        {"garbage", [&] { dir.write(kSignInFileName, std::string(4096, '\xff')); }},
        {"too large", [&] { test::sparse_file(file, "signed_in=10.0.0.1\n", kMaxSignInFileBytes + 1); }},
        {"unreadable", [&] {
             dir.write(kSignInFileName, "signed_in=10.0.0.1\n");
             ::chmod(file.c_str(), 0);
         }},
        {"a folder", [&] { fs::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(file, ec);
        c.make();
        const auto throttle = started(t0);
        EXPECT_FALSE(throttle->knows("10.0.0.1", 0));
        EXPECT_EQ(throttle->held_back("10.0.0.1", 0, t0), 0ms);
        throttle->note_success("10.0.0.1", 0);
        EXPECT_TRUE(throttle->knows("10.0.0.1", 0));
        if (fs::is_directory(file)) continue;  // nothing can be written there; the remote still runs
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(read_sign_in_file(file).memory.signed_in, std::vector<std::string>{"10.0.0.1"});
    }
}

// Two throttles on one file, one after the other: the program before and
// after a restart.
TEST_F(RemoteSignInFile, ARestartKeepsTabletsAndTheGuessersCount) {
    {
        const auto before = started(t0);
        before->note_success("10.0.0.9", 0);
        // Three failures from three addresses, one short of the bound.
        for (int k = 0; k < 3; ++k) before->note_failure("10.0.0." + std::to_string(20 + k), t0 + 10s + k * 1s);
    }
    EXPECT_EQ(mode_of(file), 0600u);

    const auto after = started(t0 + 20s);
    EXPECT_TRUE(after->knows("10.0.0.9", 0));
    // The fourth failure fills the bound as if there had been no restart:
    // strangers wait until the first is a window old, the tablet does not.
    EXPECT_EQ(after->judge("10.0.0.30", 0, false, t0 + 21s).kind, AuthThrottle::Verdict::No);
    EXPECT_EQ(after->held_back("10.0.0.31", 0, t0 + 22s), 48000ms);
    EXPECT_EQ(after->judge("10.0.0.9", 0, true, t0 + 22s).kind, AuthThrottle::Verdict::Yes);

    // Restarted again at once: still held back, from the same first failure.
    const auto again = started(t0 + 23s);
    EXPECT_EQ(again->held_back("10.0.0.31", 0, t0 + 23s), 47000ms);
    EXPECT_EQ(again->held_back("10.0.0.9", 0, t0 + 23s), 0ms);
    EXPECT_EQ(again->held_back("10.0.0.31", 0, t0 + 70s), 0ms);

    // Failures that seem to lie ahead (the machine restarted, its clock
    // from zero) hold strangers back a window at most.
    const auto rebooted = started(Time(5s));
    EXPECT_EQ(rebooted->held_back("10.0.0.31", 0, Time(5s)), 60000ms);
    EXPECT_EQ(rebooted->held_back("10.0.0.31", 0, Time(65s)), 0ms);
}

// One address's own count and lockout go on across a restart too.
TEST_F(RemoteSignInFile, ARestartKeepsAnAddressesLockout) {
    RemoteLimits l = limits();
    l.all_fail_limit = 100;  // only the addresses' own counts here
    {
        const auto before = started(t0, kPin, l);
        for (int k = 0; k < 5; ++k) before->note_failure("10.0.0.30", t0 + k * 1s);
        for (int k = 0; k < 3; ++k) before->note_failure("10.0.0.31", t0 + k * 1s);
        EXPECT_EQ(before->held_back("10.0.0.30", 0, t0 + 4s), 60000ms);
    }
    const auto after = started(t0 + 14s, kPin, l);
    EXPECT_EQ(after->held_back("10.0.0.30", 0, t0 + 14s), 50000ms);
    EXPECT_EQ(after->held_back("10.0.0.31", 0, t0 + 14s), 0ms);
    EXPECT_EQ(after->note_failure("10.0.0.31", t0 + 15s), 4u);
    EXPECT_EQ(after->note_failure("10.0.0.31", t0 + 16s), 5u);
    EXPECT_EQ(after->held_back("10.0.0.31", 0, t0 + 16s), 60000ms);
    // A tablet's right PIN forgets its failures in the file too.
    after->note_success("10.0.0.31", 0);
    const auto again = started(t0 + 17s, kPin, l);
    EXPECT_EQ(again->held_back("10.0.0.31", 0, t0 + 17s), 0ms);
    EXPECT_EQ(again->held_back("10.0.0.30", 0, t0 + 17s), 47000ms);
    // A lockout that seems to run far ahead (a clock from zero again) is
    // never longer than one lockout from now.
    const auto rebooted = started(Time(5s), kPin, l);
    EXPECT_EQ(rebooted->held_back("10.0.0.30", 0, Time(5s)), 60000ms);
}

// The kept addresses hold for one PIN: changed at Save they are gone from
// the file at once, and a file from another PIN (changed in the settings
// file while the program was off) trusts nobody.
TEST_F(RemoteSignInFile, ClearedWhenThePinChanges) {
    {
        const auto running = started(t0);
        running->note_success("10.0.0.9", 0);
        running->note_failure("10.0.0.20", t0);
        running->pin_changed("studio-1357", 1);
        EXPECT_FALSE(running->knows("10.0.0.9", 1));
        const SignInMemory kept = read_sign_in_file(file).memory;
        EXPECT_TRUE(kept.signed_in.empty());
        EXPECT_EQ(kept.failures.size(), 1u);  // the guessing goes on counting
        ASSERT_TRUE(kept.pin_check);
        EXPECT_TRUE(pin_check_matches(*kept.pin_check, "studio-1357"));
        // A sign-in with the new PIN is kept with it.
        running->note_success("10.0.0.10", 1);
        EXPECT_EQ(read_sign_in_file(file).memory.signed_in, std::vector<std::string>{"10.0.0.10"});
        // One still weighed against the old PIN is not.
        running->note_success("10.0.0.11", 0);
        EXPECT_EQ(read_sign_in_file(file).memory.signed_in, std::vector<std::string>{"10.0.0.10"});
    }
    EXPECT_FALSE(started(t0, "studio-0000")->knows("10.0.0.10", 0));
    EXPECT_TRUE(read_sign_in_file(file).memory.signed_in.empty());
    // Nor does the old PIN bring them back once they are gone.
    EXPECT_FALSE(started(t0, "studio-1357")->knows("10.0.0.10", 0));
}

// The bound holds across a restart: the oldest sign-in is the one gone.
TEST_F(RemoteSignInFile, TheBoundHoldsAcrossARestart) {
    {
        const auto before = started(t0);
        for (size_t k = 0; k <= kMaxSignedInAddresses; ++k) before->note_success("10.0.1." + std::to_string(k), 0);
    }
    const auto after = started(t0);
    EXPECT_FALSE(after->knows("10.0.1.0", 0));
    EXPECT_TRUE(after->knows("10.0.1.1", 0));
    EXPECT_TRUE(after->knows("10.0.1." + std::to_string(kMaxSignedInAddresses), 0));
}

}  // namespace
}  // namespace vyr::remote

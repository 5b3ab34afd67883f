/*
 * Checks how the audio files of a folder are found, put in natural order and matched against a
 * typed search. Real files in a TempDir serve where the file system decides, plain path strings
 * where the text alone does. Collecting and sorting are two calls here, so a listing is sorted
 * before it is compared. The scan thread does both itself and hands over one finished list through
 * a receiver.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "buttonbox/folder_listing.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::buttonbox {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.filename().string());
    return out;
}

TEST(FolderListing, OnlyAudioFilesDirectlyInTheFolder) {
    TempDir dir;
    // The extension is compared without regard to case (b.MP3, x.WAV) and the last one counts
    // (d.flac.bak). To std::filesystem ".wav" is a name without an extension, and that of "trail."
    // is a bare dot.
    for (const char* n : {"b.MP3", "A.wav", "c.txt", "d.flac.bak", ".wav", "x.WAV", "noext", "trail.", "t.opus"})
        dir.write(n, "x");
    fs::create_directories(dir / "e.wav");          // a folder named like audio
    dir.write("sub/inner.wav", "x");                // no recursion
    fs::create_directory_symlink(dir / "sub", dir / "link.wav");  // a link is judged by its name, not followed
    std::vector<fs::path> files = audio_files_in_folder(dir.path());
    // A directory is read in no particular order, so comparing the list unsorted would fail by
    // chance.
    sort_naturally(files);
    EXPECT_EQ(names(files), (std::vector<std::string>{"A.wav", "b.MP3", "link.wav", "t.opus", "x.WAV"}));
    for (const auto& f : files) EXPECT_EQ(f.parent_path(), dir.path());
    // A folder that is missing or not set gives an empty list instead of an exception.
    EXPECT_TRUE(audio_files_in_folder(dir / "missing").empty());
    EXPECT_TRUE(audio_files_in_folder("").empty());
}

TEST(FolderListing, NaturalOrder) {
    const struct {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"/f/Take 10.wav", "/f/Take 2.wav", "/f/take 1.mp3"}, {"/f/take 1.mp3", "/f/Take 2.wav", "/f/Take 10.wav"}},
        {{"/f/Jingle 10.wav", "/f/Jingle 9.wav"}, {"/f/Jingle 9.wav", "/f/Jingle 10.wav"}},
        {{"/f/a1.wav", "/f/a.wav"}, {"/f/a.wav", "/f/a1.wav"}},
        // Equal keys keep the listing's order.
        {{"/f/Ident 1.wav", "/f/Ident 01.wav"}, {"/f/Ident 1.wav", "/f/Ident 01.wav"}},
        {{"/f/Ident 01.wav", "/f/Ident 1.wav"}, {"/f/Ident 01.wav", "/f/Ident 1.wav"}},
        // Numbers too long for 64 bits saturate instead of wrapping round.
        {{"/f/99999999999999999999999.wav", "/f/5.wav"}, {"/f/5.wav", "/f/99999999999999999999999.wav"}},
        {{"/f/Éclair.wav", "/f/éa.wav"}, {"/f/éa.wav", "/f/Éclair.wav"}},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> files(c.in.begin(), c.in.end());
        // Sorts in place by key: "Take 10" and "Take 2" become {"take ", 10} and {"take ", 2}, so
        // 2 comes first, where plain text order would put "1" before "2".
        sort_naturally(files);
        std::vector<std::string> got;
        for (const auto& f : files) got.push_back(f.string());
        EXPECT_EQ(got, c.out) << c.in.front();
    }
    // A key is a row of pairs, lower-cased text and the number after it. Text that ends in digits
    // still gets a closing {"", 0}, and an empty name is that one pair.
    EXPECT_EQ(natural_key("Take 10"), (NaturalKey{{"take ", 10}, {"", 0}}));
    EXPECT_EQ(natural_key(""), (NaturalKey{{"", 0}}));
}

TEST(FolderListing, SearchWordsAndStems) {
    // The three bytes after "jin" are an em space in UTF-8, so Unicode blanks split words too.
    EXPECT_EQ(search_words("  ID \t jin\xE2\x80\x83 "), (std::vector<std::string>{"id", "jin"}));
    EXPECT_TRUE(search_words(" \t ").empty());
    const struct {
        const char* path;
        const char* query;
        bool match;
    } cases[] = {
        {"/j/Station ID jingle.wav", "  ID   jin ", true},
        {"/j/jingle station id.wav", "ID jin", true},
        {"/j/Station ID.wav", "ID jin", false},
        {"/jingles/news.wav", "jin", false},  // the folder does not count
        {"/j/news.wav", "wav", false},        // nor does the extension
        {"/j/anything.mp3", "   ", true},
        {"/j/CAFÉ Bed.mp3", "café", true},
    };
    // All words must occur in the stem, in any order and also as part of a longer word: "jin" is
    // found in "jingle". A query of blanks gives no words and so matches everything.
    for (const auto& c : cases) EXPECT_EQ(stem_matches(c.path, search_words(c.query)), c.match) << c.path << " / " << c.query;
}

TEST(FolderListing, ScanThreadSendsTheSortedList) {
    TempDir dir;
    for (const char* n : {"10.wav", "9.wav", "notes.txt"}) dir.write(n, "x");
    auto rx = start_folder_scan(dir.path().string());
    std::optional<std::vector<fs::path>> files;
    // try_recv does not wait, so it is polled. The list is stored within the poll itself, because
    // a received value cannot be fetched a second time.
    test::eventually([&] { return bool(files = rx.try_recv()); });
    ASSERT_TRUE(files);
    EXPECT_EQ(names(*files), (std::vector<std::string>{"9.wav", "10.wav"}));
}

}  // namespace
}  // namespace vyr::buttonbox

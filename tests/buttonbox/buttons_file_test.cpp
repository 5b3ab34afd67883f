/*
 * Pins down the text form of a button tree: what the writer puts out, how the reader treats odd or
 * damaged input, and which folder a file is taken from. Most parsing checks go straight from a
 * string to a box, while the folder checks work in a temporary directory and look at the box, its
 * source path and the notice together. A section header such as [5/3] is a path of cell numbers
 * counted from 1, so it means buttons[4].children.buttons[2] in memory. The last tests leave the
 * file format and check the label shown on a cell and the defaults of a fresh box.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "buttonbox/button_box.h"
#include "buttonbox/buttons_file.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vyr::buttonbox {
namespace {

using test::TempDir;

// Builds a tree with a value for each thing the text form has to carry: both path styles, a
// fractional and a whole font size, and boxes inside boxes. Its used cells become sections [1],
// [5], [5/3], [5/48] and [5/48/12].
ButtonBox sample_tree() {
    ButtonBox top = new_button_box();
    Button& a = top.buttons[0];
    a.kind = ButtonKind::Audio;
    a.path = "D:\\Jingles\\station id.mp3";
    a.label = "ID";
    a.instant = true;
    // Colours are written as six hex digits, so only an alpha of 255 can come back equal.
    a.text_colour = {0x12, 0xab, 0xef, 255};
    a.colour1 = {1, 2, 3, 255};
    a.colour2 = {250, 251, 252, 255};
    a.shade = Shade::LeftRight;
    a.font_size = 12.5f;
    a.bold = false;
    // Extras are an ordered list and not a map: the key "Start" appears twice, one key is empty
    // and one value holds an equals sign. All three must survive in this order.
    a.extras = {{"Start", "100"}, {"", "a=b"}, {"Start", "200"}};

    Button& box = top.buttons[4];
    // make_box has to come before the children are indexed, since a cell that is not a box may
    // have no child cells at all.
    make_box(box);
    box.label = "Sub";
    box.shade = Shade::Solid;
    Button& folder = box.children.buttons[2];
    folder.kind = ButtonKind::Folder;
    folder.path = "/audio/beds/";
    folder.font_size = 40;
    Button& deeper = box.children.buttons[47];
    make_box(deeper);
    deeper.children.buttons[11].kind = ButtonKind::Audio;
    deeper.children.buttons[11].path = "/a/b.wav";
    deeper.children.buttons[11].label = "";
    return top;
}

TEST(ButtonsFile, RoundTripKeepsTheWholeTree) {
    TempDir dir;
    ButtonBox top = sample_tree();
    ASSERT_TRUE(save_buttons_file(top, dir.path()).ok());
    std::string text = test::slurp(dir / kButtonsFileName);
    // rfind with position 0 tests for a prefix, so this fixes the header, the blank line and the
    // order Type before File. The reader depends on that order, because it drops a File line that
    // comes before its Type.
    EXPECT_EQ(text.rfind("; VYR Button Box\n\n[1]\nType=Audio\nFile=D:\\Jingles\\station id.mp3\n", 0), 0u);
    EXPECT_NE(text.find("FontSize=12.5\n"), std::string::npos);
    EXPECT_NE(text.find("Text=#12ABEF\n"), std::string::npos);
    // An extra is written as "X." plus its key. With an empty key and the value "a=b" the line has
    // two equals signs, and the first one is the separator.
    EXPECT_NE(text.find("X.=a=b\n"), std::string::npos);
    // Sub box sections follow their parent, depth first.
    EXPECT_LT(text.find("[5]\n"), text.find("[5/3]\n"));
    EXPECT_LT(text.find("[5/3]\n"), text.find("[5/48]\n"));
    EXPECT_LT(text.find("[5/48]\n"), text.find("[5/48/12]\n"));
    EXPECT_NE(text.find("[5/3]\nType=Folder\nFolder=/audio/beds/\n"), std::string::npos);
    EXPECT_NE(text.find("FontSize=40\n"), std::string::npos);

    // With an empty setting the data folder given second is the only candidate.
    ButtonsFileRead back = read_buttons_file("", dir.path());
    EXPECT_EQ(back.source, dir / kButtonsFileName);
    EXPECT_TRUE(back.notice.empty());
    // Compares the whole tree, nested boxes and extras included, so a field that is lost in either
    // direction fails here.
    EXPECT_EQ(back.box, top);
}

TEST(ButtonsFile, PathThatIsNotUtf8IsWrittenReadably) {
    // A Latin-1 file name from the disk must not make the next start refuse
    // the whole file.
    ButtonBox top = new_button_box();
    top.buttons[0].kind = ButtonKind::Audio;
    top.buttons[0].path = "/audio/caf\xE9.wav";
    top.buttons[1].kind = ButtonKind::Audio;
    top.buttons[1].path = "/audio/ok.wav";
    TempDir dir;
    ASSERT_TRUE(save_buttons_file(top, dir.path()).ok());
    ButtonsFileRead back = read_buttons_file("", dir.path());
    EXPECT_EQ(back.source, dir / kButtonsFileName);
    // EF BF BD is U+FFFD, the replacement character. Only the single byte E9 is replaced; the dot
    // after it is kept, so the name stays recognisable though it no longer matches the file on
    // disk.
    EXPECT_EQ(back.box.buttons[0].path, "/audio/caf\xEF\xBF\xBD.wav");
    EXPECT_EQ(back.box.buttons[1].path, "/audio/ok.wav");
}

TEST(ButtonsFile, EmptyBoxIsTheHeaderAlone) {
    // Cells that are still at their defaults get no section, so a fresh box leaves nothing but the
    // header line.
    EXPECT_EQ(buttons_file_text(new_button_box()), "; VYR Button Box\n");
    EXPECT_EQ(parse_buttons_text("; VYR Button Box\n"), new_button_box());
}

// Outer spaces in a label are the one thing here that does not survive a round trip: the box in
// memory holds them, the box read back does not.
TEST(ButtonsFile, LabelLosesOuterSpacesOnReading) {
    ButtonBox top = new_button_box();
    top.buttons[1].kind = ButtonKind::Audio;
    top.buttons[1].label = "  News  ";
    ButtonBox back = parse_buttons_text(buttons_file_text(top));
    EXPECT_EQ(back.buttons[1].label, "News");
}

// Each case: file text, then a check on the box read from it.
struct ReadCase {
    const char* name;
    const char* text;
    // Returns void because the ASSERT macros of GoogleTest can only be used in functions that
    // return nothing. A failed ASSERT leaves just this check, and the loop goes on with the next
    // case.
    std::function<void(const ButtonBox&)> check;
};

TEST(ButtonsFile, ReaderTable) {
    // Holds the defaults that a rejected value must leave in place. The colours case captures it
    // by reference, so it has to outlive the loop below.
    const Button fresh;
    const std::vector<ReadCase> cases = {
        {"sub box after its box", "[5]\nType=Box\n[5/3]\nType=Audio\nFile=a.wav\n",
         [](const ButtonBox& b) {
             // Stops the check before it indexes children that would not be there if the cell were
             // not a box.
             ASSERT_EQ(b.buttons[4].kind, ButtonKind::Box);
             EXPECT_EQ(b.buttons[4].children.buttons[2].kind, ButtonKind::Audio);
             EXPECT_EQ(b.buttons[4].children.buttons[2].path, "a.wav");
         }},
        {"sub box without its parent keeps parent's own fields",
         "[5]\nType=Audio\nFile=x.wav\nLabel=Keep\nColour1=#010203\n[5/3]\nType=Audio\nFile=a.wav\n[5]\nType=Box\n",
         [](const ButtonBox& b) {
             const Button& p = b.buttons[4];
             // Section [5/3] turns the audio cell 5 into a box, which clears its path but keeps
             // label and colours. The second [5] with Type=Box then finds a box already and must
             // not empty it.
             ASSERT_EQ(p.kind, ButtonKind::Box);
             EXPECT_EQ(p.path, "");
             EXPECT_EQ(p.label, "Keep");
             EXPECT_EQ(p.colour1, (Rgba{1, 2, 3, 255}));
             EXPECT_EQ(p.children.buttons[2].path, "a.wav");
         }},
        {"section numbers are decimal, leading zeros allowed",
         "[0005]\nType=Audio\nFile=a.wav\n[007/0003]\nLabel=deep\n[00049]\nLabel=no\n",
         [](const ButtonBox& b) {
             EXPECT_EQ(b.buttons[4].kind, ButtonKind::Audio);
             EXPECT_EQ(b.buttons[4].path, "a.wav");
             // No section [7] exists; the path [007/0003] alone makes cell 7 a box. [00049] is
             // read as 49, beyond the 48 cells, so its label goes nowhere.
             ASSERT_EQ(b.buttons[6].kind, ButtonKind::Box);
             EXPECT_EQ(b.buttons[6].children.buttons[2].label, "deep");
         }},
        {"bad headers switch key lines off",
         "[49]\nType=Audio\n[0]\nType=Audio\n[5/x]\nType=Audio\n[]\nType=Audio\n[ +7 / 2 ]\nType=Folder\n[+ 8]\nType=Folder\n[+]\nLabel=no\n",
         [](const ButtonBox& b) {
             // [5/x] fails as a whole: its valid first number must not already have turned cell 5
             // into a box.
             EXPECT_EQ(b.buttons[4].kind, ButtonKind::Empty);
             ASSERT_EQ(b.buttons[6].kind, ButtonKind::Box);
             EXPECT_EQ(b.buttons[6].children.buttons[1].kind, ButtonKind::Folder);
             // [ +7 / 2 ] was the last good header. If [+] did not switch key lines off, its
             // "Label=no" would land in this cell.
             EXPECT_EQ(b.buttons[6].children.buttons[1].label, "");
         }},
        {"file before type is lost; file in a folder section ignored",
         "[1]\nFile=a.wav\nType=Audio\n[2]\nType=Folder\nFile=b.wav\nFolder=/f\n",
         [](const ButtonBox& b) {
             EXPECT_EQ(b.buttons[0].kind, ButtonKind::Audio);
             // File counts only once the cell is Audio, and here the cell was still Empty when the
             // line was read.
             EXPECT_EQ(b.buttons[0].path, "");
             EXPECT_EQ(b.buttons[1].path, "/f");
         }},
        {"colours", "[1]\nColour1=#ff8000\nColour2=#FF80\nText=FF8000\n[2]\nColour1=#+12345\nColour2=#12345G\n",
         [&](const ButtonBox& b) {
             // Lower case digits are accepted; the four digits of Colour2 and the missing # of
             // Text are not, and those fields keep their defaults.
             EXPECT_EQ(b.buttons[0].colour1, (Rgba{255, 128, 0, 255}));
             EXPECT_EQ(b.buttons[0].colour2, fresh.colour2);
             EXPECT_EQ(b.buttons[0].text_colour, fresh.text_colour);
             // The plus sign takes one of the six places after the #, so "+12345" is read as
             // 0x012345, giving 01, 23 and 45.
             EXPECT_EQ(b.buttons[1].colour1, (Rgba{0x01, 0x23, 0x45, 255}));
             EXPECT_EQ(b.buttons[1].colour2, fresh.colour2);
         }},
        {"font sizes",
         "[1]\nFontSize=3\n[2]\nFontSize=99\n[3]\nFontSize=big\n[4]\nFontSize=nan\n[5]\nFontSize=inf\n"
         "[6]\nFontSize=-inf\n[7]\nFontSize=12.5\n[8]\nFontSize=1e400\n",
         [](const ButtonBox& b) {
             // Finite numbers are clamped to 6 to 40, so 3 gives 6 and 99 gives 40. Text, nan,
             // both infinities and the overflowing 1e400 leave the default 12, so -inf does not
             // become 6.
             const float want[] = {6, 40, 12, 12, 12, 12, 12.5f, 12};
             for (int i = 0; i < 8; ++i) EXPECT_EQ(b.buttons[i].font_size, want[i]) << i;
         }},
        {"bold and instant", "[1]\nBold=\nInstant=true\n[2]\nBold=0\nInstant=1\n",
         [](const ButtonBox& b) {
             // An empty Bold leaves the default, which is true. For Instant the word "true" does
             // not count, only 1 does.
             EXPECT_TRUE(b.buttons[0].bold);
             EXPECT_FALSE(b.buttons[0].instant);
             EXPECT_FALSE(b.buttons[1].bold);
             EXPECT_TRUE(b.buttons[1].instant);
         }},
        {"extras, case-sensitive keys, lines before any section",
         "Label=before\n[3]\ntype=Audio\nX.k=1\nX.k=2\nX.=e\nX.v=a=b\n",
         [](const ButtonBox& b) {
             // The key "type" in lower case is not "Type", so the cell stays Empty, yet its extras
             // are still read.
             EXPECT_EQ(b.buttons[3 - 1].kind, ButtonKind::Empty);
             EXPECT_EQ(b.buttons[0].label, "");
             EXPECT_EQ(b.buttons[2].extras,
                       (std::vector<ButtonExtra>{{"k", "1"}, {"k", "2"}, {"", "e"}, {"v", "a=b"}}));
         }},
        {"CR LF line ends and Unicode spaces", "[4]\r\n\xC2\xA0Type = Audio \r\nFile=\xE2\x80\x83x.wav\r\n",
         [](const ButtonBox& b) {
             // C2 A0 is a no-break space and E2 80 83 an em space. Both are trimmed like ordinary
             // spaces, and so is the CR at the line end.
             EXPECT_EQ(b.buttons[3].kind, ButtonKind::Audio);
             EXPECT_EQ(b.buttons[3].path, "x.wav");
         }},
        {"other type empties a box", "[5/3]\nType=Audio\n[5]\nType=Jingle\n",
         [](const ButtonBox& b) {
             // An unknown type makes the cell Empty, and the children made by the earlier [5/3] go
             // with it.
             EXPECT_EQ(b.buttons[4].kind, ButtonKind::Empty);
             EXPECT_TRUE(b.buttons[4].children.buttons.empty());
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(parse_buttons_text(c.text));
    }
}

TEST(ButtonsFile, HostileNestingIsBounded) {
    // A header nested deeper than the program allows starts no section,
    // whatever its length; the deepest allowed path still reads.
    std::string deep = "[1";
    for (int i = 0; i < 200000; ++i) deep += "/1";
    deep += "]\nType=Audio\n";
    ButtonBox b = parse_buttons_text(deep);
    // The Type line after the rejected header must not reach any cell either, so the result equals
    // a fresh box.
    EXPECT_EQ(b, new_button_box());

    std::string limit = "[1";
    // Starts at 1 because the string already holds the first number; the finished path has
    // kMaxBoxDepth - 1 numbers.
    for (int i = 1; i < kMaxBoxDepth - 1; ++i) limit += "/1";
    limit += "]\nType=Audio\nFile=deep.wav\n";
    b = parse_buttons_text(limit);
    const Button* at = &b.buttons[0];
    int depth = 1;
    // Each number of the path except the last is a box on cell 1, so the walk ends at the audio
    // cell, and depth equals the count of numbers.
    while (at->kind == ButtonKind::Box) {
        at = &at->children.buttons[0];
        ++depth;
    }
    EXPECT_EQ(depth, kMaxBoxDepth - 1);
    EXPECT_EQ(at->path, "deep.wav");
    // The tree writes and reads back the same.
    EXPECT_EQ(parse_buttons_text(buttons_file_text(b)), b);
}

TEST(ButtonsFile, ACraftedFileCreatesNoMoreThanTheBoxBudget) {
    // Every section asks for a new chain of boxes, 14 levels deep: left
    // unbounded, a file of this size takes gigabytes.
    std::string text;
    size_t sections = 0;
    // Stops at 400 sections: 8 full rounds of 48 and 16 from the ninth. Each section needs 13
    // boxes of its own besides the one on cell a, so together they ask for 400 * 13 + 9 = 5209
    // boxes.
    for (int a = 1; a <= 48 && sections < 400; ++a)
        for (int b = 1; b <= 48 && sections < 400; ++b, ++sections)
            text += fmt::format("[{}/{}/1/1/1/1/1/1/1/1/1/1/1/1/1]\nLabel=x\n", a, b);
    size_t skipped = 0;
    ButtonBox box = parse_buttons_text(text, &skipped);
    // A std::function, because the lambda calls itself by name. It counts each box below the given
    // one, not the top box itself.
    std::function<size_t(const ButtonBox&)> boxes = [&](const ButtonBox& bx) {
        size_t n = 0;
        for (const Button& btn : bx.buttons)
            if (btn.kind == ButtonKind::Box) n += 1 + boxes(btn.children);
        return n;
    };
    EXPECT_LE(boxes(box), kMaxBoxesPerFile);
    EXPECT_GT(skipped, 0u);
    // The sections read before the budget ran out are all there.
    EXPECT_EQ(box.buttons[0].children.buttons[0].children.buttons[0].label, "");
    const Button* first = &box.buttons[0].children.buttons[0];
    // Two numbers are already walked, and 13 more reach the fifteenth and last of section
    // [1/1/...], where the label is.
    for (int level = 0; level < 13; ++level) first = &first->children.buttons[0];
    EXPECT_EQ(first->label, "x");

    TempDir dir;
    dir.write("vyr_buttons.txt", text);
    ButtonsFileRead r = read_buttons_file("", dir.path());
    // The same text read from disk must skip as many sections as the direct parse did, and the
    // notice must give that number.
    EXPECT_EQ(r.notice, fmt::format("{}: {} sections skipped, a Button Box file holds at most {} boxes",
                                    (dir / "vyr_buttons.txt").string(), skipped, kMaxBoxesPerFile));
}

TEST(ButtonsFile, CandidatesInOrder) {
    TempDir dir;
    auto data = dir / "data";
    auto boxes = dir / "boxes";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(boxes);
    dir.write("data/vyr_buttons.txt", "[1]\nLabel=data\n");
    dir.write("boxes/vyr_buttons.txt", "[1]\nLabel=boxes\n");

    // Spaces and tabs around the setting are trimmed, and its folder wins over the data folder. A
    // setting of spaces alone counts as not set.
    EXPECT_EQ(read_buttons_file("  " + boxes.string() + "\t", data).box.buttons[0].label, "boxes");
    EXPECT_EQ(read_buttons_file("   ", data).box.buttons[0].label, "data");
    // A missing setting folder falls through to the data folder, silently.
    ButtonsFileRead r = read_buttons_file((dir / "nowhere").string(), data);
    EXPECT_EQ(r.box.buttons[0].label, "data");
    EXPECT_TRUE(r.notice.empty());
    // Nothing anywhere: a fresh box.
    r = read_buttons_file("", dir / "empty");
    // An empty source is how a caller can tell a fresh box from one that was read from a file.
    EXPECT_TRUE(r.source.empty());
    EXPECT_EQ(r.box, new_button_box());
}

TEST(ButtonsFile, SettingsPathsNameTheFolder) {
    TempDir dir;
    dir.write("vyr_buttons.txt", "[2]\nLabel=from settings\n");
    // The folder setting is entry 7 of the list; the others stay empty here. Its outer spaces are
    // trimmed as well.
    std::vector<std::string> paths(18);
    paths[7] = " " + dir.path().string() + " ";  // "buttonbox"
    ButtonsFileRead r = read_buttons_file(paths);
    EXPECT_EQ(r.source, dir / kButtonsFileName);
    EXPECT_EQ(r.box.buttons[1].label, "from settings");
}

TEST(ButtonsFile, UnusableFileIsKeptBeforeASaveCanOverwriteIt) {
    TempDir dir;
    std::string bad = "[1]\nLabel=Caf\xE9\n";  // Latin-1 byte: not UTF-8
    dir.write("vyr_buttons.txt", bad);
    ButtonsFileRead r = read_buttons_file("", dir.path());
    EXPECT_EQ(r.box, new_button_box());
    EXPECT_NE(r.notice.find("not UTF-8"), std::string::npos) << r.notice;
    EXPECT_NE(r.notice.find("vyr_buttons.txt.bak"), std::string::npos) << r.notice;
    // The rescued copy holds the original bytes, not a repaired text, so the user's labels can
    // still be recovered from it.
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), bad);

    // The later save writes a new file; the rescued one stays.
    ASSERT_TRUE(save_buttons_file(r.box, dir.path()).ok());
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), bad);

    // A second incident does not overwrite the first rescued file.
    dir.write("vyr_buttons.txt", "\xFF");
    r = read_buttons_file("", dir.path());
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), bad);
    // With .bak taken, the next rescue goes to .bak2. The byte FF never occurs in UTF-8, so this
    // file is refused too.
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak2"), "\xFF");
}

TEST(ButtonsFile, UnreadableSetFolderFileIsKeptAndDataFolderUsed) {
    // A folder in the file's place cannot be read by anyone, root included.
    TempDir dir;
    auto data = dir / "data";
    auto boxes = dir / "boxes";
    dir.write("data/vyr_buttons.txt", "[1]\nLabel=data\n");
    // The path makes vyr_buttons.txt a directory with a file inside it.
    dir.write("boxes/vyr_buttons.txt/inside", "kept");
    ButtonsFileRead r = read_buttons_file(boxes.string(), data);
    EXPECT_EQ(r.box.buttons[0].label, "data");
    // Unlike a missing setting folder, which is passed over silently, a file that is there but
    // can't be read gives a notice even though the data folder's box is used.
    EXPECT_NE(r.notice.find("Can't read"), std::string::npos) << r.notice;
    EXPECT_EQ(test::slurp(boxes / "vyr_buttons.txt.bak" / "inside"), "kept");
    EXPECT_FALSE(std::filesystem::exists(boxes / "vyr_buttons.txt"));
}

TEST(ButtonsFile, UnreadableFileIsKept) {
    TempDir dir;
    auto locked = dir.write("vyr_buttons.txt", "[1]\nLabel=mine\n");
    // Mode 0 does not stop root from reading, so the read has to run without root's rights. The
    // body hands back a string: the notice if all went well, otherwise the label that was read
    // after all, which then shows in the failure message.
    const std::string notice = test::run_unprivileged(
        dir.path(), [&] { ::chmod(locked.c_str(), 0); },
        [&] {
            ButtonsFileRead r = read_buttons_file("", dir.path());
            return r.box == new_button_box() ? r.notice : "read: " + r.box.buttons[0].label;
        });
    EXPECT_NE(notice.find("Can't read"), std::string::npos) << notice;
    // Renaming needs rights on the folder and not on the file, so even a file nobody may read can
    // be put aside. It has to be made readable again before its content can be compared.
    EXPECT_TRUE(std::filesystem::exists(dir / "vyr_buttons.txt.bak"));
    ::chmod((dir / "vyr_buttons.txt.bak").c_str(), 0600);
    EXPECT_EQ(test::slurp(dir / "vyr_buttons.txt.bak"), "[1]\nLabel=mine\n");
}

TEST(ButtonsFile, SaveIntoMissingFolderFails) {
    TempDir dir;
    // Saving does not create the folder; it reports an error instead.
    Status st = save_buttons_file(new_button_box(), dir / "missing");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Couldn't save the buttons: ", 0), 0u) << st.error();
}

TEST(ButtonBox, CellLabels) {
    struct Case {
        ButtonKind kind;
        const char* path;
        const char* label;
        const char* want;
    };
    // An audio cell without a label shows the file name minus its last extension, where a leading
    // dot starts no extension. A folder cell drops trailing separators and shows the last part, or
    // the whole path if that part would say nothing, as with "/" or "..". A label of spaces counts
    // as none, but any other label is shown with its spaces.
    const Case cases[] = {
        {ButtonKind::Audio, "/a/b/jingle.one.mp3", "", "jingle.one"},
        {ButtonKind::Audio, "D:\\Music\\a.mp3", "   ", "a"},
        {ButtonKind::Audio, "/a/.hidden", "", ".hidden"},
        {ButtonKind::Audio, "/a/dir/", "", ""},
        {ButtonKind::Audio, "/a/x.wav", " Mine ", " Mine "},
        {ButtonKind::Box, "", "", "Box"},
        {ButtonKind::Folder, "/audio/beds//", "", "beds"},
        {ButtonKind::Folder, "\\\\NAS\\Audio\\Beds", "", "Beds"},
        {ButtonKind::Folder, "C:\\", "", "C:\\"},
        {ButtonKind::Folder, "/audio/..", "", "/audio/.."},
        {ButtonKind::Folder, "/", "", "/"},
        {ButtonKind::Empty, "", "", ""},
    };
    for (const Case& c : cases) {
        Button b;
        b.kind = c.kind;
        b.path = c.path;
        b.label = c.label;
        EXPECT_EQ(cell_label(b), c.want) << c.path << " / '" << c.label << "'";
    }
}

TEST(ButtonBox, FreshBox) {
    ButtonBox box = new_button_box();
    ASSERT_EQ(box.buttons.size(), 48u);
    // The last cell stands for the others. Its values are also what the reader falls back to, so
    // changing a default here changes how files with missing or refused values look.
    const Button& b = box.buttons[47];
    EXPECT_EQ(b.kind, ButtonKind::Empty);
    EXPECT_EQ(b.colour1, (Rgba{40, 40, 48, 255}));
    EXPECT_EQ(b.colour2, (Rgba{14, 14, 18, 255}));
    EXPECT_EQ(b.font_size, 12.0f);
    EXPECT_EQ(b.shade, Shade::TopBottom);
    EXPECT_TRUE(b.bold);
    EXPECT_FALSE(b.instant);
}

}  // namespace
}  // namespace vyr::buttonbox

// Button sets of the earlier program, written from its grammar into
// temporary folders: Windows-1252 bytes, CR LF line ends, sub box files
// named "{stem}~{n}.but".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "buttonbox/but_import.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vyr::buttonbox {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ButImport, ButtonsFromSections) {
    TempDir dir;
    const fs::path top = dir.write("Set.but",
                                   "[General]\r\nfile=ignored.wav\r\n"
                                   "[BUT1]\r\nfile= C:\\Jingles\\Caf\xE9 ID.WAV \r\ntype=0\r\ncaption= Caf\xE9 \r\n"
                                   "backcoll=255\r\nbackcolr=16711680\r\nfontcol=16777215\r\nfont size=100\r\n"
                                   "font bold=0\r\nStart=12\r\nvolume= 3 \r\n"
                                   "[BUT2]\r\nfile=C:\\Beds\r\ntype=4\r\nbackcoll=65280\r\nbackcolr=65280\r\n"
                                   "[BUT3]\r\ntype=2\r\ncaption=no file\r\n"
                                   "[BUT4]\r\nfile=x.mp3\r\nbackcolr=123\r\nfont bold=yes\r\nfont size=word\r\n"
                                   "[but5]\r\nfile=lower.wav\r\n"
                                   "[BUT49]\r\nfile=far.wav\r\n"
                                   "[BUT0]\r\nfile=zero.wav\r\n"
                                   "[BUT +6 ]\r\nfile=six.wav\r\nFILE=second.wav\r\n"
                                   "[BUT7]\r\nfile=old.wav\r\n[BUT7]\r\nfile=new.wav\r\n");
    auto r = import_but_file(top);
    ASSERT_TRUE(r) << r.error();
    const BoxImport& im = r.value();
    const auto& b = im.button_box.buttons;
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(im.top_file, top);
    EXPECT_EQ(im.button_count, 6u);  // 1, 2, 4, 6 and both 7s
    EXPECT_EQ(im.nested_box_count, 0u);

    EXPECT_EQ(b[0].kind, ButtonKind::Audio);
    EXPECT_EQ(b[0].path, "C:\\Jingles\\Caf\xC3\xA9 ID.WAV");
    EXPECT_EQ(b[0].label, "Caf\xC3\xA9");
    EXPECT_EQ(b[0].colour1, (Rgba{255, 0, 0, 255}));  // COLORREF: red in the low byte
    EXPECT_EQ(b[0].colour2, (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(b[0].shade, Shade::LeftRight);
    EXPECT_EQ(b[0].text_colour, (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(b[0].font_size, 40.0f);
    EXPECT_FALSE(b[0].bold);
    EXPECT_FALSE(b[0].instant);
    EXPECT_EQ(b[0].extras, (std::vector<ButtonExtra>{{"VYR3 Type", "0"}, {"Start", "12"}, {"volume", " 3 "}}));

    EXPECT_EQ(b[1].kind, ButtonKind::Folder);
    EXPECT_EQ(b[1].shade, Shade::Solid);
    EXPECT_EQ(b[1].colour1, (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(b[1].text_colour, (Rgba{0, 0, 0, 255}));  // black by default
    EXPECT_EQ(b[1].extras.front(), (ButtonExtra{"VYR3 Type", "4"}));

    EXPECT_EQ(b[2].kind, ButtonKind::Empty);  // no file, not a sub box: skipped
    EXPECT_EQ(b[3].shade, Shade::Solid);
    EXPECT_EQ(b[3].colour1, (Rgba{123, 0, 0, 255}));
    EXPECT_EQ(b[3].colour2, (Rgba{123, 0, 0, 255}));
    EXPECT_TRUE(b[3].bold);
    EXPECT_EQ(b[3].font_size, 12.0f);
    EXPECT_TRUE(b[3].extras.empty());  // no "type" key: no "VYR3 Type" extra
    EXPECT_EQ(b[4].kind, ButtonKind::Empty);  // "but5" is not a BUT section
    EXPECT_EQ(b[5].path, "six.wav");
    EXPECT_EQ(b[6].path, "new.wav");
    Button fresh;
    EXPECT_EQ(b[7], fresh);
}

TEST(ButImport, Colours) {
    const struct {
        const char* text;
        std::optional<Rgba> colour;
    } cases[] = {{"255", Rgba{255, 0, 0, 255}}, {"16711680", Rgba{0, 0, 255, 255}}, {" +65280 ", Rgba{0, 255, 0, 255}},
                 {"0", Rgba{0, 0, 0, 255}},     {"-0", Rgba{0, 0, 0, 255}},         {"16777216", std::nullopt},
                 {"-1", std::nullopt},          {"red", std::nullopt},              {"", std::nullopt},
                 {"+", std::nullopt},           {"12x", std::nullopt},              {"99999999999999999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_but_colour(c.text), c.colour) << c.text;
}

TEST(ButImport, ByteOrderMarkDoesNotCostTheFirstButton) {
    TempDir dir;
    // A mark before Windows-1252 text: the file is not UTF-8, so the mark's
    // three bytes would decode as letters in front of "[BUT1]".
    const fs::path top = dir.write("Marked.but", "\xEF\xBB\xBF[BUT1]\r\nfile=Caf\xE9.wav\r\n[BUT2]\r\nfile=b.wav\r\n");
    auto r = import_but_file(top);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().button_box.buttons[0].path, "Caf\xC3\xA9.wav");
    EXPECT_EQ(r.value().button_count, 2u);
    // And before UTF-8 text.
    const fs::path utf8 = dir.write("Utf8.but", "\xEF\xBB\xBF[BUT1]\nfile=Caf\xC3\xA9.wav\n");
    EXPECT_EQ(import_but_file(utf8).value().button_box.buttons[0].path, "Caf\xC3\xA9.wav");
}

// A chain of sub boxes on button 2 of every file, `files` files long.
fs::path write_chain(const TempDir& dir, int files) {
    std::string stem = "Deep";
    for (int level = 0; level < files; ++level) {
        // Each level's sub box file is named from its parent file's stem:
        // Deep.but, Deep~2.but, Deep~2~2.but, ...
        dir.write(stem + ".but",
                  "[BUT1]\r\nfile=level" + std::to_string(level) + ".wav\r\n[BUT2]\r\ntype=1\r\ncaption=down\r\n");
        stem += "~2";
    }
    return dir / "Deep.but";
}

TEST(ButImport, EightFilesDeepIsReadWhole) {
    TempDir dir;
    const fs::path top = write_chain(dir, 9);  // a ninth file exists but is never looked for
    auto r = import_but_file(top);
    ASSERT_TRUE(r) << r.error();
    const BoxImport& im = r.value();
    const ButtonBox* box = &im.button_box;
    for (int level = 0; level < 8; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(box->buttons[0].path, "level" + std::to_string(level) + ".wav");
        ASSERT_EQ(box->buttons[1].kind, ButtonKind::Box);
        box = &box->buttons[1].children;
    }
    // The sub box button of the eighth file gets an empty box.
    EXPECT_EQ(*box, new_button_box());
    EXPECT_EQ(im.nested_box_count, 7u);
    EXPECT_EQ(im.button_count, 16u);
    EXPECT_TRUE(im.missing_files.empty());
}

TEST(ButImport, MissingAndUpperCaseSubBoxFiles) {
    TempDir dir;
    const fs::path top = dir.write("Set.but",
                                   "[BUT3]\ntype=1\ncaption=Found upper\n"
                                   "[BUT5]\ntype=1\ncaption=Gone\n"
                                   "[BUT9]\ntype=1\n");
    dir.write("SET~3.BUT", "[BUT4]\nfile=inner.wav\n");  // copied from Windows in capitals
    auto r = import_but_file(top);
    ASSERT_TRUE(r) << r.error();
    const BoxImport& im = r.value();
    EXPECT_EQ(im.button_box.buttons[2].children.buttons[3].path, "inner.wav");
    EXPECT_EQ(im.missing_files, (std::vector<std::string>{"Set~5.but", "Set~9.but"}));
    EXPECT_EQ(im.nested_box_count, 3u);
    EXPECT_EQ(im.button_count, 4u);
    EXPECT_EQ(im.button_box.buttons[4].children, new_button_box());
    EXPECT_EQ(im.button_box.buttons[4].label, "Gone");
}

// Every missing sub box file listed the folder again for a name in other
// letters: 48 missing ones in a folder of 50,000 files took seconds. One
// import lists a folder once, whatever goes missing, at any depth.
TEST(ButImport, AFolderIsListedOncePerImport) {
    TempDir dir;
    const fs::path top = dir.write("Set.but",
                                   "[BUT2]\ntype=1\n[BUT3]\ntype=1\n[BUT4]\ntype=1\n[BUT5]\ntype=1\n");
    dir.write("SET~3.BUT", "[BUT1]\ntype=1\n[BUT6]\ntype=1\n");  // found by its letters, two missing below
    dir.write("Set~4.but", "[BUT9]\nfile=nine.wav\n");
    SubBoxFolders folders;
    auto r = import_but_file(top, &folders);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->missing_files, (std::vector<std::string>{"Set~2.but", "SET~3~1.but", "SET~3~6.but", "Set~5.but"}));
    EXPECT_EQ(r->button_box.buttons[3].children.buttons[8].path, "nine.wav");
    EXPECT_EQ(folders.listings(), 1u);
}

TEST(ButImport, UnreadableFilesEndTheImport) {
    TempDir dir;
    const fs::path top = dir.write("Set.but", "[BUT1]\ntype=1\n");
    const fs::path sub = dir.write("Set~1.but", "[BUT1]\nfile=a.wav\n");
    const std::string error = test::run_unprivileged(
        dir.path(), [&] { ::chmod(sub.c_str(), 0); },
        [&] {
            auto r = import_but_file(top);
            return r ? std::string("imported") : r.error();
        });
    EXPECT_EQ(error.rfind("Can't read " + sub.string() + ": ", 0), 0u) << error;
    EXPECT_FALSE(import_but_file(dir / "none.but"));
}

TEST(ButImport, SubBoxFileThatIsAFolderIsAnError) {
    TempDir dir;
    const fs::path top = dir.write("Set.but", "[BUT1]\ntype=1\n");
    fs::create_directories(dir / "Set~1.but");
    auto r = import_but_file(top);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Can't read"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace vyr::buttonbox

// The main window's texts as a presenter reads them, end to end: the real
// `vyr` with a playlist whose titles are in Cyrillic and Japanese, on the
// virtual display at 1600 x 900 and at the smallest size, 1100 x 620. Each
// screenshot is read by OCR (tesseract, with its Russian and Japanese
// models): the titles in the playlist rows and the large bold title on
// air at both sizes, and at 1100 x 620 the value boxes' names and the
// on-air row's start time with its colons. Then the windows over it, each
// opened by its own control: the row menu's line that names the row it
// deletes, and the track detail window's heading.
//
// tesseract reads one line at a time, fast: each line is found by its
// pixels inside the place the layout gives, cut out, turned into dark
// text on white, enlarged and read as a single line (at a few
// enlargements, until one reads right). A title must read within a small
// edit distance of itself: a script drawn as "?" or as the missing-glyph
// mark reads as something else entirely. A label or a time must read
// exactly.
//
// The 10-pixel texts (the F-key hints, the lines under the title on air)
// are not read here: their capitals stand 5 pixels high, where tesseract
// takes a 5 for an S and a 4 for a 6 however the line is enlarged. Their
// drawn size and contrast are checked on headless frames.
//
// Sections: reading a line / comparing / the program / test.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "paths/path_mapping.h"
#include "remote/remote_client.h"
#include "resume/crash_log.h"
#include "schedule/settings.h"
#include "support/audio_fixtures.h"
#include "support/free_port.h"
#include "support/program_run.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"
#include "support/x_client.h"
#include "views/info/info_panel.h"
#include "views/main_layout.h"
#include "views/paint.h"
#include "views/playlist/row_logic.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Colour = std::array<uint8_t, 3>;

constexpr const char* kCyrillic = "Кино — Группа крови";
constexpr const char* kJapanese = "坂本九 上を向いて歩こう";

// Text colours and the grounds they are drawn on: white titles on the
// rows' tiles and on the framed panels (the middle stop of each gradient),
// the rows' start times in their blue, the value boxes' names in label
// blue.
struct Ink {
    Colour text, ground;
};
constexpr Ink kRowTitle{{255, 255, 255}, {12, 18, 85}};
constexpr Ink kRowTime{{120, 160, 255}, {12, 18, 85}};
constexpr Ink kPanelTitle{{255, 255, 255}, {12, 24, 95}};
constexpr Ink kPanelLabel{{90, 200, 255}, {12, 24, 95}};
constexpr Ink kPanelAlert{{255, 120, 120}, {12, 24, 95}};
// The toolkit's own windows and menus: grey text and white headings on
// their dark grey.
constexpr Colour kWindowGround{27, 27, 27};
constexpr Ink kMenuText{{140, 140, 140}, kWindowGround};
constexpr Ink kWindowHeading{{255, 255, 255}, kWindowGround};

// --- reading a line -----------------------------------------------------------------

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int height() const { return y1 - y0; }
};

Box box_of(const views::Rect& r) { return {int(r.min.x), int(r.min.y), int(r.max.x), int(r.max.y)}; }

// How much of a pixel is text of `ink` (0 to 1): its place on the line from
// the ground's colour to the text's, as an anti-aliased edge blends them,
// and nothing for a colour well off that line (a text of another colour,
// a border).
float coverage(Colour p, const Ink& ink) {
    float along = 0, length = 0;
    for (size_t i = 0; i < 3; ++i) {
        const float d = float(ink.text[i]) - float(ink.ground[i]);
        along += (float(p[i]) - float(ink.ground[i])) * d;
        length += d * d;
    }
    const float a = std::clamp(along / length, 0.0f, 1.0f);
    float off = 0;
    for (size_t i = 0; i < 3; ++i) {
        const float r = float(p[i]) - float(ink.ground[i]) - a * (float(ink.text[i]) - float(ink.ground[i]));
        off += r * r;
    }
    return a * std::clamp(1.0f - std::sqrt(off / length) / 0.35f, 0.0f, 1.0f);
}

// The lines of `ink` text in `area`, top to bottom: runs of pixel rows that
// hold a pixel a fifth covered or more (the strokes of small text are
// thinner than a pixel and never reach the text's full colour), each
// widened by its anti-aliased fringe (never into the next line).
std::vector<Box> text_lines(const Screenshot& shot, Box area, const Ink& ink) {
    area.x0 = std::max(area.x0, 0), area.y0 = std::max(area.y0, 0);
    area.x1 = std::min(area.x1, shot.width), area.y1 = std::min(area.y1, shot.height);
    std::vector<Box> lines;
    std::optional<Box> open;
    for (int y = area.y0; y <= area.y1; ++y) {
        int first = -1, last = -1;
        for (int x = area.x0; y < area.y1 && x < area.x1; ++x)
            if (coverage(shot.at(x, y), ink) >= 0.2f) {
                if (first < 0) first = x;
                last = x;
            }
        if (first >= 0) {
            if (!open) open = Box{first, y, last + 1, y + 1};
            open->x0 = std::min(open->x0, first), open->x1 = std::max(open->x1, last + 1), open->y1 = y + 1;
        } else if (open) {
            lines.push_back(*open);
            open.reset();
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const int pad = std::max(3, lines[i].height() / 2);
        lines[i].x0 = std::max(lines[i].x0 - pad, area.x0), lines[i].x1 = std::min(lines[i].x1 + pad, area.x1);
        lines[i].y0 = std::max({lines[i].y0 - 1, area.y0, i > 0 ? lines[i - 1].y1 : 0});
        lines[i].y1 = std::min({lines[i].y1 + 1, area.y1, i + 1 < lines.size() ? lines[i + 1].y0 : area.y1});
    }
    return lines;
}

// What tesseract reads in `line` (one line of `ink` text) in language
// `lang`. The line is written out as its coverage, stretched to full
// contrast, dark on white, enlarged so it stands about 48 pixels high,
// framed in white, and saved as `png` for a person to look at.
std::string read_line(const Screenshot& shot, Box line, const Ink& ink, const std::string& lang, const fs::path& png,
                      int high = 48, int psm = 7) {
    const int w = line.x1 - line.x0, h = line.height();
    if (w <= 0 || h <= 0) return "";
    float least = 1, most = 0;
    for (int y = line.y0; y < line.y1; ++y)
        for (int x = line.x0; x < line.x1; ++x) {
            const float c = coverage(shot.at(x, y), ink);
            least = std::min(least, c), most = std::max(most, c);
        }
    std::string pgm = fmt::format("P5\n{} {}\n255\n", w, h);
    for (int y = line.y0; y < line.y1; ++y)
        for (int x = line.x0; x < line.x1; ++x) {
            const float c = (coverage(shot.at(x, y), ink) - least) / std::max(most - least, 0.01f);
            pgm.push_back(char(255 - int(std::lround(255 * c))));
        }
    fs::path raw = png;
    raw.replace_extension(".pgm");
    std::ofstream(raw, std::ios::binary) << pgm;
    const int scale = std::clamp((high + h / 2) / h, 2, 8);
    if (run_output({"convert", raw.string(), "-resize", fmt::format("{}%", scale * 100), "-bordercolor", "white",
                    "-border", "24", png.string()})
            .first != 0)
        return "";
    // One thread: the serial end-to-end tests share the machine with
    // others, and a line is read in a fraction of a second anyway.
    const auto [status, out] =
        run_output({"tesseract", png.string(), "stdout", "--psm", std::to_string(psm), "-l", lang},
                   {{"OMP_THREAD_LIMIT", "1"}});
    return status == 0 ? out : "";
}

// --- comparing -------------------------------------------------------------------------

// The characters of `utf8` less every kind of space: tesseract spaces
// Japanese characters apart, and a narrow space is not always seen.
std::u32string characters(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n && i + size_t(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        if (c != U' ' && c != U'\t' && c != U'\n' && c != U'\r' && c != U'\f' && c != 0xA0 && c != 0x3000)
            out.push_back(c);
    }
    return out;
}

size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// How a line must read: a title with at most one character in three
// misread (tesseract's noise on 10-pixel kanji is two in eleven; a script
// drawn as marks misses all but its spaces and dashes), a label or a time
// exactly.
// A line cut with "…" reads as its beginning: Begins compares as many
// characters as `want` has, as Near does.
enum class Match { Near, Exact, Begins };

bool reads_as(const std::string& seen, const std::string& want, Match how) {
    const std::u32string s = characters(seen), w = characters(want);
    if (how == Match::Exact) return s == w;
    if (how == Match::Begins) return !w.empty() && edit_distance(s.substr(0, w.size()), w) * 3 <= w.size();
    return !w.empty() && edit_distance(s, w) * 3 <= w.size();
}

// One line to read on a screenshot: the `line`-th line (from the end when
// negative) of `ink` text in `area`.
struct Expected {
    std::string what;
    Box area;
    Ink ink;
    int line = 0;
    std::string lang;
    std::string want;
    Match how = Match::Near;
};

struct Reading {
    std::string seen;
    fs::path crop;
    bool ok = false;
};

// Screenshots until every expected line reads right, for at most 40 s (the
// window redraws after a resize, and a text with new characters or at a new
// size shows once the atlas holds them, which a loaded machine delays);
// the last readings. `tag` names the files.
std::vector<Reading> read_screen(const fs::path& dir, const std::string& tag, const std::vector<Expected>& lines,
                                 const fs::path& keep_as) {
    std::vector<Reading> readings(lines.size());
    wait_until(
        [&] {
            const Screenshot shot = take_screenshot(dir / (tag + ".png"));
            if (!shot.ok()) return false;
            bool all = true;
            for (size_t i = 0; i < lines.size(); ++i) {
                const Expected& e = lines[i];
                Reading& r = readings[i];
                r = Reading{"", dir / fmt::format("{}_{}.png", tag, i), false};
                const std::vector<Box> found = text_lines(shot, e.area, e.ink);
                const int k = e.line < 0 ? int(found.size()) + e.line : e.line;
                // Read at a few enlargements, as a line and then as a
                // word, until one reads right: at 10 pixels the blur of one
                // enlargement turns a letter into another, that of the
                // next does not.
                constexpr std::array<std::pair<int, int>, 6> reads{
                    {{48, 7}, {40, 7}, {56, 7}, {40, 8}, {48, 8}, {56, 8}}};
                for (size_t t = 0; t < reads.size() && !r.ok && k >= 0 && k < int(found.size()); ++t) {
                    std::string seen =
                        read_line(shot, found[size_t(k)], e.ink, e.lang, r.crop, reads[t].first, reads[t].second);
                    while (!seen.empty() && (seen.back() == '\n' || seen.back() == ' ')) seen.pop_back();
                    r.ok = reads_as(seen, e.want, e.how);
                    r.seen += (t > 0 ? "\" / \"" : "") + seen;
                }
                all = all && r.ok;
            }
            return all;
        },
        kPatience);
    std::error_code ec;
    fs::copy_file(dir / (tag + ".png"), keep_as, fs::copy_options::overwrite_existing, ec);
    return readings;
}

// Each reading checked; the program's log follows the first that failed.
void expect_read(const std::vector<Expected>& lines, const std::vector<Reading>& readings, const std::string& size,
                 const ProgramRun& program) {
    bool logged = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(readings[i].ok) << lines[i].what << " at " << size << ": wanted \"" << lines[i].want
                                    << "\", read \"" << readings[i].seen << "\" (see " << readings[i].crop << ")"
                                    << (logged ? "" : "\n--- the program's log:\n" + program.log());
        logged = logged || !readings[i].ok;
        keep_shot(readings[i].crop, readings[i].crop.filename().string());
    }
}

// --- the program ---------------------------------------------------------------------

// The places of the texts in a window of `w` x `h`.
struct Places {
    views::MainLayout l;
    float s = 1;
    views::InfoPanelBoxes info;
    views::Rect list;  // the playlist pane's inner rectangle
    float list_top = 0, pitch = 0;

    Places(float w, float h)
        : l(views::main_layout({ImVec2(0, 0), ImVec2(w, h)}, 0, false)),
          s(l.m.s),
          info(views::info_panel_boxes(l.info, s)),
          list(views::shrink(l.left_pane, 3.0f * s)),
          list_top(list.min.y + 24 * s),
          pitch(64 * s + 4) {}

    // A column of a playlist row: the title column's first white line is
    // the title, the times column's first line the start time.
    Box row_column(int row, views::Column c) const {
        const float x0 = list.min.x + views::kColumnEdges[size_t(c)] * list.width();
        const float x1 = list.min.x + views::kColumnEdges[size_t(c) + 1] * list.width();
        const float top = list_top + float(row) * pitch;
        return {int(x0), int(top), int(x1), int(top + 64 * s)};
    }
    Box row_title(int row) const { return row_column(row, views::Column::Title); }
    Box row_times(int row) const { return row_column(row, views::Column::Times); }
    ImVec2 row_start(int row) const {
        return ImVec2(list.min.x + 0.10f * list.width(), list_top + float(row) * pitch + 32 * s);
    }
    // The status line: the top line of the clock box.
    Box status_line() const {
        const views::Rect b = views::shrink(info.clock, 3.0f);
        return {int(b.min.x), int(b.min.y), int(b.max.x), int(info.clock.min.y + 6 * s + 16 * s)};
    }
    // The on-air title box: the title, then its detail lines.
    Box on_air_title() const { return box_of(info.title); }
    // A value box's lower part inside its border, where its name is.
    Box value_label(size_t k) const {
        const views::Rect b = views::shrink(info.values[k], 2 * s + 1);
        return {int(b.min.x), int(b.min.y + 0.5f * b.height()), int(b.max.x), int(b.max.y)};
    }
};

// The on-air row of the program's resume document and when it started,
// once the document shows `row` on air with its start time.
std::optional<std::string> started_on_air(const fs::path& resume, size_t row) {
    const auto doc = nlohmann::json::parse(slurp(resume), nullptr, false);
    if (doc.is_discarded() || !doc.contains("on_air") || !doc["on_air"].is_object()) return std::nullopt;
    if (doc["on_air"].value("item", -1) != int(row)) return std::nullopt;
    const auto& items = doc["playlist"]["items"];
    if (!items.is_array() || row >= items.size() || !items[row]["played_start"].is_string()) return std::nullopt;
    return items[row]["played_start"].get<std::string>();
}

// The inside of the pop-up that opened at the pointer (x, y): from the
// first place of its ground near the pointer (inside its rounded corner),
// right over its ground to its border, then down to its bottom.
Box popup_box(const Screenshot& shot, int x, int y) {
    const auto ground = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) return false;
        const Colour c = shot.at(px, py);
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(int(c[i]) - int(kWindowGround[i])) > 6) return false;
        return true;
    };
    for (int d = 0; d < 24; ++d)
        for (int dx = 0; dx <= d; ++dx) {
            const int sx = x + dx, sy = y + d - dx;
            if (!ground(sx, sy) || !ground(sx + 2, sy) || !ground(sx, sy + 2)) continue;
            // Right along its top padding; then down inside its right edge,
            // where no line of text reaches, over its separators too.
            Box b{sx, sy, sx + 1, sy + 1};
            while (ground(b.x1, sy)) ++b.x1;
            const auto inside = [&](int px, int py) {
                if (ground(px, py)) return true;
                const Colour c = shot.at(px, py);
                for (size_t i = 0; i < 3; ++i)
                    if (std::abs(int(c[i]) - 60) > 10) return false;
                return true;
            };
            while (b.y1 < shot.height && inside(b.x1 - 3, b.y1)) ++b.y1;
            // Its bottom border and the empty padding above it are no part
            // of the inside: the border's rounded corners would read as a
            // line of text under the last one.
            while (b.y1 > sy + 1 && !ground(b.x1 - 3, b.y1 - 1)) --b.y1;
            const auto blank = [&](int py) {
                for (int px = b.x0 + 6; px < b.x1 - 6; ++px)
                    if (!ground(px, py)) return false;
                return true;
            };
            while (b.y1 > sy + 1 && blank(b.y1 - 1)) --b.y1;
            return b;
        }
    return Box{x, y, x, y};
}

// --- test -------------------------------------------------------------------------------

TEST(ScreenTextEndToEnd, TitlesInCyrillicAndJapaneseAndTheSmallLabelsReadByOcr) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    // Long enough that nothing ends while the test reads.
    ASSERT_TRUE(tone_file(dir / "first.wav", 440, 600));
    ASSERT_TRUE(tone_file(dir / "second.wav", 550, 600));
    const fs::path list = dir.write("show.m3u", fmt::format("#EXTM3U\n#EXTINF:600,{}\n{}\n#EXTINF:600,{}\n{}\n",
                                                            kCyrillic, (dir / "first.wav").string(), kJapanese,
                                                            (dir / "second.wav").string()));
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\n");
    ProgramRun program({.dir = dir.path(), .args = {list.string()}, .env = {without_leak_check()}});
    ASSERT_TRUE(program.started());
    const std::optional<unsigned long> window = program.place_window({1600, 900});
    ASSERT_TRUE(window) << "no window\n" << program.log();
    XClient x;
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    const fs::path resume = dir / "vyr_resume.json";
    auto resize = [&](int w, int h) {
        run_output({"xdotool", "windowsize", std::to_string(*window), std::to_string(w), std::to_string(h)});
        return wait_until([&] { return x.size(*window) == std::pair<int, int>(w, h); }, kPatience);
    };
    // A row's start button puts it on air; the pointer then leaves the
    // window, so no hover frame or hover text lies over what is read.
    // A busy machine may take the click before the rows are drawn: it is
    // tried again while the row is not on air. The click's frame is on
    // the screen when the step returns, so a save made after it shows the
    // row on air; three saves seen without it (the first may have been on
    // its way, the next begun before the click) say the click changed
    // nothing.
    auto start_row = [&](const Places& at, size_t row) -> std::optional<std::string> {
        const ImVec2 p = at.row_start(int(row));
        std::optional<std::string> started;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (!click_at(int(p.x), int(p.y))) return std::nullopt;
            move_pointer(1599, 899);
            std::error_code ec;
            fs::file_time_type last = fs::last_write_time(resume, ec);
            int saves = 0;
            wait_until(
                [&] {
                    if ((started = started_on_air(resume, row))) return true;
                    const fs::file_time_type now = fs::last_write_time(resume, ec);
                    if (!ec && now != last) {
                        last = now;
                        ++saves;
                    }
                    return saves >= 3;
                },
                kPatience);
        }
        return started;
    };

    // 1600 x 900, once the rows show (the middle of their tiles' gradient),
    // the Cyrillic title on air.
    const Places big(1600, 900), small(1100, 620);
    ASSERT_TRUE(wait_until(
        [&] {
            const Box second = big.row_title(1);
            const Screenshot shot = take_screenshot(dir / "rows.png");
            return shot.ok() && shot.count(second.x0, second.y0, second.x1, second.y1, {12, 18, 85}, 10) > 500;
        },
        kPatience))
        << "no playlist rows on screen\n" << program.log();
    const std::optional<std::string> first_start = start_row(big, 0);
    ASSERT_TRUE(first_start) << "the first row never went on air\n" << program.log();
    {
        const std::vector<Expected> lines = {
            {"the first row's title", big.row_title(0), kRowTitle, 0, "rus", kCyrillic},
            {"the second row's title", big.row_title(1), kRowTitle, 0, "jpn", kJapanese},
            {"the title on air", big.on_air_title(), kPanelTitle, 0, "rus", kCyrillic},
        };
        expect_read(lines, read_screen(dir.path(), "big_cyrillic", lines, shots / "ocr_1600x900_cyrillic.png"),
                    "1600 x 900", program);
    }

    // 1100 x 620: the same titles, and the small labels.
    ASSERT_TRUE(resize(1100, 620));
    {
        const std::vector<Expected> lines = {
            {"the first row's title", small.row_title(0), kRowTitle, 0, "rus", kCyrillic},
            {"the second row's title", small.row_title(1), kRowTitle, 0, "jpn", kJapanese},
            {"the title on air", small.on_air_title(), kPanelTitle, 0, "rus", kCyrillic},
            {"the on-air row's start time", small.row_times(0), kRowTime, 0, "eng", *first_start, Match::Exact},
            {"the first value box's name", small.value_label(0), kPanelLabel, -1, "eng", "Total", Match::Exact},
            {"the second value box's name", small.value_label(1), kPanelLabel, -1, "eng", "Up", Match::Exact},
            {"the third value box's name", small.value_label(2), kPanelLabel, -1, "eng", "Down", Match::Exact},
            {"the fourth value box's name", small.value_label(3), kPanelLabel, -1, "eng", "End Time", Match::Exact},
        };
        expect_read(lines, read_screen(dir.path(), "small_cyrillic", lines, shots / "ocr_1100x620_cyrillic.png"),
                    "1100 x 620", program);
    }

    // The Japanese title on air, at 1100 x 620 and back at 1600 x 900.
    const std::optional<std::string> second_start = start_row(small, 1);
    ASSERT_TRUE(second_start) << "the second row never went on air\n" << program.log();
    {
        const std::vector<Expected> lines = {
            {"the title on air", small.on_air_title(), kPanelTitle, 0, "jpn", kJapanese},
            {"the on-air row's start time", small.row_times(1), kRowTime, 0, "eng", *second_start, Match::Exact},
        };
        expect_read(lines, read_screen(dir.path(), "small_japanese", lines, shots / "ocr_1100x620_japanese.png"),
                    "1100 x 620", program);
    }
    ASSERT_TRUE(resize(1600, 900));
    {
        const std::vector<Expected> lines = {
            {"the title on air", big.on_air_title(), kPanelTitle, 0, "jpn", kJapanese},
            {"the first row's title", big.row_title(0), kRowTitle, 0, "rus", kCyrillic},
            {"the second row's title", big.row_title(1), kRowTitle, 0, "jpn", kJapanese},
        };
        expect_read(lines, read_screen(dir.path(), "big_japanese", lines, shots / "ocr_1600x900_japanese.png"),
                    "1600 x 900", program);
    }

    // The row menu, by a secondary click on the first row's title: its
    // last line names the row it would delete.
    {
        const Box title = big.row_title(0);
        const int px = (title.x0 + title.x1) / 2, py = title.y0 + 12;
        ASSERT_TRUE(open_menu_at(px, py, dir / "menu.png")) << "no row menu\n" << program.log();
        const Box menu = popup_box(take_screenshot(dir / "menu.png"), px, py);
        keep_shot(dir / "menu.png", "row_menu_open.png");
        EXPECT_GT(menu.height(), 40) << "the menu's frame (see row_menu_open.png)";
        if (menu.height() > 40) {
            const std::vector<Expected> lines = {{"the row menu's Delete line", menu, kMenuText, -1, "rus+eng",
                                                  fmt::format("Delete \u201C{}\u201D", kCyrillic)}};
            expect_read(lines, read_screen(dir.path(), "row_menu", lines, shots / "ocr_1600x900_row_menu.png"),
                        "1600 x 900", program);
        }
        // Closed by a click on a place that takes none: between two cells
        // of the navigation strip.
        const views::Rect gap = big.l.nav_cells[2];
        EXPECT_TRUE(click_at(int(gap.max.x) + 2, int((gap.min.y + gap.max.y) / 2)));
    }

    // The track detail window, by the first row's Edit cell: it opens at
    // the toolkit's first place for a window, (60, 60), its heading (the
    // title, larger) below its title bar.
    {
        const Box edit = big.row_column(0, views::Column::Edit);
        ASSERT_TRUE(click_at((edit.x0 + edit.x1) / 2, (edit.y0 + edit.y1) / 2)) << program.log();
        move_pointer(1599, 899);
        const std::vector<Expected> lines = {
            {"the track detail window's heading", Box{64, 84, 616, 116}, kWindowHeading, 0, "rus", kCyrillic}};
        expect_read(lines, read_screen(dir.path(), "detail", lines, shots / "ocr_1600x900_detail.png"),
                    "1600 x 900", program);
    }

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

// The state the remote control is sent, once it has been: the program's
// own texts, as the info panel builds them.
std::optional<nlohmann::json> remote_state(uint16_t port, const std::string& pin) {
    WsClient client(port);
    if (client.handshake_error) return std::nullopt;
    client.send(R"({"t":"auth","pin":")" + pin + R"("})");
    std::optional<nlohmann::json> state;
    client.read_until([&] {
        const std::optional<std::string> text = client.read(std::chrono::milliseconds(50));
        if (!text) return false;
        auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (!doc.is_discarded() && doc.value("t", "") == "state") state = std::move(doc);
        return state.has_value();
    });
    return state;
}

// Messages raised together at start all reach the status line, in the order
// they were raised: three own files set aside (the installation PIN's file
// among them: the remote's default PIN changed) and the restart notice.
// Too long for its box, the line keeps its beginning at both sizes.
TEST(ScreenTextEndToEnd, EveryStartMessageIsOnTheStatusLineWhichBeginsWithTheFirst) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    const uint16_t port = free_loopback_port();
    dir.write("vyr_settings.txt", fmt::format("remote_port={}\nremote_pin=2468\ngraphics=gl\n", port));
    sparse_file(dir / "vyr_default_pin.txt", "1357\n", schedule::kMaxPinFileBytes + 1);
    sparse_file(dir / "vyr_paths.txt", "D:\\Audio => /srv/audio\n", paths::kMaxPathsFileBytes + 1);
    sparse_file(dir / "vyr_crash.log", "=== crash\n", resume::kCrashLogReadLimit + 1);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    dir.write("vyr_resume.json", fmt::format("{{\"saved\": {}}}", now - 5));

    ProgramRun program({.dir = dir.path(), .env = {without_leak_check()}});
    ASSERT_TRUE(program.started());
    const std::optional<unsigned long> window = program.place_window({1600, 900});
    ASSERT_TRUE(window) << "no window\n" << program.log();

    // The whole line, as the remote is sent it: every message, in order.
    const fs::path data = program.exe().parent_path();
    const std::optional<nlohmann::json> state = remote_state(port, "2468");
    ASSERT_TRUE(state) << "no state from the remote\n" << program.log();
    const std::string line = (*state)["info"].value("line1", "");
    const std::string first = fmt::format("Can't read {}: File is larger than 1 MB", (data / "vyr_default_pin.txt").string());
    EXPECT_TRUE(line.starts_with(first)) << line;
    size_t at = 0;
    for (const std::string& message :
         {first, fmt::format("The remote's default PIN is now a new one, kept in {}.", (data / "vyr_default_pin.txt").string()),
          fmt::format("Can't read {}: File is larger than", (data / "vyr_paths.txt").string()),
          fmt::format("Can't read {}: File is larger than", (data / "vyr_crash.log").string()),
          std::string("VYR restarted: state from ")}) {
        const size_t found = line.find(message, at);
        EXPECT_NE(found, std::string::npos) << "\"" << message << "\" in order in \"" << line << "\"";
        if (found != std::string::npos) at = found + message.size();
    }
    EXPECT_NE(program.log().find(first), std::string::npos);

    // On the screen the line begins as the first message does, at both
    // sizes.
    XClient x;
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    move_pointer(1599, 899);
    for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{1100, 620}}) {
        const std::string size = fmt::format("{}x{}", w, h);
        run_output({"xdotool", "windowsize", std::to_string(*window), std::to_string(w), std::to_string(h)});
        ASSERT_TRUE(wait_until([&] { return x.size(*window) == std::pair<int, int>(w, h); }, kPatience));
        const Places places{float(w), float(h)};
        const std::vector<Expected> lines = {
            {"the status line's first words", places.status_line(), kPanelAlert, 0, "eng", "Time · Can't read",
             Match::Begins}};
        expect_read(lines, read_screen(dir.path(), "status_" + size, lines, shots / ("status_line_" + size + ".png")),
                    size, program);
        keep_shot(shots / ("status_line_" + size + ".png"), "status_line_" + size + ".png");
    }

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

}  // namespace
}  // namespace vyr::test

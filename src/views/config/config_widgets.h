// The shared look of the configuration pages: the framed section with its
// title, the settings row's label cell and the hint line under a setting.
#pragma once

#include <functional>
#include <string_view>

#include <imgui.h>

namespace vyr::views {

// Indent of a hint line: it lines up with the widget column of the rows.
inline constexpr float kHintIndent = 226.0f;
inline constexpr float kRowLabelWidth = 210.0f;
inline constexpr float kRowLabelHeight = 24.0f;

// One hint line under a setting: empty space, then the text dimmed.
void config_hint(const char* text);

// The label cell of a settings row (right-aligned in a 210 x 24 box,
// centred vertically), followed by 8 points of space on the same line; the
// caller draws the row's controls next.
void settings_row_label(const char* label);

// A label in the bold family at `size` points (the window's title, the
// sections' titles), whatever the atlas font's base size.
void bold_text(const char* text, float size);

// Plain text on the current line; in the bold face when the body font
// lacks one of its characters (the body font has no dashes or arrows
// beyond Latin-1), so that "F5 – F8" never shows as "F5 ? F8". Right-to-left
// words are drawn in reading order.
void any_text(std::string_view text, bool weak = false);

// Text in an opaque colour given as red, green and blue, on the current line,
// right-to-left words in reading order.
void coloured_text(int r, int g, int b, std::string_view text);

// A titled section: 4 points of space, then a thin outlined group frame
// (12 points of margin left and right, 8 top and bottom) as wide as the
// page, holding the title in bold at 15 points, 4 points of space and the
// rows that `body` draws. A null title draws an untitled frame with 6
// points of margin all round and no space before it.
void config_section(const char* title, const std::function<void()>& body);

// A table on a page. The page wraps its texts at its right edge, but in a
// table that edge is the cell's own, and a column sized to fit its texts
// then shrinks to one character a line: inside the table texts keep to one
// line unless a cell wraps them itself. Every table of a page goes through
// this pair; end_page_table only after begin_page_table returned true.
bool begin_page_table(const char* id, int columns, ImGuiTableFlags flags);
void end_page_table();

}  // namespace vyr::views

// The Button Box model: a tree of 48-button boxes.
//
// The top box lives in the application state; a Box button owns a further
// box, to any depth the program allows (kMaxBoxDepth). Everything here is a
// plain value: copying a button copies its whole sub tree, dropping it drops
// the tree. Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::buttonbox {

inline constexpr int kButtonsPerBox = 48;

// How many boxes deep the tree may go, the top box counting as one. Deeper
// paths are refused by the file reader, so a hostile file can neither
// exhaust the stack (writing, copying and dropping a tree recurse) nor make
// the grid unusable.
inline constexpr int kMaxBoxDepth = 16;

enum class ButtonKind : std::uint8_t { Empty = 0, Audio = 1, Box = 2, Folder = 3 };
enum class Shade : std::uint8_t { Solid = 0, LeftRight = 1, TopBottom = 2 };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct ButtonExtra {
    std::string key;
    std::string value;
    friend bool operator==(const ButtonExtra&, const ButtonExtra&) = default;
};

struct Button;

// Exactly kButtonsPerBox buttons once made by new_button_box (or the reader,
// or the import).
struct ButtonBox {
    std::vector<Button> buttons;
    friend bool operator==(const ButtonBox&, const ButtonBox&);
};

inline constexpr float kDefaultFontSize = 12.0f;
inline constexpr float kMinFontSize = 6.0f;
inline constexpr float kMaxFontSize = 40.0f;

struct Button {
    ButtonKind kind = ButtonKind::Empty;
    // Audio: the file; Folder: the folder. Native path exactly as chosen or
    // read; path mapping is applied only when it is played or listed.
    std::string path;
    // Box: its 48 buttons; empty for every other kind.
    ButtonBox children;
    std::string label;
    std::vector<ButtonExtra> extras;
    Rgba text_colour{255, 255, 255, 255};
    Rgba colour1{40, 40, 48, 255};
    Rgba colour2{14, 14, 18, 255};
    float font_size = kDefaultFontSize;
    Shade shade = Shade::TopBottom;
    bool bold = true;
    bool instant = false;

    friend bool operator==(const Button&, const Button&) = default;
};

inline bool operator==(const ButtonBox& a, const ButtonBox& b) { return a.buttons == b.buttons; }

// How a tile looks, as one unit: a grid cell copies it from its button, a
// folder view from its Folder button.
struct ButtonLook {
    Rgba text_colour{255, 255, 255, 255};
    Rgba colour1{40, 40, 48, 255};
    Rgba colour2{14, 14, 18, 255};
    float font_size = kDefaultFontSize;
    Shade shade = Shade::TopBottom;
    bool bold = true;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

ButtonLook look_of(const Button& button);

// Whether a label, path or extra holds a character a buttons file cannot
// keep (a line break or another control character). Such a
// value would end its line early and could start a section of its own.
bool has_control_character(std::string_view text);

// The button at `index_path` (every index but the last naming a Box), or
// null when the path does not lead to one.
const Button* button_at(const ButtonBox& top, const std::vector<size_t>& index_path);
Button* button_at(ButtonBox& top, const std::vector<size_t>& index_path);

// The box at `index_path` (every index naming a Box; empty = `top`), or
// null.
ButtonBox* box_at(ButtonBox& top, const std::vector<size_t>& index_path);

// 48 fresh buttons: Empty, blank label, white text on #282830..#0E0E12,
// size 12, TopBottom, bold, not instant.
ButtonBox new_button_box();

// Turns `button` into a Box with 48 fresh buttons (keeping label, colours,
// extras), unless it already is one. Its file or folder path is dropped.
void make_box(Button& button);

// The text a tile shows: the label when it holds anything but white space,
// else the file stem (Audio), "Box", the folder's last component (Folder),
// or nothing (Empty).
std::string cell_label(const Button& button);

// The part after the last "/" or "\" without its last extension; a name
// whose only dot is its first character stays whole.
std::string file_stem_text(std::string_view path);

}  // namespace vyr::buttonbox

/*
 * Creates, navigates and labels the tree of button boxes. An index path is followed from the top
 * box through the children of Box buttons, with each index checked against the box it is used on.
 * The pointers handed out lead into the tree itself, so they hold only until a box on the way is
 * replaced or its buttons are resized.
 */
#include "buttonbox/button_box.h"

#include "legacy/text_decode.h"

namespace vyr::buttonbox {

ButtonBox new_button_box() {
    ButtonBox box;
    box.buttons.resize(kButtonsPerBox);
    return box;
}

void make_box(Button& button) {
    // A complete box is left alone, so calling this again on the same button, as the file reader
    // does while walking section paths, does not wipe its children.
    if (button.kind == ButtonKind::Box && button.children.buttons.size() == kButtonsPerBox) return;
    button.kind = ButtonKind::Box;
    button.path.clear();
    button.children = new_button_box();
}

ButtonLook look_of(const Button& b) {
    // The values are matched by position, so they must follow the field order of ButtonLook;
    // swapping two colours would still compile.
    return {b.text_colour, b.colour1, b.colour2, b.font_size, b.shade, b.bold};
}

bool has_control_character(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080..U+009F (C2 80..C2 9F), NEL among them.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

const Button* button_at(const ButtonBox& top, const std::vector<size_t>& index_path) {
    if (index_path.empty()) return nullptr;
    const ButtonBox* box = &top;
    // Stops before the last index, which names the button itself: {4, 2} enters the fifth button's
    // box and returns its third button.
    for (size_t i = 0; i + 1 < index_path.size(); ++i) {
        if (index_path[i] >= box->buttons.size()) return nullptr;
        const Button& step = box->buttons[index_path[i]];
        if (step.kind != ButtonKind::Box) return nullptr;
        box = &step.children;
    }
    if (index_path.back() >= box->buttons.size()) return nullptr;
    return &box->buttons[index_path.back()];
}

Button* button_at(ButtonBox& top, const std::vector<size_t>& index_path) {
    return const_cast<Button*>(button_at(static_cast<const ButtonBox&>(top), index_path));
}

ButtonBox* box_at(ButtonBox& top, const std::vector<size_t>& index_path) {
    ButtonBox* box = &top;
    for (size_t index : index_path) {
        if (index >= box->buttons.size() || box->buttons[index].kind != ButtonKind::Box) return nullptr;
        box = &box->buttons[index].children;
    }
    return box;
}

std::string file_stem_text(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

namespace {

// The folder's own name, or the whole path when it has none (a drive or
// share root, a path ending in "..", the file-system root). Paths written
// on Windows still name their folder here.
std::string folder_name_text(std::string_view path) {
    // Trailing separators are dropped first, so "D:\Music\" gives "Music". "C:\" leaves "C:",
    // which counts as a drive, and the path is returned as it came.
    std::string_view rest = path;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    size_t cut = rest.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    bool drive = last.size() == 2 && last[1] == ':';
    if (last.empty() || last == ".." || last == "." || drive) return std::string(path);
    return std::string(last);
}

}  // namespace

std::string cell_label(const Button& button) {
    // White space only decides whether the label counts as blank; a label that is used is returned
    // untrimmed.
    if (!legacy::trim_unicode_space(button.label).empty()) return button.label;
    switch (button.kind) {
        case ButtonKind::Empty: return {};
        case ButtonKind::Audio: return file_stem_text(button.path);
        case ButtonKind::Box: return "Box";
        case ButtonKind::Folder: return folder_name_text(button.path);
    }
    return {};
}

}  // namespace vyr::buttonbox

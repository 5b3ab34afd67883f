#include "buttonbox/button_box.h"

#include "legacy/text_decode.h"

namespace vyr::buttonbox {

ButtonBox new_button_box() {
    ButtonBox box;
    box.buttons.resize(kButtonsPerBox);
    return box;
}

void make_box(Button& button) {
    if (button.kind == ButtonKind::Box && button.children.buttons.size() == kButtonsPerBox) return;
    button.kind = ButtonKind::Box;
    button.path.clear();
    button.children = new_button_box();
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

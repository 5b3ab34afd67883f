// PLACEHOLDER, replaced whole by the folder tree and picker.
#pragma once

#include <string>

namespace vyr::views {

struct FolderPicker {
    unsigned target = 0;
    std::string label;
    std::string text;
};

}  // namespace vyr::views

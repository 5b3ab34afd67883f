// PLACEHOLDER, replaced whole by the migration page.
#pragma once

#include <string>

namespace vyr::views {

struct MigrationState {
    std::string look_in;
};

}  // namespace vyr::views

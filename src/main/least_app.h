// The least application: an app object whose every frame is empty. It
// stands where the program's application state will be created, so that
// the window, its renderers and its pacing run end to end.
#pragma once

#include <memory>
#include <string>

#include "util/result.h"
#include "window/shell.h"

namespace vyr::startup {

Result<std::unique_ptr<window::App>> new_least_app(const std::string& renderer_name,
                                                   window::CreationContext& ctx);

}  // namespace vyr::startup

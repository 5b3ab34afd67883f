/*
 * Builds a do-nothing app for the window shell, using neither the renderer name nor the context.
 */
#include "main/least_app.h"

namespace vyr::startup {
namespace {

class LeastApp final : public window::App {
public:
    void update(window::FrameContext&) override {}
};

}  // namespace

Result<std::unique_ptr<window::App>> new_least_app(const std::string&, window::CreationContext&) {
    // No error is ever returned; the caller owns the app.
    return std::unique_ptr<window::App>(std::make_unique<LeastApp>());
}

}  // namespace vyr::startup

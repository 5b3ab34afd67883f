// VYR's entry point. The start-up sequence (options, renderer choice,
// window) lives in the ui library so that it can be tested.
#include "main/new_app.h"
#include "main/startup.h"

int main(int argc, char** argv) {
    return vyr::startup::run_main(argc, argv,
                                  [](const std::string& renderer_name, vyr::window::CreationContext& ctx,
                                     const vyr::startup::StartRequest& request) {
                                      return vyr::app::new_app(renderer_name, ctx, request.resume_ahead, request.resume_sounds);
                                  });
}

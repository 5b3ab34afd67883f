// VYR's entry point. The start-up sequence (options, renderer choice,
// window) lives in the ui library so that it can be tested.
#include "main/least_app.h"
#include "main/startup.h"

int main(int argc, char** argv) {
    return vyr::startup::run_main(argc, argv, vyr::startup::new_least_app);
}

// VYR's entry point. The start-up sequence (options, renderer choice,
// window) lives in the ui library so that it can be tested.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "VYR: start-up is not built yet\n");
    return 0;
}

#include "host/sdl/sdl_host.hpp"

#include <cstdio>
// Placeholder until this unit is written.
namespace quorvale {
int run_sdl_program(void (*)()) {
    std::fputs("quorvale: the window is not written yet\n", stderr);
    return 1;
}
}  // namespace quorvale

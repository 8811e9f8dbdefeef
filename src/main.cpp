#include "host/sdl/sdl_host.hpp"
#include "orbit/program.hpp"

int main() { return quorvale::run_sdl_program(quorvale::program_main); }

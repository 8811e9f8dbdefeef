#include "host/common/standard_streams.hpp"
#include "host/sdl/sdl_host.hpp"
#include "orbit/program.hpp"

int main() {
    quorvale::prepare_standard_streams();
    return quorvale::run_sdl_program(quorvale::program_main);
}

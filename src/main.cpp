#include <cstdio>
#include <span>

#include "host/common/command_line.hpp"
#include "host/common/standard_streams.hpp"
#include "host/sdl/sdl_host.hpp"
#include "orbit/program.hpp"

int main(int argument_count, char** arguments) {
    quorvale::prepare_standard_streams();
    const std::span<const char* const> options(arguments + (argument_count > 0 ? 1 : 0),
                                               argument_count > 0 ? static_cast<std::size_t>(argument_count - 1) : 0);
    const quorvale::CommandLine command_line = quorvale::read_command_line(options, QUORVALE_VERSION);
    if (command_line.action == quorvale::CommandLine::Action::finish) {
        std::fputs(command_line.standard_output.c_str(), stdout);
        std::fputs(command_line.standard_error.c_str(), stderr);
        return std::fflush(stdout) == 0 || command_line.exit_status != 0 ? command_line.exit_status : 1;
    }
    return quorvale::run_sdl_program(quorvale::program_main, command_line.options);
}

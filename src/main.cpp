/*
 * Turns the command line into either a finished answer or a run of the program. A finished answer
 * goes to standard error first, then standard output, and ends the process without creating a
 * machine. Otherwise one machine is handed to the terminal or SDL host, whose result becomes the
 * exit status.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/desktop/command_line.hpp"
#include "host/desktop/standard_streams.hpp"
#include "host/sdl/sdl_host.hpp"
#include "host/terminal/terminal_host.hpp"
#include "orbit/program.hpp"
#include "platform/standard_error.hpp"

namespace {

// Help and version go to standard output as any program's do; one that cannot take them
// (a full disk, a closed pipe) is told on standard error, as GNU programs do, with status 1.
int write_standard_output(const std::string& text) {
    // Cleared so that a failure which sets no errno is not reported with the reason of an earlier
    // call.
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    // The text may sit in stdio's buffer, so a full disk can show only at the flush; it runs even
    // when fputs failed.
    if (std::fflush(stdout) == 0 && written) {
        return 0;
    }
    const int error = errno;
    quorvale::write_standard_error_line(std::string("quorvale: write error") +
                                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return 1;
}

// "a\n\nb\n" gives "a", an empty line and "b"; the final newline adds no further line.
void write_standard_error_lines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        quorvale::write_standard_error_line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

}  // namespace

int main(int argument_count, char** arguments) {
    quorvale::prepare_standard_streams();
    // The program's name is skipped: a count of 3 gives two options, and a count of 0 an empty
    // span.
    const std::span<const char* const> options(arguments + (argument_count > 0 ? 1 : 0),
                                               argument_count > 0 ? static_cast<std::size_t>(argument_count - 1) : 0);
    const quorvale::CommandLine command_line = quorvale::read_command_line(options, QUORVALE_VERSION);
    if (command_line.action == quorvale::CommandLine::Action::finish) {
        write_standard_error_lines(command_line.standard_error);
        if (!command_line.standard_output.empty() && write_standard_output(command_line.standard_output) != 0) {
            return 1;
        }
        return command_line.exit_status;
    }
    const auto machine = std::make_unique<quorvale::Machine>();
    if (command_line.options.terminal) {
        return quorvale::run_terminal_program(*machine, quorvale::program_main, command_line.options);
    }
    return quorvale::run_sdl_program(*machine, quorvale::program_main, command_line.options);
}

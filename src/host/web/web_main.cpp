/*
 * Starts the web build by handing the program's main function to run_web_program.
 */
#include "host/web/web_host.hpp"
#include "orbit/program.hpp"

int main() {
    quorvale::run_web_program(quorvale::program_main);
}

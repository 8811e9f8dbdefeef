#include "orbit/program.hpp"

#include "device/frame.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void program_main() { end_program(); }
void exit_program() { end_program(); }
}  // namespace quorvale

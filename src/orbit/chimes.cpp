#include "orbit/chimes.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void rising_chime() {}
void falling_chime() {}
}  // namespace quorvale

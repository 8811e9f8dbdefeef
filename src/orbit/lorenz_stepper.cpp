#include "orbit/lorenz_stepper.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void lorenz_step(LorenzState&, const LorenzParameters&, Real) {}
}  // namespace quorvale

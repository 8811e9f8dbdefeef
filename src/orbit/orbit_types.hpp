/*
 * Holds the orbit's choices and numbers; the enumerators' values index the plane and profile
 * tables.
 */
#pragma once

#include "real/extended_real.hpp"

namespace quorvale {

enum class OrbitPlane { xy, xz, yz };
enum class SoundSetting { off, on };

struct LorenzParameters {
    Real sigma;
    Real r;
    Real b;
};

struct LorenzState {
    Real x;
    Real y;
    Real z;
};

}  // namespace quorvale

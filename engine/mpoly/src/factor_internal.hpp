#pragma once
// The factorisation over the integers behind mpoly::factor::factor_z (Wang's method with
// EEZ lifting); the entry checks the sizes first.
#include "core/error.hpp"
#include "mpoly/factor.hpp"

namespace mpoly::factor {

qn::Result<Factored> factor_z_wang(const ZPoly& f);

}  // namespace mpoly::factor

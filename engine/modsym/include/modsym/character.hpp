#pragma once
// Dirichlet characters and the group of characters modulo N come from the dirichlet
// component; the modular-symbol engine names them in its own namespace.
#include "dirichlet/character.hpp"
#include "dirichlet/group.hpp"

namespace modsym {

using dirichlet::Character;
using dirichlet::DirichletGroup;
using dirichlet::MAX_LOG_DIGITS;
using dirichlet::MAX_MODULUS;
using dirichlet::NOT_UNIT;
using dirichlet::PrimePower;

}  // namespace modsym

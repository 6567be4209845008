#pragma once
// Method records of the submodule `mf`: modular forms of general level, weight and character.
#include <Python.h>

namespace native {

extern PyMethodDef CHARACTERS;
extern PyMethodDef DIMS;
extern PyMethodDef CHARPOLY_MOD;
extern PyMethodDef CHARPOLY;
extern PyMethodDef NEWSPACE;
extern PyMethodDef NEWFORMS;

}  // namespace native

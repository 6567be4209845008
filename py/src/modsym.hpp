#pragma once
// Method records of the submodule `modsym`: the weight-2 modular-symbol engines.
#include <Python.h>

namespace native {

extern PyMethodDef HECKE_CHARPOLY;
extern PyMethodDef CHARPOLY_EXACT;
extern PyMethodDef BATCH_EXACT;
extern PyMethodDef LEVEL_DATA;
extern PyMethodDef COMMUTE;
extern PyMethodDef ESTIMATE;
extern PyMethodDef RATIONAL_NEWFORMS;

}  // namespace native

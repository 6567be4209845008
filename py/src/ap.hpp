#pragma once
// The submodule `ap`: a_p of elliptic curves, a_p lists and Sato-Tate moments.
#include <Python.h>

namespace native {

// The method records of ap, aplist, aplist_many and moments, in the order they are added.
extern PyMethodDef AP_AP, AP_APLIST, AP_APLIST_MANY, AP_MOMENTS;

}  // namespace native

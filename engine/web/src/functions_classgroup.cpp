/*
 * Reads the integer under "d", hands it to the class-group engine and writes the record as one
 * JSON object. An error from reading or from the engine is returned unchanged, before any reply is
 * built.
 */
#include "functions_classgroup.hpp"

#include "classgroup/quadratic.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web::handlers {

qn::Result<Json> quadratic_class_group(const Json& request) {
    auto d = big1(request.find("d"));
    if (!d) return qn::err(d.error());
    auto r = classgroup::api::quadratic(*d);
    if (!r) return qn::err(r.error());
    // Decimal strings whatever the "wire".
    return Json(Object{{"assumes", assumes_with(true, r->certified, {})},
                       {"certified", Json(r->certified)},
                       {"cyc", strings(r->cyc)},
                       {"h", Json(r->h.to_string())},
                       {"regulator", r->regulator ? Json(*r->regulator) : Json()}});
}

}  // namespace web::handlers

// The dispatch table of the JSON call. A function is one row here naming the handler that
// its group's file defines; names are matched byte for byte, in any order.
#include <vector>

#include "functions_ap.hpp"
#include "functions_classgroup.hpp"
#include "functions_galois.hpp"
#include "functions_group.hpp"
#include "functions_modforms.hpp"
#include "functions_nf.hpp"
#include "functions_search.hpp"
#include "web/arith.hpp"
#include "web/call.hpp"

namespace web {

// Hands dispatch a view of the table. dispatch scans it from the top and stops at the first equal
// name, so a second row with the same name would never be reached, and a lookup costs at most one
// comparison per row. To add a function, declare its handler in one of the included headers and
// give it a row here; the row's position changes no answer as long as its name is unique.
std::span<const Entry> functions() {
    // Built once, on the first call, and kept until the program ends. The names are views of
    // string literals, which live as long. Two names may share a handler: "weight2" and
    // "charpoly_exact" run the same function, which receives the whole request, "fn" included.
    static const std::vector<Entry> table = {
        // modular forms
        {"dims", handlers::dims},
        {"characters", handlers::characters},
        {"level_data", handlers::level_data},
        {"hecke_charpoly", handlers::hecke_charpoly},
        {"commute", handlers::commute},
        {"charpoly_exact", handlers::charpoly_exact},
        {"weight2", handlers::charpoly_exact},
        {"batch_exact", handlers::batch_exact},
        {"estimate", handlers::estimate},
        {"estimate_newforms", handlers::estimate_newforms},
        {"charpoly", handlers::charpoly},
        {"charpoly_mod", handlers::charpoly_mod},
        {"newspace", handlers::newspace},
        {"newforms", handlers::newforms},
        {"rational_newforms", handlers::rational_newforms},
        // integers, polynomials and matrices
        {"is_prime", handlers::is_prime},
        {"factor_integer", handlers::factor_integer},
        {"factor", handlers::factor},
        {"factor_mod", handlers::factor_mod},
        {"mat_det", handlers::mat_det},
        {"mat_rank", handlers::mat_rank},
        {"mat_rref", handlers::mat_rref},
        {"mat_kernel", handlers::mat_kernel},
        {"mat_inverse", handlers::mat_inverse},
        {"mat_charpoly", handlers::mat_charpoly},
        {"mat_solve", handlers::mat_solve},
        {"mat_mul", handlers::mat_mul},
        {"poly_mul", handlers::poly_mul},
        {"poly_gcd", handlers::poly_gcd},
        {"poly_divexact", handlers::poly_divexact},
        // elliptic curves
        {"ap", handlers::ap},
        {"aplist", handlers::aplist},
        {"aplist_many", handlers::aplist_many},
        {"moments", handlers::moments},
        {"ec_point_search", handlers::ec_point_search},
        {"quartic_search", handlers::quartic_search},
        // permutation groups
        {"perm_group", handlers::perm_group},
        {"perm_group_named", handlers::perm_group_named},
        // Galois groups
        {"galois_group", handlers::galois_group},
        {"transitive_group", handlers::transitive_group},
        // class groups, number fields, lattices and roots
        {"quadratic_class_group", handlers::quadratic_class_group},
        {"lll", handlers::lll},
        {"hermite_form", handlers::hermite_form},
        {"elementary_divisors", handlers::elementary_divisors},
        {"primes_above", handlers::primes_above},
        {"nf_data", handlers::nf_data},
        {"bnf", handlers::bnf},
        {"bnf_relations", handlers::bnf_relations},
        {"complex_roots", handlers::complex_roots},
    };
    // The returned span does not own the rows. It stays valid after the return because the vector
    // is static and const; a plain local vector would leave it dangling.
    return table;
}

}  // namespace web

// The demo behind `make demo`: exact big-integer number theory on real inputs.
#include <chrono>
#include <iostream>

#include "bigint/bigint.hpp"

int main() {
    const BigInt two(2);
    // The Mersenne prime M_4423 passes Fermat's test to base 3.
    const BigInt m = (BigInt(1) << 4423) - 1;
    auto t0 = std::chrono::steady_clock::now();
    const bool fermat = BigInt(3).modpow(m - 1, m) == 1;
    auto t1 = std::chrono::steady_clock::now();
    std::cout << "2^4423 - 1 has " << m.to_string().size() << " digits; 3^(M-1) mod M == 1: "
              << (fermat ? "yes" : "no") << " ("
              << std::chrono::duration<double, std::milli>(t1 - t0).count() << " ms)\n";

    // 1000! by exact products, and its count of trailing zeros in base 10.
    BigInt f(1);
    for (int i = 2; i <= 1000; ++i) f *= BigInt(i);
    const std::string s = f.to_string();
    std::cout << "1000! has " << s.size() << " digits, " << s.size() - s.find_last_not_of('0') - 1
              << " trailing zeros\n";

    // gcd(F_3000, F_2000) = F_1000 for Fibonacci numbers.
    BigInt a(0), b(1);
    BigInt f1000, f2000, f3000;
    for (int i = 1; i <= 3000; ++i) {
        BigInt c = a + b;
        a = std::move(b);
        b = std::move(c);
        if (i == 1000) f1000 = a;
        if (i == 2000) f2000 = a;
        if (i == 3000) f3000 = a;
    }
    std::cout << "gcd(F_3000, F_2000) == F_1000: " << (f3000.gcd(f2000) == f1000 ? "yes" : "no") << "\n";

    // The inverse of 10^100 + 267 modulo 2^521 - 1 and a check.
    const BigInt p = (BigInt(1) << 521) - 1;
    const BigInt x = BigInt(10).pow(100) + 267;
    const BigInt y = *x.modinv(p);
    std::cout << "(10^100 + 267)^-1 mod 2^521 - 1 = " << y << "\n  check: " << (x * y).mod_floor(p) << "\n";
    std::cout << "cube root of -(10^60 + 1), toward zero: " << (-(BigInt(10).pow(60) + 1)).nth_root(3) << "\n";
    return 0;
}

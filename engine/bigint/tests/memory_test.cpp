// A product too large for memory unwinds with std::bad_alloc instead of GMP's abort.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>

#include "bigint/bigint.hpp"
#include "memory.hpp"

namespace memory_test {

namespace {

// The address space this process uses now, in bytes.
std::uint64_t address_space() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kib;
            break;
        }
    }
    return kib * 1024;
}

// Runs f in a child process whose address space may grow by `room` bytes: 0 when f threw
// std::bad_alloc, 1 when it returned, the signal number + 100 when the child was killed.
template <class F>
int under_limit(std::uint64_t room, F f) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlim_t limit = address_space() + room;
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
        try {
            f();
        } catch (const std::bad_alloc&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// An address-space limit is meaningless under AddressSanitizer, whose shadow memory and
// allocator map memory of their own.
#if defined(__SANITIZE_ADDRESS__)
#define QN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_ASAN 1
#endif
#endif

TEST(GmpMemory, FailedAllocationUnwinds) {
#ifdef QN_ASAN
    GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
#endif
    // Two numbers of 2^28 bits (32 MiB each) whose product cannot be formed in 96 MiB more:
    // GMP's own allocation fails inside mpz_mul.
    EXPECT_EQ(under_limit(std::uint64_t{96} << 20, [] {
                  mpz_t a, b, c;
                  mpz_init(a);
                  mpz_init(b);
                  mpz_init(c);
                  mpz_setbit(a, std::uint64_t{1} << 28);
                  mpz_sub_ui(a, a, 1);
                  mpz_set(b, a);
                  mpz_mul(c, a, b);
              }),
              0);
    // The same through BigInt.
    EXPECT_EQ(under_limit(std::uint64_t{96} << 20, [] {
                  BigInt a = BigInt(1) << (std::uint64_t{1} << 28);
                  a -= BigInt(1);
                  const BigInt b = a;
                  a *= b;
              }),
              0);
}

// Every operation survives a failed allocation at any point: it unwinds with bad_alloc and
// every integer it touched is still sound to destroy (a crash or an invalid free otherwise).
TEST(GmpMemory, EveryOperationSurvivesAFailureAtAnyAllocation) {
    const auto make = [] {
        BigInt a = BigInt(3).pow(30000), b = BigInt(7).pow(10001);
        return std::pair(a, b);
    };
    const struct {
        const char* name;
        void (*op)(BigInt& a, BigInt& b);
    } ops[] = {
        {"product", [](BigInt& a, BigInt& b) { (void)(a * b); }},
        {"product in place", [](BigInt& a, BigInt& b) { a *= b; }},
        {"product into a used integer", [](BigInt& a, BigInt& b) {
             BigInt t = BigInt(5);
             bigint::mul_into(t.raw(), a.raw(), b.raw());
             bigint::mul_into(t.raw(), t.raw(), b.raw());
         }},
        {"sum", [](BigInt& a, BigInt& b) { a += b; }},
        {"quotient and remainder", [](BigInt& a, BigInt& b) { (void)a.div_rem(b); }},
        {"floored", [](BigInt& a, BigInt& b) { (void)a.div_mod_floor(b); }},
        {"gcd and lcm", [](BigInt& a, BigInt& b) {
             (void)a.gcd(b);
             (void)a.lcm(b);
         }},
        {"extended gcd", [](BigInt& a, BigInt& b) { (void)a.extended_gcd(b); }},
        {"powers and roots", [](BigInt& a, BigInt&) {
             (void)a.pow(5);
             (void)a.sqrt();
             (void)a.nth_root(3);
         }},
        {"modular power by the polled loop", [](BigInt&, BigInt&) {
             (void)BigInt(3).modpow(BigInt(5).pow(500), BigInt(7).pow(2000) + BigInt(2));
         }},
        {"modular inverse", [](BigInt& a, BigInt& b) { (void)b.modinv(a); }},
        {"shift", [](BigInt& a, BigInt&) { a <<= 100000; }},
        {"decimal text", [](BigInt& a, BigInt&) { (void)BigInt::from_str(a.to_string()); }},
    };
    for (const auto& c : ops) {
        bool finished = false;
        for (std::uint64_t k = 1; !finished && k < 400; ++k) {
            auto [a, b] = make();
            bigint::fail_allocation_after(k);
            try {
                c.op(a, b);
                finished = true;
            } catch (const std::bad_alloc&) {
            }
            bigint::fail_allocation_after(0);
        }
        EXPECT_TRUE(finished) << c.name;
    }
}

}  // namespace

}  // namespace memory_test

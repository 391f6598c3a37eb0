#include "core/platform/VectorMath.h"

#include <cmath>

#if defined(__GLIBC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define TAIV_GLIBC_VECTOR_MATH 1

// glibc's vector variants (libmvec), by their vector-ABI names.
extern "C" __m128d _ZGVbN2v_log (__m128d);
extern "C" __m128d _ZGVbN2v_exp (__m128d);
// Declared for AVX2 as the callers are: clang refuses 256-bit arguments otherwise.
extern "C" __attribute__ ((target ("avx2,fma"))) __m256d _ZGVdN4v_log (__m256d);
extern "C" __attribute__ ((target ("avx2,fma"))) __m256d _ZGVdN4v_exp (__m256d);
#endif

namespace taiv::platform
{

namespace
{
#if TAIV_GLIBC_VECTOR_MATH
bool hasAvx2() noexcept
{
    static const bool supported = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return supported;
}

template <__m128d (*F2) (__m128d), double (*F1) (double)>
void runSse (const double* in, double* out, int i, int n) noexcept
{
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd (out + i, F2 (_mm_loadu_pd (in + i)));

    for (; i < n; ++i)
        out[i] = F1 (in[i]);
}

__attribute__ ((target ("avx2,fma"))) void logAvx2 (const double* in, double* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, _ZGVdN4v_log (_mm256_loadu_pd (in + i)));

    for (; i < n; ++i)
        out[i] = std::log (in[i]);
}

__attribute__ ((target ("avx2,fma"))) void expAvx2 (const double* in, double* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, _ZGVdN4v_exp (_mm256_loadu_pd (in + i)));

    for (; i < n; ++i)
        out[i] = std::exp (in[i]);
}

double scalarLog (double x) { return std::log (x); }
double scalarExp (double x) { return std::exp (x); }
#endif
} // namespace

bool hasAvx() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool supported = __builtin_cpu_supports ("avx");
    return supported;
#else
    return false;
#endif
}

void logBlock (const double* in, double* out, int n) noexcept
{
#if TAIV_GLIBC_VECTOR_MATH
    if (hasAvx2())
        logAvx2 (in, out, n);
    else
        runSse<_ZGVbN2v_log, scalarLog> (in, out, 0, n);
#else
    for (int i = 0; i < n; ++i)
        out[i] = std::log (in[i]);
#endif
}

void expBlock (const double* in, double* out, int n) noexcept
{
#if TAIV_GLIBC_VECTOR_MATH
    if (hasAvx2())
        expAvx2 (in, out, n);
    else
        runSse<_ZGVbN2v_exp, scalarExp> (in, out, 0, n);
#else
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
#endif
}

} // namespace taiv::platform

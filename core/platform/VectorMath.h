#pragma once

namespace taiv::platform
{

/** out[i] = log (in[i]) for positive, finite inputs, within a few ulps of
    std::log: whole vectors at a time where the C library offers them (glibc's
    vector maths on x86-64), else one call per value. In and out may alias. */
void logBlock (const double* in, double* out, int numValues) noexcept;

/** out[i] = exp (in[i]) within a few ulps of std::exp; as logBlock. */
void expBlock (const double* in, double* out, int numValues) noexcept;

/** Whether this processor runs 256-bit float vectors (AVX): code built for it
    with a target attribute is called only when this holds. */
bool hasAvx() noexcept;

} // namespace taiv::platform

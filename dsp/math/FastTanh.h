#pragma once

#include <algorithm>
#include <cmath>

namespace taiv::dsp
{

/** tanh for audio in single precision: a rational fit within 8 ulps of the
    library's (4.2e-7 relative), odd, saturating at exactly ±1, NaN in gives NaN
    out. Branch-free apart from selects, so loops over it vectorise; the
    library's tanhf is a call per sample and the largest cost of a soft clip. */
inline float fastTanh (float x) noexcept
{
    constexpr float limit = 7.90531110763549805f; // beyond it the fit is exactly ±1

    // The argument order lets a NaN through both clamps.
    const float c = std::min (std::max (x, -limit), limit);
    const float c2 = c * c;

    float p = -2.76076847742355e-16f;
    p = p * c2 + 2.00018790482477e-13f;
    p = p * c2 - 8.60467152213735e-11f;
    p = p * c2 + 5.12229709037114e-08f;
    p = p * c2 + 1.48572235717979e-05f;
    p = p * c2 + 6.37261928875436e-04f;
    p = p * c2 + 4.89352455891786e-03f;
    p *= c;

    float q = 1.19825839466702e-06f;
    q = q * c2 + 1.18534705686654e-04f;
    q = q * c2 + 2.26843463243900e-03f;
    q = q * c2 + 4.89352518554385e-03f;

    // Near zero tanh x is x to the last bit; the fit is a few ulps off there.
    return std::abs (x) < 0.0004f ? x : p / q;
}

} // namespace taiv::dsp

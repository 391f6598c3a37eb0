#pragma once

namespace taiv
{

/** Relaxed atomic access to a plain float that one thread refills while the
    audio thread reads it: the reader may see old and new values side by side,
    but never a torn one, and the storage stays an ordinary float array that DSP
    code can be handed. */
inline float loadRelaxed (const float* p) noexcept
{
    float v;
    __atomic_load (p, &v, __ATOMIC_RELAXED);
    return v;
}

inline void storeRelaxed (float* p, float v) noexcept
{
    __atomic_store (p, &v, __ATOMIC_RELAXED);
}

} // namespace taiv

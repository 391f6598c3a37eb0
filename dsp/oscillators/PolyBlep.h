#pragma once

namespace taiv::polyblep
{

/** Two-sample polynomial correction of a unit step at t = 0 of a phase t in
    [0, 1) that moves by dt per sample (subtract it from a naive saw). */
inline double blep (double t, double dt) noexcept
{
    if (dt > t)
    {
        const double x = t / dt - 1.0;
        return -x * x;
    }

    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt + 1.0;
        return x * x;
    }

    return 0.0;
}

/** The integrated form for a corner (a step of the slope) at t = 0. */
inline double blamp (double t, double dt) noexcept
{
    if (dt > t)
    {
        const double x = t / dt - 1.0;
        return -x * x * x / 3.0;
    }

    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt + 1.0;
        return x * x * x / 3.0;
    }

    return 0.0;
}

} // namespace taiv::polyblep

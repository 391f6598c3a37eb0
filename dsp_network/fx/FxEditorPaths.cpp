/*
 * Turns effect parameters into paths for the editors. The curves have 100 points, with the index
 * as x and one minus the value as y, because y grows downwards on screen. The phase delay and
 * sample-and-hold curves read one shared sine table, and the bitcrush curve runs the node's own
 * crush functions.
 */
#include "dsp_network/fx/FxEditorPaths.h"

#include "dsp_network/fx/FxNodes.h"

#include <array>
#include <cmath>

namespace scriptnode::fx::EditorPaths
{

namespace
{
// Needs at least one value, as v[0] is read before the loop.
juce::Path lineThrough (const float* v, int n)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 1.0f - v[0]);

    for (int i = 1; i < n; ++i)
        p.lineTo ((float) i, 1.0f - v[i]);

    return p;
}

bool isNormal (float v) noexcept { return std::fpclassify (v) == FP_NORMAL; }
} // namespace

const float* getSineTable() noexcept
{
    // Built once, on the first call. The 100 entries span one period without repeating its start,
    // so an index taken modulo 100 wraps smoothly.
    static const auto table = []
    {
        std::array<float, 100> t {};

        for (int i = 0; i < 100; ++i)
            t[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * (double) i / 100.0);
        return t;
    }();

    return table.data();
}

int getPhaseShift (double frequency) noexcept
{
    // The clamp keeps the base of the power from going negative, which would give NaN. The shift
    // runs from 0 at 20 Hz through 28 at 1000 Hz to 49 at 20000 Hz.
    const double a = juce::jlimit (0.0, 1.0, (frequency - 20.0) / 19980.0);
    return (int) std::nearbyint (std::pow (a, 0.185895085224213) * 49.0);
}

void createPhaseDelayPaths (double frequency, juce::Path& main, juce::Path& reference)
{
    const auto* sine = getSineTable();
    const int k = getPhaseShift (frequency);

    reference.startNewSubPath (0.0f, 1.0f);

    for (int i = 1; i < 100; ++i)
        reference.lineTo ((float) i, 1.0f - sine[i]);

    // The offset of 50 is half a period: shift 0 draws the inverted sine, and shift 49 lies one
    // point short of the reference.
    main.startNewSubPath (0.0f, 1.0f - sine[(k + 50) % 100]);

    for (int j = 1; j < 100; ++j)
        main.lineTo ((float) j, 1.0f - sine[(k + 50 + j) % 100]);
}

juce::Path createBitcrushPath (double bitDepth, double mode)
{
    float v[100];
    const float e = std::pow (2.0f, (float) bitDepth / 2.5f);
    const float inv = 1.0f / e;

    for (int i = 0; i < 100; ++i)
    {
        const float x = -50.0f + 0.01f * (float) i;
        const float y = mode != 0.0 ? bitcrush<1>::crushBipolar (x, e, inv) : bitcrush<1>::crushDC (x, e, inv);
        // Zero, subnormal, infinite and NaN results are all drawn as 0.
        v[i] = isNormal (y) ? y : 0.0f;
    }

    return lineThrough (v, 100);
}

juce::Path createSampleAndHoldPath (double counter)
{
    const auto* sine = getSineTable();
    // A counter of 30 gives 3: the first three points show 0, then each sample taken is held for
    // three more points. Below 10 the sine stays unchanged.
    const int c = (int) (counter / 10.0);
    float v[100];
    int count = 0;
    float held = 0.0f;

    for (int i = 0; i < 100; ++i)
    {
        v[i] = sine[i];

        if (count < c)
        {
            ++count;
            v[i] = held;
        }
        else
        {
            count = 0;
            held = sine[i];
        }
    }

    return lineThrough (v, 100);
}

juce::Path createReverbPath (double damping, double width, double size)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    // The two empty subpaths stretch the bounds to at least the unit square, so small rectangles
    // still look small when the path is fitted to an area.
    p.startNewSubPath (1.0f, 1.0f);

    const double exponent = damping + 1.0;

    for (int k = 0; k < 8; ++k)
    {
        // For k = 4, damping 0 gives 0.5 and damping 1 gives 0.25, so more damping pulls the
        // rectangles towards the centre.
        const double g = k == 0 ? 0.0 : std::pow ((double) k / 8.0, exponent);
        const auto w = (float) (2.0 * width * g);
        const auto h = (float) (size * g);
        p.addRectangle (0.5f - w * 0.5f, 0.5f - h * 0.5f, w, h);
    }

    return p;
}

} // namespace scriptnode::fx::EditorPaths

/*
 * Compares a fast tanh for floats with the standard library, then holds its block and
 * multi-channel forms to the single-sample result. The order matters for reading a failure: the
 * later tests take fastTanh itself as the reference, so an error in it shows in the first two
 * tests and not in the block tests.
 */
#include "dsp/math/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Counts the representable floats between two values, which measures the error equally well near 0
// and near 1. It is meant for numbers, as a NaN has no place on this line.
std::int64_t ulpsApart (float a, float b)
{
    std::int32_t ia, ib;
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    std::memcpy (&ia, &a, sizeof (a));
    std::memcpy (&ib, &b, sizeof (b));
    // Map the sign-magnitude bits onto one ordered line.
    auto ordered = [] (std::int32_t i) { return i < 0 ? (std::int64_t) std::numeric_limits<std::int32_t>::min() - i : (std::int64_t) i; };
    return std::abs (ordered (ia) - ordered (ib));
}
} // namespace

TEST (FastTanh, StaysWithinEightUlpsOfTheLibraryEverywhere)
{
    std::int64_t worst = 0;
    float worstAt = 0.0f;

    // Takes about 800,000 points, out to where tanh rounds to 1 in a float. The counter is a
    // double, because adding 3.0e-5 in float would pile up rounding errors.
    for (double x = -12.0; x <= 12.0; x += 3.0e-5)
    {
        const auto f = (float) x;
        const auto d = ulpsApart (taiv::dsp::fastTanh (f), std::tanh (f));

        if (d > worst)
            worst = d, worstAt = f;
    }

    EXPECT_LE (worst, 8) << "at " << worstAt;
}

TEST (FastTanh, EdgeInputs)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();

    EXPECT_EQ (taiv::dsp::fastTanh (inf), 1.0f);
    EXPECT_EQ (taiv::dsp::fastTanh (-inf), -1.0f);
    EXPECT_EQ (taiv::dsp::fastTanh (1.0e30f), 1.0f);
    EXPECT_TRUE (std::isnan (taiv::dsp::fastTanh (std::numeric_limits<float>::quiet_NaN())));
    // For small x, tanh x is about x - x^3 / 3. Here the second term is near 3.3e-16, far below
    // the spacing of floats at 1.0e-5, so the input itself is the exact answer.
    EXPECT_EQ (taiv::dsp::fastTanh (1.0e-5f), 1.0e-5f);
    // 0.0 == -0.0 is true, so only the sign bit can show that the sign survived.
    EXPECT_TRUE (std::signbit (taiv::dsp::fastTanh (-0.0f)));

    for (float x : { 0.001f, 0.3f, 1.0f, 2.5f, 7.0f })
        EXPECT_EQ (taiv::dsp::fastTanh (-x), -taiv::dsp::fastTanh (x)) << x;
}

TEST (FastTanh, ABlockGivesEverySampleTheSingleSampleResult)
{
    // Lengths that reach the eight-wide, four-wide and single-sample parts.
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float specials[] = { 0.0f, -0.0f, 1.0e-5f, -3.0e-4f, 0.0004f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1.0e30f };

    for (int length : { 1, 3, 4, 7, 8, 13, 64, 67 })
    {
        for (float gain : { 1.0f, 0.5f, 3.0f })
        {
            std::vector<float> block ((size_t) length);

            for (int i = 0; i < length; ++i)
                block[(size_t) i] = i % 5 == 4 ? specials[(size_t) (i / 5) % std::size (specials)] : 9.0f * std::sin (0.7f * (float) i);

            // The block is overwritten in place, so the input is kept for the expected values.
            const auto input = block;
            taiv::dsp::fastTanhBlock (block.data(), length, gain);

            for (int i = 0; i < length; ++i)
            {
                const auto expected = taiv::dsp::fastTanh (input[(size_t) i] * gain);

                // A NaN is not equal even to itself, so it needs its own check.
                if (std::isnan (expected))
                    EXPECT_TRUE (std::isnan (block[(size_t) i])) << length << " at " << i;
                else
                    EXPECT_EQ (block[(size_t) i], expected) << length << " at " << i << ", gain " << gain;
            }
        }
    }
}

TEST (FastTanh, AllChannelsInOneCallGiveEachSampleTheSingleSampleResult)
{
    // The whole vectors of all channels run first and the rest of each after:
    // every channel count and length must still reach each sample exactly once,
    // and nothing past a channel's end is written. The four-wide form, which a
    // processor without AVX runs for all of it, is checked on its own too.
    constexpr float guard = 123.0f;

    using Form = void (*) (float* const*, int, int, float);
    // Both entries share one signature; the lambda captures nothing, so it converts to a plain
    // function pointer.
    const std::pair<const char*, Form> forms[] = {
        { "all channels", taiv::dsp::fastTanhChannels },
        { "four-wide", [] (float* const* d, int c, int n, float g) { taiv::dsp::fastTanhChannelsFrom (d, c, 0, n, g); } },
    };

    for (const auto& [name, form] : forms)
    {
        for (int numChannels : { 1, 2, 3 })
        {
            for (int length : { 0, 1, 5, 8, 12, 15, 16, 17, 31, 32, 33 })
            {
                // One extra sample per channel holds the guard. At length 0 the guard is all there
                // is, and it must survive.
                std::vector<std::vector<float>> data ((size_t) numChannels, std::vector<float> ((size_t) length + 1, guard));
                std::vector<float*> channels;

                for (int c = 0; c < numChannels; ++c)
                {
                    for (int i = 0; i < length; ++i)
                        data[(size_t) c][(size_t) i] = (c == 1 ? -7.0f : 5.0f + (float) c) * std::sin (0.37f * (float) i + (float) c);

                    channels.push_back (data[(size_t) c].data());
                }

                const auto input = data;
                form (channels.data(), numChannels, length, 1.5f);

                for (int c = 0; c < numChannels; ++c)
                {
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (data[(size_t) c][(size_t) i], taiv::dsp::fastTanh (input[(size_t) c][(size_t) i] * 1.5f))
                            << name << ", " << numChannels << " channels, length " << length << ", channel " << c << " at " << i;

                    EXPECT_EQ (data[(size_t) c][(size_t) length], guard) << name << ", " << numChannels << " channels, length " << length;
                }
            }
        }
    }
}

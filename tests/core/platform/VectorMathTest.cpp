#include "core/platform/BlockOps.h"
#include "core/platform/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace taiv::platform;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Within 4 ulps of the C library's value, or the same special value.
void expectClose (double got, double expected, double x, const char* what)
{
    if (std::isnan (expected))
    {
        EXPECT_TRUE (std::isnan (got)) << what << " (" << x << ")";
        return;
    }

    if (std::isinf (expected) || expected == 0.0)
    {
        EXPECT_EQ (got, expected) << what << " (" << x << ")";
        return;
    }

    const double ulp = std::nextafter (std::abs (expected), inf) - std::abs (expected);
    EXPECT_LE (std::abs (got - expected), 4.0 * ulp) << what << " (" << x << ") = " << got << ", expected " << expected;
}

// Each value in every lane position and in the scalar tail, in place and not.
void checkAll (const std::vector<double>& values)
{
    for (int offset = 0; offset < 4; ++offset)
    {
        std::vector<double> in (offset, 1.0);
        in.insert (in.end(), values.begin(), values.end());
        const int n = (int) in.size();

        std::vector<double> logs (in.size()), exps (in.size()), inPlace = in;
        logBlock (in.data(), logs.data(), n);
        expBlock (in.data(), exps.data(), n);
        logBlock (inPlace.data(), inPlace.data(), n);

        for (int i = 0; i < n; ++i)
        {
            expectClose (logs[(size_t) i], std::log (in[(size_t) i]), in[(size_t) i], "log");
            expectClose (exps[(size_t) i], std::exp (in[(size_t) i]), in[(size_t) i], "exp");
            expectClose (inPlace[(size_t) i], std::log (in[(size_t) i]), in[(size_t) i], "log in place");
        }
    }
}
} // namespace

TEST (VectorMath, EdgeValuesMatchTheCLibrary)
{
    checkAll ({ 0.0, -0.0, -1.0, 1.0, 2.0, 0.5, std::sqrt (2.0), std::nextafter (std::sqrt (2.0), 2.0),
                std::nextafter (1.0, 0.0), std::nextafter (1.0, 2.0), 1e-310, 2.2250738585072014e-308,
                std::numeric_limits<double>::max(), inf, -inf, notANumber, 700.0, -700.0, 700.5, -745.0, 709.7,
                710.0, -1e-30, 1e-30, 1e30, 3.0e-5, -11.5, 0.11512925464970228 });
}

TEST (VectorMath, RandomValuesAcrossTheRangesMatchTheCLibrary)
{
    std::mt19937_64 rng (1);
    std::vector<double> values;

    // Levels as a compressor meets them, the whole exponent range, and gains in dB.
    std::uniform_real_distribution<double> linear (1e-9, 4.0), exponent (-300.0, 300.0), exps (-700.0, 700.0), small (-2.0, 2.0);

    for (int i = 0; i < 4000; ++i)
    {
        values.push_back (linear (rng));
        values.push_back (std::pow (10.0, exponent (rng)));
        values.push_back (exps (rng));
        values.push_back (small (rng));
    }

    checkAll (values);
}

TEST (VectorMath, BlockAdditionsGiveTheScalarLoopsSums)
{
    // Lengths around the 8- and 32-value steps and the scalar tail; sources
    // start off the vector alignment; denormals, signed zeros and NaN included.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);
    const float specials[] = { 0.0f, -0.0f, 1.0e-40f, -3.0e-39f, std::numeric_limits<float>::quiet_NaN(), 1.0e38f };

    for (const int n : { 0, 1, 7, 8, 9, 31, 32, 33, 63, 100, 512 })
    {
        for (const int offset : { 0, 1, 3 })
        {
            std::vector<float> source ((size_t) (n + offset)), dest ((size_t) (n + offset));

            for (size_t i = 0; i < source.size(); ++i)
            {
                source[i] = i % 13 == 5 ? specials[i % 6] : dist (random);
                dest[i] = i % 11 == 4 ? specials[(i + 2) % 6] : dist (random);
            }

            for (const float factor : { 1.0f, 0.7f, -1.5f })
            {
                auto added = dest, multiplied = dest, addedAndCleared = dest;
                auto cleared = source;
                addBlock (added.data() + offset, source.data() + offset, n);
                addWithMultiplyBlock (multiplied.data() + offset, source.data() + offset, factor, n);
                addAndClearBlock (addedAndCleared.data() + offset, cleared.data() + offset, n);

                for (int i = 0; i < n + offset; ++i)
                {
                    const auto k = (size_t) i;
                    const volatile float product = source[k] * factor;
                    const auto expectedAdd = i < offset ? dest[k] : dest[k] + source[k];
                    const auto expectedMul = i < offset ? dest[k] : dest[k] + product;

                    // Bit for bit: a mix must not depend on the processor it runs on.
                    EXPECT_EQ (std::memcmp (&added[k], &expectedAdd, sizeof (float)), 0) << "add n " << n << " at " << i;
                    EXPECT_EQ (std::memcmp (&multiplied[k], &expectedMul, sizeof (float)), 0) << "add with multiply n " << n << " at " << i << " factor " << factor;
                    EXPECT_EQ (std::memcmp (&addedAndCleared[k], &expectedAdd, sizeof (float)), 0) << "add and clear n " << n << " at " << i;

                    // Zeroed behind the read, untouched before the range.
                    const auto expectedSource = i < offset ? source[k] : 0.0f;
                    EXPECT_EQ (std::memcmp (&cleared[k], &expectedSource, sizeof (float)), 0) << "cleared source n " << n << " at " << i;
                }
            }
        }
    }
}

TEST (VectorMath, MagnitudeIsTheLargestAbsoluteValueSkippingNaN)
{
    // The largest value placed in every vector lane, the tail and the first
    // value; a NaN anywhere is passed over, an infinity counts.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (const int n : { 0, 1, 7, 8, 9, 31, 32, 33, 63, 100, 512 })
    {
        for (const int offset : { 0, 1, 3 })
        {
            std::vector<float> values ((size_t) (n + offset));

            for (auto& v : values)
                v = dist (random);

            for (int peakAt = 0; peakAt < n; peakAt += std::max (1, n / 7))
            {
                auto block = values;
                block[(size_t) (offset + peakAt)] = peakAt % 2 == 0 ? -3.5f : 3.5f;

                if (n > 1)
                    block[(size_t) (offset + (peakAt + 1) % n)] = nan;

                EXPECT_EQ (magnitudeBlock (block.data() + offset, n), 3.5f) << "n " << n << " peak at " << peakAt;
            }

            float expected = 0.0f;

            for (int i = 0; i < n; ++i)
                expected = std::max (expected, std::abs (values[(size_t) (offset + i)]));

            EXPECT_EQ (magnitudeBlock (values.data() + offset, n), expected) << "n " << n;
        }
    }

    const float withInfinity[] = { 1.0f, -std::numeric_limits<float>::infinity(), nan, 2.0f };
    EXPECT_EQ (magnitudeBlock (withInfinity, 4), std::numeric_limits<float>::infinity());
}

TEST (VectorMath, TheVectorPathGivesTheSameBitsAsBefore)
{
    // A compressor's output depends on these bits: a rewrite of the vector path
    // must keep them. The checksums (FNV-1a over the results' bytes) were taken
    // from the vector path as it was first written.
   #if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        GTEST_SKIP() << "no vector path on this processor";
   #else
    GTEST_SKIP() << "no vector path on this processor";
   #endif

    constexpr int n = 4096;
    std::vector<double> levels (n), gains (n), logs (n), exps (n);

    for (int i = 0; i < n; ++i)
    {
        const double f = (double) ((uint64_t) i * 2654435761ull % 1000003ull) / 1000003.0;
        levels[(size_t) i] = std::ldexp (1.0 + f, (i % 80) - 60);
        gains[(size_t) i] = -60.0 + 120.0 * f;
    }

    // In blocks of 16, as a compressor sends them.
    for (int s = 0; s < n; s += 16)
    {
        logBlock (levels.data() + s, logs.data() + s, 16);
        expBlock (gains.data() + s, exps.data() + s, 16);
    }

    auto checksum = [] (const std::vector<double>& v)
    {
        uint64_t h = 1469598103934665603ull;

        for (const double d : v)
        {
            uint64_t bits;
            std::memcpy (&bits, &d, sizeof (bits));

            for (int k = 0; k < 8; ++k)
            {
                h ^= (bits >> (8 * k)) & 0xff;
                h *= 1099511628211ull;
            }
        }

        return h;
    };

    EXPECT_EQ (checksum (logs), 0x086ee3bbc1e295afull);
    EXPECT_EQ (checksum (exps), 0x61f9479adcfe64efull);
}

TEST (BlockOps, NoZeroBytesFindsAZeroAtEveryPositionAndLength)
{
    // Lengths around the sixteen-byte steps, a zero at each position in turn.
    for (int n : { 0, 1, 15, 16, 17, 31, 32, 33, 64, 70 })
    {
        std::vector<uint8_t> flags ((size_t) n + 1, 1);
        flags[(size_t) n] = 0; // just past the end: never read as part of the block
        EXPECT_TRUE (taiv::platform::noZeroBytes (flags.data(), n)) << n;

        for (int zero = 0; zero < n; ++zero)
        {
            flags[(size_t) zero] = 0;
            EXPECT_FALSE (taiv::platform::noZeroBytes (flags.data(), n)) << n << ", zero at " << zero;
            flags[(size_t) zero] = (uint8_t) (1 + zero % 255);
        }
    }
}

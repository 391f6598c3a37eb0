#include "dsp/delay/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;

namespace
{
/** Feeds a ramp 1, 2, 3 ... so every output names the input it came from. */
float run (DelayLine<1024>& d, int& counter, int numSamples)
{
    DelayLine<1024>::ScopedLock sl (d);
    float last = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        last = d.processSample ((float) ++counter);

    return last;
}
} // namespace

TEST (DelayLineEffects, AChangeToZeroDuringACrossfadeIsKept)
{
    DelayLine<1024> d;
    int counter = 0;

    {
        DelayLine<1024>::ScopedLock sl (d);
        d.setFadeTimeSamples (16);
        d.setDelayTimeSamples (10);
    }

    run (d, counter, 4);

    {
        DelayLine<1024>::ScopedLock sl (d);
        d.setDelayTimeSamples (0);
    }

    EXPECT_EQ (d.getDelayTimeSamples(), 10);

    // The running fade ends, the fade to 0 follows it; then input comes out at once.
    run (d, counter, 12 + 16);
    EXPECT_EQ (d.getDelayTimeSamples(), 0);

    const auto out = run (d, counter, 1);
    EXPECT_EQ (out, (float) counter);
}

TEST (DelayLineEffects, AShorterFadeDuringACrossfadeNeverOvershoots)
{
    DelayLine<1024> d;
    DelayLine<1024>::ScopedLock sl (d);
    d.setFadeTimeSamples (64);
    int n = 0;
    auto next = [&n] { return (n++ % 2 == 0) ? 0.5f : -0.5f; };

    for (int i = 0; i < 200; ++i)
        d.processSample (next());

    // An odd delay: the old and the new tap read opposite signs.
    d.setDelayTimeSamples (11);

    for (int i = 0; i < 60; ++i)
        d.processSample (next());

    // The fade is 60 samples in when it is cut to 5: the rest of it would
    // weigh the taps by -11 and 12.
    d.setFadeTimeSamples (5);

    for (int i = 0; i < 8; ++i)
        EXPECT_LE (std::abs (d.processSample (next())), 0.5f) << i;
}

TEST (DelayLineEffects, ClampsToTheCapacityAndClears)
{
    DelayLine<1024> d;
    int counter = 0;

    {
        DelayLine<1024>::ScopedLock sl (d);
        d.setFadeTimeSamples (0);
        d.setDelayTimeSamples (5000);
    }

    EXPECT_EQ (d.getDelayTimeSamples(), 1023);

    {
        DelayLine<1024>::ScopedLock sl (d);
        d.setDelayTimeSamples (3);
    }

    run (d, counter, 100);
    const auto out = run (d, counter, 1);
    EXPECT_EQ (out, (float) (counter - 3));

    {
        DelayLine<1024>::ScopedLock sl (d);
        d.clear();
    }

    // The delayed range is silent after a clear.
    EXPECT_EQ (run (d, counter, 1), 0.0f);
}

TEST (Smoother, FollowsTheTargetWithItsTimeConstant)
{
    Smoother s;
    EXPECT_EQ (s.smooth (5.0f), 5.0f);

    s.prepareToPlay (1000.0);
    s.setSmoothingTime (100.0f);
    EXPECT_TRUE (s.isActive());

    float y = 0.0f;

    for (int i = 0; i < 1000; ++i)
        y = s.smooth (1.0f);

    EXPECT_NEAR (y, 1.0f, 1.0e-4f);

    s.setSmoothingTime (0.0f);
    EXPECT_EQ (s.smooth (0.25f), 0.25f);
}

TEST (Smoother, BlockStepsMatchSingleSteps)
{
    Smoother a, b;

    for (auto* s : { &a, &b })
    {
        s->prepareToPlay (44100.0);
        s->setSmoothingTime (40.0f);
        s->setValue (0.25f);
    }

    float block[100];
    a.smoothBlock (1.0f, block, 100);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (block[i], b.smooth (1.0f)) << i;
}

/*
 * Runs one filter on two threads at once for each of eight sub types, so that a race shows up as a
 * sanitizer report or a non-finite display value. A worker thread sets parameters, then processes
 * a block and a frame; the test's own thread meanwhile reads display coefficients and sets
 * smoothing and frequency. Both threads write the frequency, and an atomic flag tells the reading
 * loop when the worker has finished.
 */
#include "dsp/filters/LadderSubType.h"
#include "dsp/filters/LinkwitzRiley.h"
#include "dsp/filters/MoogFilterSubType.h"
#include "dsp/filters/PhaseAllpassSubType.h"
#include "dsp/filters/RingmodFilterSubType.h"
#include "dsp/filters/StateVariableEqSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Setters and processing on a stand-in audio thread, display reads and setters
    of the message thread at the same time (run it under the thread sanitizer). */
template <class SubType> void runSettersAgainstDisplayReads()
{
    MultiChannelFilter<SubType> f;
    prepareFilter (f, 44100.0, 2, 0);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();

        for (int i = 0; i < 3000; ++i)
        {
            // The moduli differ so that the combinations keep changing: frequency 100 to 8060 Hz,
            // Q 0.5 to 8.5, gain 0.5 to 3.5. Types 0 to 4 go past the crossover's three modes.
            f.setFrequency (100.0 + (i % 200) * 40.0);
            f.setQ (0.5 + (i % 9));
            f.setGain (0.5 + (i % 4));
            f.setType (i % 5);
            FilterRenderData r (b);
            f.process (r);
            float frame[2] = { 0.25f, -0.25f };
            f.processFrame (frame, 2);
        }

        done = true;
    });

    int reads = 0;

    // The second condition forces one read even if the worker finishes before this loop starts.
    while (! done.load() || reads == 0)
    {
        for (auto c : f.getDisplayCoefficients())
            ASSERT_TRUE (std::isfinite (c));

        // Parameter changes from the interface meet the audio thread too.
        f.setSmoothing ((reads % 3) * 0.01);
        f.setFrequency (500.0 + reads % 1000);
        ++reads;
    }

    // The worker holds references to the filter and the flag, so it must end before they go out of
    // scope.
    audio.join();
}
} // namespace

TEST (FilterThreadTest, SvfSettersMeetDisplayReads) { runSettersAgainstDisplayReads<StateVariableFilterSubType>(); }
TEST (FilterThreadTest, BiquadSettersMeetDisplayReads) { runSettersAgainstDisplayReads<StaticBiquadSubType>(); }
TEST (FilterThreadTest, EqSettersMeetDisplayReads) { runSettersAgainstDisplayReads<StateVariableEqSubType>(); }
TEST (FilterThreadTest, CrossoverSettersMeetDisplayReads) { runSettersAgainstDisplayReads<LinkwitzRiley>(); }
TEST (FilterThreadTest, MoogSettersMeetDisplayReads) { runSettersAgainstDisplayReads<MoogFilterSubType>(); }
TEST (FilterThreadTest, LadderSettersMeetDisplayReads) { runSettersAgainstDisplayReads<LadderSubType>(); }
TEST (FilterThreadTest, RingModSettersMeetDisplayReads) { runSettersAgainstDisplayReads<RingmodFilterSubType>(); }
TEST (FilterThreadTest, AllpassSettersMeetDisplayReads) { runSettersAgainstDisplayReads<PhaseAllpassSubType>(); }

/*
 * Checks two realtime rules of the envelope nodes: the audio thread must not touch the heap, and
 * parameters may be set from another thread during rendering. The first test drives each node
 * twice through the same sequence of calls, once to warm it up and once with an allocation counter
 * in scope. The second runs a setter thread against a render loop that starts and ends a note per
 * round in changing voices. There the thread sanitizer gives the real verdict, as the test itself
 * only checks that enough rounds ran.
 */
#include "tests/dsp_network/envelope/EnvelopeTestSupport.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Blocks, frames, notes, a pedal, parameter calls, resets and polls of the node,
    inside and outside voices: everything the audio thread does with it. */
void runAudioPaths (NodeHarness& h, juce::AudioBuffer<float>& b, bool poly, int numChannels, parameter::dynamic_base* gate,
                    parameter::dynamic_base* kill)
{
    // Two samples are enough because the callers pass one or two channels; a larger channel count
    // needs a larger array.
    float frame[2] = { 0.5f, 0.5f };

    for (int round = 0; round < 4; ++round)
    {
        // The polyphonic rounds use voices 0, 60, 120 and 180; -1 stands for being outside any
        // voice.
        NodeHarness::ScopedVoice v (h, poly ? round * 60 : -1);
        sendEvent (h, noteOn (60 + round, (uint16_t) round));
        h.process (b);

        FrameData f { frame, numChannels };
        h.node()->processFrame (f);

        if (gate != nullptr)
            gate->call ((double) (round % 2));

        if (kill != nullptr)
            kill->call (0.0);

        // The pedal goes down before the note-off and up after it, so the release is first
        // deferred and then carried out by the pedal event. Both paths run in each round.
        sendEvent (h, pedal (127));
        sendEvent (h, noteOff (60 + round, (uint16_t) round));
        sendEvent (h, pedal (0));
        h.process (b);
        sendEvent (h, allNotesOff());
        h.node()->reset();
        // Rendered directly after the reset, so the block also covers the idle state.
        h.process (b);
    }
}
} // namespace

TEST (EnvelopeRealtime, NoAudioPathAllocates)
{
    const char* paths[] = { "envelope.ahdsr", "envelope.simple_ar", "envelope.silent_killer", "envelope.voice_manager" };

    for (auto path : paths)
    {
        for (bool poly : { false, true })
        {
            for (int channels : { 1, 2 })
            {
                NodeHarness h (path, poly);
                CountingResetter resetter;
                h.holder.setVoiceResetter (&resetter);
                h.prepare (44100.0, 64, channels);

                // Only nodes with this parameter take the branch. -60 dB gives the silent killer a
                // threshold gain of 0.001, whereas its default of -100 dB gives 0.
                if (auto* t = h.parameter ("Threshold"))
                    t->setValueSync (-60.0);

                // Found before counting: a lookup by name makes a string.
                auto dynamicOf = [&h] (const char* name) -> parameter::dynamic_base*
                {
                    // A node without the named parameter yields null, and runAudioPaths then skips
                    // that call.
                    auto* p = h.parameter (name);
                    return p != nullptr ? p->getDynamicParameter().get() : nullptr;
                };

                auto* gate = dynamicOf ("Gate");
                auto* kill = dynamicOf ("Kill Voice");

                // Every output connected, and a display buffer where there is one.
                OutputLog log;
                taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());

                if (auto* a = h.object<envelope::ahdsr<1>>(); a != nullptr && ! poly && juce::String (path).contains ("ahdsr"))
                {
                    // The log's own push_back would count as an allocation too. It stays off the
                    // heap because OutputLog reserves 65536 entries up front.
                    log.connect (a->getParameter());
                    a->attachExternalData (rb.get(), 0);
                }

                // The host's buffer, made before counting.
                auto b = constantBuffer (channels, 64, 0.5f);
                runAudioPaths (h, b, poly, channels, gate, kill); // warm: first sends may size what they use

                taiv::test::ScopedAllocationCounter counter;
                runAudioPaths (h, b, poly, channels, gate, kill);
                EXPECT_EQ (counter.getNumHeapCalls(), 0u) << path << " poly " << poly << " channels " << channels;

                if (auto* a = h.object<envelope::ahdsr<1>>(); a != nullptr && ! poly && juce::String (path).contains ("ahdsr"))
                {
                    // Shows that the outputs really fired, so that a count of zero was not reached
                    // with silent connections.
                    EXPECT_FALSE (log.entries.empty());
                    // Detached while the buffer still exists, since rb is declared after the
                    // harness and is destroyed before it.
                    a->attachExternalData (nullptr, -1);
                }
            }
        }
    }
}

TEST (EnvelopeRealtime, SettersOnAnotherThreadWhileVoicesRender)
{
    // The setter thread publishes; the audio thread takes the values and posts
    // display events. Run under the thread sanitizer to check the handover.
    for (auto path : { "envelope.ahdsr", "envelope.simple_ar", "envelope.silent_killer" })
    {
        NodeHarness h (path, true);
        CountingResetter resetter;
        h.holder.setVoiceResetter (&resetter);
        h.prepare (44100.0, 64, 2);

        std::atomic<bool> done { false };
        std::atomic<int> rounds { 0 };

        std::thread setter ([&]
        {
            const auto ids = h.node()->getParameterDescriptions();

            for (int i = 0; i < 400; ++i)
                for (auto& spec : ids)
                    if (spec.getId() != "Gate")
                        spec.callbackFunction (spec.callbackObject, spec.start + (spec.end - spec.start) * (double) ((i * 7) % 10) / 10.0);

            done = true;
        });

        auto b = constantBuffer (2, 64, 0.25f);

        // Goes on until the setter has finished and at least 50 rounds have run, so neither a fast
        // setter nor a fast renderer can end the overlap early.
        while (! done.load() || rounds.load() < 50)
        {
            const int r = rounds.fetch_add (1);
            NodeHarness::ScopedVoice v (h, r % 8);
            sendEvent (h, noteOn (60, (uint16_t) r));
            h.process (b);
            sendEvent (h, noteOff (60, (uint16_t) r));
            h.process (b);

            // 16 is a multiple of the 8 voices in use, so these resets all happen inside voice 0.
            if (r % 16 == 0)
                h.node()->reset();
        }

        // Joined before the harness leaves scope, because the setter calls straight into the
        // node's callback objects.
        setter.join();
        EXPECT_GE (rounds.load(), 50) << path;
    }
}

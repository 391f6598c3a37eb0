#pragma once

#include "dsp_network/envelope/AhdsrNode.h"
#include "dsp_network/envelope/SimpleArNode.h"
#include "dsp_network/envelope/VoiceManagerNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <atomic>
#include <vector>

namespace scriptnode::test
{

/** Records (output, value) of every send of an envelope's "CV" and "GT". */
struct OutputLog
{
    struct Entry
    {
        int output;
        double value;

        bool operator== (const Entry& o) const { return output == o.output && value == o.value; }
    };

    struct Target : public parameter::dynamic_base
    {
        Target (OutputLog& l, int i) : log (l), index (i) {}

        void call (double v) noexcept override
        {
            dynamic_base::call (v);
            log.entries.push_back ({ index, v });
        }

        OutputLog& log;
        int index;
    };

    OutputLog() { entries.reserve (1 << 16); }

    template <typename List> void connect (List& list)
    {
        targets.clear();

        for (int i = 0; i < list.getNumOutputs(); ++i)
        {
            targets.add (new Target (*this, i));
            list.getOutputHolder (i)->setParameter (nullptr, targets.getLast());
        }

        entries.clear();
    }

    std::vector<Entry> entries;
    juce::ReferenceCountedArray<Target> targets;
};

/** Counts the resets a network asks of its host module; the active count is
    what a host reports. Thread-safe counters, so a test thread may read them. */
struct CountingResetter : public snex::Types::VoiceResetter
{
    void onVoiceReset (bool allVoices, int voiceIndex) override
    {
        if (allVoices)
            ++numAllVoiceResets;
        else
        {
            ++numVoiceResets;
            lastVoice = voiceIndex;
        }
    }

    int getNumActiveVoices() const override { return numActive; }

    std::atomic<int> numVoiceResets { 0 }, numAllVoiceResets { 0 }, lastVoice { -2 };
    int numActive = 0;
};

inline taiv::TaivEvent noteOn (int number, uint16_t id = 0)
{
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) number, 100);
    e.setEventId (id);
    return e;
}

inline taiv::TaivEvent noteOff (int number, uint16_t id = 0)
{
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOff, 1, (uint8_t) number, 0);
    e.setEventId (id);
    return e;
}

inline taiv::TaivEvent pedal (int value) { return taiv::TaivEvent (taiv::TaivEvent::Type::Controller, 1, 64, (uint8_t) value); }
inline taiv::TaivEvent allNotesOff() { return taiv::TaivEvent (taiv::TaivEvent::Type::AllNotesOff, 1, 0, 0); }

inline void sendEvent (NodeHarness& h, taiv::TaivEvent e) { h.node()->handleEvent (e); }

/** Sets a parameter as a connection inside a block would: for the voice the
    handler reports, not for all voices. */
inline void callParameter (NodeHarness& h, const juce::String& name, double v)
{
    auto* p = h.parameter (name);
    ASSERT_NE (p, nullptr);
    callInsideABlock (h.network(), *p->getDynamicParameter(), v);
}

/** The per-sample gains of n samples of a constant 1 in one mono block. */
inline std::vector<float> renderGains (NodeHarness& h, int n)
{
    auto b = constantBuffer (1, n, 1.0f);
    h.process (b);
    return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + n);
}

} // namespace scriptnode::test

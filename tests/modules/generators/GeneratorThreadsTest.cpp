// Attribute setters on one thread while another renders as the audio road
// does (under the audio lock). Run under ThreadSanitizer to find races; in a
// normal build it checks that nothing breaks.

#include "GeneratorRig.h"

#include "modules/generators/AudioLooper.h"
#include "modules/generators/ModulatorSynthGroup.h"
#include "modules/generators/SilentSynth.h"
#include "modules/generators/SineSynth.h"
#include "TestAudioProvider.h"

#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Renders blocks with notes coming and going until told to stop. */
void renderUntil (GeneratorRig& r, std::atomic<bool>& done)
{
    juce::AudioBuffer<float> out (2, r.blockSize);
    int i = 0;

    while (! done.load() || i < 20)
    {
        if (i % 4 == 0)
            r.noteOn (48 + (i % 24), 3);

        if (i % 4 == 2)
            r.noteOff (48 + ((i - 2) % 24), 7);

        const juce::ScopedLock sl (r.mc.getAudioLock());
        r.renderBlockInto (out);
        ++i;
    }
}

struct Case
{
    const char* type;
    std::vector<int> attributes; ///< set back and forth while the other thread renders
};
} // namespace

TEST (GeneratorThreads, SettersOnAnotherThreadWhileRendering)
{
    // The base's own attributes (0 .. 3) and the unison amount, which sets
    // the base's voice limit, are the base's concern and left out here.
    const Case cases[] = {
        { "SineSynth", { 4, 5, 6, 7, 8, 9 } },
        { "WaveSynth", { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
        { "Noise", {} },
        { "WavetableSynth", { 4, 5 } },
        { "AudioLooper", { 4, 5, 6, 7, 8, 9 } },
        { "SynthGroup", { 4, 5, 6, 8, 9, 10, 11 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        GeneratorRig r (c.type, 44100.0, 128);
        r.addFlatEnvelope();

        if (auto* looper = dynamic_cast<AudioLooper*> (r.synth.get()))
        {
            looper->getBuffer().setProvider (new TestAudioProvider());
            looper->getBuffer().setFromString ("ramp:3000");
        }

        if (auto* group = dynamic_cast<ModulatorSynthGroup*> (r.synth.get()))
        {
            for (auto* id : { "A", "B" })
            {
                auto* s = new SineSynth (&r.mc, id, group->getNumVoices());
                s->getGainChain()->getHandler()->add (new HoldEnvelope (&r.mc, "Env", s->getVoiceAmount()), nullptr);
                group->getHandler()->add (s, nullptr);
            }
        }

        std::atomic<bool> done { false };
        std::thread audio ([&] { renderUntil (r, done); });

        for (int round = 0; round < 30; ++round)
            for (auto index : c.attributes)
                r.synth->setAttribute (index, (float) ((round % 3) == 0 ? r.synth->getDefaultValue (index) : (round % 3)), juce::dontSendNotification);

        done.store (true);
        audio.join();

        EXPECT_GE (r.synth->getNumActiveVoices(), 0);
    }
}

TEST (GeneratorThreads, SilentSynthChangesChannelsWhileRendering)
{
    GeneratorRig r ("SilentSynth", 44100.0, 128);
    std::atomic<bool> done { false };
    std::thread audio ([&] { renderUntil (r, done); });

    for (int round = 0; round < 30; ++round)
        r.synth->getMatrix().setNumSourceChannels (2 + (round % 4) * 2, juce::sendNotification);

    done.store (true);
    audio.join();

    EXPECT_EQ (r.synth->getVoiceAt (0)->getVoiceBuffer().getNumChannels(), r.synth->getMatrix().getNumSourceChannels());
}

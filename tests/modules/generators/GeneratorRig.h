/*
 * Hosts one generator outside any chain and drives it the way a test reads: queue notes, render,
 * inspect. noteOn and noteOff put events into pending, and renderBlockInto passes them to the
 * synth and empties the queue, so an event is heard in one block. render and renderBlock build on
 * that call. The root chain exists to give the factory an owner and the controller a root; the
 * synth itself is not added to it.
 */
#pragma once

#include "core/events/TaivEventBuffer.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace taiv::test
{

/** A generator built by type name through a root chain's factory, prepared and
    played note by note on the test thread; its gain chain gets a flat envelope
    so that voices sound at a steady level. */
struct GeneratorRig
{
    explicit GeneratorRig (const juce::Identifier& type, double rate = 44100.0, int block = 512, int numVoices = 16)
        : sampleRate (rate), blockSize (block)
    {
        root = std::make_unique<ModulatorSynthChain> (&mc, "Root", 256);
        mc.root = root.get();
        factory = std::make_unique<ModulatorSynthChainFactoryType> (numVoices, root.get());
        synth.reset (dynamic_cast<ModulatorSynth*> (createProcessorOfType (*factory, type, "Generator")));

        if (synth != nullptr)
        {
            synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
            synth->prepareToPlay (sampleRate, blockSize);
        }
    }

    // Takes things down in reverse order: the synth before the chain its factory belongs to, and
    // mc.root before the chain it points at. Messages are pumped last, while mc still exists.
    ~GeneratorRig()
    {
        synth.reset();
        factory.reset();
        mc.root = nullptr;
        root.reset();
        pumpMessages();
    }

    template <typename T>
    T& as() { return *dynamic_cast<T*> (synth.get()); }

    HoldEnvelope* addFlatEnvelope (float level = 1.0f)
    {
        auto* env = new HoldEnvelope (&mc, "Flat", synth->getVoiceAmount(), level);
        synth->getGainChain()->getHandler()->add (env, nullptr);
        // Prepared again because the envelope was added after the constructor's call.
        synth->prepareToPlay (sampleRate, blockSize);
        return env;
    }

    void noteOn (int note, int timestamp = 0, int velocity = 100)
    {
        TaivEvent e (TaivEvent::Type::NoteOn, 1, (uint8_t) note, (uint8_t) velocity);
        e.setTimestamp (timestamp);
        e.setEventId ((uint16_t) ++lastEventId);
        pending.addEvent (e);
        // Remembers the id so that noteOff can refer to this note. Playing the same note again
        // overwrites it, so a note-off then names the latest one; a note that was not played sends
        // id 0.
        noteIds[note & 127] = lastEventId;
    }

    void noteOff (int note, int timestamp = 0)
    {
        TaivEvent e (TaivEvent::Type::NoteOff, 1, (uint8_t) note, 0);
        e.setTimestamp (timestamp);
        e.setEventId ((uint16_t) noteIds[note & 127]);
        pending.addEvent (e);
    }

    /** One block with the events queued since the last one. */
    juce::AudioBuffer<float> renderBlock()
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        renderBlockInto (out);
        return out;
    }

    void renderBlockInto (juce::AudioBuffer<float>& out)
    {
        out.clear();
        synth->renderNextBlockWithModulators (out, pending);
        pending.clear();
    }

    /** numSamples of output, block after block, as one buffer. */
    juce::AudioBuffer<float> render (int numSamples)
    {
        // Blocks are rendered whole even when just part is copied: 3600 samples at block size 512
        // take 8 blocks, 4096 samples, and 16 come from the last. The synth is then ahead of the
        // returned audio. Queued events all go into the first block, so their timestamps count
        // from there.
        juce::AudioBuffer<float> all (2, numSamples);
        all.clear();

        for (int pos = 0; pos < numSamples; pos += blockSize)
        {
            auto b = renderBlock();
            const auto n = juce::jmin (blockSize, numSamples - pos);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, pos, b, c, 0, n);
        }

        return all;
    }

    // Declared first so that it is destroyed last, after everything that was given its address.
    RootController mc;
    std::unique_ptr<ModulatorSynthChain> root;
    std::unique_ptr<ModulatorSynthChainFactoryType> factory;
    std::unique_ptr<ModulatorSynth> synth;
    TaivEventBuffer pending;
    int noteIds[128] {};
    int lastEventId = 0;
    double sampleRate;
    int blockSize;
};

// A negative num means from start to the end of the buffer.
inline float peakOf (const juce::AudioBuffer<float>& b, int channel, int start = 0, int num = -1)
{
    return b.getMagnitude (channel, start, num < 0 ? b.getNumSamples() - start : num);
}

} // namespace taiv::test

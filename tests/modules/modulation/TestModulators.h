/*
 * Gives tests modulators whose results are set from outside or whose calls are recorded, so that
 * the code driving them can be checked against known numbers. A test builds one with the
 * controller, an id and a mode, lets the owning code start, stop, reset or send events to it, then
 * reads its counters and lists. The envelope also tracks which voices sound and can carry a real
 * ModulatorChain as its child. The logger works on its own and collects the text sent to
 * juce::Logger while it exists.
 */
#pragma once

#include "controller/MainController.h"
#include "modules/ModulatorChain.h"

#include <map>

namespace taiv::test
{

/** A voice-start modulator whose note-on value is set by the test. */
struct FixedVoiceStart : public VoiceStartModulator
{
    // Modulation is a virtual base, so this most derived class has to initialise it; an
    // initialiser for it inside VoiceStartModulator is ignored here.
    FixedVoiceStart (MainController* mc, const juce::String& id, Modulation::Mode m, float v = 1.0f, int voices = 8)
        : Modulation (m), VoiceStartModulator (mc, id, voices), value (v)
    {
    }

    juce::Identifier getType() const override { return "FixedVoiceStart"; }
    float calculateVoiceStartValue (const TaivEvent&) override { return value; }

    float value;
};

/** A time-variant modulator that writes one constant value per block. */
struct FixedTimeVariant : public TimeVariantModulator
{
    FixedTimeVariant (MainController* mc, const juce::String& id, Modulation::Mode m)
        : Modulation (m), TimeVariantModulator (mc, id, 1)
    {
    }

    juce::Identifier getType() const override { return "FixedTimeVariant"; }
    void handleEvent (const TaivEvent&) override { ++numEvents; }
    void calculateBlock (int, int) override {}

    int numEvents = 0;
};

/** An envelope with a fixed start value that plays until its voice is stopped;
    it may own one internal modulator chain. */
struct FixedEnvelope : public EnvelopeModulator
{
    FixedEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m, float start = 1.0f,
                   bool withInternalChain = false, int voices = 8)
        : Modulation (m), EnvelopeModulator (mc, id, voices), startValue (start)
    {
        for (int i = 0; i < voices; ++i)
            voiceStates.add (createVoiceState (i));

        if (withInternalChain)
        {
            internalChain = std::make_unique<ModulatorChain> (mc, "Internal", voices, GainMode, this);
            internalChain->setParentProcessor (this);
        }
    }

    juce::Identifier getType() const override { return "FixedEnvelope"; }

    float startVoice (int v) override
    {
        playing[v] = true;
        return startValue;
    }

    void stopVoice (int v) override
    {
        playing[v] = false;
        ++numStops;
    }

    // Records the voice and leaves playing untouched: after startVoice (2) and reset (2),
    // isPlaying (2) stays true until stopVoice (2).
    void reset (int v) override { resets.add (v); }
    // Asks count first, so a voice that was never started answers false and the map gains no
    // entry.
    bool isPlaying (int v) const override { return playing.count (v) != 0 && playing.at (v); }
    ModulatorState* createVoiceState (int v) const override { return new ModulatorState (v); }
    void calculateBlock (int, int) override {}

    void handleEvent (const TaivEvent& e) override
    {
        ++numEvents;
        EnvelopeModulator::handleEvent (e);
    }

    int getNumInternalChains() const override { return internalChain != nullptr ? 1 : 0; }
    int getNumChildProcessors() const override { return getNumInternalChains(); }
    Processor* getChildProcessor (int i) override { return i == 0 ? internalChain.get() : nullptr; }
    const Processor* getChildProcessor (int i) const override { return i == 0 ? internalChain.get() : nullptr; }

    float startValue;
    std::map<int, bool> playing;
    juce::Array<int> resets;
    int numStops = 0, numEvents = 0;
    std::unique_ptr<ModulatorChain> internalChain;
};

/** Catches what modules report outside a collecting restore. */
struct CapturingLogger : public juce::Logger
{
    // Meant for one instance at a time: the destructor leaves no current logger, whichever was set
    // before.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { messages.add (m); }
    juce::StringArray messages;
};

} // namespace taiv::test

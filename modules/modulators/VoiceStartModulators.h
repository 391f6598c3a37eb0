#pragma once

#include "data/SliderPackData.h"
#include "data/Table.h"
#include "modules/Modulators.h"
#include "modules/ProcessorWithExternalData.h"

namespace taiv
{

/** A value from the note's velocity: optionally inverted, mapped through a
    table and bent by a decibel curve, in that order. Computed at note-on on
    the audio thread; the flags are plain values any thread may set. */
class VelocityModulator : public VoiceStartModulator, public LookupTableProcessor
{
public:
    enum Parameters
    {
        Inverted = 0,
        UseTable,
        DecibelMode,
        numParameters
    };

    VelocityModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "Velocity"; }
    juce::String getName() const override { return "Velocity Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value from the velocity of a incoming message."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float calculateVoiceStartValue (const TaivEvent& e) override;
    void linkedDataChanged (DataType, int) override;

private:
    bool inverted = false, useTable = false, decibelMode = false;
    SampleLookupTable* table = nullptr;
};

/** 0 in a gain chain (so its intensity scales by 1 - intensity), 1 elsewhere. */
class ConstantModulator : public VoiceStartModulator
{
public:
    ConstantModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::Identifier getType() const override { return "Constant"; }
    juce::String getName() const override { return "Constant"; }
    juce::String getDescription() const override { return "creates a constant modulation signal (1.0)."; }

    float getAttribute (int) const override { return 0.0f; }
    float calculateVoiceStartValue (const TaivEvent&) override { return getMode() == GainMode ? 0.0f : 1.0f; }
};

/** The note number through a table whose input axis shows note names. */
class KeyModulator : public VoiceStartModulator, public LookupTableProcessor
{
public:
    KeyModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "KeyNumber"; }
    juce::String getName() const override { return "Notenumber Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value based on the note-number."; }

    float getAttribute (int) const override { return 0.0f; }
    float calculateVoiceStartValue (const TaivEvent& e) override;

    /** "C3" for 60 / 127; empty outside the 128 notes. */
    static juce::String getNoteNameText (float x);
};

/** A pseudo-random number in [0, 1) per note, optionally through a table. The
    generator is seeded from the clock at construction; tests may seed it. */
class RandomModulator : public VoiceStartModulator, public LookupTableProcessor
{
public:
    RandomModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "Random"; }
    juce::String getName() const override { return "Random Modulator"; }
    juce::String getDescription() const override { return "Creates a random modulation value at voice start."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float calculateVoiceStartValue (const TaivEvent& e) override;

    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** Whole seconds * 1000 + microseconds / 1000 since 1970. */
    static juce::int64 getClockSeed();

private:
    bool useTable = false;
    juce::Random random;
};

/** A value per note number from a slider pack of 128 values; the attribute
    index is the note. */
class ArrayModulator : public VoiceStartModulator, public SliderPackProcessor
{
public:
    static constexpr int numNotes = 128;

    ArrayModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "ArrayModulator"; }
    juce::String getName() const override { return "Array Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation signal from an array (note-number based)."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float calculateVoiceStartValue (const TaivEvent& e) override;
    void linkedDataChanged (DataType, int) override;

private:
    SliderPackData* pack = nullptr;
};

} // namespace taiv

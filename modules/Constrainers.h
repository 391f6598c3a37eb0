#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** Refuses every type id that begins with "GlobalEnvelope". */
class NoGlobalEnvelopeConstrainer : public FactoryType::Constrainer
{
public:
    juce::String getDescription() const override { return "No global modulators"; }
    bool allowType (const juce::Identifier& type) override { return ! type.toString().startsWith ("GlobalEnvelope"); }
};

/** Refuses every type id that begins with "Global". */
class NoGlobalsConstrainer : public FactoryType::Constrainer
{
public:
    juce::String getDescription() const override { return "No global modulators"; }
    bool allowType (const juce::Identifier& type) override { return ! type.toString().startsWith ("Global"); }
};

/** Refuses the types of a fixed list; names play no part. */
class ListConstrainer : public FactoryType::Constrainer
{
public:
    bool allowType (const juce::Identifier& type) override { return ! forbiddenTypes.contains ({ type, {} }); }

protected:
    juce::Array<FactoryType::ProcessorEntry> forbiddenTypes;
};

/** Keeps per-voice modules out of the chains of a sound generator container. */
class NoMidiInputConstrainer : public ListConstrainer
{
public:
    NoMidiInputConstrainer();
    juce::String getDescription() const override { return "No voice modulators"; }
};

/** Keeps containers out of a synthesiser group. */
class SynthGroupConstrainer : public ListConstrainer
{
public:
    SynthGroupConstrainer();
    juce::String getDescription() const override { return "No container modules"; }
};

/** Keeps polyphonic, per-voice and routing effects out of an effect slot. */
class SlotFXConstrainer : public ListConstrainer
{
public:
    SlotFXConstrainer();
    juce::String getDescription() const override { return "No poly FX"; }
};

} // namespace taiv

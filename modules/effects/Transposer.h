#pragma once

#include "core/util/CheckedNumber.h"
#include "modules/MidiProcessor.h"

namespace taiv
{

/** Adds a fixed number of semitones to the transpose field of every note-on;
    the field is a signed byte and the sum wraps like one. Other events pass.
    Audio thread; the amount is a plain int set from any thread. */
class Transposer : public MidiProcessor
{
public:
    Transposer (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "Transposer"; }
    juce::String getName() const override { return "Transposer"; }
    juce::String getDescription() const override { return "Transposes all midi note messages by the specified amount."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int) const override { return (float) transposeAmount; }
    // Scripts and hosts may pass any float: clamped before it becomes an int.
    void setInternalAttribute (int, float newValue) override { transposeAmount = checkedInt (newValue, 0); }
    void processEvent (TaivEvent& e) override;

private:
    int transposeAmount = 0;
};

} // namespace taiv

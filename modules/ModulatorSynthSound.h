#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

/** Base of every sound of a sound generator: which notes, channels and
    velocities it answers. Asked on the audio thread at note-on; the tests
    must not allocate or lock. */
class ModulatorSynthSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSynthSound>;

    bool appliesToNote (int midiNoteNumber) override = 0;
    bool appliesToChannel (int midiChannel) override = 0;

    /** Velocity 0 .. 127. */
    virtual bool appliesToVelocity (int midiVelocity) = 0;
};

} // namespace taiv

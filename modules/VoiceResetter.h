#pragma once

#include <juce_core/juce_core.h>

namespace snex::Types
{
/** Through this a network tells the module that hosts it that one voice or all
    voices may end. Called on the audio thread; networks hold it weakly. */
class VoiceResetter
{
public:
    virtual ~VoiceResetter() { masterReference.clear(); }
    virtual void onVoiceReset (bool allVoices, int voiceIndex) = 0;
    virtual int getNumActiveVoices() const = 0;

    /** The voice whose start resets the network now, -1 outside one: the host
        sets it around that reset. Audio thread. */
    int startingVoiceIndex = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VoiceResetter)
};
} // namespace snex::Types

#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** What a metronome reads of the module it follows, once per block on the
    audio thread, without waiting. The MIDI player is the module that answers it. */
class MetronomeSource
{
public:
    struct PlaybackInfo
    {
        bool playing = false;
        double position = -1.0;         ///< normalised: one pass of the sequence spans 1
        double lengthInQuarters = 0.0;
        double nominator = 4.0, denominator = 4.0;
    };

    virtual ~MetronomeSource() { masterReference.clear(); }

    /** False without a current sequence (the info then says stopped). Never waits. */
    virtual bool getMetronomeInfo (PlaybackInfo& info) const noexcept = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MetronomeSource)
};

} // namespace taiv

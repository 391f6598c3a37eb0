#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace taiv
{

/** Follows the host's musical time. Called on the audio thread while it holds
    the audio lock (and once on registration from the registering thread);
    implementations must not allocate or wait. */
class TempoListener
{
public:
    virtual ~TempoListener() { masterReference.clear(); }

    virtual void tempoChanged (double /*newTempo*/) {}
    virtual void onTransportChange (bool /*isPlaying*/) {}
    virtual void onBeatChange (int /*beatIndex*/, bool /*isNewBar*/) {}
    virtual void onGridChange (int /*gridIndex*/, uint16_t /*timestamp*/, bool /*firstGridEventInPlayback*/) {}
    virtual void onSignatureChange (int /*numerator*/, int /*denominator*/) {}

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TempoListener)
};

} // namespace taiv

#pragma once

namespace taiv
{

/** A module that renders differently while the host renders offline (the
    sampler's voices, convolution). Told on the audio thread, at the start of
    the first chunk after the switch, with the audio lock held. */
class NonRealtimeProcessor
{
public:
    virtual ~NonRealtimeProcessor() = default;

    virtual void nonRealtimeModeChanged (bool isNonRealtime) = 0;
};

} // namespace taiv

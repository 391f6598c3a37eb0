#pragma once

#include "core/MainControllerBase.h"

#include <atomic>

namespace taiv
{

/** Cuts every host block into chunks of at most 512 samples, each with its own
    slice of the host's MIDI, and renders them in order through the controller.
    Audio thread only; never allocates for blocks with up to 31 channels. */
class MainControllerBase::ChunkedRenderer
{
public:
    explicit ChunkedRenderer (MainControllerBase& owner);
    ~ChunkedRenderer();

    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** While set, a host block only steps the kill state. */
    void setSuspended (bool shouldBeSuspended) noexcept { suspended.store (shouldBeSuspended); }
    bool isSuspended() const noexcept { return suspended.load(); }

    /** Room for the MIDI of one chunk; not on the audio thread. */
    void prepareMidi (int maximumBlockSize);

private:
    std::atomic<bool> suspended { false };
    MainControllerBase& mc;
    juce::MidiBuffer chunkMidi;

    JUCE_DECLARE_NON_COPYABLE (ChunkedRenderer)
};

} // namespace taiv

#pragma once

#include "modules/ModulatorSynth.h"

namespace taiv
{

/** The sampler sound generator. So far only what the sample manager changes
    around state loads and disk-mode switches: the preload multiplier, the
    streaming buffer size, the preload-refresh request and the voices' buffer
    sizes. Message thread, or the loading thread for the refresh. */
class ModulatorSampler : public ModulatorSynth
{
public:
    using ModulatorSynth::ModulatorSynth;

    /** 1 normally, 2 in disk mode. */
    int getPreloadMultiplier() const noexcept { return preloadMultiplier; }
    void setPreloadMultiplier (int m) noexcept { preloadMultiplier = m; }

    int getStreamingBufferSize() const noexcept { return streamingBufferSize; }
    void setStreamingBufferSize (int size) noexcept { streamingBufferSize = size; }

    /** Set while the engine is busy loading: the preload sizes wait for the next preload. */
    bool isPreloadRefreshPending() const noexcept { return refreshPending; }
    void setPreloadRefreshPending (bool pending) noexcept { refreshPending = pending; }

    virtual int getNumSamplerSounds() const { return 0; }
    virtual int getNumSamplerVoices() const { return 0; }
    virtual void resetSamplerVoice (int /*voiceIndex*/) {}
    virtual void setVoiceStreamingBufferSize (int /*voiceIndex*/, int /*size*/) {}

    /** Applies preload size x multiplier to every sound; false when it failed. */
    virtual bool refreshPreloadSizes()
    {
        refreshPending = false;
        return true;
    }

    virtual void recalculateMemoryUsage() {}

private:
    int preloadMultiplier = 1;
    int streamingBufferSize = 4096;
    bool refreshPending = false;
};

} // namespace taiv

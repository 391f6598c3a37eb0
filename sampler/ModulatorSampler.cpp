#include "sampler/ModulatorSampler.h"

#include "core/MainControllerBase.h"
#include "sampler/ModulatorSamplerSoundPool.h"

#include <cmath>

namespace taiv
{

void ModulatorSampler::deleteAllSamplerSounds()
{
    if (getNumSounds() == 0)
        return;

    for (int i = 0; i < getNumSamplerVoices(); ++i)
        resetSamplerVoice (i);

    {
        auto* mc = getMainController();
        const juce::ScopedLock sampleLock (mc != nullptr ? *mc->getLockOfType (2) : noControllerLock);
        const ReadWriteSpinLock::ScopedWriteLock sl (soundLock);

        for (int i = 0; i < getNumSounds(); ++i)
            if (auto* s = dynamic_cast<ModulatorSamplerSound*> (getSound (i).get()))
                s->setPurged (true);

        clearSounds();
        lowPassFilters = nullptr;
    }

    if (auto* pool = sampleMap != nullptr ? sampleMap->getSoundPool() : nullptr)
        pool->removeUnreferencedMonoliths();

    recalculateMemoryUsage();
    sendChangeMessage();
}

void ModulatorSampler::addSoundToRRMap (ModulatorSamplerSound& sound)
{
    if (sound.isPurged())
        return;

    for (int i = 0; i < sound.getNumMultiMicSamples(); ++i)
    {
        auto* s = sound.getSampleForMicPosition (i);

        if (s == nullptr || s->isMissing())
            return;
    }

    const int lowKey = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("LoKey"));
    const int highKey = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("HiKey"));
    const int lowVel = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("LoVel"));
    const int highVel = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("HiVel"));
    const int keyEnd = lowKey > highKey ? lowKey : highKey + 1;
    const int velEnd = lowVel > highVel ? lowVel : highVel + 1;
    const auto group = (juce::int8) juce::jlimit (-128, 127, sound.getRRGroup());

    for (int k = lowKey; k < keyEnd; ++k)
        for (int v = lowVel; v < velEnd; ++v)
            rrMap[(size_t) k][(size_t) v] = juce::jmax (rrMap[(size_t) k][(size_t) v], group);
}

void ModulatorSampler::rebuildLowPassFilterSet()
{
    auto fresh = std::make_unique<SamplerLowPassFilterSet>();

    if (getSampleRate() > 0.0)
        fresh->prepare (getSampleRate(), getLargestBlockSize());

    lowPassFilters = std::move (fresh);
}

void ModulatorSampler::recalculateMemoryUsage()
{
    const int blockSize = getLargestBlockSize();

    if (sampleMap == nullptr || blockSize <= 0)
        return;

    const bool sixteenBit = sampleMap->isMonolith();

    if (temporaryVoiceBuffer == nullptr || temporaryVoiceBuffer->isFloatingPoint() == sixteenBit
        || temporaryVoiceBuffer->size() == 0)
        temporaryVoiceBuffer = std::make_unique<brik::HybridSampleBuffer> (! sixteenBit, 2, 0);

    const auto ensureTemporarySize = [this] (double length)
    {
        const int needed = (int) std::nearbyint (length);

        if (temporaryVoiceBuffer->size() < needed)
        {
            temporaryVoiceBuffer->setSize (temporaryVoiceBuffer->getNumChannels(), needed);
            temporaryVoiceBuffer->clear();
        }
    };

    ensureTemporarySize (blockSize * 8.0);

    double maxPitchRatio = 8.0;
    juce::int64 bytes = 0;

    {
        SoundIterator iter (this);

        while (auto sound = iter.getNextSound())
        {
            for (int i = 0; i < juce::jmin (numMicPositions, sound->getNumMultiMicSamples()); ++i)
            {
                auto* s = sound->getSampleForMicPosition (i);

                if (s == nullptr || s->isMissing() || s->isPurged())
                    continue;

                const auto* crossfade = s->getLoopBuffer();
                const juce::int64 crossfadeSamples = crossfade != nullptr ? (juce::int64) crossfade->size() * crossfade->getNumChannels() : 0;
                const juce::int64 preloadSamples = (juce::int64) s->getPreloadSize() * s->getPreloadBuffer().getNumChannels();
                bytes += (crossfadeSamples + preloadSamples) * (s->isMonolith() ? 2 : 4);
            }

            maxPitchRatio = juce::jmax (maxPitchRatio, sound->getMaxPitchRatio());
        }
    }

    if (maxPitchRatio > 8.0)
        ensureTemporarySize (blockSize * maxPitchRatio * 1.2);

    const juce::int64 voiceBytes = (juce::int64) getVoiceAmount() * streamingBufferSize * numMicPositions * (sixteenBit ? 2 : 4) * 4;
    memoryUsage.store (bytes + voiceBytes);

    sendChangeMessage();

    if (auto* pool = sampleMap->getSoundPool())
        pool->sendChangeMessage();
}

} // namespace taiv

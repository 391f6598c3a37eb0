#include "sampler/ModulatorSampler.h"

#include "core/MainControllerBase.h"
#include "sampler/ModulatorSamplerSoundPool.h"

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
    }

    if (auto* pool = sampleMap != nullptr ? sampleMap->getSoundPool() : nullptr)
        pool->removeUnreferencedMonoliths();

    recalculateMemoryUsage();
    sendChangeMessage();
}

} // namespace taiv

#include "pools/PoolCollection.h"
#include "core/audio/AudioFormats.h"

#include "codec/brik/TaivLosslessAudioFormat.h"
#include "pools/ExpansionHandler.h"

#include <atomic>

namespace taiv
{

namespace
{
std::atomic<PoolCollection::SampleSoundPoolFactory> installedSampleSoundPoolFactory { nullptr };
} // namespace

void PoolCollection::setSampleSoundPoolFactory (SampleSoundPoolFactory factory) noexcept
{
    installedSampleSoundPoolFactory.store (factory);
}

PoolBase* PoolCollection::ensureSampleSoundPool()
{
    auto& slot = dataPools[FileHandlerBase::Samples];

    if (slot == nullptr)
        if (auto factory = installedSampleSoundPoolFactory.load())
            slot = factory (getMainController(), parentHandler);

    return slot.get();
}

PoolCollection::PoolCollection (MainControllerBase* mc, FileHandlerBase* handler)
    : ControlledObject (mc), parentHandler (handler)
{
    auto audio = std::make_unique<AudioSampleBufferPool> (mc, handler, FileHandlerBase::AudioFiles);
    taiv::audioformats::registerBasicFormats (audio->getAudioFormatManager());
    audio->getAudioFormatManager().registerFormat (new brik::TaivLosslessAudioFormat(), false);
    dataPools[FileHandlerBase::AudioFiles] = std::move (audio);

    dataPools[FileHandlerBase::Images] = std::make_unique<ImagePool> (mc, handler, FileHandlerBase::Images);
    dataPools[FileHandlerBase::SampleMaps] = std::make_unique<SampleMapPool> (mc, handler, FileHandlerBase::SampleMaps);
    dataPools[FileHandlerBase::MidiFiles] = std::make_unique<MidiFilePool> (mc, handler, FileHandlerBase::MidiFiles);

    auto* eh = mc != nullptr ? ExpansionHandler::getForController (mc) : nullptr;

    if (eh != nullptr && eh->isEnabled())
        dataPools[FileHandlerBase::AdditionalSourceCode] = std::make_unique<AdditionalDataPool> (mc, handler, FileHandlerBase::AdditionalSourceCode);

    dataPools[FileHandlerBase::Images]->setUseSharedCache (true);
    ensureSampleSoundPool();
}

PoolCollection::~PoolCollection()
{
    for (auto& p : dataPools)
        p.reset();

    masterReference.clear();
}

juce::StringArray PoolHelpers::getImageReferenceStrings (const ImagePool& pool)
{
    juce::StringArray references;
    const juce::ScopedLock sl (pool.getPoolLock());

    for (int i = 0; i < pool.getNumLoadedFiles(); ++i)
        references.add (pool.getReference (i).getReferenceString());

    return references;
}

} // namespace taiv

/*
 * Builds the fixed set of pools for a project or expansion, indexed by sub-folder kind, and takes
 * them down again. The text pool depends on the controller's expansion handler and the sound pool
 * on the controller itself, so with a null controller both slots stay null.
 */
#include "pools/PoolCollection.h"
#include "core/audio/AudioFormats.h"
#include "core/MainControllerBase.h"

#include "codec/brik/TaivLosslessAudioFormat.h"
#include "pools/ExpansionHandler.h"

namespace taiv
{

PoolCollection::PoolCollection (MainControllerBase* mc, FileHandlerBase* handler)
    : ControlledObject (mc), parentHandler (handler)
{
    auto audio = std::make_unique<AudioSampleBufferPool> (mc, handler, FileHandlerBase::AudioFiles);
    taiv::audioformats::registerBasicFormats (audio->getAudioFormatManager());
    // The format manager takes ownership of the format; false keeps it from becoming the default
    // one.
    audio->getAudioFormatManager().registerFormat (new brik::TaivLosslessAudioFormat(), false);
    dataPools[FileHandlerBase::AudioFiles] = std::move (audio);

    dataPools[FileHandlerBase::Images] = std::make_unique<ImagePool> (mc, handler, FileHandlerBase::Images);
    dataPools[FileHandlerBase::SampleMaps] = std::make_unique<SampleMapPool> (mc, handler, FileHandlerBase::SampleMaps);
    dataPools[FileHandlerBase::MidiFiles] = std::make_unique<MidiFilePool> (mc, handler, FileHandlerBase::MidiFiles);

    auto* eh = mc != nullptr ? ExpansionHandler::getForController (mc) : nullptr;

    if (eh != nullptr && eh->isEnabled())
        dataPools[FileHandlerBase::AdditionalSourceCode] = std::make_unique<AdditionalDataPool> (mc, handler, FileHandlerBase::AdditionalSourceCode);

    // Each collection asks its own controller: what another instance in the
    // process did never changes what this one holds.
    if (mc != nullptr)
        dataPools[FileHandlerBase::Samples].reset (mc->createSampleSoundPool (handler));

    dataPools[FileHandlerBase::Images]->setUseSharedCache (true);
}

PoolCollection::~PoolCollection()
{
    // Pools go while weak references to this collection still resolve; these are cleared
    // afterwards.
    for (auto& p : dataPools)
        p.reset();

    masterReference.clear();
}

juce::StringArray PoolHelpers::getImageReferenceStrings (const ImagePool& pool)
{
    juce::StringArray references;
    // Held over the whole loop so that count and indices stay in step. Empty texts are kept, so a
    // position in the list equals the pool index.
    const juce::ScopedLock sl (pool.getPoolLock());

    for (int i = 0; i < pool.getNumLoadedFiles(); ++i)
        references.add (pool.getReference (i).getReferenceString());

    return references;
}

} // namespace taiv

#include "controller/FrontendHandler.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/platform/Platform.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/SampleMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

juce::File FrontendHandler::getSubDirectory (SubDirectories kind) const
{
    switch (kind)
    {
        case AudioFiles:  return getAudioFilesFolder();
        case UserPresets: return getRootFolder().getChildFile ("User Presets");
        case Samples:     return getLinkedSampleFolder();
        default:          return {};
    }
}

juce::ValueTree FrontendHandler::getEmbeddedNetwork (const juce::String& networkId)
{
    for (auto n : networks)
        if (n.getProperty ("ID").toString() == networkId)
            return n;

    return {};
}

juce::File FrontendHandler::getRootFolder() const
{
    return platform::getProductDataFolder();
}

juce::String FrontendHandler::checkAllSampleReferences()
{
    const auto sampleFolder = getLinkedSampleFolder();
    const auto allFiles = sampleFolder.isDirectory() ? sampleFolder.findChildFiles (juce::File::findFiles, true, "*")
                                                     : juce::Array<juce::File>();

    auto* maps = pool->getSampleMapPool();
    maps->loadAllFilesFromDataProvider();

    const auto check = sampleMapCheck ? sampleMapCheck : SampleMapCheck (&SampleMap::findMissingReference);
    juce::String missing;
    bool oneComplete = false;

    for (int i = 0; i < maps->getNumLoadedFiles(); ++i)
    {
        const auto handle = maps->getWeakHandle (maps->getReference (i));

        if (auto* tree = handle.getData())
        {
            const auto answer = check (owner, *tree, sampleFolder, allFiles);

            if (answer.isEmpty())
                oneComplete = true;
            else
                missing = answer;
        }
    }

    if (oneComplete || maps->getNumLoadedFiles() == 0)
        missing = {};

    samplesFound = missing.isEmpty();

    if (! samplesFound && getMainController() != nullptr)
        getMainController()->sendOverlayMessage (OverlayMessageBroadcaster::SampleFolderMissing,
                                                 "The sample " + missing + " was not found.");

    return missing;
}

void FrontendHandler::applySampleState()
{
    auto* processor = dynamic_cast<juce::AudioProcessor*> (getMainController());

    if (processor == nullptr)
        return;

    // suspendProcessing takes the callback lock, so a block in progress ends first.
    processor->suspendProcessing (! samplesFound);

    if (samplesFound)
        getMainController()->getSampleManager().preloadEverything();
}

} // namespace taiv

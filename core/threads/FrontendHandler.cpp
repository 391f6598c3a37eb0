/*
 * Maps project-folder kinds to places on disk, all derived from the platform's product data
 * folder, and looks up embedded networks. No folder is cached here, so each request works the path
 * out again. Sample state takes two steps: checkAllSampleReferences or setAllSamplesFound sets the
 * flag, and only applySampleState carries it to the host processor.
 */
#include "core/threads/FrontendHandler.h"

#include "core/MainController.h"
#include "core/platform/Platform.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

juce::File FrontendHandler::getSubDirectory (SubDirectories kind) const
{
    switch (kind)
    {
        case AudioFiles:  return getAudioFilesFolder();
        // Unlike the other two folders, this one is not created here when missing.
        case UserPresets: return getRootFolder().getChildFile ("User Presets");
        case Samples:     return getLinkedSampleFolder();
        default:          return {};
    }
}

juce::ValueTree FrontendHandler::getEmbeddedNetwork (const juce::String& networkId)
{
    // Copying a ValueTree shares its data, so the caller gets the stored network itself and a
    // change to it shows here too.
    for (auto n : networks)
        if (n.getProperty ("ID").toString() == networkId)
            return n;

    return {};
}

juce::File FrontendHandler::getRootFolder() const
{
    return platform::getProductDataFolder();
}

juce::File FrontendHandler::getAudioFilesFolder()
{
    auto folder = platform::getProductDataFolder().getChildFile ("AudioFiles");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File FrontendHandler::getLinkedSampleFolder()
{
    auto folder = getRedirectedFolder (platform::getProductDataFolder());

    if (folder == juce::File())
        return {};

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::String FrontendHandler::checkAllSampleReferences()
{
    // The embedded project carries no sample maps, so no sample can be missing.
    const juce::String missing;
    samplesFound = missing.isEmpty();

    if (! samplesFound)
        getMainController()->sendOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound,
                                                 "The sample " + missing + " was not found.");

    return missing;
}

void FrontendHandler::applySampleState()
{
    // A controller that is no audio processor has nothing to suspend.
    auto* processor = dynamic_cast<juce::AudioProcessor*> (getMainController());

    if (processor == nullptr)
        return;

    // suspendProcessing takes the callback lock, so a block in progress ends first.
    processor->suspendProcessing (! samplesFound);
}

} // namespace taiv

#include "controller/FrontendHandler.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/platform/Platform.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/SampleMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <utility>

namespace taiv
{

/** One walk of the sample folder on a thread of its own. What it found goes
    to the message thread, to the handler that still lives and still waits
    for this walk; the handler owns the walk and stops it before it goes. */
class FrontendHandler::FolderWalk : private juce::Thread
{
public:
    FolderWalk (FrontendHandler& h, int walkId, const juce::File& folder, SampleFolderWalk walkFunction,
                std::function<void (const juce::String&)> whenChecked)
        : juce::Thread ("Sample folder walk"),
          id (walkId),
          handler (&h),
          sampleFolder (folder),
          walk (std::move (walkFunction)),
          onChecked (std::move (whenChecked))
    {
        startThread();
    }

    ~FolderWalk() override { stopThread (-1); }

    void cancel() { signalThreadShouldExit(); }
    bool hasStopped() const { return ! isThreadRunning(); }

    const int id;
    const juce::File sampleFolder;
    const std::function<void (const juce::String&)> onChecked;

private:
    void run() override
    {
        auto files = walk (sampleFolder);

        if (threadShouldExit())
            return;

        // The weak reference was made on the message thread; this thread only copies it.
        juce::MessageManager::callAsync ([weak = handler, walkId = id, files = std::move (files)]
        {
            if (auto* h = weak.get())
                h->walkEnded (walkId, files);
        });
    }

    const juce::WeakReference<FrontendHandler> handler;
    const SampleFolderWalk walk;
};

FrontendHandler::FrontendHandler (MainController* mc) : FileHandlerBase (mc), owner (mc)
{
}

FrontendHandler::~FrontendHandler()
{
    masterReference.clear();

    if (pending != nullptr)
        pending->cancel();

    for (auto& w : done)
        w->cancel();

    pending.reset();
    done.clear();
}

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

juce::Array<juce::File> FrontendHandler::walkSampleFolder (const juce::File& sampleFolder)
{
    juce::Array<juce::File> files;

    for (const auto& entry : juce::RangedDirectoryIterator (sampleFolder, true, "*", juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        if (juce::Thread::currentThreadShouldExit())
            break;

        files.add (entry.getFile());
    }

    return files;
}

void FrontendHandler::checkAllSampleReferences (std::function<void (const juce::String&)> onChecked)
{
    auto* maps = pool->getSampleMapPool();
    maps->loadAllFilesFromDataProvider();

    bool samplesToFind = false;

    for (int i = 0; i < maps->getNumLoadedFiles() && ! samplesToFind; ++i)
        if (auto* tree = maps->getWeakHandle (maps->getReference (i)).getData())
            samplesToFind = tree->getNumChildren() > 0;

    // A newer check takes the place of one that waits.
    if (pending != nullptr)
    {
        pending->cancel();
        done.push_back (std::move (pending));
    }

    done.erase (std::remove_if (done.begin(), done.end(), [] (const auto& w) { return w->hasStopped(); }), done.end());

    const auto sampleFolder = getLinkedSampleFolder();

    // Only a map that names samples looks for files, and the folder a link
    // names may be any folder, the whole disk too: never walked on the
    // message thread, where it held the start.
    if (! samplesToFind || ! sampleFolder.isDirectory())
    {
        finishCheck (sampleFolder, {}, onChecked);
        return;
    }

    const auto walk = sampleFolderWalk ? sampleFolderWalk : SampleFolderWalk (&walkSampleFolder);

    // With no message thread there is none to keep free, nor one to hand the result to.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        finishCheck (sampleFolder, walk (sampleFolder), onChecked);
        return;
    }

    pending = std::make_unique<FolderWalk> (*this, ++numWalks, sampleFolder, walk, std::move (onChecked));
}

void FrontendHandler::walkEnded (int walkId, const juce::Array<juce::File>& allFiles)
{
    // A walk that was replaced may have handed its files over all the same.
    if (pending == nullptr || pending->id != walkId)
        return;

    const auto sampleFolder = pending->sampleFolder;
    const auto onChecked = pending->onChecked;
    done.push_back (std::move (pending));
    finishCheck (sampleFolder, allFiles, onChecked);
}

void FrontendHandler::finishCheck (const juce::File& sampleFolder, const juce::Array<juce::File>& allFiles,
                                   const std::function<void (const juce::String&)>& onChecked)
{
    auto* maps = pool->getSampleMapPool();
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

    if (std::exchange (applyWhenChecked, false))
        applySampleState();

    if (onChecked)
        onChecked (missing);
}

void FrontendHandler::applySampleState()
{
    auto* processor = dynamic_cast<juce::AudioProcessor*> (getMainController());

    if (processor == nullptr)
        return;

    // Nothing plays before the check knows whether the samples are there.
    if (isCheckingSamples())
    {
        applyWhenChecked = true;
        processor->suspendProcessing (true);
        return;
    }

    // suspendProcessing takes the callback lock, so a block in progress ends first.
    processor->suspendProcessing (! samplesFound);

    if (samplesFound)
        getMainController()->getSampleManager().preloadEverything();
}

} // namespace taiv

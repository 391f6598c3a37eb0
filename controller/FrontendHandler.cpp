#include "controller/FrontendHandler.h"
#include "core/threads/LaunchThread.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/platform/Platform.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/SampleMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace taiv
{

/** One walk of the sample folder, shared by the handler and the thread that
    walks. The thread deletes itself when it ends (launchThread): the
    handler never joins it, and tells it to exit only while it is entered
    here. Folder and walk are fixed; the rest is guarded by the lock. */
struct FrontendHandler::Walk
{
    Walk (const juce::File& folder, SampleFolderWalk walkFunction, juce::WeakReference<FrontendHandler> h)
        : sampleFolder (folder), walk (std::move (walkFunction)), handler (std::move (h))
    {
    }

    /** The walk's thread, before it walks; false once cancelled. */
    bool enter (juce::Thread* t)
    {
        const std::lock_guard<std::mutex> sl (lock);
        thread = t;
        return ! cancelled;
    }

    /** The walk's thread, done walking: whether it was cancelled meanwhile. */
    bool leave()
    {
        const std::lock_guard<std::mutex> sl (lock);
        thread = nullptr;
        return cancelled;
    }

    /** Any thread: the walk should end, and its files go nowhere. */
    void cancel()
    {
        const std::lock_guard<std::mutex> sl (lock);
        cancelled = true;

        // Only sets the thread's flag; the thread lives while it is entered.
        if (thread != nullptr)
            thread->signalThreadShouldExit();
    }

    /** The walk's thread: walks unless cancelled, hands the files to the
        message thread, and says it has ended. */
    static void run (const std::shared_ptr<Walk>& self)
    {
        juce::Thread::setCurrentThreadName ("Sample folder walk");

        if (self->enter (juce::Thread::getCurrentThread()))
        {
            auto files = self->walk (self->sampleFolder);

            // The handler, on the message thread, if it is still there and still waits.
            if (! self->leave())
                juce::MessageManager::callAsync ([self, files = std::move (files)]
                {
                    if (auto* h = self->handler.get())
                        h->walkEnded (*self, files);
                });
        }

        self->ended.signal();
    }

    const juce::File sampleFolder;
    const SampleFolderWalk walk;
    const juce::WeakReference<FrontendHandler> handler; // made on the message thread, read only there
    juce::WaitableEvent ended { true };

private:
    std::mutex lock;
    juce::Thread* thread = nullptr;
    bool cancelled = false;
};

FrontendHandler::FrontendHandler (MainController* mc) : FileHandlerBase (mc), owner (mc)
{
}

FrontendHandler::~FrontendHandler()
{
    masterReference.clear();

    for (auto& w : walks)
        w->cancel();

    // Each walk checks at every entry whether to exit; one held in the kernel
    // longer is left to end on its own, with nothing of the handler to touch.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) walkStopTimeoutMs;

    for (auto& w : walks)
        w->ended.wait ((int) juce::jmax ((juce::int64) 0, (juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter()));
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
    const auto root = platform::realPath (sampleFolder);

    if (root.isEmpty())
        return files;

    // A folder with its real path; a folder that is no link has its parent's
    // real path and its own name.
    using Folder = std::pair<juce::File, juce::String>;
    std::vector<Folder> folders { { sampleFolder, root } };
    std::vector<juce::File> links;
    std::unordered_set<juce::String> entered { root };
    const auto inRoot = root == "/" ? root : root + "/";

    // A round walks what is reached without a link, then the links it met start the next.
    while (! folders.empty())
    {
        while (! folders.empty())
        {
            const auto [folder, real] = folders.back();
            folders.pop_back();

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                if (juce::Thread::currentThreadShouldExit())
                    return files;

                const auto f = entry.getFile();

                if (! entry.isDirectory())
                    files.add (f);
                else if (f.isSymbolicLink())
                    links.push_back (f);
                else if (auto path = (real.endsWith ("/") ? real : real + "/") + f.getFileName(); entered.insert (path).second)
                    folders.push_back ({ f, std::move (path) });
            }
        }

        for (const auto& link : links)
            if (auto real = platform::realPath (link); real.startsWith (inRoot) && entered.insert (real).second)
                folders.push_back ({ link, std::move (real) });

        links.clear();
    }

    return files;
}

void FrontendHandler::checkAllSampleReferences (std::function<void (const juce::String&)> onChecked)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();

    // The check's state lives on the message thread.
    if (messages != nullptr && ! messages->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([weak = selfReference, onChecked = std::move (onChecked)]() mutable
        {
            if (auto* h = weak.get())
                h->checkAllSampleReferences (std::move (onChecked));
        });

        return;
    }

    if (running == nullptr)
    {
        startCheck ({ std::move (onChecked) });
        return;
    }

    // A check asked for faster than a walk takes (a script's timer) joins the
    // walk of its folder; were it to start the walk anew, no check would end.
    if (! checkQueued && getLinkedSampleFolder() == running->sampleFolder)
    {
        runningCallers.push_back (std::move (onChecked));
        return;
    }

    checkQueued = true;
    queuedCallers.push_back (std::move (onChecked));
}

void FrontendHandler::startCheck (Callers callers)
{
    auto* maps = pool->getSampleMapPool();
    maps->loadAllFilesFromDataProvider();

    bool samplesToFind = false;

    for (int i = 0; i < maps->getNumLoadedFiles() && ! samplesToFind; ++i)
        if (auto* tree = maps->getWeakHandle (maps->getReference (i)).getData())
            samplesToFind = tree->getNumChildren() > 0;

    const auto sampleFolder = getLinkedSampleFolder();

    // Only a map that names samples looks for files, and the folder a link
    // names may be any folder, the whole disk too: never walked on the
    // message thread, where it held the start.
    if (! samplesToFind || ! sampleFolder.isDirectory())
    {
        finishCheck (findMissingSample (sampleFolder, {}), std::move (callers));
        return;
    }

    const auto walkFunction = sampleFolderWalk ? sampleFolderWalk : SampleFolderWalk (&walkSampleFolder);

    // With no message thread there is none to keep free, nor one to hand the result to.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        finishCheck (findMissingSample (sampleFolder, walkFunction (sampleFolder)), std::move (callers));
        return;
    }

    walks.erase (std::remove_if (walks.begin(), walks.end(), [] (const auto& w) { return w->ended.wait (0); }), walks.end());

    auto walk = std::make_shared<Walk> (sampleFolder, walkFunction, selfReference);
    const auto start = threadStarter ? threadStarter : ThreadStarter ([] (std::function<void()> f) { return launchThread (std::move (f)); });

    if (! start ([walk] { Walk::run (walk); }))
    {
        // Unwalked, nothing below the folder counts as found.
        const auto text = "The sample folder " + sampleFolder.getFullPathName().quoted() + " could not be searched: no thread to walk it started";

        if (auto* mc = getMainController())
            mc->getDebugLogger().logMessage (text);

        juce::Logger::writeToLog (text);
        finishCheck (findMissingSample (sampleFolder, {}), std::move (callers));
        return;
    }

    walks.push_back (walk);
    running = std::move (walk);
    runningCallers = std::move (callers);
}

void FrontendHandler::walkEnded (const Walk& walk, const juce::Array<juce::File>& allFiles)
{
    // A walk the handler stopped waiting for may hand its files over all the same.
    if (running.get() != &walk)
        return;

    const auto missing = findMissingSample (walk.sampleFolder, allFiles);
    auto callers = std::exchange (runningCallers, {});
    running.reset();

    if (! std::exchange (checkQueued, false))
    {
        finishCheck (missing, std::move (callers));
        return;
    }

    // A newer check for another folder settles the state: this walk only
    // answers its own callers, once that check is under way.
    startCheck (std::exchange (queuedCallers, {}));

    for (auto& c : callers)
        if (c)
            c (missing);
}

juce::String FrontendHandler::findMissingSample (const juce::File& sampleFolder, const juce::Array<juce::File>& allFiles)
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

    return oneComplete || maps->getNumLoadedFiles() == 0 ? juce::String() : missing;
}

void FrontendHandler::finishCheck (const juce::String& missing, Callers callers)
{
    samplesFound = missing.isEmpty();

    if (! samplesFound && getMainController() != nullptr)
        getMainController()->sendOverlayMessage (OverlayMessageBroadcaster::SampleFolderMissing,
                                                 "The sample " + missing + " was not found.");

    if (std::exchange (applyWhenChecked, false))
        applySampleState();

    // Last: a caller may ask for the next check.
    for (auto& c : callers)
        if (c)
            c (missing);
}

void FrontendHandler::setAllSamplesFound (bool found)
{
    samplesFound = found;

    if (! found || running == nullptr)
        return;

    // The word is newer than anything the walk listed. Its thread ends at
    // its next entry; the handler's end still waits for it.
    running->cancel();
    running.reset();
    auto callers = std::exchange (runningCallers, {});
    auto queued = std::exchange (queuedCallers, {});
    checkQueued = false;
    callers.insert (callers.end(), std::make_move_iterator (queued.begin()), std::make_move_iterator (queued.end()));
    finishCheck ({}, std::move (callers));
}

void FrontendHandler::applySampleState()
{
    auto* mc = getMainController();

    if (mc == nullptr || dynamic_cast<juce::AudioProcessor*> (mc) == nullptr)
        return;

    // The check's state lives on the message thread; a host makes the
    // plug-in on a thread of its own. Nothing plays until it has looked.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating(); messages != nullptr && ! messages->isThisTheMessageThread())
    {
        mc->setProcessingHeld (MainControllerBase::ProcessingHold::SampleCheck, true);

        juce::MessageManager::callAsync ([weak = selfReference]
        {
            if (auto* h = weak.get())
                h->applySampleState();
        });

        return;
    }

    // Nothing plays before the check knows whether the samples are there.
    if (isCheckingSamples())
    {
        applyWhenChecked = true;
        mc->setProcessingHeld (MainControllerBase::ProcessingHold::SampleCheck, true);
        return;
    }

    // The samples' own reason is set before the check's ends, so no block slips between.
    mc->setProcessingHeld (MainControllerBase::ProcessingHold::SamplesMissing, ! samplesFound);
    mc->setProcessingHeld (MainControllerBase::ProcessingHold::SampleCheck, false);

    if (samplesFound)
        mc->getSampleManager().preloadEverything();
}

} // namespace taiv

/*
 * Runs events through a list of MIDI processors once per block and holds back those that fall due
 * later. processPendingEvents takes in events posted by other threads, lets whole-buffer
 * processors see the block, sends each event that is not ignored through processEvent and keeps
 * late ones in futureEventBuffer, whose timestamps count from the block start. The handler adds
 * and removes processors under a tree edit lock and keeps whole-buffer ones at the front of the
 * list.
 */
#include "modules/MidiProcessorChain.h"

#include "core/platform/CodeLayout.h"
#include "modules/MidiProcessorFactoryType.h"
#include "modules/ModulatorSynth.h"

namespace taiv
{

namespace
{
    /** Events at or beyond the block end move one sample earlier, flags kept. */
    void realignLateEvents (TaivEventBuffer& buffer, int numSamples) noexcept
    {
        for (auto& e : buffer)
            if (e.getTimestamp() >= numSamples)
                e.addToTimestamp (-1);
    }
}

MidiProcessorChain::MidiProcessorChain (MainControllerBase* mc, const juce::String& id, Processor* parent)
    : MidiProcessor (mc, id),
      parentProcessor (parent),
      factoryType (std::make_unique<MidiProcessorFactoryType> (parent))
{
    setOwnerSynth (dynamic_cast<ModulatorSynth*> (parent));
}

// The order matters: pending async work goes first, and the list of weak references is emptied
// before the processors it points to are deleted.
MidiProcessorChain::~MidiProcessorChain()
{
    handler.clearAsync (this);
    wholeBufferProcessors.clear();

    for (int i = processors.size(); --i >= 0;)
        processors.remove (i, true);

    factoryType.reset();
}

// Takes ownership. The test guards against handing in the current factory, which reset would
// delete while keeping its pointer.
void MidiProcessorChain::setFactoryType (FactoryType* newType)
{
    if (newType != factoryType.get())
        factoryType.reset (newType);
}

void MidiProcessorChain::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* p : processors)
        p->prepareToPlay (sampleRate, samplesPerBlock);
}

// A bypassed chain lets events through unchanged, except that it ignores timer events. In an
// active chain the ignored flag is tested before each processor, since an earlier one may have set
// it.
void MidiProcessorChain::processEvent (TaivEvent& e)
{
    if (isBypassed())
    {
        if (e.isTimerEvent())
            e.ignoreEvent (true);

        return;
    }

    for (int i = 0; i < processors.size(); ++i)
    {
        auto* p = processors.getUnchecked (i);

        if (p->isBypassed())
        {
            // A stopped script must not hand its timer ticks to the processors behind it.
            if (e.isTimerEvent() && e.getChannel() == p->getTimerIndex())
                e.ignoreEvent (true);

            continue;
        }

        if (! e.isIgnored())
            p->processEvent (e);
    }
}

// The spin lock only orders the writers, because the FIFO allows one writer and one reader at a
// time; the reader takes no lock. Returns false when the FIFO is full, and the event is then not
// queued.
bool MidiProcessorChain::addEventFromOtherThread (const TaivEvent& e) noexcept
{
    const juce::SpinLock::ScopedLockType sl (otherThreadWriteLock);

    int start1, size1, start2, size2;
    otherThreadFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 == 0)
        return false;

    otherThreadEvents[(size_t) (size1 > 0 ? start1 : start2)] = e;
    otherThreadFifo.finishedWrite (1);
    return true;
}

void MidiProcessorChain::takeEventsFromOtherThreads() noexcept
{
    const auto numReady = otherThreadFifo.getNumReady();

    if (numReady == 0)
        return;

    int start1, size1, start2, size2;
    // The ready events can wrap around the array: three from slot 6 of 8 would lie in 6, 7 and 0,
    // hence the two loops. finishedRead comes last, so a writer cannot reuse a slot that is still
    // being copied.
    otherThreadFifo.prepareToRead (numReady, start1, size1, start2, size2);

    // addEvent puts equal timestamps after each other: the order of the calls stays.
    for (int i = 0; i < size1; ++i)
        futureEventBuffer.addEvent (otherThreadEvents[(size_t) (start1 + i)]);

    for (int i = 0; i < size2; ++i)
        futureEventBuffer.addEvent (otherThreadEvents[(size_t) (start2 + i)]);

    otherThreadFifo.finishedRead (size1 + size2);
}

void MidiProcessorChain::processPendingEvents (TaivEventBuffer& buffer, int numSamples)
{
    struct RenderingThreadScope
    {
        explicit RenderingThreadScope (std::atomic<juce::Thread::ThreadID>& t) : thread (t)
        {
            thread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        }

        ~RenderingThreadScope() { thread.store (nullptr, std::memory_order_relaxed); }

        std::atomic<juce::Thread::ThreadID>& thread;
    };

    const RenderingThreadScope renderingScope (renderingThread);

    takeEventsFromOtherThreads();

    // Looked at before it is taken: an exchange every block costs a locked write.
    if (allNotesOffAtNextBuffer.load (std::memory_order_relaxed) && allNotesOffAtNextBuffer.exchange (false))
    {
        // The block's own events give way to a single all-notes-off at its start.
        buffer.clear();
        buffer.addEvent (TaivEvent (TaivEvent::Type::AllNotesOff, 1, 0, 0));
    }

    for (int i = 0; i < wholeBufferProcessors.size(); ++i)
    {
        if (auto* p = wholeBufferProcessors.getReference (i).get())
        {
            p->preprocessBuffer (buffer, numSamples);
            realignLateEvents (buffer, numSamples);
        }
    }

    // futureEventBuffer must be empty as well, since waiting events need their timestamps moved on
    // in each block.
    if (buffer.isEmpty() && artificialEventBuffer.isEmpty() && futureEventBuffer.isEmpty())
        return;

    // Events: steady for an instrument, absent in an effect's common block.
    [&] () TAIV_OUT_OF_LINE
    {
        // The count is read again each time: processors may append events.
        for (int i = 0; i < buffer.getNumUsed(); ++i)
        {
            auto& e = buffer.begin()[i];

            if (! e.isIgnored())
                processEvent (e);
        }

        buffer.sortByTimestamp();
        futureEventBuffer.sortByTimestamp();
        futureEventBuffer.moveEventsBelow (buffer, numSamples);

        const auto numUsed = buffer.getNumUsed();

        // After sorting, late events lie together at the end, so the last one tells whether there
        // are any. With 256 samples and timestamps 10, 200, 256 and 300, firstLate is 2; the last
        // two move to futureEventBuffer and become 0 and 44 for the next block.
        if (numUsed > 0 && buffer[numUsed - 1].getTimestamp() >= numSamples)
        {
            int firstLate = numUsed - 1;

            while (firstLate > 0 && buffer[firstLate - 1].getTimestamp() >= numSamples)
                --firstLate;

            TaivEventBuffer current;

            for (int i = 0; i < numUsed; ++i)
            {
                if (i < firstLate)
                    current.addEvent (buffer[i]);
                else
                    futureEventBuffer.addEvent (buffer[i]);
            }

            buffer = current;
        }

        for (auto& e : futureEventBuffer)
            e.addToTimestamp (-numSamples);

        realignLateEvents (buffer, numSamples);
    }();
}

//==============================================================================
void MidiProcessorChain::MidiProcessorChainHandler::add (Processor* newProcessor, Processor* sibling)
{
    auto* mp = dynamic_cast<MidiProcessor*> (newProcessor);

    // The handler owns what it is given: a module that cannot live here goes.
    if (mp == nullptr)
    {
        delete newProcessor;
        return;
    }

    auto& list = chain->processors;
    const auto siblingIndex = list.indexOf (dynamic_cast<MidiProcessor*> (sibling));

    // Prepared before it enters the list, so the render never meets it unprepared and the lock is
    // held only briefly.
    mp->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());
    mp->setParentProcessor (chain);

    // Scripts reach their sound generator through this, however they were added.
    if (mp->getOwnerSynth() == nullptr)
        mp->setOwnerSynth (chain->getOwnerSynth());

    {
        const ScopedTreeEditLock sl (chain);

        mp->setActiveInTree (chain->isActiveInTree());
        // Without a sibling in the list the index is -1, and OwnedArray then appends.
        list.insert (siblingIndex, mp);

        if (mp->processesWholeBuffer())
        {
            // Moves the new processor in front of the per-event ones: W2 appended to W1, E1, E2
            // swaps past E2 and E1, which gives W1, W2, E1, E2.
            for (int i = list.indexOf (mp); i > 0; --i)
            {
                if (list.getUnchecked (i - 1)->processesWholeBuffer())
                    continue;

                list.swap (i, i - 1);
            }

            if (! chain->wholeBufferProcessors.contains (mp))
                chain->wholeBufferProcessors.add (mp);
        }
    }

    notifyListeners (Listener::ProcessorAdded, mp);
}

void MidiProcessorChain::MidiProcessorChainHandler::remove (Processor* p, bool deleteProcessor)
{
    auto* mp = dynamic_cast<MidiProcessor*> (p);

    // Not ours: neither announced nor deleted.
    if (mp == nullptr || ! chain->processors.contains (mp))
        return;

    // Listeners hear of it while the processor is still alive and in the chain. It is deleted only
    // after the lock is released; with deleteProcessor false, ownership passes to the caller.
    notifyListeners (Listener::ProcessorRemoved, p);

    {
        const ScopedTreeEditLock sl (chain);

        mp->setActiveInTree (false);
        chain->wholeBufferProcessors.removeAllInstancesOf (mp);
        chain->processors.removeObject (mp, false);
    }

    if (deleteProcessor)
        delete mp;
}

void MidiProcessorChain::MidiProcessorChainHandler::clear()
{
    notifyListeners (Listener::ChainCleared, nullptr);

    // Declared outside the lock's scope, so that its destructor deletes the processors after the
    // lock is gone.
    juce::OwnedArray<MidiProcessor> removed;

    {
        // The render walks these lists: they change only under the locks, and
        // the processors die after the locks are released, as in remove.
        const ScopedTreeEditLock sl (chain);

        for (auto* p : chain->processors)
            p->setActiveInTree (false);

        chain->wholeBufferProcessors.clear();
        chain->processors.swapWith (removed);
    }
}

} // namespace taiv

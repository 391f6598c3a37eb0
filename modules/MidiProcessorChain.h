#pragma once

#include "modules/MidiProcessor.h"

#include <array>
#include <atomic>
#include <memory>

namespace taiv
{

/** The MIDI processors of one sound generator, whole-buffer processors first.
    Events of later blocks wait in its future-event buffer. processEventBuffer
    runs on the audio thread under the audio lock and never allocates; the
    handler edits the list under the iterator and audio locks. */
class MidiProcessorChain : public MidiProcessor,
                           public Chain
{
public:
    /** Inserts and removes processors; takes ownership of what it is given,
        and deletes what it refuses. */
    class MidiProcessorChainHandler : public Chain::Handler
    {
    public:
        explicit MidiProcessorChainHandler (MidiProcessorChain* c) : chain (c) {}

        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;
        Processor* getProcessor (int index) override { return chain->getChildProcessor (index); }
        const Processor* getProcessor (int index) const override { return chain->getChildProcessor (index); }
        int getNumProcessors() const override { return chain->processors.size(); }
        void clear() override;

    private:
        MidiProcessorChain* chain;
    };

    MidiProcessorChain (MainControllerBase* mc, const juce::String& id, Processor* parentProcessor);
    ~MidiProcessorChain() override;

    juce::Identifier getType() const override { return "MidiProcessorChain"; }
    float getAttribute (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}
    juce::String getDescription() const override { return "chain"; }
    juce::String getName() const override { return "Midi Processor Chain"; }
    Processor* getChildProcessor (int index) override { return juce::isPositiveAndBelow (index, processors.size()) ? processors.getUnchecked (index) : nullptr; }
    const Processor* getChildProcessor (int index) const override { return juce::isPositiveAndBelow (index, processors.size()) ? processors.getUnchecked (index) : nullptr; }
    int getNumChildProcessors() const override { return processors.size(); }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** One event through the processors in order; ignored events skip the rest. */
    void processEvent (TaivEvent& e) override;

    /** The block's events: whole-buffer processors, the per-event pass, then the
        events of this block in from the future buffer and the later ones out.
        A block with no events, none waiting and no whole-buffer processor has
        nothing to run and returns at once. */
    void processEventBuffer (TaivEventBuffer& buffer, int numSamples)
    {
        if (buffer.isEmpty() && futureEventBuffer.isEmpty() && artificialEventBuffer.isEmpty()
            && wholeBufferProcessors.isEmpty() && ! allNotesOffAtNextBuffer.load (std::memory_order_relaxed)
            && otherThreadFifo.getNumReady() == 0)
            return;

        processPendingEvents (buffer, numSamples);
    }

    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }
    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    FactoryType* getFactoryType() const override { return factoryType.get(); }
    void setFactoryType (FactoryType* newType) override;

    /** The next block starts from one AllNotesOff instead of its events. Any thread. */
    void setAllNotesOffAtNextBuffer() noexcept { allNotesOffAtNextBuffer.store (true); }
    bool isAllNotesOffAtNextBuffer() const noexcept { return allNotesOffAtNextBuffer.load(); }

    /** Events of later blocks, timestamps relative to the next block's start. */
    TaivEventBuffer& getFutureEventBuffer() noexcept { return futureEventBuffer; }

    /** Events that processors create for the generator outside the block's own. */
    TaivEventBuffer& getArtificialEventBuffer() noexcept { return artificialEventBuffer; }

    int getNumWholeBufferProcessors() const noexcept { return wholeBufferProcessors.size(); }

    /** Events made on threads that do not render this chain (deferred scripts,
        message-thread timers): kept in order and moved into the future-event
        buffer at the start of the next block. Any thread but the rendering one;
        false (event dropped) when 256 are already waiting. */
    bool addEventFromOtherThread (const TaivEvent& e) noexcept;

    /** Audio thread: the waiting events of other threads into the future-event
        buffer, oldest first. Never allocates or locks. */
    void takeEventsFromOtherThreads() noexcept;

    int getNumEventsFromOtherThreads() const noexcept { return otherThreadFifo.getNumReady(); }

    /** Whether the calling thread is the one running this chain's block now:
        its scripts may then change the future-event buffer directly. */
    bool isRenderingOnThisThread() const noexcept
    {
        return renderingThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
    }

private:
    void processPendingEvents (TaivEventBuffer& buffer, int numSamples);

    // What every block reads sits between the two buffers, whose counts lead
    // them: the artificial count on one page, the rest and the future count on
    // the next (two 4 KB buffers one after the other would take three).
    TaivEventBuffer artificialEventBuffer;
    juce::OwnedArray<MidiProcessor> processors;
    juce::Array<juce::WeakReference<MidiProcessor>> wholeBufferProcessors;
    std::atomic<bool> allNotesOffAtNextBuffer { false };
    TaivEventBuffer futureEventBuffer;
    Processor* const parentProcessor;
    std::unique_ptr<FactoryType> factoryType;
    MidiProcessorChainHandler handler { this };

    // Writers serialise on the spin lock among themselves; the audio thread
    // reads through the fifo alone and never takes it.
    juce::SpinLock otherThreadWriteLock;
    // One slot more: the fifo keeps one free to tell full from empty.
    juce::AbstractFifo otherThreadFifo { TaivEventBuffer::bufferSize + 1 };
    std::array<TaivEvent, TaivEventBuffer::bufferSize + 1> otherThreadEvents {};
    std::atomic<juce::Thread::ThreadID> renderingThread { nullptr };

    JUCE_DECLARE_NON_COPYABLE (MidiProcessorChain)
};

} // namespace taiv

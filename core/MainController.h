#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace taiv
{

class Processor;
class PooledUIUpdater;
class ProcessorChangeHandler;
class SampleThreadPool;

/** The engine's controller. Owns the thread machinery (kill-state handler,
    lock-free dispatcher, sample manager with the "Sample Loading Thread",
    pooled interface updater, the locks by type) for the plug-in's lifetime,
    and steps it at the start of every audio chunk. Constructed and destroyed
    on the message thread; processBlockCommon runs on the audio thread only
    and never allocates, waits or takes a blocking lock. */
class MainController
{
public:
    class KillStateHandler;
    class LockFreeDispatcher;
    class SampleManager;
    class GlobalAsyncModuleHandler;

    /** Host blocks are rendered in chunks of at most this many samples. */
    static constexpr int maxChunkSize = 512;

    MainController();
    virtual ~MainController();

    KillStateHandler& getKillStateHandler() noexcept { return *killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return *killStateHandler; }
    LockFreeDispatcher& getLockFreeDispatcher() noexcept { return *lockFreeDispatcher; }
    SampleManager& getSampleManager() noexcept { return *sampleManager; }
    const SampleManager& getSampleManager() const noexcept { return *sampleManager; }
    PooledUIUpdater* getGlobalUIUpdater() noexcept { return globalUIUpdater.get(); }
    ProcessorChangeHandler& getProcessorChangeHandler() noexcept { return *processorChangeHandler; }
    GlobalAsyncModuleHandler& getGlobalAsyncModuleHandler() noexcept { return *globalAsyncModuleHandler; }

    /** Lock types 1 script, 2 sample, 3 iterator, 4 audio; nullptr for 0 (the
        message thread stands for itself) and for anything else. */
    juce::CriticalSection* getLockOfType (int lockType) noexcept;
    juce::CriticalSection& getAudioLock() noexcept { return audioLock; }
    juce::CriticalSection& getIteratorLock() noexcept { return iteratorLock; }

    /** The script lock; held here until the script thread pool owns it. */
    juce::CriticalSection& getScriptLock() noexcept { return scriptLock; }

    /** Whether master effects ramp when their bypass changes. */
    bool shouldUseSoftBypassRamps() const noexcept { return allowSoftBypassRamps.load(); }
    void setAllowSoftBypassRamps (bool shouldRamp) noexcept { allowSoftBypassRamps.store (shouldRamp); }

    /** Sizes the per-chunk scratch memory; message thread, before audio runs. */
    void prepareToPlay (double sampleRate, int maximumBlockSize);

    /** Audio thread: cuts the host block into chunks of at most 512 samples
        and for each steps the kill state, applies its fade or silence and
        renders the chunk while holding the audio lock (a busy lock silences
        the chunk). */
    void processBlockCommon (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);

    double getSampleRate() const noexcept { return sampleRate; }

    /** The root chain of the module tree; null until it exists. */
    Processor* getMainSynthChain() const { return getRootProcessor(); }

protected:
    /** Renders one chunk through the module tree; called with the audio lock
        held. Until the root chain exists, the chunk passes through unchanged. */
    virtual void renderChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midiChunk);

    /** Root-chain services the handler needs while the plug-in shuts down and
        for the audio-thread guard; they answer for an empty tree until the
        root chain exists. */
    virtual bool rootHasActiveVoicesOrTail() const { return false; }
    virtual void resetAllVoicesOfRoot() {}
    virtual bool isRootOnAir() const { return false; }

    /** The object that stands for the root chain as a dispatch target. */
    virtual Processor* getRootProcessor() const { return nullptr; }

private:
    friend class KillStateHandler;

    void processChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midiChunk);

    juce::CriticalSection scriptLock, iteratorLock, audioLock;
    std::atomic<bool> allowSoftBypassRamps { true };

    std::unique_ptr<KillStateHandler> killStateHandler;
    std::unique_ptr<SampleManager> sampleManager;
    std::unique_ptr<LockFreeDispatcher> lockFreeDispatcher;
    std::unique_ptr<PooledUIUpdater> globalUIUpdater;
    std::unique_ptr<ProcessorChangeHandler> processorChangeHandler;
    std::unique_ptr<GlobalAsyncModuleHandler> globalAsyncModuleHandler;

    juce::MidiBuffer chunkMidi;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE (MainController)
};

} // namespace taiv

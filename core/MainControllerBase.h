#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/audio/AudioRoadState.h"
#include "core/audio/HostPositionObject.h"
#include "core/audio/PreviewPlayer.h"
#include "core/LookAndFeelFactory.h"
#include "core/debug/DebugLogger.h"
#include "core/notify/GlobalScriptCompileBroadcaster.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/notify/OverlayMessageBroadcaster.h"
#include "core/threads/SafeFunctionCall.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace taiv
{

class Processor;
class PooledUIUpdater;
class ProcessorChangeHandler;
class FileHandlerBase;
class PoolBase;
class CustomAutomationSlots;
class SampleThreadPool;
class JavascriptThreadPool;
class CodeHandler;
class CustomKeyboardState;
class EventIdHandler;
class MidiControllerAutomationHandler;
struct MacroLearnState;
class ScriptTaskTarget;
class DialogService;
class RLottieManager;

namespace LockHelpers
{
class ScriptLockListener;
}

/** The controller's foundation: the thread machinery (kill-state handler,
    lock-free dispatcher, "Javascript Thread", pooled interface updater, the
    locks by type), the audio road, tempo, logger, fonts, dialog service and
    look-and-feel slot. The services that know the module tree, the pools and
    the sampler (sample manager, user presets, macros, MIDI automation) belong
    to the MainControllerBase above those layers; this base only names them, so
    that every layer reaches them through its own controller pointer.
    Constructed and destroyed on the message thread; processBlockCommon runs on
    the audio thread only and never allocates, waits or takes a blocking lock. */
class MainControllerBase : public GlobalScriptCompileBroadcaster,
                       public OverlayMessageBroadcaster,
                       private juce::Timer
{
public:
    class KillStateHandler;
    class LockFreeDispatcher;
    class SampleManager;
    class GlobalAsyncModuleHandler;
    class ChunkedRenderer;
    class UserPresetHandler;

    /** Host blocks are rendered in chunks of at most this many samples. */
    static constexpr int maxChunkSize = 512;

    ~MainControllerBase() override;

    KillStateHandler& getKillStateHandler() noexcept { return *killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return *killStateHandler; }
    LockFreeDispatcher& getLockFreeDispatcher() noexcept { return *lockFreeDispatcher; }
    virtual SampleManager& getSampleManager() noexcept = 0;
    /** The "Javascript Thread" and its task queues. */
    JavascriptThreadPool& getJavascriptThreadPool() noexcept { return *javascriptThreadPool; }
    virtual const SampleManager& getSampleManager() const noexcept = 0;
    PooledUIUpdater* getGlobalUIUpdater() noexcept { return globalUIUpdater.get(); }
    virtual ProcessorChangeHandler& getProcessorChangeHandler() noexcept = 0;
    virtual GlobalAsyncModuleHandler& getGlobalAsyncModuleHandler() noexcept = 0;
    /** The console channel; any thread may write to it. */
    CodeHandler& getCodeHandler() noexcept { return *codeHandler; }
    CustomKeyboardState& getKeyboardState() noexcept { return *keyboardState; }
    LambdaBroadcaster<float>& getFontSizeChangeBroadcaster() noexcept { return codeFontSizeBroadcaster; }
    /** MIDI learn with the MPE data; the user presets with the custom
        automation slots; the macro slots' owner and learn state. */
    virtual MidiControllerAutomationHandler& getMidiControllerAutomationHandler() noexcept = 0;
    virtual UserPresetHandler& getUserPresetHandler() noexcept = 0;
    virtual const MidiControllerAutomationHandler& getMidiControllerAutomationHandler() const noexcept = 0;
    virtual MacroLearnState& getMacroLearnState() noexcept = 0;
    virtual const MacroLearnState& getMacroLearnState() const noexcept = 0;

    /** The user presets' custom automation slots, as the module tree's macro
        and MIDI-automation handlers see them. */
    virtual CustomAutomationSlots& getCustomAutomationSlots() noexcept = 0;

    /** The project's folders and pools (the sample manager's project handler). */
    virtual FileHandlerBase& getProjectFileHandler() noexcept = 0;

    /** The sampler's sound pool of a file handler's pool collection, which
        takes it over; none here, as the pool lives in a higher layer. Called
        while the handler is built, the project's during the controller's own
        construction. */
    virtual PoolBase* createSampleSoundPool (FileHandlerBase*) { return nullptr; }

    /** Queues f for the "Sample Loading Thread"; it runs while p still exists
        and is not marked for removal. The kill-state handler's way there. */
    virtual void deferToLoadingThread (Processor* p, const SafeFunctionCall::Function& f) = 0;

    /** Whether the host asked for offline rendering (not yet applied, perhaps). */
    virtual bool isNonRealtimeRequested() const noexcept = 0;

    /** What samplers ask of the sample manager: the loading thread's pool
        their voices stream through, whether calls for a module still wait
        there, whether a preload pass is pending or runs, and the progress and
        message of a running preload. */
    virtual SampleThreadPool* getSampleThreadPool() noexcept = 0;
    virtual bool isQueuedOnLoadingThread (const Processor* p) const noexcept = 0;
    virtual bool isSamplePreloadPending() const noexcept = 0;
    virtual bool isSamplePreloadRunning() const noexcept = 0;
    virtual void setSamplePreloadProgress (double progress) noexcept = 0;
    virtual void setSamplePreloadMessage (const juce::String& message) = 0;

    /** Voices per synth are multiplied by this; 1 unless the front end's
        settings reduce or raise it. */
    virtual int getVoiceAmountMultiplier() const { return 1; }

    /** Every question to the user: asked from any thread, shown on the
        message thread, answered through a callback. */
    DialogService& getDialogService() noexcept { return *dialogService; }

    /** The font a name stands for: "Default" is the default font as it is;
        custom fonts by id or family name (with " Bold" and " Italic" adding
        style flags); any other family from the system. Message thread. */
    juce::Font findFontByName (const juce::String& name, float height) const;

    /** Empty: Oxygen Regular at 13; otherwise the font of that name at 14.
        The global look-and-feel font follows. */
    void setGlobalFont (const juce::String& name);
    juce::Font getDefaultFont() const;
    juce::Font getGlobalLookAndFeelFont() const;

    /** Installs the interface layer's look-and-feels. Without a factory the
        controller has no look-and-feel. */
    void setLookAndFeelFactory (std::unique_ptr<LookAndFeelFactory> factory);
    LookAndFeelFactory* getLookAndFeelFactory() const noexcept { return lookAndFeelFactory.get(); }

    /** The controller's main look-and-feel, in the global style unless replaced;
        made on first use, so an instance that never shows a window never loads
        the interface faces. Null without a factory. Message thread. */
    juce::LookAndFeel* getMainLookAndFeel();

    /** The dialog look-and-feel the editor's overlays share, kept from one
        opening of the editor to the next; the interface layer fills it.
        Message thread. */
    std::shared_ptr<juce::LookAndFeel>& getSharedDialogLookAndFeel() noexcept { return sharedDialogLookAndFeel; }

    /** Replaces the main look-and-feel, e.g. by a scripted one. */
    void setMainLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel);

    /** Replaces it with one made on the next getMainLookAndFeel(): a script
        makes its look-and-feel as it loads, but only an editor draws with it,
        and its faces are costly to make. */
    void setMainLookAndFeelMaker (std::function<std::unique_ptr<juce::LookAndFeel>()> maker);

    /** A cleared script object also drops a scripted main look-and-feel for the
        plain global style. */
    void setScriptLookAndFeelObject (juce::ReferenceCountedObject* object) override;

    /** Appends the fonts of a "CustomFonts" tree, up to the first child
        without a binary "Data". Start-up. */
    void loadEmbeddedFonts (const juce::ValueTree& fontTree);
    int getNumCustomFonts() const noexcept;

    /** The name of each custom font in load order: its id, or its family name
        when it has none. Font choice lists show them. */
    juce::StringArray getCustomFontNames() const;
    const juce::ValueTree& getCustomFontTree() const noexcept;

    /** The one Lottie manager, made on first use. */
    juce::WeakReference<RLottieManager> obtainLottieManager();

    /** Clears the module tree and what hangs off it: on the loading thread
        with the audio silent, or at once while shutting down. */
    virtual void clearPreset() = 0;

    /** Replaces the module tree by a "SynthChain" tree on the loading thread;
        anything else is refused with a message and changes nothing. */
    virtual void loadPresetInternal (const juce::ValueTree& tree) = 0;

    /** Re-applies every sound generator's soft bypass on the loading thread
        (the end of a whole-preset load: master effects restored after their
        generator's bypass flag must follow it). */
    virtual void allNotesOff() = 0;

    /** Called by every module's destructor: the macro slots forget it. */
    virtual void removeMacroConnectionsOf (Processor* p) = 0;

    /** Set while the owner rebuilds the module tree for a preset; the root
        chain's restore then leaves "MidiAutomation" to its caller. */
    void setBuildingModuleTree (bool isBuilding) noexcept { buildingModuleTree.store (isBuilding); }
    bool isBuildingModuleTree() const noexcept { return buildingModuleTree.load(); }

    /** Why the host's processing is held off. Each reason has its own say:
        processing runs only while none holds it, so that the end of one (a
        module added) never ends another (samples missing, a sample check
        that waits for its walk). */
    enum class ProcessingHold { SamplesMissing, SampleCheck };

    /** Sets or clears one reason; setting it twice holds it once. Nothing
        unless the controller is the host's processor. Any thread but the
        audio thread: the host's callback lock is taken, so a block in
        progress ends first. */
    void setProcessingHeld (ProcessingHold reason, bool held);

    /** Holds processing off while it lives (a change of the module tree);
        holds nest and may come from several threads at once. */
    class ScopedProcessingHold
    {
    public:
        explicit ScopedProcessingHold (MainControllerBase* mc) : controller (mc)
        {
            if (controller != nullptr)
                controller->changeProcessingHolds (1, 0, 0);
        }

        ~ScopedProcessingHold()
        {
            if (controller != nullptr)
                controller->changeProcessingHolds (-1, 0, 0);
        }

    private:
        MainControllerBase* const controller;
        JUCE_DECLARE_NON_COPYABLE (ScopedProcessingHold)
    };

    /** The switchable diagnostic log; the audio road records into it per chunk. */
    DebugLogger& getDebugLogger() noexcept { return debugLogger; }

    /** Interface edits are grouped into one undo step per half second. */
    juce::UndoManager* getControlUndoManager() noexcept { return controlUndoManager.get(); }

    /** Lock types 1 script, 2 sample, 3 iterator, 4 audio; nullptr for 0 (the
        message thread stands for itself) and for anything else. */
    juce::CriticalSection* getLockOfType (int lockType) noexcept;

    /** While the debug log runs, the message thread leaves its call stack here,
        so that a chunk that finds the lock taken can tell who took it. */
    juce::CriticalSection& getAudioLock();
    juce::CriticalSection& getIteratorLock() noexcept { return iteratorLock; }

    /** The script lock; held here until the script thread pool owns it.
        Taken through the lock helpers. Who holds it and what a holder may
        wait for: see ThreadRoads.h. */
    juce::CriticalSection& getScriptLock() noexcept { return scriptLock; }

    /** Whether a thread waits for the end of the audio thread's hold of the
        script lock (see LockHelpers::ScopedScriptLockWait): the audio
        thread's next try is refused. Any thread; one atomic step. */
    bool isScriptLockAwaited() const noexcept { return scriptLockWaiters.load (std::memory_order_relaxed) > 0; }
    void setScriptLockAwaited (bool awaited) noexcept { scriptLockWaiters.fetch_add (awaited ? 1 : -1); }

    /** Whether a thread that only tries the script lock (a scripted paint)
        wants a turn: a long road task pauses between its steps (see
        LockHelpers::ScopedScriptStep). Any thread; one atomic step. */
    bool isScriptLockTurnWanted() const noexcept { return scriptLockTurnsWanted.load (std::memory_order_relaxed) > 0; }
    void setScriptLockTurnWanted (bool wanted) noexcept { scriptLockTurnsWanted.fetch_add (wanted ? 1 : -1); }

    /** The road's steps that go on beside an audio thread's hold of the
        script lock, without it (see LockHelpers::ScopedScriptStep): while
        one runs, no other thread may run a script task under the lock it
        takes after that hold. */
    int getNumStepsBesideAnAudioHold() const noexcept { return stepsBesideAnAudioHold.load(); }
    void countStepBesideAnAudioHold (bool begins) noexcept { stepsBesideAnAudioHold.fetch_add (begins ? 1 : -1); }

    /** Listeners told by every thread but the audio thread that takes the
        script lock through the lock helper, once it holds it, and that ends
        such a hold, before the lock is free. Any other thread; a listener is
        removed before it goes. */
    void addScriptLockListener (LockHelpers::ScriptLockListener* l);
    void removeScriptLockListener (LockHelpers::ScriptLockListener* l);
    void notifyScriptLockTaken();
    void notifyScriptLockReleasing();

    /** Whether master effects ramp when their bypass changes. */
    bool shouldUseSoftBypassRamps() const noexcept { return allowSoftBypassRamps.load(); }

    /** The pitch factor every voice is played with on top of its own (1: none).
        Any thread. */
    void setGlobalPitchFactor (double factor) noexcept { globalPitchFactor.store (factor); }
    double getGlobalPitchFactor() const noexcept { return globalPitchFactor.load(); }
    void setAllowSoftBypassRamps (bool shouldRamp) noexcept { allowSoftBypassRamps.store (shouldRamp); }

    /** Whether compiles show their progress (off at construction); only then
        does a script's Engine.setCompileProgress reach its receiver. */
    void setCompileProgressShown (bool shouldShow) noexcept { compileProgressShown.store (shouldShow); }
    bool isCompileProgressShown() const noexcept { return compileProgressShown.load(); }

    /** Sizes the per-chunk scratch memory; message thread, before audio runs. */
    void prepareToPlay (double sampleRate, int maximumBlockSize);

    /** Audio thread: queues the host's MIDI for the keyboard state, hands
        the host block to the chunked renderer and adds the preview that plays
        (not to the offline renderer's blocks). */
    void processBlockCommon (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);

    /** What plays audio previews into the host's output (a pool entry, an
        audio file); hand buffers over on the message thread. */
    PreviewPlayer& getPreviewPlayer() noexcept { return previewPlayer; }
    const PreviewPlayer& getPreviewPlayer() const noexcept { return previewPlayer; }

    double getSampleRate() const noexcept { return sampleRate; }

    ChunkedRenderer& getChunkedRenderer() noexcept { return *chunkedRenderer; }

    /** Audio thread: renders one chunk of at most 512 samples: denormal flush,
        kill-state fade or silence, audio try-lock (busy: silent chunk),
        transport and tempo, CPU metering, oversampling and the root render.
        Host MIDI is only cleared, never rendered. */
    void renderAudioBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Host sample rate and block size (at most 512); derives the processing
        values from the oversampling factor and prepares the render buffer. */
    void prepareAudio (double hostSampleRate, int hostBlockSize);

    /** True when the oversampling factor must change; its rebuild is deferred
        to the loading thread while the audio is silent. */
    bool refreshOversampling();

    /** Called when the root chain's channel count changes. */
    void updateMultiChannelBuffer (int numChannels);

    /** Clamped to 1 .. 384000; returns what refreshOversampling() returns. */
    bool setMinimumSampleRate (double newMinimumSampleRate);

    /** The smallest power of two (1 .. 8) that lifts the host rate to the minimum rate. */
    static int getOversamplingFactorFor (double minimumSampleRate, double hostSampleRate) noexcept;

    /** Any thread: the host's offline flag, applied at the start of the next chunk. */
    virtual void setNonRealtimeRequested (bool offline) noexcept = 0;
    virtual bool isUsingNonRealtimeMode() const noexcept = 0;

    AudioRoadState& getAudioRoad() noexcept { return audioRoad; }
    const AudioRoadState& getAudioRoad() const noexcept { return audioRoad; }

    double getProcessingSampleRate() const noexcept { return audioRoad.processingSampleRate; }
    int getProcessingBlockSize() const noexcept { return audioRoad.processingBlockSize.load(); }
    int getOversamplingFactor() const noexcept { return audioRoad.oversamplingFactor; }
    float getCpuUsage() const noexcept { return audioRoad.cpuUsage.load(); }
    double getUptime() const noexcept { return audioRoad.uptime; }
    double getBpm() const noexcept { return audioRoad.currentTempo.load(); }

    /** The host's play head is read through this processor; null outside a plug-in. */
    void setAudioProcessorForPlayHead (juce::AudioProcessor* p) noexcept { audioRoad.audioProcessor = p; }

    /** Tempo listeners hear tempo, transport and signature changes; beat
        listeners beats and grid steps. Any thread; changed under the audio lock. */
    void registerTempoListener (TempoListener* l);
    void unregisterTempoListener (TempoListener* l);
    void registerBeatListener (TempoListener* l);
    void unregisterBeatListener (TempoListener* l);

    /** Script tempo: above 0 overrides the host (clamped to 32 .. 280 for the
        chunks to come), 0 or less follows the host again. */
    void setHostBpm (double bpm);

    /** A tempo override as the settings may hold it: 32 .. 280, or -1 (follow
        the host) for anything not above 0, NaN included. */
    static double limitTempoOverride (double bpm) noexcept;

    /** Where the console line on new buffer specifications goes; until the
        code handler is wired here, it lands in the debug output. */
    virtual void writeAudioConsoleLine (const juce::String& text);

    /** What the controller asks of the scripting layer, which sits above this
        one and registers itself when its first script processor is built. */
    struct ScriptProcessorAccess
    {
        virtual ~ScriptProcessorAccess() = default;
        virtual ScriptTaskTarget* findScriptTaskTarget (Processor* p) = 0;
        virtual void compileAll (Processor* root) = 0;

        /** Sets the control values kept for the tasks that set them (see
            JavascriptThreadPool::ControlValueTask) that were asked before
            the stamp, in every module below root with a script interface. */
        virtual void setKeptControlValues (Processor* root, juce::uint64 askedBefore)
        {
            juce::ignoreUnused (root, askedBefore);
        }
    };

    void setScriptProcessorAccess (ScriptProcessorAccess* a) noexcept { scriptProcessorAccess = a; }

    /** Compiles every script processor of the module tree in turn, each
        interface first rebuilt from its property tree: at start-up and after
        a whole preset was loaded. Does nothing while the flag below is off. */
    void recompileScriptProcessors();

    /** On from construction. */
    void setAllowRecompilingScripts (bool allowed) noexcept { allowRecompilingScripts.store (allowed); }
    bool isRecompilingScriptsAllowed() const noexcept { return allowRecompilingScripts.load(); }

    /** True while a whole preset (the module tree) is being loaded. */
    bool isLoadingPreset() const noexcept { return loadingPreset.load(); }
    void setLoadingPreset (bool isLoading) noexcept { loadingPreset.store (isLoading); }

    /** The object every script sees as "Globals". */
    juce::DynamicObject* getGlobalVariableObject() const noexcept { return globalVariableObject.get(); }

    /** The host position as scripts see it, refilled each chunk. */
    HostPositionObject* getPlayHeadObject() const noexcept { return playHeadObject.get(); }

    /** Set once the owner's destruction has begun; module removal and preset
        clearing look at it. */
    void setShuttingDown() noexcept { shuttingDown.store (true); }
    bool isShuttingDown() const noexcept { return shuttingDown.load(); }

    /** Stops the "Javascript Thread" (dropping its queued tasks) and the
        "Sample Loading Thread"; the destructor does it again, harmlessly.
        Message thread, before the module tree goes. */
    virtual void shutdownWorkerThreads();

    /** On the "Javascript Thread", before each task it takes: runs the
        requests an audio thread left in the owners' stores for the road (a
        key switch's preset load, a host's restore asked inside its audio
        callback) that were asked before the stamp given (see
        JavascriptThreadPool::stampRequest), in the order asked across every
        store. True when requests asked later still wait. */
    virtual bool runAudioThreadRequests (juce::uint64 askedBefore)
    {
        juce::ignoreUnused (askedBefore);
        return false;
    }

    /** The user changed what the saved state holds beside the host's
        parameters (a stored control's edit on the face, a user preset's
        load): the host of a plug-in hears its session changed, later, on the
        message thread with no lock held. Any thread; never allocates, locks
        or waits. */
    virtual void savedStateChangedByTheUser() noexcept {}

    /** Once the road stopped (the plug-in shuts down): what still waits in
        those stores goes unrun, each with a line in the log. */
    virtual void dropAudioThreadRequests() {}

    /** The stamp of the oldest request waiting in those stores, 0 for none.
        The stores' taker side: under the script lock, which it takes. */
    virtual juce::uint64 getFirstAudioThreadRequestStamp() { return 0; }

    /** On the road (or where a task that sets control values ran at once):
        sets the values kept for such tasks that were asked before the stamp. */
    void setKeptControlValues (juce::uint64 askedBefore)
    {
        if (scriptProcessorAccess != nullptr)
            scriptProcessorAccess->setKeptControlValues (getRootProcessor(), askedBefore);
    }

    /** The root chain's MIDI channel filter: bit 0 all channels, bit n
        channel n (1 .. 16); a negative value counts as its magnitude. Kept
        here while there is no root chain; the owner of one keeps it there. */
    virtual void setMidiChannelFilter (int encoded) noexcept
    {
        // Widened first: the magnitude of the smallest int is no int, but its
        // channel bits are those of 0.
        midiChannelFilter = (int) (std::abs ((juce::int64) encoded) & 0x7fffffff);
    }
    virtual int getMidiChannelFilter() const noexcept { return midiChannelFilter; }

    /** Whether MIDI input arrived since the last call; clears the flag in the
        same step. Nothing raises it in the plug-in yet; any thread. */
    bool checkAndResetMidiInputFlag() noexcept { return midiInputFlag.exchange (false); }
    void setMidiInputFlag() noexcept { midiInputFlag.store (true); }

    /** The root chain of the module tree; null until it exists. */
    Processor* getMainSynthChain() const { return getRootProcessor(); }

    /** The engine's one global routing manager, kept here as a plain counted
        object so the controller knows nothing of its type; null until first
        asked for. Storing one announces a module-tree change (rebuild) on the
        message thread. Not for the audio thread. */
    virtual juce::ReferenceCountedObject* getGlobalRoutingManager() const noexcept = 0;
    virtual void setGlobalRoutingManager (juce::ReferenceCountedObject* newManager) = 0;

protected:
    /** The root-chain calls of the audio road and the kill-state handler. The
        owner of the module tree (the front end) makes them on its root chain;
        a controller without a tree answers for an empty one and leaves the
        chunk as it came. */
    virtual void renderChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midiChunk);

    /** Who numbers the notes of the offline renderer's MIDI: a note-on takes
        the next id, a note-off that of its note-on. Null leaves them at 0. */
    virtual EventIdHandler* getEventIdsForRenderedNotes() { return nullptr; }
    virtual bool rootHasActiveVoicesOrTail() const { return false; }
    virtual void resetAllVoicesOfRoot() {}
    virtual bool isRootOnAir() const { return false; }

    /** Channels the root chain renders; the render buffer follows it. */
    virtual int getRootNumChannels() const { return 2; }

    /** Plays the root chain into two outputs and prepares it and every
        module below it. */
    virtual void prepareRoot (double, int) {}

    /** The root of the module tree; null without one. */
    virtual Processor* getRootProcessor() const { return nullptr; }

    /** The root as a weak reference, made where the module type is known. */
    virtual juce::WeakReference<Processor> getRootReference() const = 0;

    /** Marks the root chain active in the tree after a preparation. */
    virtual void activateRootInTree() = 0;

    /** Audio thread, at the start of every chunk: applies the host's offline flag. */
    virtual void applyNonRealtimeMode() = 0;

    /** Lock type 2: the sample manager's lock. */
    virtual juce::CriticalSection& getSampleLock() noexcept = 0;

    /** What the logger asks about a module, answered where its type is known. */
    virtual juce::String getProcessorIdForLog (Processor&) { return {}; }
    virtual double getProcessorSampleRateForLog (Processor&) { return getProcessingSampleRate(); }
    virtual int getProcessorBlockSizeForLog (Processor&) { return getProcessingBlockSize(); }

    /** Stops the timer that groups interface edits into undo steps. */
    void stopUndoTransactionTimer() { stopTimer(); }

    friend class KillStateHandler;

    // The derived controller releases these in its destructor, interleaved
    // with its own services, in the order they depend on each other.
    juce::CriticalSection scriptLock, iteratorLock, audioLock;

    // Taken only inside the script lock or without it, never the other way round.
    juce::CriticalSection scriptLockListenersLock;
    juce::Array<LockHelpers::ScriptLockListener*> scriptLockListeners;
    std::atomic<int> scriptLockWaiters { 0 }, scriptLockTurnsWanted { 0 }, stepsBesideAnAudioHold { 0 };
    std::unique_ptr<JavascriptThreadPool> javascriptThreadPool;
    std::unique_ptr<KillStateHandler> killStateHandler;
    std::unique_ptr<LockFreeDispatcher> lockFreeDispatcher;
    std::unique_ptr<PooledUIUpdater> globalUIUpdater;
    std::unique_ptr<CodeHandler> codeHandler;
    std::unique_ptr<CustomKeyboardState> keyboardState;
    std::atomic<double> globalPitchFactor { 1.0 };
    std::unique_ptr<juce::UndoManager> controlUndoManager;
    std::unique_ptr<ChunkedRenderer> chunkedRenderer;
    std::unique_ptr<DialogService> dialogService;

    struct FontState;
    std::unique_ptr<FontState> fontState;

    ScriptProcessorAccess* scriptProcessorAccess = nullptr;

private:
    void timerCallback() override;

    void renderRootWithOversampling (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);

    /** The offline renderer's thread only: its MIDI becomes the chunk's
        engine events, so its notes play; host MIDI never does. */
    void addRenderedEvents (const juce::MidiBuffer& midi);
    void runTransportStep (int numSamples);
    void applyEffectiveTempo (double tempo);
    void notifyTempoListeners (double tempo);
    void insertTransportEvent (bool playing) noexcept;

    /** Counts scoped holds by delta, sets and clears reasons, and suspends
        the host's processing while any is held. */
    void changeProcessingHolds (int scopedDelta, juce::uint32 reasonsToSet, juce::uint32 reasonsToClear);

    std::atomic<bool> allowSoftBypassRamps { true };
    std::atomic<bool> compileProgressShown { false };
    std::atomic<bool> loadingPreset { false };
    std::atomic<bool> allowRecompilingScripts { true };
    juce::DynamicObject::Ptr globalVariableObject { new juce::DynamicObject() };
    HostPositionObject::Ptr playHeadObject { new HostPositionObject() };
    LambdaBroadcaster<float> codeFontSizeBroadcaster;
    std::atomic<bool> buildingModuleTree { false };

    // Under the host's callback lock, the one every change of the suspension takes.
    int scopedProcessingHolds = 0;
    juce::uint32 heldProcessingReasons = 0;

    std::unique_ptr<LookAndFeelFactory> lookAndFeelFactory;
    std::unique_ptr<juce::LookAndFeel> mainLookAndFeel;
    std::function<std::unique_ptr<juce::LookAndFeel>()> mainLookAndFeelMaker;
    std::shared_ptr<juce::LookAndFeel> sharedDialogLookAndFeel;

    // The host rate beside the preview player: a block hands it over.
    AudioRoadState audioRoad;
    double sampleRate = 44100.0;
    PreviewPlayer previewPlayer;
    // Two restores (one within a hold of the script lock, one on the road) may set it at once.
    std::atomic<int> midiChannelFilter { 1 };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> midiInputFlag { false };

    /** What the logger learns of modules and the clock from the controller. */
    class LoggerEnvironment : public DebugLogger::Environment
    {
    public:
        explicit LoggerEnvironment (MainControllerBase& mc) : controller (mc) {}

        juce::String getProcessorId (Processor& p) override;
        double getProcessorSampleRate (Processor& p) override;
        int getProcessorBlockSize (Processor& p) override;
        double getSampleRate() override;
        std::unique_ptr<juce::LookAndFeel> createBarLookAndFeel() override;

    private:
        MainControllerBase& controller;
    };

    LoggerEnvironment loggerEnvironment { *this };
    DebugLogger debugLogger { &loggerEnvironment };

    // Only the MainController above the module tree makes one, so that a base
    // pointer always stands for a whole controller.
    friend class MainController;
    MainControllerBase();

    JUCE_DECLARE_NON_COPYABLE (MainControllerBase)
};

} // namespace taiv

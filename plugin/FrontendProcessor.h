#pragma once

#include "controller/MainController.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/notify/LockfreeAsyncUpdater.h"
#include "plugin/AudioCallbackStates.h"
#include "plugin/PluginParameterAudioProcessor.h"
#include "plugin/ScriptInterfaceAccess.h"
#include "pools/PoolBase.h"
#include "widgets/NumberTag.h"

namespace taiv
{

class ExpansionHandler;
class ModulatorSynthChain;

/** The audio processor that the plug-in wrapper drives and, at the same time,
    the engine's controller. Built on the message thread from the expanded
    project; passes audio through until the module tree renders, and keeps
    the plug-in state block. Block processing runs on the host's audio thread
    and never allocates. */
class FrontendProcessor : public PluginParameterAudioProcessor,
                          public juce::VST3ClientExtensions,
                          public AudioProcessorDriver,
                          public MainController
{
public:
    /** Project sub-folder kinds of the four pools. */
    enum PoolKind { AudioFiles = 0, Images = 1, SampleMaps = 2, MidiFiles = 3 };

    /** The streams (each may be null) pass to the pools; scriptTree may be null. */
    FrontendProcessor (const juce::ValueTree& moduleTree,
                       std::unique_ptr<juce::InputStream> imageStream,
                       std::unique_ptr<juce::InputStream> audioStream,
                       std::unique_ptr<juce::InputStream> sampleMapStream,
                       std::unique_ptr<juce::InputStream> midiStream,
                       const juce::ValueTree* scriptTree);

    /** A processor built from no project data. */
    FrontendProcessor();

    ~FrontendProcessor() override;

    /** How many front-end processors are alive in this process. */
    static int getNumInstances() noexcept;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** Offers the headless host the editor snapshot (EditorSnapshotInterface.h). */
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** object) override;

    /** Editors open now; the interface timers run while there is one. */
    int getNumOpenEditors() const noexcept { return numOpenEditors; }

    /** Whether the AUv3 memory limit switched the processor off (never here). */
    bool isMemoryLimitDeactivated() const noexcept { return memoryLimitDeactivated; }

    /** Any thread. While a restore asked inside an audio callback is on its
        way, waits for the road to run it first (see ThreadRoads.h). */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Any thread: restores on the road and returns once it ran; inside an
        audio callback hands the bytes over and returns at once; once the
        plug-in began to shut down, restores nothing. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The "ControlData" tree that the state block holds. */
    juce::ValueTree exportControlData() const;

    /** Restores from a state block; a block that holds no "ControlData" tree
        is refused and changes nothing. */
    juce::Result restoreStateBlock (const void* data, size_t sizeInBytes);

    /** Called, while set, on the thread that restores a state block, once the
        preset listeners' filter let it go and before its first steps (the
        program, the tempo, the MIDI assignments): tests hold it there, as a
        busy machine may. */
    using BeforeTheFirstSteps = void (*)();
    static std::atomic<BeforeTheFirstSteps> beforeARestoresFirstSteps;

    /** On the road (or on a thread that restores within a hold of the
        script lock): the host's states asked inside its audio callback and
        the user preset loads the audio thread asked for, those asked before
        the stamp, in the order asked. */
    bool runAudioThreadRequests (juce::uint64 askedBefore) override;

    /** Once the road stopped: both stores' waiting requests, each logged. */
    void dropAudioThreadRequests() override;

    /** Marks the change for the host's session; told at the next tick. */
    void savedStateChangedByTheUser() noexcept override;

    /** Tells the host now of a change of the saved state still waiting for
        its tick; nothing when none waits. Message thread, no lock held. */
    void tellTheHostOfAStateChangeWaiting();
    juce::uint64 getFirstAudioThreadRequestStamp() override;

    /** Whether the general settings were read at start-up without a fault. */
    const juce::Result& getGeneralSettingsResult() const noexcept { return generalSettingsResult; }
    void setGeneralSettingsResult (const juce::Result& r) { generalSettingsResult = r; }

    /** The module tree the root container was restored from. */
    const juce::ValueTree& getModuleTree() const noexcept { return moduleTreeState; }
    const juce::String& getRootModuleId() const noexcept { return rootModuleId; }

    /** The embedded networks, external scripts, fonts and documents: one tree
        for every instance of the process, which nobody changes. */
    const juce::ValueTree& getEmbeddedNetworks() const noexcept { return embeddedNetworks; }
    const juce::ValueTree& getExternalScripts() const noexcept { return externalScripts; }
    const juce::ValueTree& getCustomFonts() const noexcept { return customFonts; }
    const juce::ValueTree& getEmbeddedDocs() const noexcept { return embeddedDocs; }

    /** The embedded-data provider of the project's pool of that kind. */
    PoolBase::DataProvider& getPoolDataProvider (PoolKind kind) noexcept;

    juce::String getOverlayMessage() const { return getOverlayText(); }

    /** The user preset loaded last; empty when none. */
    juce::File getCurrentUserPreset() const;

    /** The folder of the user presets; a restored "UserPreset" must lie in it. */
    void setUserPresetFolder (const juce::File& folder);

    /** The project's expansions; this product's type makes none. */
    ExpansionHandler& getExpansionHandler() noexcept { return *expansionHandler; }

    /** The root of the module tree, "Master Chain" until the project names it. */
    ModulatorSynthChain* getRootContainer() const noexcept { return rootContainer.get(); }

    void setMidiChannelFilter (int encoded) noexcept override;
    int getMidiChannelFilter() const noexcept override;

    /** Stores the host's offline flag for the engine and the processor. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    /** Interface timers run while an editor is open; they stop 500 ms after
        the last one closes. Message thread. */
    void editorOpened();
    void editorClosed();
    void applySuspensionState();

    /** What every opening of the editor draws with: made when the first one
        opens, kept for the next. Message thread. */
    struct EditorLooks
    {
        juce::LookAndFeel_V3 defaultLook;
        juce::SharedResourcePointer<NumberTag::DefaultLookAndFeel> numberTagLook;
    };

    EditorLooks& getEditorLooks();

    /** The start-up compile of every script processor, under the script lock so
        no script call from another thread runs into a half-built interface. */
    void compileScriptsUnderLock();

protected:
    void renderChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer& midiChunk) override;
    bool rootHasActiveVoicesOrTail() const override;
    void resetAllVoicesOfRoot() override;
    bool isRootOnAir() const override;
    int getRootNumChannels() const override;
    void prepareRoot (double sampleRate, int blockSize) override;
    Processor* getRootProcessor() const override;

private:
    /** One-shot timer that applies the suspension state and stops itself.
        Message thread only: a restore elsewhere posts its resume and its
        suspension there (see keepTimersRunningForARestore). */
    struct SuspendUpdater : public juce::Timer,
                            public Dispatchable
    {
        explicit SuspendUpdater (FrontendProcessor& p) : owner (p) {}
        void timerCallback() override;

        bool suspended = false;
        int restoresRunning = 0;
        bool resumedForRestores = false;
        FrontendProcessor& owner;
    };

    /** The interface timers run while a restore does (true at its start,
        false at its end). Any thread but an audio thread. */
    void keepTimersRunningForARestore (bool restoreStarts);

    /** The whole restore of a block on the calling thread: the road's, or
        the one that must not wait for it; in its place as asked (0: now). */
    void restoreHere (const void* data, size_t sizeInBytes, juce::uint64 askedAt = 0);

    AudioCallbackStates audioCallbackStates;

    /** Restores the root chain from the project's module tree, then its MIDI
        automation and macros; start-up, message thread. */
    void buildModuleTree (const juce::ValueTree& moduleTree);

    /** Clears the preset and deletes the root chain; part of the destruction. */
    void destroyModuleTree();

    void processMonoBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void restorePoolFromStream (std::unique_ptr<juce::InputStream> stream, PoolKind kind, const juce::String& fileName);

    bool memoryLimitDeactivated = false;
    SuspendUpdater suspendUpdater { *this };
    juce::AudioBuffer<float> internalStereoBuffer;
    std::unique_ptr<ModulatorSynthChain> rootContainer;
    std::unique_ptr<ExpansionHandler> expansionHandler;
    juce::MidiBuffer sliceMidi;
    int numOpenEditors = 0;
    std::unique_ptr<EditorLooks> editorLooks;
    bool currentlySuspended = false;

    juce::ValueTree moduleTreeState;
    juce::String rootModuleId;
    juce::ValueTree embeddedNetworks, externalScripts, customFonts, embeddedDocs;

    juce::Result generalSettingsResult = juce::Result::ok();
    ScriptInterfaceAccess interfaceAccess { *this };

    /** The host hears that the saved state changed beside its parameters (a
        VST3 host marks its session changed) on the message thread, with no
        lock held; JUCE's wrapper posts a restart there, which takes the heap.
        Edits in a row between two ticks tell it once. */
    struct StateChangeForTheHost : public LockfreeAsyncUpdater
    {
        explicit StateChangeForTheHost (FrontendProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;
        FrontendProcessor& owner;
    };

    StateChangeForTheHost stateChangeForTheHost { *this };

    // Read by a host's state request on its thread while the road restores it.
    std::atomic<int> currentProgram { 0 };
    juce::File userPresetFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessor)
};

} // namespace taiv

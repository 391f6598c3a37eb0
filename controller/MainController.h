#pragma once

#include "core/MainControllerBase.h"

namespace taiv
{

class ProjectDocDatabaseHolder;
template <typename DataType>
class SharedPoolBase;

/** The engine's controller. On top of its foundation it owns the services that
    know the module tree, the pools and the sampler: the sample manager with the
    "Sample Loading Thread", the user presets, the macro slots' learn state,
    MIDI automation, the processor change and async module handlers, and the
    global routing manager. Constructed and destroyed on the message thread. */
class MainController : public MainControllerBase
{
public:
    MainController();
    ~MainController() override;

    SampleManager& getSampleManager() noexcept final { return *sampleManager; }
    const SampleManager& getSampleManager() const noexcept final { return *sampleManager; }
    ProcessorChangeHandler& getProcessorChangeHandler() noexcept final { return *processorChangeHandler; }
    GlobalAsyncModuleHandler& getGlobalAsyncModuleHandler() noexcept final { return *globalAsyncModuleHandler; }
    MidiControllerAutomationHandler& getMidiControllerAutomationHandler() noexcept final { return *automationHandler; }
    const MidiControllerAutomationHandler& getMidiControllerAutomationHandler() const noexcept final { return *automationHandler; }
    UserPresetHandler& getUserPresetHandler() noexcept final { return *userPresetHandler; }
    MacroLearnState& getMacroLearnState() noexcept final { return *macroLearnState; }
    const MacroLearnState& getMacroLearnState() const noexcept final { return *macroLearnState; }

    CustomAutomationSlots& getCustomAutomationSlots() noexcept final;
    FileHandlerBase& getProjectFileHandler() noexcept final;

    /** A `ModulatorSamplerSoundPool`: every handler of this controller has one. */
    PoolBase* createSampleSoundPool (FileHandlerBase* handler) final;

    /** The sample maps that samplers and scripts load from: the project's own.
        No expansion type this product builds brings a whole instrument, so an
        expansion never stands in for them. Null without a pool. */
    SharedPoolBase<juce::ValueTree>* getCurrentSampleMapPool() noexcept;
    void deferToLoadingThread (Processor* p, const SafeFunctionCall::Function& f) final;
    SampleThreadPool* getSampleThreadPool() noexcept final;
    bool isQueuedOnLoadingThread (const Processor* p) const noexcept final;
    bool isSamplePreloadPending() const noexcept final;
    bool isSamplePreloadRunning() const noexcept final;
    void setSamplePreloadProgress (double progress) noexcept final;
    void setSamplePreloadMessage (const juce::String& message) final;
    bool isNonRealtimeRequested() const noexcept final;

    /** The front end's setting when it keeps the global settings; 1 otherwise. */
    int getVoiceAmountMultiplier() const final;

    void clearPreset() final;
    void loadPresetInternal (const juce::ValueTree& tree) final;
    void allNotesOff() final;
    void removeMacroConnectionsOf (Processor* p) final;

    void setNonRealtimeRequested (bool offline) noexcept final;
    bool isUsingNonRealtimeMode() const noexcept final;

    void shutdownWorkerThreads() final;

    /** On the road: the user preset loads the audio thread asked for. */
    bool runAudioThreadRequests (juce::uint64 askedBefore) override;
    void dropAudioThreadRequests() override;
    juce::uint64 getFirstAudioThreadRequestStamp() override;

    juce::ReferenceCountedObject* getGlobalRoutingManager() const noexcept final { return globalRoutingManager.get(); }
    void setGlobalRoutingManager (juce::ReferenceCountedObject* newManager) final;

    /** The script interfaces' controller-wide state (the components the
        interface refers to, the rebuild listeners that follow a processor). It
        lives in the scripting layer, which sets it on first use; it goes with
        the controller. Message thread. */
    juce::ReferenceCountedObject* getScriptInterfaceState() const noexcept { return scriptInterfaceState.get(); }
    void setScriptInterfaceState (juce::ReferenceCountedObject* newState) { scriptInterfaceState = newState; }

    /** How the project's documentation holder is made and deleted. It lives in
        the interface layer, which registers these when it starts. */
    struct ProjectDocHolderFactory
    {
        ProjectDocDatabaseHolder* (*create) (MainController&) = nullptr;
        void (*destroy) (ProjectDocDatabaseHolder*) = nullptr;
    };

    /** Any thread; an empty factory unregisters. Holders made before stay. */
    static void setProjectDocHolderFactory (ProjectDocHolderFactory f);
    static ProjectDocHolderFactory getProjectDocHolderFactory();

    /** The project's documentation holder, made (and its database built) on
        the first call and kept for the controller's life; null while no
        interface has registered its factory. Message thread. */
    ProjectDocDatabaseHolder* getProjectDocHolder();

    /** The component that takes texts other panels insert (a double click on a
        pool table inserts the row's reference into the code editor in, above or
        just below it). Held weakly; empty until something sets it. Message thread. */
    void setTextInsertionTarget (juce::Component* c) { textInsertionTarget = c; }
    juce::Component* getTextInsertionTarget() const noexcept { return textInsertionTarget.get(); }

    /** Where the preview of an audio buffer plays: the position in samples of
        the buffer the preview player plays, -1 while nothing is previewed; a
        sample waveform shows itself as playing while it is above 0. Any thread. */
    int getPreviewIndex() const noexcept { return getPreviewPlayer().getIndex(); }

    /** Plays a buffer recorded at that rate into the output once, in place of
        the preview that plays. Message thread. */
    void previewBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate) { getPreviewPlayer().play (buffer, sampleRate); }

    /** Reads an audio file (WAV, AIFF, FLAC, Ogg Vorbis) and plays it as above;
        a file that cannot be read plays nothing and says why. Message thread. */
    juce::Result previewFile (const juce::File& file);

    void stopPreview() { getPreviewPlayer().stop(); }

protected:
    juce::WeakReference<Processor> getRootReference() const final;
    void activateRootInTree() final;
    void applyNonRealtimeMode() final;
    juce::CriticalSection& getSampleLock() noexcept final;
    EventIdHandler* getEventIdsForRenderedNotes() final;

    juce::String getProcessorIdForLog (Processor& p) final;
    double getProcessorSampleRateForLog (Processor& p) final;
    int getProcessorBlockSizeForLog (Processor& p) final;

private:
    /** The kill-state handler's way onto the "Javascript Thread". */
    void postScriptTask (Processor* p, const SafeFunctionCall::Function& f);

    std::unique_ptr<SampleManager> sampleManager;
    std::unique_ptr<ProcessorChangeHandler> processorChangeHandler;
    std::unique_ptr<GlobalAsyncModuleHandler> globalAsyncModuleHandler;
    std::unique_ptr<UserPresetHandler> userPresetHandler;
    std::unique_ptr<MacroLearnState> macroLearnState;
    std::unique_ptr<MidiControllerAutomationHandler> automationHandler;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> globalRoutingManager;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scriptInterfaceState;
    std::unique_ptr<ProjectDocDatabaseHolder, void (*) (ProjectDocDatabaseHolder*)> projectDocHolder { nullptr, nullptr };
    std::atomic<EventIdHandler*> renderedNoteIds { nullptr };
    juce::WeakReference<juce::Component> textInsertionTarget;

    JUCE_DECLARE_NON_COPYABLE (MainController)
};

/** The whole controller behind a base pointer, for the layers above this one,
    whose objects reach their controller as the base. Only a MainController
    makes a MainControllerBase, so the cast always holds; null stays null. */
inline MainController* asMainController (MainControllerBase* mc) noexcept
{
    return static_cast<MainController*> (mc);
}

inline const MainController* asMainController (const MainControllerBase* mc) noexcept
{
    return static_cast<const MainController*> (mc);
}

} // namespace taiv

#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "modules/MidiProcessor.h"
#include "modules/ModuleCatalogue.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

/** A MIDI processor whose components are its attributes; the base of the
    script MIDI processor and of the built-in MIDI processors. */
class ScriptBaseMidiProcessor : public MidiProcessor,
                                public ProcessorWithScriptingContent
{
public:
    ScriptBaseMidiProcessor (MainController* mc, const juce::String& id);
    ~ScriptBaseMidiProcessor() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getAttribute (int index) const override { return getControlValue (index); }
    float getDefaultValue (int index) const override;
    juce::Identifier getAttributeId (int index) const override { return getContentParameterIdentifier (index); }
    int getNumAttributes() const override { return getNumScriptParameters(); }
    void setInternalAttribute (int index, float newValue) override { setControlValue (index, newValue); }
    std::optional<float> getAttributeAskedLast (int index) const noexcept override { return getRecordedValueAskedLast (index); }
    std::unique_ptr<UsersGesture> beginUsersGesture (int index) override { return beginTheUsersGestureOf (index); }

    int getControlCallbackIndex() const override { return 5; }

    MainController* getControllerOfContent() const noexcept { return controllerOfContent; }

    /** The event whose callback runs now; null outside one. */
    const TaivEvent* getCurrentEvent() const noexcept { return currentEvent; }

protected:
    /** The event being processed; null outside event processing. */
    TaivEvent* currentEvent = nullptr;
};

/** The script MIDI processor ("ScriptProcessor"): onInit builds its interface;
    onNoteOn, onNoteOff, onController and onTimer run for every event on the
    audio thread (immediate mode) or later as high-priority tasks of the
    script thread pool (deferred mode); onControl answers its components.
    On the audio thread a callback runs only when the script lock is free at
    once: a busy lock lets the event pass untouched. */
class JavascriptMidiProcessor : public ScriptBaseMidiProcessor,
                                public JavascriptProcessor,
                                public juce::Timer
{
public:
    enum Callback
    {
        onInit = 0,
        onNoteOn,
        onNoteOff,
        onController,
        onTimer,
        onControl,
        numCallbacks
    };

    static constexpr double immediateLimitSeconds = 0.03;
    static constexpr double immediateTimerLimitSeconds = 0.002;
    static constexpr double deferredLimitSeconds = 0.5;
    static constexpr int deferredQueueSize = 1024;

    JavascriptMidiProcessor (MainController* mc, const juce::String& id);
    ~JavascriptMidiProcessor() override;

    /** The catalogue's creator. */
    static Processor* create (const ModuleCatalogue::CreationContext& context);

    /** Fills the catalogue's "ScriptProcessor" row; at start, before any factory builds one. */
    static void registerModuleCreator();

    /** The first script MIDI processor below root that made itself the interface. */
    static JavascriptMidiProcessor* findFrontInterfaceProcessor (Processor* root);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "ScriptProcessor"; }
    juce::String getName() const override { return "Script Processor"; }
    juce::String getDescription() const override { return "MIDI Processor that allows scripting."; }
    juce::Path getSymbol() const override;

    void processEvent (TaivEvent& e) override;
    void suspendStateChanged (bool suspended) override;

    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }
    void registerApiClasses() override;

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }
    void setIsFrontInterface (bool shouldBeFront) override { isFrontInterface.store (shouldBeFront); }
    bool isFront() const noexcept { return isFrontInterface.load(); }

    /** Message thread: deferred mode's onTimer, under the script lock. */
    void timerCallback() override;

    bool isDeferred() const noexcept { return deferred.load(); }
    void setDeferred (bool shouldBeDeferred);

    ScriptingApi::Synth* getSynthObject() const noexcept { return synthObject; }
    ScriptingApi::Message* getMessageObject() const noexcept { return messageObject.get(); }

    /** The queue and poller of deferred mode: written by the audio thread,
        read on the message thread every 30 ms; a full ring drops the event. */
    class DeferredExecutioner : public LockfreeAsyncUpdater
    {
    public:
        explicit DeferredExecutioner (JavascriptMidiProcessor& p);
        ~DeferredExecutioner() override;

        /** Audio thread; never allocates. False when the ring is full. */
        bool addPendingEvent (const TaivEvent& e) noexcept;
        void handleAsyncUpdate() override;

        int getNumPending() const noexcept { return fifo.getNumReady(); }

    private:
        JavascriptMidiProcessor& parent;
        juce::AbstractFifo fifo { deferredQueueSize };
        std::array<TaivEvent, deferredQueueSize> events;
    };

    DeferredExecutioner& getDeferredExecutioner() noexcept { return deferredExecutioner; }
    ScriptingApi::Engine* getEngineObject() const noexcept { return engineObject.get(); }

private:
    void runScriptCallbacks (TaivEvent& e);
    void runTimerCallback();

    DeferredExecutioner deferredExecutioner { *this };
    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    ScriptingApi::Synth* synthObject = nullptr;
    std::atomic<bool> isFrontInterface { false };
    std::atomic<bool> deferred { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptMidiProcessor)
};

} // namespace taiv

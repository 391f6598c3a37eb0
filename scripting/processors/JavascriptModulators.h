#pragma once

#include "modules/ModuleCatalogue.h"
#include "modules/Modulators.h"
#include "modules/PolyphonicVoiceBlock.h"
#include "modules/VoiceResetter.h"
#include "scripting/VariantBuffer.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

/** What the script modulators share: their script objects and how an event
    reaches them. The script sees Content, Message (read-only: a modulator
    cannot change or suppress an event), Engine, Synth (key tracking of its
    generator), Console and Modulator. */
class ScriptModulatorObjects
{
public:
    ScriptModulatorObjects (JavascriptProcessor& processor, ProcessorWithScriptingContent& content, Processor& module);
    ~ScriptModulatorObjects();

    /** Makes the objects of a new engine, in the order every script modulator registers them. */
    void registerApiClasses();

    /** Points Message at the event (read-only) and, unless it is artificial, keeps the pressed keys. */
    void bindEvent (const TaivEvent& e, bool trackKeys) noexcept;
    void releaseEvent() noexcept;

    /** Message reads the last bound event again (a voice start reads its note-on). */
    void rebindEvent() noexcept;

    ScriptingApi::Synth* getSynthObject() const noexcept { return synthObject.get(); }

private:
    JavascriptProcessor& processor;
    ProcessorWithScriptingContent& content;
    Processor& module;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
    TaivEvent boundEvent;
};

/** "ScriptVoiceStartModulator": each voice's value is what onVoiceStart
    returns when the voice starts; onVoiceStop runs at note-offs, onController
    at controllers. Callbacks run on the audio thread only when the script lock
    is free at once: a busy lock gives the voice the last start value. */
class JavascriptVoiceStartModulator : public JavascriptProcessor,
                                      public ProcessorWithScriptingContent,
                                      public VoiceStartModulator
{
public:
    enum Callback
    {
        onInit = 0,
        onVoiceStart,
        onVoiceStop,
        onController,
        onControl,
        numCallbacks
    };

    JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptVoiceStartModulator() override;

    static void registerModuleCreator();

    juce::Identifier getType() const override { return "ScriptVoiceStartModulator"; }
    juce::String getName() const override { return "Script Voice Start Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable modulation value at the start of the voice."; }
    juce::Path getSymbol() const override;

    float getAttribute (int index) const override { return getControlValue (index); }
    void setInternalAttribute (int index, float newValue) override { setControlValue (index, newValue); }
    std::optional<float> getAttributeAskedLast (int index) const noexcept override { return getRecordedValueAskedLast (index); }
    juce::Identifier getAttributeId (int index) const override { return getContentParameterIdentifier (index); }
    int getNumAttributes() const override { return getNumScriptParameters(); }
    int getControlCallbackIndex() const override { return onControl; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float calculateVoiceStartValue (const TaivEvent&) override { return 0.0f; }
    void handleEvent (const TaivEvent& e) override;
    float startVoice (int voiceIndex) override;

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }

    float getLastStartValue() const noexcept { return lastStartValue; }

private:
    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    ScriptModulatorObjects objects { *this, *this, *this };
    float lastStartValue = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptVoiceStartModulator)
};

/** "ScriptTimeVariantModulator": one signal per block, from the active
    network (one channel, clipped to 0..1) or else from processBlock, which
    writes the range into its Buffer. onNoteOn, onNoteOff and onController
    follow the events. Audio thread: the network is read under a try-read of
    its lock (a busy lock gives zeros); callbacks run only when the script
    lock is free at once (a busy lock leaves the range as it was). */
class JavascriptTimeVariantModulator : public JavascriptProcessor,
                                       public ProcessorWithScriptingContent,
                                       public TimeVariantModulator
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlockCallback,
        onNoteOn,
        onNoteOff,
        onController,
        onControl,
        numCallbacks
    };

    JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~JavascriptTimeVariantModulator() override;

    static void registerModuleCreator();

    juce::Identifier getType() const override { return "ScriptTimeVariantModulator"; }
    juce::String getName() const override { return "Script Time Variant Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable monophonic modulation signal."; }
    juce::Path getSymbol() const override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** The root node's parameter i with a network (0.0 beyond them), else component i. */
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::Identifier getAttributeId (int index) const override;
    int getNumAttributes() const override;
    int getControlCallbackIndex() const override { return onControl; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void calculateBlock (int startSample, int numSamples) override;
    void handleEvent (const TaivEvent& e) override;

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }
    void postCompileCallback() override;

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }

private:
    /** The script's prepareToPlay, under the script lock. */
    void runPrepareCallback (double sampleRate, int samplesPerBlock);

    scriptnode::NodeBase* getRootOfNetwork() const;

    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    ScriptModulatorObjects objects { *this, *this, *this };
    juce::ReferenceCountedObjectPtr<juce::VariantBuffer> valueBuffer { new juce::VariantBuffer (0) };
    juce::var valueBufferVar;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptTimeVariantModulator)
};

/** "ScriptEnvelopeModulator": per voice and block, the polyphonic network
    its script made renders the voice's values (not clipped). A voice plays
    from its start until the network resets it (as the module's voice
    resetter) or the chain resets it; its note-off only marks it released.
    The voice block routes each note's later events to its voice. Audio
    thread for the voice work: the network is read under a try-read of its
    lock (a busy lock gives zeros, an event or start passes it by); never
    allocates. */
class JavascriptEnvelopeModulator : public JavascriptProcessor,
                                    public ProcessorWithScriptingContent,
                                    public EnvelopeModulator,
                                    public snex::Types::VoiceResetter
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    struct ScriptEnvelopeState : public ModulatorState
    {
        explicit ScriptEnvelopeState (int voice) : ModulatorState (voice) {}
        std::atomic<bool> playing { false }, released { false };
    };

    JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptEnvelopeModulator() override;

    static void registerModuleCreator();

    juce::Identifier getType() const override { return "ScriptEnvelopeModulator"; }
    juce::String getName() const override { return "Script Envelope Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable polyphonic modulation signal."; }
    juce::Path getSymbol() const override;
    bool isPolyphonic() const override { return true; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** 0 "Monophonic", 1 "Retrigger", then the root node's parameters with a
        network (0.0 beyond them), else the components. */
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::Identifier getAttributeId (int index) const override;
    int getNumAttributes() const override;
    int getControlCallbackIndex() const override { return onControl; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void calculateBlock (int startSample, int numSamples) override;
    void handleEvent (const TaivEvent& e) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void reset (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;
    ModulatorState* createVoiceState (int voiceIndex) const override { return new ScriptEnvelopeState (voiceIndex); }

    void onVoiceReset (bool allVoices, int voiceIndex) override;
    int getNumActiveVoices() const override;

    bool isReleased (int voiceIndex) const;

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }
    void postCompileCallback() override;

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }

    const PolyphonicVoiceBlock& getVoiceBlock() const noexcept { return voiceBlock; }

private:
    ScriptEnvelopeState* getState (int voiceIndex) const noexcept;
    scriptnode::NodeBase* getRootOfNetwork() const;

    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    ScriptModulatorObjects objects { *this, *this, *this };
    PolyphonicVoiceBlock voiceBlock;
    TaivEvent lastNoteOn;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptEnvelopeModulator)
};

} // namespace taiv

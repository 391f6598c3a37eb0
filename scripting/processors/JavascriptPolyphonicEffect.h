#pragma once

#include "modules/EffectProcessor.h"
#include "modules/ModuleCatalogue.h"
#include "modules/PolyphonicVoiceBlock.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

/** The polyphonic script effect ("PolyScriptFX"): each voice of its sound
    generator goes through the polyphonic network its script made, with the
    network's voice index set to that voice. The voice block remembers which
    note-on started which voice, so later events reach their voices only.
    startVoice, handleEvent, renderVoice and reset run on the audio thread:
    each only tries the network lock's read side, and a busy lock lets the
    voice pass unchanged. Never allocates there. */
class JavascriptPolyphonicEffect : public JavascriptProcessor,
                                   public ProcessorWithScriptingContent,
                                   public VoiceEffectProcessor
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    static constexpr int maxChannels = 16;

    JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices);
    ~JavascriptPolyphonicEffect() override;

    static Processor* create (const ModuleCatalogue::CreationContext& context);

    /** Fills the catalogue's "PolyScriptFX" row; at start, before any factory builds one. */
    static void registerModuleCreator();

    juce::Identifier getType() const override { return "PolyScriptFX"; }
    juce::String getName() const override { return "Polyphonic Script FX"; }
    juce::String getDescription() const override { return "A polyphonic scriptable audio effect."; }
    juce::Path getSymbol() const override;
    bool isPolyphonic() const override { return true; }
    bool hasTail() const override { return false; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::Identifier getAttributeId (int index) const override;
    int getNumAttributes() const override;
    int getControlCallbackIndex() const override { return onControl; }

    void renderVoice (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const TaivEvent& e) override;
    void stopVoice (int) override {}
    void reset (int voiceIndex) override;
    void handleEvent (TaivEvent& e) override;
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}
    void applyEffect (int, juce::AudioBuffer<float>&, int, int) override {}

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }
    void postCompileCallback() override;

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }

    const PolyphonicVoiceBlock& getVoiceBlock() const noexcept { return voiceBlock; }

private:
    /** The active network's root parameters while it forwards controls, else the components. */
    ScriptParameterHandler& getCurrentParameterHandler() const;

    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    PolyphonicVoiceBlock voiceBlock;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptPolyphonicEffect)
};

} // namespace taiv

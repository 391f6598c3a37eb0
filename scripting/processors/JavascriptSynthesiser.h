#pragma once

#include "modules/ModuleCatalogue.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/PolyphonicVoiceBlock.h"
#include "modules/generators/GeneratorHelpers.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <atomic>

namespace taiv
{

/** The script synthesiser ("ScriptSynth"): a sound generator whose voices are
    rendered by the polyphonic network its script made, each voice from
    silence with the network's voice index set, then scaled by the gain chain.
    Two extra modulation chains ("Extra1", "Extra2") are computed per voice
    for the network's nodes to read; a voice killer in the gain chain lets
    the network end voices. The voices' work runs on the audio thread and
    never allocates; the network is reached only under a try-read of its
    lock, and a busy lock leaves the voice's range silent. */
class JavascriptSynthesiser : public JavascriptProcessor,
                              public ProcessorWithScriptingContent,
                              public ModulatorSynth
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    enum ExtraChains
    {
        Extra1 = ModulatorSynth::numInternalChains,
        Extra2,
        numScriptSynthChains
    };

    static constexpr int maxChannels = 16;

    /** A voice: its first range starts it in the network. */
    class Voice : public ModulatorSynthVoice
    {
    public:
        explicit Voice (JavascriptSynthesiser& owner);

        bool canPlaySound (juce::SynthesiserSound*) override { return true; }
        void calculateBlock (int startSample, int numSamples) override;
        void resetVoice() override;

        std::atomic<bool> pendingStart { false };

    private:
        JavascriptSynthesiser& synth;
    };

    struct Sound : public GeneratorHelpers::SoundForEveryNote
    {
    };

    JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices);
    ~JavascriptSynthesiser() override;

    static Processor* create (const ModuleCatalogue::CreationContext& context);

    /** Fills the generator list's "ScriptSynth" row; at start, before any factory builds one. */
    static void registerModuleCreator();

    juce::Identifier getType() const override { return "ScriptSynth"; }
    juce::String getName() const override { return "Scriptnode Syntesiser"; }
    juce::String getDescription() const override { return "A polyphonic scriptable synthesiser."; }
    juce::Path getSymbol() const override;
    bool isPolyphonic() const override { return true; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numScriptSynthChains; }
    int getNumInternalChains() const override { return numScriptSynthChains; }

    void dispatchEventToChains (const TaivEvent& e) override;
    void preStartVoice (int voiceIndex, const TaivEvent& e) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumAttributes() const override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::Identifier getAttributeId (int index) const override;
    int getControlCallbackIndex() const override { return onControl; }

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }
    void postCompileCallback() override;

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }

    /** The sample in the block where the voice being started begins, at most the block size. */
    int getVoiceStartOffset() const noexcept { return voiceStartOffset.load (std::memory_order_relaxed); }
    const PolyphonicVoiceBlock& getVoiceBlock() const noexcept { return voiceBlock; }

private:
    /** The gain chain's voice killer becomes the networks' voice resetter. */
    void connectVoiceKiller();

    ScriptParameterHandler& getCurrentParameterHandler() const;

    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    PolyphonicVoiceBlock voiceBlock;
    std::atomic<int> voiceStartOffset { 0 };
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptSynthesiser)
};

} // namespace taiv

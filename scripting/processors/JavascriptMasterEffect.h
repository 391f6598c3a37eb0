#pragma once

#include "modules/EffectProcessor.h"
#include "modules/ModuleCatalogue.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <array>
#include <atomic>

namespace taiv
{

/** The script effect ("ScriptFX"): each block goes to its active DSP network,
    or, without one, to the processBlock callback as one Buffer per connected
    source channel. Its attributes are the network's root parameters while the
    network forwards controls, else its script components. Rendering runs on
    the audio thread and never allocates, locks or waits: the network path
    try-reads the network lock, the script path try-locks the script lock, and
    a busy lock lets the block pass unchanged. */
class JavascriptMasterEffect : public JavascriptProcessor,
                               public ProcessorWithScriptingContent,
                               public MasterEffectProcessor
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlockCallback,
        onControl,
        numCallbacks
    };

    static constexpr int numChannelBuffers = RoutableProcessor::MatrixData::numMaxChannels;
    static constexpr double processBlockLimitSeconds = 0.03;

    JavascriptMasterEffect (MainController* mc, const juce::String& id);
    ~JavascriptMasterEffect() override;

    static Processor* create (const ModuleCatalogue::CreationContext& context);

    /** Fills the catalogue's "ScriptFX" row; at start, before any factory builds one. */
    static void registerModuleCreator();

    juce::Identifier getType() const override { return "ScriptFX"; }
    juce::String getName() const override { return "Script FX"; }
    juce::String getDescription() const override { return "A scriptable audio effect."; }
    juce::Path getSymbol() const override;

    /** Rebuilds the channel lists aside and swaps them in; every network is
        re-prepared for a changed channel count. Any thread but the audio thread. */
    void connectionChanged() override;

    /** Resets the active network; on the audio thread it never waits. */
    void clearTail() override;
    bool hasTail() const override;

    void renderWholeBuffer (juce::AudioBuffer<float>& buffer) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::Identifier getAttributeId (int index) const override;
    int getNumAttributes() const override;
    float getDefaultValue (int index) const override;
    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonic() const override { return false; }

    void registerApiClasses() override;
    SnippetDocument* getSnippet (int index) override;
    const SnippetDocument* getSnippet (int index) const override;
    int getNumSnippets() const override { return numCallbacks; }
    void postCompileCallback() override;

    juce::ValueTree getContentPropertyTree() const override { return getContentPropertiesForDevice (0); }

    /** The source channel of each Buffer processBlock receives, in order. */
    juce::Array<int> getChannelIndexes() const;

    ScriptingApi::Engine* getEngineObject() const noexcept { return engineObject.get(); }

private:
    /** One routing's lists: built on the editing thread, read by blocks, freed
        on the editing thread once no block reads them. */
    struct ChannelLists
    {
        juce::Array<juce::var> channelList;
        juce::Array<int> channelIndexes;
        juce::var channelData;
    };

    /** Audio thread: counts itself as a reader of the current lists. */
    struct ScopedListReader
    {
        explicit ScopedListReader (JavascriptMasterEffect& e) noexcept;
        ~ScopedListReader() noexcept { owner.listReaders.fetch_sub (1); }

        JavascriptMasterEffect& owner;
        ChannelLists* lists;
    };

    /** The network that the attributes go to, or null for the components. */
    scriptnode::DspNetwork* getForwardingNetwork() const;
    /** The frozen twin's or the network's handler when the active network
        forwards controls, else the content's. Not for the audio thread. */
    ScriptParameterHandler& getCurrentParameterHandler() const;

    /** False when no network is active; the block is then the script's. */
    bool processWithNetwork (juce::AudioBuffer<float>& buffer);
    /** A block whose matrix lists other than two channels (or none yet). */
    void renderListedChannels (juce::AudioBuffer<float>& buffer);
    /** Under the script lock, which the caller holds. */
    void runProcessBlock (const ChannelLists& lists);

    std::array<std::unique_ptr<SnippetDocument>, numCallbacks> snippets;
    std::array<juce::var, numChannelBuffers> channelBuffers;

    /** Audio thread: attribute values that met a busy network lock, sent
        before the next block. */
    void flushPendingAttributes() noexcept
    {
        if (pendingAttributeMask.load (std::memory_order_relaxed) != 0)
            sendPendingAttributes();
    }

    void sendPendingAttributes() noexcept;

    static constexpr int maxPendingAttributes = 64;
    std::array<std::atomic<float>, maxPendingAttributes> pendingAttributes {};
    std::atomic<uint64_t> pendingAttributeMask { 0 };

    std::atomic<ChannelLists*> currentLists { nullptr };
    std::atomic<int> listReaders { 0 };

    /** The current lists' channel count, -1 without lists: a block on a
        stereo pair needs nothing else of them, so it counts itself no reader. */
    std::atomic<int> numListedChannels { -1 };

    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptMasterEffect)
};

} // namespace taiv

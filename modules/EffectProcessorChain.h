#pragma once

#include "modules/Chain.h"
#include "modules/EffectProcessor.h"
#include "modules/EffectProcessorChainFactoryType.h"

#include <memory>

namespace taiv
{

/** A sound generator's effects: voice, monophonic and master lists plus all
    effects in insertion order, the dry buffer the master effects share for
    soft-bypass fades and the tail countdown. Edited on the threads that change
    the module tree under the iterator and audio locks; the audio thread only
    walks the plain arrays. */
class EffectProcessorChain : public Processor,
                             public Chain
{
public:
    /** Inserts, removes, moves and clears effects under the controller's locks by type. */
    class EffectChainHandler : public Chain::Handler
    {
    public:
        explicit EffectChainHandler (EffectProcessorChain* c) : chain (c) {}

        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** Announces the removal, unlinks the effect under the locks and, when
            asked, deletes it afterwards; a module the chain does not hold is
            left alone. */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;
        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        void moveProcessor (Processor* processor, int delta) override;
        int getNumProcessors() const override { return chain->allEffects.size(); }
        void clear() override;

    private:
        EffectProcessorChain* chain;
    };

    /** Built by the owning sound generator with its voice count; instance id "FX". */
    EffectProcessorChain (Processor* parentProcessor, int numVoices);
    ~EffectProcessorChain() override;

    juce::Identifier getType() const override { return "EffectChain"; }
    float getAttribute (int) const override { return 1.0f; }
    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }
    juce::String getDescription() const override { return "chain"; }
    juce::Colour getColour() const override { return juce::Colour (0xFF3A6666); }
    juce::String getName() const override { return "FX Chain"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }
    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    FactoryType* getFactoryType() const override { return factoryType.get(); }
    void setFactoryType (FactoryType* newType) override;

    //==============================================================================
    /** Audio thread: the master effects over the whole block, then the tail countdown. */
    void renderMasterEffects (juce::AudioBuffer<float>& buffer);

    /** Fades every active master effect out and starts the tail, when one of them rings on. */
    void killMasterEffects();

    /** Puts every master effect back to its own bypass state and ends the tail. */
    void resetMasterEffects();

    void setRenderPolyFxAsMono (bool shouldRenderAsMono) noexcept { renderPolyFxAsMono = shouldRenderAsMono; }
    bool shouldRenderPolyFxAsMono() const noexcept { return renderPolyFxAsMono; }

    juce::int64 getTailCountdown() const noexcept { return tailCountdown; }
    int getTailLength() const noexcept { return tailLength; }
    juce::AudioBuffer<float>& getSoftBypassBuffer() noexcept { return softBypassBuffer; }

    const juce::OwnedArray<VoiceEffectProcessor>& getVoiceEffects() const noexcept { return voiceEffects; }
    const juce::OwnedArray<MasterEffectProcessor>& getMasterEffects() const noexcept { return masterEffects; }
    const juce::OwnedArray<MonophonicEffectProcessor>& getMonophonicEffects() const noexcept { return monophonicEffects; }
    const juce::Array<EffectProcessor*>& getAllEffects() const noexcept { return allEffects; }

private:
    // What a block reads first, beside the base's bypass flag; the buffer's
    // channel table after it.
    bool renderPolyFxAsMono = false;
    juce::int64 tailCountdown = -1;
    int tailLength = 22050;
    juce::OwnedArray<VoiceEffectProcessor> voiceEffects;
    juce::OwnedArray<MasterEffectProcessor> masterEffects;
    juce::OwnedArray<MonophonicEffectProcessor> monophonicEffects;
    juce::Array<EffectProcessor*> allEffects;
    juce::AudioBuffer<float> softBypassBuffer { 2, 0 };
    EffectChainHandler handler { this };
    Processor* const parentProcessor;
    std::unique_ptr<FactoryType> factoryType;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessorChain)
};

} // namespace taiv

#pragma once

#include "modules/Modulators.h"
#include "modules/ModulatorChainFactoryType.h"

#include <array>
#include <functional>

namespace taiv
{

/** A fixed list of modulator pointers that the audio thread walks without a lock.
    Filled on the threads that edit the tree; never allocates. */
template <int NumSlots>
class ActiveList
{
public:
    static constexpr int capacity = NumSlots;

    /** Files the modulator; false when the list is full, in which case nothing changes.
        A modulator that is already there is not added twice. */
    bool insert (Modulator* m) noexcept
    {
        if (contains (m))
            return true;

        if (count >= NumSlots)
            return false;

        slots[(size_t) count++] = m;
        return true;
    }

    /** Moves the last entry into the freed slot: the order of the others changes. */
    void remove (Modulator* m) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            if (slots[(size_t) i] == m)
            {
                --count;
                slots[(size_t) i] = slots[(size_t) count];
                slots[(size_t) count] = nullptr;
                return;
            }
        }
    }

    bool contains (const Modulator* m) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (slots[(size_t) i] == m)
                return true;

        return false;
    }

    void clear() noexcept
    {
        for (auto& s : slots)
            s = nullptr;

        count = 0;
    }

    bool isFull() const noexcept { return count >= NumSlots; }
    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }
    Modulator* operator[] (int i) const noexcept { return slots[(size_t) i]; }

    /** Calls f for each entry in list order, stopping at an empty slot. */
    template <typename F>
    void forEach (F&& f) const
    {
        for (int i = 0; i < count && slots[(size_t) i] != nullptr; ++i)
            f (slots[(size_t) i]);
    }

private:
    std::array<Modulator*, (size_t) NumSlots> slots {};
    int count = 0;
};

/** The modulators acting on one modulated quantity of one module: it keeps them,
    files the active ones by family, starts and stops voices in them, combines the
    voice-start values and forwards events. Edited on the threads that change the
    tree, under the controller's locks; the audio-thread operations never allocate
    and never lock. */
class ModulatorChain : public Chain, public EnvelopeModulator
{
public:
    /** Inserts, removes and re-files the modulators of the chain; the only way they
        enter or leave it. */
    class ModulatorChainHandler : public Chain::Handler, public Processor::BypassListener
    {
    public:
        static constexpr int numFamilySlots = 32;
        static constexpr int numAllSlots = 96;

        explicit ModulatorChainHandler (ModulatorChain* handledChain);
        ~ModulatorChainHandler() override;

        /** Takes ownership. A modulator that would not fit into its active lists is
            refused: it is deleted and the refusal is reported. */
        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;
        Processor* getProcessor (int processorIndex) override;
        const Processor* getProcessor (int processorIndex) const override;
        int getNumProcessors() const override;
        void clear() override;
        void bypassStateChanged (Processor* p, bool isBypassed) override;

        /** Turns the table values of modulators in this chain into text. */
        std::function<juce::String (float)> tableValueConverter;

        ActiveList<numFamilySlots> voiceStartList, timeVariantList, envelopeList;
        ActiveList<numAllSlots> allList;
        ActiveList<numFamilySlots> monoEnvelopeList;

        bool hasVoiceStartMods = false;
        bool hasEnvelopes = false;
        bool hasTimeVariantMods = false;
        bool hasMonoEnvelopes = false;
        bool hasAnyMods = false;
        bool allEnvelopesGiveOne = false; ///< there are envelopes, and each always gives 1

        /** Message thread: the chain of the modulator given tells its listeners
            of its bypass changed on the audio thread (its standing post). */
        static Dispatchable::Status tellBypassChangeOf (Dispatchable* modulator);

    private:
        /** Why the modulator cannot be filed as active now; empty when it can. */
        juce::String checkRoomFor (Modulator* m) const;
        void fileActive (Modulator* m);
        void unfileActive (Modulator* m);
        void updateFlags() noexcept;
        void tellBypassChange (Modulator* m);

        ModulatorChain* chain;

        JUCE_DECLARE_NON_COPYABLE (ModulatorChainHandler)
    };

    ModulatorChain (MainControllerBase* mc, const juce::String& id, int numVoices, Mode m, Processor* owner);
    ~ModulatorChain() override;

    //==============================================================================
    Processor* getParentProcessor() override { return owner.get(); }
    const Processor* getParentProcessor() const override { return owner.get(); }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newFactoryType) override;
    FactoryType* getFactoryType() const override { return factory.get(); }

    juce::String getName() const override { return "Modulator Chain"; }
    juce::Identifier getType() const override { return "ModulatorChain"; }
    juce::String getDescription() const override { return "chain"; }
    juce::Colour getColour() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void setMode (Mode newMode, juce::NotificationType notify) override;
    int getNumChildProcessors() const override { return allModulators.size(); }
    Processor* getChildProcessor (int index) override { return allModulators[index]; }
    const Processor* getChildProcessor (int index) const override { return allModulators[index]; }

    //==============================================================================
    void reset (int voiceIndex) override;
    void handleEvent (const TaivEvent& e) override;
    void allNotesOff() override;
    bool isPlaying (int voiceIndex) const override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void setInternalAttribute (int, float) override {}
    float getAttribute (int) const override { return -1.0f; }
    ModulatorState* createVoiceState (int) const override { return nullptr; }
    void calculateBlock (int, int) override {}

    /** The combined value of the voice-start modulators for a voice. Audio thread. */
    float getConstantVoiceValue (int voiceIndex) const noexcept
    {
        // Asked for every voice of every block, mostly of chains without voice-start modulators.
        if (isBypassed() || ! handler.hasVoiceStartMods)
            return mode == PanMode ? 0.0f : 1.0f;

        return combineVoiceStartValues (voiceIndex);
    }

    //==============================================================================
    ModulatorChainHandler& getModulatorHandler() noexcept { return handler; }
    const ModulatorChainHandler& getModulatorHandler() const noexcept { return handler; }

    const juce::Identifier& getChainIdentifier() const noexcept { return chainIdentifier; }
    float getLastVoiceValue (int voiceIndex) const noexcept { return lastVoiceValues[(size_t) voiceIndex]; }
    float getMonophonicStartValue() const noexcept { return monophonicStartValue; }
    int getBlockSize() const noexcept { return blockSize; }
    bool hasActiveVoice (int voiceIndex) const noexcept { return activeVoices[voiceIndex]; }

    const juce::Array<Modulator*>& getAllModulators() const noexcept { return allModulators; }
    const juce::OwnedArray<Modulator>& getVoiceStartModulators() const noexcept { return voiceStartModulators; }
    const juce::OwnedArray<Modulator>& getEnvelopeModulators() const noexcept { return envelopeModulators; }
    const juce::OwnedArray<Modulator>& getTimeVariantModulators() const noexcept { return timeVariantModulators; }

    /** Set by the owner for a chain that takes voice-start modulators only. */
    bool isVoiceStartChain = false;

    static constexpr int maxVoices = 256;

private:
    friend class ModulatorChainHandler;

    /** getConstantVoiceValue when the chain has voice-start modulators. */
    float combineVoiceStartValues (int voiceIndex) const noexcept;

    juce::BigInteger activeVoices;
    std::unique_ptr<FactoryType> factory;
    ModulatorChainHandler handler;
    juce::OwnedArray<Modulator> voiceStartModulators, envelopeModulators, timeVariantModulators;
    juce::Array<Modulator*> allModulators;
    juce::WeakReference<Processor> owner;
    int blockSize = 0;
    juce::Identifier chainIdentifier;
    std::array<float, maxVoices> lastVoiceValues;
    float monophonicStartValue = 1.0f;
};

} // namespace taiv

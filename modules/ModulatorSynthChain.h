#pragma once

#include <atomic>

#include "modules/MacroControlBroadcaster.h"
#include "modules/Chain.h"
#include "modules/Constrainers.h"
#include "modules/ModulatorSynth.h"

#include <memory>

namespace taiv
{

/** The sound generator that contains other sound generators: the root of every
    module tree and a nested container inside one. Its render runs its effect
    chain over the buffer it is given (for the root: the host's audio) and hands
    the block's events through its MIDI processor chain to the effects; child
    generators are held, saved, restored, prepared and killed, never rendered.
    Rendered on the audio thread under the controller's audio lock without
    allocation; children change under the iterator lock, then the audio lock. */
class ModulatorSynthChain : public ModulatorSynth,
                           public MacroControlBroadcaster,
                           public Chain
{
public:
    /** Which MIDI channels reach the root chain; read by the render without a
        lock, written directly by the front end and the script calls. The flags
        are relaxed atomics: a change shows from some later block on. */
    struct MidiChannelFilterData
    {
        /** Channels 1 .. 16; anything else never passes a filter that is on. */
        bool isChannelEnabled (int channel) const noexcept
        {
            return isAllChannelsEnabled() || isChannelFlagSet (channel);
        }

        /** The channel's own flag, whatever the all-channels flag says. */
        bool isChannelFlagSet (int channel) const noexcept
        {
            return juce::isPositiveAndBelow (channel - 1, 16) && channels[channel - 1].load (std::memory_order_relaxed);
        }

        void setChannelEnabled (int channel, bool shouldBeEnabled) noexcept
        {
            if (juce::isPositiveAndBelow (channel - 1, 16))
                channels[channel - 1].store (shouldBeEnabled, std::memory_order_relaxed);
        }

        bool isAllChannelsEnabled() const noexcept { return allChannels.load (std::memory_order_relaxed); }
        void setAllChannelsEnabled (bool shouldBeEnabled) noexcept { allChannels.store (shouldBeEnabled, std::memory_order_relaxed); }

        std::atomic<bool> channels[16] {};
        std::atomic<bool> allChannels { true };
    };

    /** Inserts and removes the child generators. Takes ownership of what it is
        given; a module that is no sound generator is deleted at once. Changes
        the list under the controller's iterator lock, then its audio lock, and
        tells the listeners under its own lock outside them. */
    class ModulatorSynthChainHandler : public Chain::Handler
    {
    public:
        explicit ModulatorSynthChainHandler (ModulatorSynthChain* c) : chain (c) {}

        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** A module the chain does not hold is left alone: neither announced nor deleted. */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;
        Processor* getProcessor (int processorIndex) override;
        const Processor* getProcessor (int processorIndex) const override;
        int getNumProcessors() const override;

        /** Tells the listeners, then deletes every child under the audio lock. */
        void clear() override;

    private:
        ModulatorSynthChain* chain;
    };

    /** The controller builds the root with the id "Master Chain" and 256 voices;
        every generator created through this chain gets the same voice count. */
    ModulatorSynthChain (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthChain() override;

    //==============================================================================
    juce::Identifier getType() const override { return "SynthChain"; }
    juce::String getName() const override { return "Container"; }
    juce::String getDescription() const override { return "A container for other Sound generators."; }

    /** The generator's tree; the root chain adds "packageName", "macro_controls"
        and the controller's "MidiAutomation" and "MPEData". */
    juce::ValueTree exportAsValueTree() const override;

    /** Restores the package name and the generator's state with its children;
        the root chain also hands the controller the MIDI automation (unless a
        preset rebuild runs) and the MPE data, which is reset when the tree has
        none. A nested chain leaves both alone. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** 0 .. 3 the built-in chains, from 4 on the child generators. */
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override;

    /** The children's voices; the chain owns none. */
    int getNumActiveVoices() const override;

    /** Audio thread: effects over the buffer in place, then the events through
        the MIDI processor chain to the effects. A soft-bypassed chain leaves
        both untouched. Never allocates. */
    void renderNextBlockWithModulators (juce::AudioBuffer<float>& buffer, const TaivEventBuffer& inputEvents) override;

    /** The generator's preparation, then every child with the same values. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void numSourceChannelsChanged() override;
    void numDestinationChannelsChanged() override {}

    /** The children's voices, then the master effects back to their own state. */
    void resetAllVoices() override;

    /** The children's voices, then the master effects fade out. */
    void killAllVoices() override;

    bool hasActiveVoicesOrTail() override;

    /** A container plays no voices, so it needs no envelope. */
    void addDefaultGainEnvelope() override {}

    //==============================================================================
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }
    FactoryType* getFactoryType() const override { return factoryType.get(); }
    void setFactoryType (FactoryType* newFactoryType) override;

    /** A chain has no parent chain. */
    Processor* getParentProcessor() override { return nullptr; }
    const Processor* getParentProcessor() const override { return nullptr; }

    /** Back to an empty container before a whole preset is cleared or replaced:
        every child of the generator list and of the MIDI, gain and effect
        chains goes to the controller's asynchronous module handler, the matrix
        is plain stereo, the attributes and macro slots are at their defaults.
        Runs while the audio is suspended; the chain keeps its place in the tree. */
    void resetToEmpty();

    //==============================================================================
    MidiChannelFilterData& getMidiChannelFilter() noexcept { return channelFilter; }
    const MidiChannelFilterData& getMidiChannelFilter() const noexcept { return channelFilter; }

    const juce::String& getPackageName() const noexcept { return packageName; }
    void setPackageName (const juce::String& newName) { packageName = newName; }

    /** Whether this chain is the controller's root chain. */
    bool isRootChain() const;

    FactoryType::Constrainer* getConstrainer() const noexcept { return constrainer.get(); }

private:
    friend class ModulatorSynthChainHandler;

    MidiChannelFilterData channelFilter;
    ModulatorSynthChainHandler handler { this };
    juce::OwnedArray<ModulatorSynth> synths;
    std::unique_ptr<FactoryType> factoryType;
    std::unique_ptr<NoMidiInputConstrainer> constrainer;
    juce::String packageName;

    /** The block's events with the filtered channels marked, so that the
        caller's buffer stays as it came. */
    TaivEventBuffer filteredEvents;

    JUCE_DECLARE_NON_COPYABLE (ModulatorSynthChain)
};

} // namespace taiv

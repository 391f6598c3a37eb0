#pragma once

#include "core/notify/LambdaBroadcaster.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "data/ComplexDataUIBase.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/ProcessData.h"
#include "modules/CompiledNetworkFactory.h"
#include "modules/HotswappableProcessor.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/RoutableProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace taiv
{

class Processor;
class TaivEventBuffer;

/** The part of a module that hosts one network compiled into the program,
    chosen by id from the build's factory: the network's parameters become the
    module's attributes, its data slots the module's data objects, and its
    state part of the module's state. Without a factory (this plug-in) it holds
    no network and keeps a restored state as it was.

    The network is swapped under the network lock as writer (message or loading
    thread); the audio thread only tries the read side and leaves the audio
    alone while a swap holds it. Block processing never allocates. */
class HardcodedSwappableEffect : public HotswappableProcessor,
                                 public ProcessorWithExternalData
{
public:
    static constexpr int NumMaxParameters = 16;
    static constexpr int NumMaxChannels = 16;

    /** One data slot of the network: re-sends the object to the network whenever
        its content changes or is replaced. Message thread. */
    struct DataWithListener : public ComplexDataUIUpdaterBase::EventListener
    {
        DataWithListener (scriptnode::OpaqueNode* n, int slotIndex, ComplexDataUIBase* d);
        ~DataWithListener() override;

        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&) override;
        void updateData();

        scriptnode::OpaqueNode* node = nullptr;
        const int index;
        ComplexDataUIBase::Ptr data;
    };

    HardcodedSwappableEffect (MainControllerBase* mc, bool isPolyphonic);
    ~HardcodedSwappableEffect() override;

    //==============================================================================
    bool setEffect (const juce::String& effectId, bool synchronously) override;
    bool swap (HotswappableProcessor* other) override;
    void clearEffect() override { setEffect ({}, true); }
    juce::StringArray getModuleList() const override;
    Processor* getCurrentEffect() override { return &asProcessor(); }
    const Processor* getCurrentEffect() const override { return &const_cast<HardcodedSwappableEffect*> (this)->asProcessor(); }
    juce::String getCurrentEffectId() const override { return currentEffectId; }
    juce::var getParameterProperties() const override;

    //==============================================================================
    /** The module's objects by slot; an index at or past the end appends a new one. */
    int getNumDataObjects (DataType t) const override;
    Table* getTable (int index) override;
    SliderPackData* getSliderPack (int index) override;
    MultiChannelAudioBuffer* getAudioFile (int index) override;
    FilterDataObject* getFilterData (int index) override;
    SimpleRingBuffer* getDisplayBuffer (int index) override;

    //==============================================================================
    /** Caches the value (parameters 0 .. 15) and hands it to the network. */
    void setHardcodedAttribute (int index, float newValue);
    /** The cached value; 0 from index 16 on. No lock. */
    float getHardcodedAttribute (int index) const noexcept;

    /** Audio thread, holding the network lock's read side: the channels of the
        channel list (or, with useFirstTwoChannels, channels 0 and 1) through the
        network. False, with the buffer untouched, without a network or when the
        layout does not fit. */
    bool processData (juce::AudioBuffer<float>& b, const TaivEventBuffer* events, int startSample, int numSamples,
                      bool useFirstTwoChannels = false) noexcept;

    bool hasHardcodedTail() const;

    /** The network part of the state written into (or, with a kept pending
        state, in place of) the given tree. */
    juce::ValueTree writeHardcodedData (juce::ValueTree& v) const;
    void restoreHardcodedData (const juce::ValueTree& v);

    /** Rebuilds the channel list from the module's routing matrix. */
    void updateChannelList();

    /** Prepares and resets the network (read side of the lock) when one is loaded and the values are usable. */
    void prepareNetwork (double sampleRate, int blockSize);

    int getNumChannelsInList() const noexcept { return numChannelsInList.load (std::memory_order_relaxed); }
    int getChannelInList (int i) const noexcept { return channelList[juce::jlimit (0, NumMaxChannels - 1, i)].load (std::memory_order_relaxed); }
    bool channelCountMatches() const noexcept { return channelsMatch.load (std::memory_order_relaxed); }
    bool hasNetwork() const noexcept { return network != nullptr; }
    bool isPolyphonicHost() const noexcept { return polyphonic; }
    const juce::ValueTree& getPendingState() const noexcept { return pendingState; }
    const CompiledNetworkFactory* getFactory() const noexcept { return factory.get(); }

    snex::Types::PolyHandler& getPolyHandler() noexcept { return polyHandler; }
    snex::Types::DllBoundaryTempoSyncer& getTempoSyncer() noexcept { return tempoSyncer; }
    ReadWriteSpinLock& getNetworkLock() noexcept { return networkLock; }

    /** (effect id, data layout changed 0/1, has parameters), delivered on the message thread. */
    LambdaBroadcaster<juce::String, int, bool> effectUpdater;

protected:
    /** The module this part belongs to. */
    virtual Processor& asProcessor() = 0;
    virtual juce::Array<juce::Identifier>& getParameterIdList() = 0;
    virtual RoutableProcessor::MatrixData& getHostMatrix() = 0;

    /** Only for callers that hold the network lock. */
    scriptnode::OpaqueNode* getNetwork() const noexcept { return network.get(); }

private:
    template <typename T> T* getOrCreate (juce::ReferenceCountedArray<T>& list, DataType t, int index);

    /** The network goes, the id becomes empty and ("", 1, false) is sent; data
        objects and attributes stay. */
    bool removeNetwork();
    void deinitAndDelete (std::unique_ptr<scriptnode::OpaqueNode> n);
    void refreshChannelMatch() noexcept;

    const bool polyphonic;
    juce::OwnedArray<DataWithListener> dataListeners;
    juce::ReferenceCountedArray<Table> tables;
    juce::ReferenceCountedArray<SliderPackData> sliderPacks;
    juce::ReferenceCountedArray<MultiChannelAudioBuffer> audioFiles;
    juce::ReferenceCountedArray<SimpleRingBuffer> displayBuffers;
    juce::ReferenceCountedArray<FilterDataObject> filterData;
    juce::ValueTree pendingState;
    juce::String currentEffectId { "No network" };
    std::atomic<float> parameterValues[NumMaxParameters] = {};
    snex::Types::DllBoundaryTempoSyncer tempoSyncer;
    snex::Types::PolyHandler polyHandler;
    mutable ReadWriteSpinLock networkLock;
    std::unique_ptr<scriptnode::OpaqueNode> network;
    std::unique_ptr<CompiledNetworkFactory> factory;
    std::atomic<bool> channelsMatch { false };
    std::atomic<int> channelList[NumMaxChannels] = {};
    std::atomic<int> numChannelsInList { 0 };
    juce::Array<scriptnode::ParameterRange> parameterRanges;
    MainControllerBase* const controller;

};

} // namespace taiv

#pragma once

#include "modules/ProcessorWithExternalData.h"

namespace taiv
{

/** The complex data of a script module: no fixed number of objects; an object
    comes to be when somebody asks for the next index of its type, and the
    module's state records only the counts. Used on the message and script
    threads (the script creates, the state restores). Network data slots bound
    to its objects are told when it replaces objects of a type. */
class ProcessorWithDynamicExternalData : public ProcessorWithExternalData,
                                          public snex::ExternalDataHolderWithForcedUpdate
{
public:
    explicit ProcessorWithDynamicExternalData (MainControllerBase* mc) : ProcessorWithExternalData (mc) {}
    ~ProcessorWithDynamicExternalData() override;

    int getNumDataObjects (DataType t) const override;

    /** The object at the index, created on demand. Asking for an index beyond
        the next free one appends one object at the end and returns null. */
    Table* getTable (int index) override { return getOrCreate<Table> (tables, DataType::Table, index); }
    SliderPackData* getSliderPack (int index) override { return getOrCreate<SliderPackData> (sliderPacks, DataType::SliderPack, index); }
    MultiChannelAudioBuffer* getAudioFile (int index) override { return getOrCreate<MultiChannelAudioBuffer> (audioFiles, DataType::AudioFile, index); }
    FilterDataObject* getFilterData (int index) override { return getOrCreate<FilterDataObject> (filterData, DataType::FilterCoefficients, index); }
    SimpleRingBuffer* getDisplayBuffer (int index) override { return getOrCreate<SimpleRingBuffer> (displayBuffers, DataType::DisplayBuffer, index); }

    /** Puts an object made elsewhere (a script component's own) into the list of
        its type at the index. The missing slots below the index are created
        first, so the object lands at exactly that index and nothing reads
        another object there. Refused (false) for a negative index, an index of
        maxObjectIndex or above, or an object of another type. Tells the bound
        node slots. */
    bool setExternalObject (DataType t, int index, ComplexDataUIBase* object);

    /** The highest index setExternalObject fills up to, as a restore does. */
    static constexpr int maxObjectIndex = 1024;

    /** Shares the other holder's object in an existing local slot. */
    void linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex) override;

    /** "Num" + plural type name for every type with objects. */
    void saveComplexDataTypeAmounts (juce::ValueTree& v) const;

    /** Creates the objects the counts name; never removes any. */
    void restoreComplexDataTypes (const juce::ValueTree& v);

    static juce::Identifier getNumIdentifier (DataType t);

private:
    template <typename T>
    T* getOrCreate (juce::ReferenceCountedArray<T>& list, DataType t, int index)
    {
        if (index < 0)
            return nullptr;

        if (index >= list.size() || list[index] == nullptr)
        {
            juce::ReferenceCountedObjectPtr<ComplexDataUIBase> created (createDataObject (t));
            list.set (index, dynamic_cast<T*> (created.get()));
        }

        return index < list.size() ? list[index].get() : nullptr;
    }

    juce::ReferenceCountedArray<Table> tables;
    juce::ReferenceCountedArray<SliderPackData> sliderPacks;
    juce::ReferenceCountedArray<MultiChannelAudioBuffer> audioFiles;
    juce::ReferenceCountedArray<FilterDataObject> filterData;
    juce::ReferenceCountedArray<SimpleRingBuffer> displayBuffers;
};

} // namespace taiv

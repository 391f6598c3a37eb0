#pragma once

#include "data/ExternalData.h"

#include <functional>

namespace taiv
{

class MainControllerBase;
class Processor;

/** The module side of complex data: creates the objects for its controller,
    links its slots to other holders' objects and keeps a record of every link.
    Edited on the message, script or loading thread; linking swaps counted
    pointers without a lock of its own. */
class ProcessorWithExternalData : public snex::ExternalDataHolder
{
public:
    using DataType = snex::ExternalData::DataType;

    /** One side of a link: the slot and the id both sides share. */
    struct LinkRecord
    {
        DataType type;
        int index;
        int linkId;
    };

    explicit ProcessorWithExternalData (MainControllerBase* mc) : controller (mc) {}
    ~ProcessorWithExternalData() override { linkRecords.clear(); }

    FilterDataObject* getFilterData (int) override { return nullptr; }
    bool isDataHolder() const override { return true; }

    /** Called after a slot was linked to another holder's object. */
    virtual void linkedDataChanged (DataType, int /*ownIndex*/) {}

    /** A new data object set up for this module's controller; the caller takes a reference. */
    ComplexDataUIBase* createDataObject (DataType t);

    const juce::Array<LinkRecord>& getLinkRecords() const noexcept { return linkRecords; }

protected:
    /** Records the link on both sides with one id and tells linkedDataChanged. */
    void linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex) override;

    MainControllerBase* getControllerOfData() const noexcept { return controller; }

private:
    void addRecordIfNew (DataType t, int index, int linkId);

    juce::Array<LinkRecord> linkRecords;
    MainControllerBase* controller;
};

/** A holder of objects of one data type, created with it. */
class ProcessorWithSingleStaticExternalData : public ProcessorWithExternalData
{
public:
    ProcessorWithSingleStaticExternalData (MainControllerBase* mc, DataType t, int numObjects);
    ~ProcessorWithSingleStaticExternalData() override;

    int getNumDataObjects (DataType t) const override { return t == dataType ? objects.size() : 0; }
    Table* getTable (int index) override { return getAs<Table> (DataType::Table, index); }
    SliderPackData* getSliderPack (int index) override { return getAs<SliderPackData> (DataType::SliderPack, index); }
    MultiChannelAudioBuffer* getAudioFile (int index) override { return getAs<MultiChannelAudioBuffer> (DataType::AudioFile, index); }
    SimpleRingBuffer* getDisplayBuffer (int index) override { return getAs<SimpleRingBuffer> (DataType::DisplayBuffer, index); }

    void linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex) override;

    DataType getDataType() const noexcept { return dataType; }

private:
    template <typename T>
    T* getAs (DataType t, int index) const
    {
        if (t != dataType || ! juce::isPositiveAndBelow (index, objects.size()))
            return nullptr;

        return dynamic_cast<T*> (objects.getObjectPointerUnchecked (index));
    }

    const DataType dataType;
    juce::ReferenceCountedArray<ComplexDataUIBase> objects;
};

/** A holder of fixed numbers of tables, slider packs, audio files and display buffers. */
class ProcessorWithStaticExternalData : public ProcessorWithExternalData
{
public:
    ProcessorWithStaticExternalData (MainControllerBase* mc, int numTables, int numSliderPacks, int numAudioFiles,
                                     int numDisplayBuffers);
    ~ProcessorWithStaticExternalData() override;

    int getNumDataObjects (DataType t) const override;
    Table* getTable (int index) override { return tables[index].get(); }
    SliderPackData* getSliderPack (int index) override { return sliderPacks[index].get(); }
    MultiChannelAudioBuffer* getAudioFile (int index) override { return audioFiles[index].get(); }
    SimpleRingBuffer* getDisplayBuffer (int index) override { return displayBuffers[index].get(); }

    void linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex) override;

private:
    juce::ReferenceCountedArray<SliderPackData> sliderPacks;
    juce::ReferenceCountedArray<Table> tables;
    juce::ReferenceCountedArray<MultiChannelAudioBuffer> audioFiles;
    juce::ReferenceCountedArray<SimpleRingBuffer> displayBuffers;
};

/** A module with lookup tables whose y values are shown in the units of the
    modulator chain that holds it. */
class LookupTableProcessor : public ProcessorWithSingleStaticExternalData
{
public:
    using ValueTextConverter = std::function<juce::String (float)>;

    LookupTableProcessor (MainControllerBase* mc, int numTables)
        : ProcessorWithSingleStaticExternalData (mc, DataType::Table, numTables)
    {
    }

    ~LookupTableProcessor() override;

    /** The table owner's own converter becomes the default; a converter of another
        module replaces the entries of that module and of modules that are gone. */
    void addYValueConverter (const ValueTextConverter& converter, Processor* module);

    /** Gives every table the converter in effect. */
    void updateYConverters();

    ValueTextConverter getConverterInEffect() const;

private:
    struct ConverterEntry
    {
        ValueTextConverter converter;
        juce::WeakReference<Processor> module;
    };

    ValueTextConverter defaultConverter;
    juce::OwnedArray<ConverterEntry> converterEntries;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LookupTableProcessor)
};

/** A module with slider packs. */
class SliderPackProcessor : public ProcessorWithSingleStaticExternalData
{
public:
    SliderPackProcessor (MainControllerBase* mc, int numSliderPacks)
        : ProcessorWithSingleStaticExternalData (mc, DataType::SliderPack, numSliderPacks)
    {
    }

    ~SliderPackProcessor() override { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackProcessor)
};

/** A module that plays one audio file and stores its reference, sample range and loop. */
class AudioSampleProcessor : public ProcessorWithSingleStaticExternalData
{
public:
    explicit AudioSampleProcessor (MainControllerBase* mc)
        : ProcessorWithSingleStaticExternalData (mc, DataType::AudioFile, 1)
    {
    }

    /** Writes "FileName", "min", "max", "loopStart" and "loopEnd". */
    void writeSampleProperties (juce::ValueTree& v);

    /** Reads them back; the loop is kept inside the restored sample range. */
    void restoreSampleProperties (const juce::ValueTree& v);
};

} // namespace taiv

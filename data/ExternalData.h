#pragma once

#include "data/ComplexDataUIBase.h"
#include "data/FilterDataObject.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"

namespace snex
{

/** The kinds of complex data that modules and networks share. */
struct ExternalData
{
    enum class DataType
    {
        Table = 0,
        SliderPack,
        AudioFile,
        FilterCoefficients,
        DisplayBuffer,
        numDataTypes
    };

    /** "Table", "SliderPack", ... or with plural "Tables", "SliderPacks", ... */
    static juce::String getDataTypeName (DataType t, bool plural = false);

    /** A new bare data object of the type; null for another value. */
    static taiv::ComplexDataUIBase* create (DataType t);
};

/** Anything that owns complex data objects by type and index: modules, network
    nodes, script objects. Looked up on the message and script threads; the
    objects it hands out are reference-counted. */
class ExternalDataHolder
{
public:
    virtual ~ExternalDataHolder() { masterReference.clear(); }

    virtual int getNumDataObjects (ExternalData::DataType t) const = 0;
    virtual taiv::Table* getTable (int index) = 0;
    virtual taiv::SliderPackData* getSliderPack (int index) = 0;
    virtual taiv::MultiChannelAudioBuffer* getAudioFile (int index) = 0;
    virtual taiv::FilterDataObject* getFilterData (int index) = 0;
    virtual taiv::SimpleRingBuffer* getDisplayBuffer (int index) = 0;

    /** Makes the own slot use the other holder's object. */
    virtual void linkTo (ExternalData::DataType /*t*/, ExternalDataHolder& /*other*/, int /*otherIndex*/, int /*ownIndex*/) {}

    virtual bool isDataHolder() const = 0;

    /** The object of a type at an index, or null. */
    taiv::ComplexDataUIBase* getComplexBaseType (ExternalData::DataType t, int index);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalDataHolder)
};

} // namespace snex

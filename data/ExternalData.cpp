#include "data/ExternalData.h"

namespace snex
{

juce::String ExternalData::getDataTypeName (DataType t, bool plural)
{
    juce::String name;

    switch (t)
    {
        case DataType::Table: name = "Table"; break;
        case DataType::SliderPack: name = "SliderPack"; break;
        case DataType::AudioFile: name = "AudioFile"; break;
        case DataType::FilterCoefficients: name = "Filter"; break;
        case DataType::DisplayBuffer: name = "DisplayBuffer"; break;
        default: return {};
    }

    return plural ? name + "s" : name;
}

taiv::ComplexDataUIBase* ExternalData::create (DataType t)
{
    switch (t)
    {
        case DataType::Table: return new taiv::SampleLookupTable();
        case DataType::SliderPack: return new taiv::SliderPackData();
        case DataType::AudioFile: return new taiv::MultiChannelAudioBuffer();
        case DataType::FilterCoefficients: return new taiv::FilterDataObject();
        case DataType::DisplayBuffer: return new taiv::SimpleRingBuffer();
        default: return nullptr;
    }
}

taiv::ComplexDataUIBase* ExternalDataHolder::getComplexBaseType (ExternalData::DataType t, int index)
{
    switch (t)
    {
        case ExternalData::DataType::Table: return getTable (index);
        case ExternalData::DataType::SliderPack: return getSliderPack (index);
        case ExternalData::DataType::AudioFile: return getAudioFile (index);
        case ExternalData::DataType::FilterCoefficients: return getFilterData (index);
        case ExternalData::DataType::DisplayBuffer: return getDisplayBuffer (index);
        default: return nullptr;
    }
}

} // namespace snex

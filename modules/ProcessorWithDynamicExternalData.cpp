/*
 * Keeps one growing list of reference-counted objects per data type and turns the list sizes into
 * state and back. A slot is filled by asking for its index, by placing a finished object or by
 * linking to another holder's object. The last two replace what the slot held and then send a
 * forced update for that index. The state carries no object contents, only how many slots to
 * create again.
 */
#include "modules/ProcessorWithDynamicExternalData.h"
#include "core/valuetree/NumericProperty.h"

namespace taiv
{

namespace
{
// Saving and restoring both walk this list, so a data type that is not in it keeps no count in the
// state.
constexpr snex::ExternalData::DataType allTypes[] = {
    snex::ExternalData::DataType::Table, snex::ExternalData::DataType::SliderPack,
    snex::ExternalData::DataType::AudioFile, snex::ExternalData::DataType::FilterCoefficients,
    snex::ExternalData::DataType::DisplayBuffer
};
} // namespace

ProcessorWithDynamicExternalData::~ProcessorWithDynamicExternalData()
{
    // Only this module's references are dropped; an object shared with another holder lives on
    // through that holder's reference.
    filterData.clear();
    displayBuffers.clear();
    audioFiles.clear();
    tables.clear();
    sliderPacks.clear();
}

int ProcessorWithDynamicExternalData::getNumDataObjects (DataType t) const
{
    switch (t)
    {
        case DataType::Table: return tables.size();
        case DataType::SliderPack: return sliderPacks.size();
        case DataType::AudioFile: return audioFiles.size();
        case DataType::FilterCoefficients: return filterData.size();
        case DataType::DisplayBuffer: return displayBuffers.size();
        // A count of zero makes every index fail the range check in linkTo, so the end marker can
        // never be linked.
        case DataType::numDataTypes:
        default: return 0;
    }
}

void ProcessorWithDynamicExternalData::linkTo (DataType t, snex::ExternalDataHolder& other, int otherIndex, int ownIndex)
{
    if (! juce::isPositiveAndBelow (ownIndex, getNumDataObjects (t)))
        return;

    auto* obj = other.getComplexBaseType (t, otherIndex);

    switch (t)
    {
        case DataType::Table: tables.set (ownIndex, dynamic_cast<Table*> (obj)); break;
        case DataType::SliderPack: sliderPacks.set (ownIndex, dynamic_cast<SliderPackData*> (obj)); break;
        case DataType::AudioFile: audioFiles.set (ownIndex, dynamic_cast<MultiChannelAudioBuffer*> (obj)); break;
        case DataType::FilterCoefficients: filterData.set (ownIndex, dynamic_cast<FilterDataObject*> (obj)); break;
        case DataType::DisplayBuffer: displayBuffers.set (ownIndex, dynamic_cast<SimpleRingBuffer*> (obj)); break;
        case DataType::numDataTypes:
        default: return;
    }

    // The swap comes first, so that linkedDataChanged, run by the base call, and the forced update
    // both find the new object in the slot.
    ProcessorWithExternalData::linkTo (t, other, otherIndex, ownIndex);
    sendForcedUpdate (t, ownIndex);
}

bool ProcessorWithDynamicExternalData::setExternalObject (DataType t, int index, ComplexDataUIBase* object)
{
    if (! juce::isPositiveAndBelow (index, maxObjectIndex) || snex::ExternalData::getDataTypeFor (object) != t)
        return false;

    // Setting an index past the end only appends, so the gap is filled first. With 2 tables and
    // index 5, slots 2, 3 and 4 are created and the object is then appended as slot 5.
    for (int i = getNumDataObjects (t); i < index; ++i)
        getComplexBaseType (t, i);

    switch (t)
    {
        case DataType::Table: tables.set (index, dynamic_cast<Table*> (object)); break;
        case DataType::SliderPack: sliderPacks.set (index, dynamic_cast<SliderPackData*> (object)); break;
        case DataType::AudioFile: audioFiles.set (index, dynamic_cast<MultiChannelAudioBuffer*> (object)); break;
        case DataType::FilterCoefficients: filterData.set (index, dynamic_cast<FilterDataObject*> (object)); break;
        case DataType::DisplayBuffer: displayBuffers.set (index, dynamic_cast<SimpleRingBuffer*> (object)); break;
        case DataType::numDataTypes:
        default: return false;
    }

    sendForcedUpdate (t, index);
    return true;
}

juce::Identifier ProcessorWithDynamicExternalData::getNumIdentifier (DataType t)
{
    // Both directions build the property name here; changing it would leave the counts in existing
    // states unread.
    return juce::Identifier ("Num" + snex::ExternalData::getDataTypeName (t, true));
}

void ProcessorWithDynamicExternalData::saveComplexDataTypeAmounts (juce::ValueTree& v) const
{
    for (auto t : allTypes)
        if (const auto n = getNumDataObjects (t); n > 0)
            v.setProperty (getNumIdentifier (t), n, nullptr);
}

void ProcessorWithDynamicExternalData::restoreComplexDataTypes (const juce::ValueTree& v)
{
    for (auto t : allTypes)
    {
        const int n = readIntProperty (v, getNumIdentifier (t), 0, 0, 1024);
        const int before = getNumDataObjects (t);

        // Existing objects are kept and only the rest is created: with a count of 3 and 1 object
        // present, index 0 is merely fetched while 1 and 2 are appended. Ascending order matters,
        // because each request can append just one slot.
        for (int i = 0; i < n; ++i)
            getComplexBaseType (t, i);

        // Node slots that pointed past the old objects can find theirs now.
        if (getNumDataObjects (t) != before)
            sendForcedUpdate (t, -1);
    }
}

} // namespace taiv

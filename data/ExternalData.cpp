/*
 * Turns a reference-counted data object into a flat record of its kind, sizes and raw pointer, and
 * maps type values to names, state keys and new objects. The constructors find the kind from the
 * object's class and then read its storage under its data lock; referBlockTo later wraps the
 * record in an audio buffer without taking that lock. The holder part routes a type and index to
 * the matching virtual getter. The forced-update part keeps weak references to listeners and
 * passes them rebuild calls.
 */
#include "data/ExternalData.h"

namespace snex
{

ExternalData::ExternalData (taiv::ComplexDataUIBase* object, int index) : ExternalData (object, index, true) {}

// Leaving out the store matters for a display buffer alone: its data stays null while it holds
// none, yet numChannels and numSamples are still filled in.
ExternalData ExternalData::forWriter (taiv::ComplexDataUIBase* object, int index)
{
    return ExternalData (object, index, false);
}

// The index is not used. A null object leaves the member defaults: NoType, null pointers and
// zeros.
ExternalData::ExternalData (taiv::ComplexDataUIBase* object, int, bool withStore)
    : dataType (getDataTypeFor (object)), obj (object)
{
    if (object == nullptr)
        return;

    // Before the read lock: materialising takes the write side.
    if (withStore && dataType == DataType::DisplayBuffer)
        static_cast<taiv::SimpleRingBuffer*> (object)->materialise();

    // Held to the end of the constructor, so that the pointer and the sizes describe the same
    // storage and no swap falls between them. It no longer protects the pointer once the
    // constructor returns.
    const taiv::ReadWriteSpinLock::ScopedReadLock sl (object->getDataLock());

    switch (dataType)
    {
        case DataType::Table:
        {
            auto* t = static_cast<taiv::Table*> (object);
            data = const_cast<float*> (t->getReadPointer());
            numSamples = t->getTableSize();
            numChannels = 1;
            break;
        }
        case DataType::SliderPack:
        {
            auto* p = static_cast<taiv::SliderPackData*> (object);

            // Without an array, data stays null and numSamples 0 while numChannels is still 1, so
            // test the samples, not the channels, for emptiness.
            if (auto b = p->getDataArray())
            {
                data = b->getWritePointer();
                numSamples = b->size;
            }

            numChannels = 1;
            break;
        }
        case DataType::AudioFile:
        {
            auto* a = static_cast<taiv::MultiChannelAudioBuffer*> (object);
            const auto& items = a->getXYZItems();

            // With a provider, data points to the item array and numSamples counts items: three
            // items give 3, however long their audio is. isXYZ marks this, as data must not be
            // read as channel pointers then.
            if (a->getXYZProvider() != nullptr)
            {
                isXYZ = 1;
                data = const_cast<taiv::MultiChannelAudioBuffer::XYZItem*> (items.begin());
                numSamples = items.size();

                // Rate and channel count are taken from the first item only; if that item has no
                // data, both stay 0.
                if (items.isEmpty())
                {
                    sampleRate = 44100.0;
                    numChannels = 0;
                }
                else if (auto first = items.getReference (0).data)
                {
                    sampleRate = first->sampleRate;
                    numChannels = first->buffer.getNumChannels();
                }
            }
            else
            {
                const auto& b = a->getBuffer();
                data = const_cast<float**> (b.getArrayOfReadPointers());
                numChannels = b.getNumChannels();
                numSamples = b.getNumSamples();
                // A rate of 0 or below is reported as 44100, so a plain audio buffer never yields
                // a zero rate here.
                sampleRate = a->getSampleRate() > 0.0 ? a->getSampleRate() : 44100.0;
            }

            break;
        }
        case DataType::DisplayBuffer:
        {
            auto* rb = static_cast<taiv::SimpleRingBuffer*> (object);
            numChannels = rb->getNumChannels();
            numSamples = rb->getBufferLength();

            if (rb->holdsStore())
                data = const_cast<float**> (rb->getWriteBuffer().getArrayOfReadPointers());

            break;
        }
        // Filter data is reached through obj alone: numSamples stays 0, so isEmpty() is true for
        // it even though obj is set.
        case DataType::FilterCoefficients:
        case DataType::NoType:
        case DataType::ConstantLookup:
        default:
            break;
    }
}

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
        case DataType::ConstantLookup: return "ConstantLookup";
        case DataType::NoType:
        default: return {};
    }

    return plural ? name + "s" : name;
}

// FilterCoefficients gives "NumFilters"; NoType gives a null identifier instead of a bare "Num".
juce::Identifier ExternalData::getNumIdentifier (DataType t)
{
    const auto name = getDataTypeName (t, true);
    return name.isEmpty() ? juce::Identifier() : juce::Identifier ("Num" + name);
}

// A dynamic_cast matches subclasses too and turns null into null, so a null object falls through
// to NoType.
ExternalData::DataType ExternalData::getDataTypeFor (const taiv::ComplexDataUIBase* object)
{
    if (dynamic_cast<const taiv::SliderPackData*> (object) != nullptr)
        return DataType::SliderPack;
    if (dynamic_cast<const taiv::Table*> (object) != nullptr)
        return DataType::Table;
    if (dynamic_cast<const taiv::MultiChannelAudioBuffer*> (object) != nullptr)
        return DataType::AudioFile;
    if (dynamic_cast<const taiv::FilterDataObject*> (object) != nullptr)
        return DataType::FilterCoefficients;
    if (dynamic_cast<const taiv::SimpleRingBuffer*> (object) != nullptr)
        return DataType::DisplayBuffer;

    return DataType::NoType;
}

// The new object has a reference count of zero: the caller must put it in a reference-counted
// pointer or array, which then frees it.
taiv::ComplexDataUIBase* ExternalData::create (DataType t)
{
    switch (t)
    {
        case DataType::Table: return new taiv::SampleLookupTable();
        case DataType::SliderPack: return new taiv::SliderPackData();
        case DataType::AudioFile: return new taiv::MultiChannelAudioBuffer();
        case DataType::FilterCoefficients: return new taiv::FilterDataObject();
        case DataType::DisplayBuffer: return new taiv::SimpleRingBuffer();
        case DataType::NoType:
        case DataType::ConstantLookup:
        default: return nullptr;
    }
}

void ExternalData::referBlockTo (juce::AudioBuffer<float>& b, const ExternalData& d)
{
    const bool empty = d.dataType == DataType::NoType || d.dataType == DataType::FilterCoefficients
                       || d.numSamples == 0 || d.numChannels == 0 || d.data == nullptr || d.obj == nullptr;

    // An XYZ record is cleared as well, because its data holds items that would be misread as
    // channel pointers.
    if (empty || d.isXYZ != 0)
    {
        b = juce::AudioBuffer<float>();
        return;
    }

    if (d.dataType == DataType::AudioFile || d.dataType == DataType::DisplayBuffer)
    {
        b.setDataToReferTo (static_cast<float**> (d.data), d.numChannels, d.numSamples);
        return;
    }

    // The address of a local is enough, as setDataToReferTo copies the channel pointer into the
    // buffer's own list. The samples are shared: a table of 512 values becomes one channel of 512
    // samples, and writes to it reach the table.
    auto* values = static_cast<float*> (d.data);
    b.setDataToReferTo (&values, 1, d.numSamples);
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
        case ExternalData::DataType::NoType:
        case ExternalData::DataType::ConstantLookup:
        default: return nullptr;
    }
}

//==============================================================================
void ExternalDataHolderWithForcedUpdate::addForcedUpdateListener (ForcedUpdateListener* l)
{
    forcedUpdateListeners.removeIf ([] (const auto& w) { return w.get() == nullptr; });

    for (const auto& w : forcedUpdateListeners)
        if (w.get() == l)
            return;

    forcedUpdateListeners.add (l);
}

void ExternalDataHolderWithForcedUpdate::removeForcedUpdateListener (ForcedUpdateListener* l)
{
    // Runs backwards, so that a removal does not shift entries still to be visited.
    for (int i = forcedUpdateListeners.size(); --i >= 0;)
    {
        auto* existing = forcedUpdateListeners.getReference (i).get();

        if (existing == nullptr || existing == l)
            forcedUpdateListeners.remove (i);
    }
}

void ExternalDataHolderWithForcedUpdate::sendForcedUpdate (ExternalData::DataType t, int index, ForcedUpdateListener* sender)
{
    // A copy: a listener may rebind and so add or remove entries meanwhile.
    auto copy = forcedUpdateListeners;

    // Each weak reference is checked at its turn, so a listener deleted by an earlier call is
    // skipped. One that was merely removed meanwhile is still called, and one added waits for the
    // next send. A null sender excludes nobody.
    for (auto& w : copy)
        if (auto* l = w.get())
            if (l != sender)
                l->forceRebuild (t, index);
}

} // namespace snex

#pragma once

#include "data/ComplexDataUIBase.h"
#include "data/FilterDataObject.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"

namespace snex
{

/** A flat reference to one complex data object: its kind, sizes and a raw
    pointer to its values (tables, packs) or channel pointers (audio files,
    display buffers), taken under the object's read lock. It stays valid only
    while the object keeps its storage: users take it again after every change
    event. Copied freely; owns nothing. */
struct ExternalData
{
    enum class DataType
    {
        Table = 0,
        SliderPack,
        AudioFile,
        FilterCoefficients,
        DisplayBuffer,
        numDataTypes,
        NoType = numDataTypes,
        ConstantLookup,
        Filter = FilterCoefficients
    };

    ExternalData() = default;

    /** Fills the reference from the object (null gives NoType and zeros). A
        display buffer gets its store for the value pointers (off the audio
        thread, never under the object's read lock). */
    ExternalData (taiv::ComplexDataUIBase* object, int index = 0);

    /** The reference for a consumer that only writes a display buffer and never
        reads its values (the display-buffer nodes): it names the buffer and
        its shape, and gives no store to a buffer nobody looks at (the value
        pointers stay null then). Any other object: the full reference. */
    static ExternalData forWriter (taiv::ComplexDataUIBase* object, int index = 0);

    /** "Table", "SliderPack", ... or with plural "Tables", "SliderPacks", ...;
        NoType and unknown values give "". */
    static juce::String getDataTypeName (DataType t, bool plural = false);

    /** "Num" + the plural name: the state key of a script module's object count. */
    static juce::Identifier getNumIdentifier (DataType t);

    /** The kind of an object by its class; null and other classes give NoType. */
    static DataType getDataTypeFor (const taiv::ComplexDataUIBase* object);

    /** A new bare data object of the type; null for another value. */
    static taiv::ComplexDataUIBase* create (DataType t);

    /** A new editor already showing the object, owned by the caller: a table
        editor, a slider pack, an audio display, a filter graph, or for a display
        buffer the component its display properties ask for. Null for a null
        object. Message thread; defined by the layer that holds the editors. */
    static juce::Component* createEditor (taiv::ComplexDataUIBase* object);

    /** Makes the buffer refer to the data without copying: the channels of an
        audio file or display buffer, the one value array of a table or pack;
        empty for everything else. */
    static void referBlockTo (juce::AudioBuffer<float>& b, const ExternalData& d);

    bool isEmpty() const noexcept { return dataType == DataType::NoType || obj == nullptr || numSamples == 0; }

    DataType dataType = DataType::NoType;
    int numSamples = 0;
    int numChannels = 0;
    int isXYZ = 0;
    void* data = nullptr;
    taiv::ComplexDataUIBase* obj = nullptr;
    double sampleRate = 0.0;

private:
    ExternalData (taiv::ComplexDataUIBase* object, int index, bool withStore);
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

/** The part of a data holder that tells its users (node data slots) when it
    replaced objects of a type, so that slots bound to one of them bind again.
    Found beside an ExternalDataHolder; message and script threads only. */
class ExternalDataHolderWithForcedUpdate
{
public:
    class ForcedUpdateListener
    {
    public:
        virtual ~ForcedUpdateListener() { masterReference.clear(); }

        /** Objects of the type were replaced or the slot with that index changed. */
        virtual void forceRebuild (ExternalData::DataType t, int index) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ForcedUpdateListener)
    };

    virtual ~ExternalDataHolderWithForcedUpdate() { masterReference.clear(); }

    /** Adds the listener once. */
    void addForcedUpdateListener (ForcedUpdateListener* l);

    /** Removes every entry of the listener (and the dead ones). */
    void removeForcedUpdateListener (ForcedUpdateListener* l);

    /** Tells every live listener except the sender. */
    void sendForcedUpdate (ExternalData::DataType t, int index, ForcedUpdateListener* sender = nullptr);

    int getNumForcedUpdateListeners() const noexcept { return forcedUpdateListeners.size(); }

private:
    juce::Array<juce::WeakReference<ForcedUpdateListener>> forcedUpdateListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalDataHolderWithForcedUpdate)
};

} // namespace snex

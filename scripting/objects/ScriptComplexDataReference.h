#pragma once

#include "data/ComplexDataUIBase.h"
#include "data/ExternalData.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

namespace taiv::ScriptingObjects
{

/** A script's handle on one complex data object: the holder that owns it (a
    module, a script processor or a script component), the data type and the
    slot index. Holder and object are held weakly; a reference whose object is
    gone reports it. Made on the script's thread. The object's events reach
    two script functions, queued on the script thread: display positions the
    display callback (the content callback when there is none), everything
    else the content callback. */
class ScriptComplexDataReferenceBase : public ConstScriptingObject,
                                       public ComplexDataUIUpdaterBase::EventListener
{
public:
    using DataType = snex::ExternalData::DataType;

    /** Without a holder the script processor's own data is meant; a holder
        that makes slots on demand makes this one. */
    ScriptComplexDataReferenceBase (ProcessorWithScriptingContent* owner, int index, DataType type,
                                    snex::ExternalDataHolder* holder = nullptr);
    ~ScriptComplexDataReferenceBase() override;

    /** "Table", "SliderPack", "AudioFile" or "DisplayBuffer". */
    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override { return getObjectName().toString(); }

    bool referenceIsGone() const override { return dataObject.get() == nullptr; }
    bool referenceIsValid() const override { return dataObject.get() != nullptr; }

    DataType getDataType() const noexcept { return dataType; }
    snex::ExternalDataHolder* getHolder() const noexcept { return holder.get(); }
    int getIndex() const noexcept { return index; }
    ComplexDataUIBase* getDataObject() const noexcept { return dataObject.get(); }

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

    /** A value that is no script function leaves the callback as it was. */
    void setDisplayCallback (const juce::var& f);
    void setContentCallback (const juce::var& f);

    /** The slot shares the object of another reference of the same type. */
    void linkTo (const juce::var& other);

    float getCurrentlyDisplayedIndex() const noexcept;

protected:
    /** setDisplayCallback, setContentCallback, getCurrentlyDisplayedIndex and linkTo. */
    void addCallbackFunctions();
    void addDisplayedIndexFunction();
    void addLinkFunction();

private:
    void setCallback (WeakCallbackHolder& target, const juce::var& f);
    void listenTo (ComplexDataUIBase* newObject);

    WeakCallbackHolder displayCallback, contentCallback;
    const DataType dataType;
    const int index;
    juce::WeakReference<snex::ExternalDataHolder> holder;
    juce::WeakReference<ComplexDataUIBase> dataObject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComplexDataReferenceBase)
};

/** "Table": a reference to a table slot. */
class ScriptTableData : public ScriptComplexDataReferenceBase
{
public:
    ScriptTableData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr);

    Table* getTable() const noexcept { return dynamic_cast<Table*> (getDataObject()); }

    /** The lookup value at a normalised position, between two of the 512
        values; 0 for a table of another size. Posts the position as displayed. */
    float getTableValueNormalised (double input);

    /** Arrays [x, y, curve] (missing entries 0, all clamped to 0..1); the
        outer points go to x 0 and 1. Fewer than two points change nothing. */
    void setTablePointsFromArray (const juce::var& points);
    juce::var getTablePointsAsArray() const;
};

/** "SliderPack": a reference to a slider-pack slot. */
class ScriptSliderPackData : public ScriptComplexDataReferenceBase
{
public:
    ScriptSliderPackData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr);

    SliderPackData* getSliderPack() const noexcept { return dynamic_cast<SliderPackData*> (getDataObject()); }
};

/** "AudioFile": a reference to an audio-file slot. */
class ScriptAudioFile : public ScriptComplexDataReferenceBase
{
public:
    ScriptAudioFile (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr);

    MultiChannelAudioBuffer* getBuffer() const noexcept { return dynamic_cast<MultiChannelAudioBuffer*> (getDataObject()); }

    /** Start at least 0, end at most the current length; an empty range clears the buffer. */
    void setRange (int start, int end);

    /** One Buffer per channel over the current audio, without copies. */
    juce::var getContent() const;
};

/** "DisplayBuffer": a reference to a ring-buffer slot. Reads its read
    buffer without copies where the length allows, draws it as a path and
    sets its properties; no callbacks, no linking. */
class ScriptRingBuffer : public ScriptComplexDataReferenceBase
{
public:
    ScriptRingBuffer (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr);

    SimpleRingBuffer* getRingBuffer() const noexcept { return dynamic_cast<SimpleRingBuffer*> (getDataObject()); }

    /** A Buffer over the first channel of the read buffer; void without one. */
    juce::var getReadBuffer() const;

    /** The read buffer drawn into area: source is [min value, max value,
        first sample, unused]. An empty path without a ring buffer. */
    juce::var createPath (const juce::var& area, const juce::var& source, const juce::var& startValue) const;

    /** The read buffer at another length: the same memory at its own length,
        else picked (less than half as long) or midpoints of the span each
        value covers. */
    juce::var getResizedBuffer (int length, int mode) const;

    /** Sets every property of a plain object on the buffer's property object. */
    void setRingBufferProperties (const juce::var& properties);
};

} // namespace taiv::ScriptingObjects

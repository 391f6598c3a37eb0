#pragma once

#include "data/ExternalData.h"
#include "script_objects/ScriptingObject.h"

namespace taiv::ScriptingObjects
{

/** A script's handle on one complex data object: the holder that owns it (a
    module, a script processor or a script component), the data type and the
    slot index. Holder and object are held weakly; a reference whose object is
    gone reports it. Made on the script's thread.
    So far the handle only: the data methods and the event callbacks of the
    four kinds come with the script data objects. */
class ScriptComplexDataReferenceBase : public ConstScriptingObject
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

private:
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
    ScriptTableData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr)
        : ScriptComplexDataReferenceBase (owner, index, DataType::Table, holder)
    {
    }
};

/** "SliderPack": a reference to a slider-pack slot. */
class ScriptSliderPackData : public ScriptComplexDataReferenceBase
{
public:
    ScriptSliderPackData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr)
        : ScriptComplexDataReferenceBase (owner, index, DataType::SliderPack, holder)
    {
    }
};

/** "AudioFile": a reference to an audio-file slot. */
class ScriptAudioFile : public ScriptComplexDataReferenceBase
{
public:
    ScriptAudioFile (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder = nullptr)
        : ScriptComplexDataReferenceBase (owner, index, DataType::AudioFile, holder)
    {
    }
};

} // namespace taiv::ScriptingObjects

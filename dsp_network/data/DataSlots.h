#pragma once

#include "data/ExternalData.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace scriptnode
{
class NodeBase;
}

namespace scriptnode::data
{

/** The node side of a data slot: receives a flat reference to the object its
    slot chose, always with that object's write lock held, so processing that
    reads the object under its read lock never sees half an attachment. */
struct base
{
    virtual ~base() = default;

    /** Keeps the reference; node objects override it to bind their processing. */
    virtual void attachExternalData (const snex::ExternalData& d, int index)
    {
        juce::ignoreUnused (index);
        externalData = d;
    }

    snex::ExternalData externalData;
};

/** The data hand-over of a node that consumes complex data: attaches the
    record and then lets a ring buffer among them take the property object of
    the display kind it now asks for, also when attaching throws (the
    exception goes on to the caller). */
void setExternalDataKeepingRingBuffer (base& consumer, const snex::ExternalData& d, int index);

namespace pimpl
{
struct base
{
    virtual ~base() = default;
};

/** Calls back synchronously for chosen properties of one tree: once for each
    at set-up, then on every change to another value than that property's last. */
class SlotTreeListener : private juce::ValueTree::Listener
{
public:
    using Callback = std::function<void (const juce::Identifier&, const juce::var&)>;

    ~SlotTreeListener() override { tree.removeListener (this); }

    void setCallback (juce::ValueTree t, const juce::Array<juce::Identifier>& ids, const Callback& f);

private:
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override;

    juce::ValueTree tree;
    juce::Array<juce::Identifier> watched;
    juce::NamedValueSet lastValues;
    Callback callback;
};

/** A node's data slot for one object of one kind: either its own embedded
    object, whose content is stored as text in the node tree, or external object
    n of the network's data holder (the owning script module), chosen by the
    slot tree's "Index" (-1: embedded; unresolvable: embedded). The tree drives
    it: "Index" rebinds, "EmbeddedData" restores the embedded content, and the
    embedded content is written back after every content change. Runs on the
    thread that edits the tree; the node gets every object under its write lock. */
class dynamic_base : public pimpl::base,
                     public snex::ExternalDataHolder,
                     public snex::ExternalDataHolderWithForcedUpdate::ForcedUpdateListener,
                     public taiv::ComplexDataUIUpdaterBase::EventListener
{
public:
    using DataType = snex::ExternalData::DataType;

    dynamic_base (data::base& receiver, DataType type, int slotIndex);
    ~dynamic_base() override;

    /** Binds the slot to the node's "ComplexData" tree (creating the entries up
        to its index) and to the network's data holder; called once. */
    virtual void initialise (NodeBase* n);

    /** Content edits and replacements of the bound object: the embedded content
        goes back to the tree, the node gets the object again. */
    void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

    /** Another slot or the holder changed objects of a type: an external slot of
        that type binds again. */
    void forceRebuild (DataType t, int index) override;

    /** The object the slot owns. */
    virtual taiv::ComplexDataUIBase* getInternalData() const = 0;

    // The slot as a holder of its one bound object -----------------------------

    int getNumDataObjects (DataType t) const override { return t == dataType ? 1 : 0; }
    taiv::Table* getTable (int) override { return dynamic_cast<taiv::Table*> (currentlyUsedData.get()); }
    taiv::SliderPackData* getSliderPack (int) override { return dynamic_cast<taiv::SliderPackData*> (currentlyUsedData.get()); }
    taiv::MultiChannelAudioBuffer* getAudioFile (int) override { return dynamic_cast<taiv::MultiChannelAudioBuffer*> (currentlyUsedData.get()); }
    taiv::FilterDataObject* getFilterData (int) override { return dynamic_cast<taiv::FilterDataObject*> (currentlyUsedData.get()); }
    taiv::SimpleRingBuffer* getDisplayBuffer (int) override { return dynamic_cast<taiv::SimpleRingBuffer*> (currentlyUsedData.get()); }
    bool isDataHolder() const override { return true; }

    //==============================================================================
    /** Chooses the bound object: the holder's object at the index, else the
        embedded one; with force the node gets it even when it is unchanged. */
    void setIndex (int index, bool forceUpdate);

    /** Hands the bound object to the node under its write lock and tells the
        source listeners when it is another object than before. */
    void updateExternalData();

    /** The slot tree's listener ("Index", "EmbeddedData"). */
    void updateData (const juce::Identifier& id, const juce::var& newValue);

    taiv::ComplexDataUIBase* getCurrentData() const noexcept { return currentlyUsedData.get(); }
    bool isUsingEmbeddedData() const noexcept { return currentlyUsedData.get() == getInternalData(); }
    juce::ValueTree getSlotTree() const { return dataTree; }
    DataType getDataType() const noexcept { return dataType; }
    int getSlotIndex() const noexcept { return index; }
    NodeBase* getNode() const;

    void addSourceListener (taiv::ComplexDataUIBase::SourceListener* l) { sourceWatcher.addSourceListener (l); }
    void removeSourceListener (taiv::ComplexDataUIBase::SourceListener* l) { sourceWatcher.removeSourceListener (l); }

    /** The holder that supplies the node's external objects, or null. */
    static snex::ExternalDataHolder* getDataHolder (NodeBase* n);

    /** The controller's pooled interface updater, or null. */
    static taiv::PooledUIUpdater* getInterfaceUpdater (NodeBase* n);

protected:
    /** Binds the embedded object and hands it over; for the typed constructors. */
    void bindInternalData();

    data::base& dataNode;
    taiv::ComplexDataUIBase::Ptr currentlyUsedData;
    taiv::ComplexDataUIBase::SourceWatcher sourceWatcher;

private:
    void bind (taiv::ComplexDataUIBase* newObject);
    void writeEmbeddedContent();
    int getTreeIndex() const;

    struct NodeRef;
    std::unique_ptr<NodeRef> nodeRef;
    juce::WeakReference<snex::ExternalDataHolderWithForcedUpdate> forcedUpdateSource;
    const DataType dataType;
    const int index;
    juce::ValueTree dataTree;
    SlotTreeListener indexListener, contentListener;

    JUCE_DECLARE_NON_COPYABLE (dynamic_base)
};

/** A slot over one data class, owning its embedded object. */
template <class DataClass> class dynamicT : public dynamic_base
{
public:
    dynamicT (data::base& receiver, int slotIndex)
        : dynamic_base (receiver, getStaticDataType(), slotIndex),
          internalData (new DataClass())
    {
        bindInternalData();
    }

    static constexpr DataType getStaticDataType()
    {
        if constexpr (std::is_base_of_v<taiv::SliderPackData, DataClass>)
            return DataType::SliderPack;
        else if constexpr (std::is_base_of_v<taiv::Table, DataClass>)
            return DataType::Table;
        else if constexpr (std::is_base_of_v<taiv::MultiChannelAudioBuffer, DataClass>)
            return DataType::AudioFile;
        else if constexpr (std::is_base_of_v<taiv::FilterDataObject, DataClass>)
            return DataType::FilterCoefficients;
        else
            return DataType::DisplayBuffer;
    }

    taiv::ComplexDataUIBase* getInternalData() const override { return internalData.get(); }
    DataClass* getEmbeddedObject() const noexcept { return internalData.get(); }

private:
    juce::ReferenceCountedObjectPtr<DataClass> internalData;
};

/** Anything that hands out its node's data slot (the data wrapper). */
struct provider_base
{
    virtual ~provider_base() = default;
    virtual dynamic_base* getDataHandler() = 0;
};

} // namespace pimpl

namespace dynamic
{

/** The display-buffer slot: its tree also carries the ring buffer's display
    properties, each one a property of the slot tree. */
class displaybuffer : public pimpl::dynamicT<taiv::SimpleRingBuffer>
{
public:
    displaybuffer (data::base& receiver, int slotIndex);

    void initialise (NodeBase* n) override;

    /** A display property from the slot tree; void values are ignored. */
    void updateProperty (const juce::Identifier& id, const juce::var& newValue);

    /** What the property popup's "apply" does: sets every property of the
        edited object on the property object, which the function keeps alive;
        anything but an object changes nothing. */
    static std::function<void (const juce::var&)> makeApplyFunction (taiv::SimpleRingBuffer::PropertyObject::Ptr p);

private:
    pimpl::SlotTreeListener propertyListener;
};

/** The slider-pack slot: "NumParameters" of the slot tree sets the number of sliders. */
class sliderpack : public pimpl::dynamicT<taiv::SliderPackData>
{
public:
    sliderpack (data::base& receiver, int slotIndex);

    void initialise (NodeBase* n) override;
    void updateNumParameters (const juce::Identifier& id, const juce::var& newValue);

private:
    pimpl::SlotTreeListener numListener;
};

/** The audio-file slot: its buffer loads through the controller's pooled file
    provider, and "MinValue"/"MaxValue" of the slot tree follow its sample range. */
class audiofile : public pimpl::dynamicT<taiv::MultiChannelAudioBuffer>,
                  public taiv::ComplexDataUIBase::SourceListener
{
public:
    audiofile (data::base& receiver, int slotIndex);
    ~audiofile() override;

    void initialise (NodeBase* n) override;
    void onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;
    void sourceHasChanged (taiv::ComplexDataUIBase* oldSource, taiv::ComplexDataUIBase* newSource) override;

    /** "MinValue" a and "MaxValue" b set the buffer's range when a < b. */
    void updateRange (const juce::Identifier& id, const juce::var& newValue);

private:
    bool rangeSync = false;
    pimpl::SlotTreeListener rangeListener;
};

using table = pimpl::dynamicT<taiv::SampleLookupTable>;
using filter = pimpl::dynamicT<taiv::FilterDataObject>;

} // namespace dynamic
} // namespace scriptnode::data

namespace scriptnode::data
{
/** The data slot of a node (its object's, or the node's own), or null. */
pimpl::dynamic_base* getDataSlot (NodeBase* n);
} // namespace scriptnode::data

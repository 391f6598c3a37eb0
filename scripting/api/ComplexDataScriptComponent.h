#pragma once

#include "data/ExternalData.h"
#include "scripting/api/ScriptingApiContent.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace taiv
{
namespace ScriptingApi
{

/** A component that shows one complex data object: its own, made with it and
    released only with it, or one of another holder: a module named by
    "processorId" at the index in the type's data-index property, another
    complex-data component, or the holder of a script data reference. Anything
    that asks the component for an object of its type gets the one it shows.
    The interface wrappers follow the shown object as source listeners.
    Scripting or message thread; the data objects lock themselves. */
class Content::ComplexDataScriptComponent : public ScriptComponent,
                                            public snex::ExternalDataHolder,
                                            public ComplexDataUIUpdaterBase::EventListener
{
public:
    using DataType = snex::ExternalData::DataType;
    using EventType = ComplexDataUIUpdaterBase::EventType;

    ComplexDataScriptComponent (Content& parent, const juce::Identifier& name, DataType type);
    ~ComplexDataScriptComponent() override;

    // ScriptComponent: the shown object travels as "data" (its text form).
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** For "processorId" the ids of the modules below the script's sound
        generator that hold an object of this type. */
    juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;

    /** "processorId" and the data-index property switch the shown object. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    void updateDeactivatedProperties() override;

    // snex::ExternalDataHolder: the shown object for this type, whatever the index.
    int getNumDataObjects (DataType t) const override { return t == dataType ? 1 : 0; }
    Table* getTable (int index) override;
    SliderPackData* getSliderPack (int index) override;
    MultiChannelAudioBuffer* getAudioFile (int index) override;
    FilterDataObject* getFilterData (int) override { return nullptr; }
    SimpleRingBuffer* getDisplayBuffer (int) override { return nullptr; }
    bool isDataHolder() const override { return true; }

    /** Events of the shown object: nothing to save, a reader reads the shown
        object as it is. */
    void onComplexDataEvent (EventType, const juce::var&) override {}

    /** The index of the property that holds the data index. */
    virtual int getIndexPropertyIndex() const = 0;

    DataType getDataType() const noexcept { return dataType; }

    /** The object this component shows for the type (null for another type):
        the borrowed holder's, else the "processorId" module's at the data
        index, else its own. Does not change what is shown. */
    ComplexDataUIBase* resolveShownData (DataType t);

    /** Resolves the shown object again, moves the event listener to it and
        tells the source listeners when it differs from the last one told. */
    void refreshShownData();

    /** What the component shows now; null when its holder has nothing there. */
    ComplexDataUIBase* getShownData() const noexcept { return shownData.get(); }
    ComplexDataUIBase* getOwnData() const noexcept { return ownData.get(); }
    snex::ExternalDataHolder* getBorrowedHolder() const noexcept { return borrowedHolder.get(); }

    /** The interface wrappers: told (old, new) when the shown object changes. */
    void addSourceListener (ComplexDataUIBase::SourceListener* l) { sourceWatcher.addSourceListener (l); }
    void removeSourceListener (ComplexDataUIBase::SourceListener* l) { sourceWatcher.removeSourceListener (l); }
    const ComplexDataUIBase::SourceWatcher& getSourceWatcher() const noexcept { return sourceWatcher; }

    /** Offers the own object to the script processor at the index and shows
        the processor's object there (its own); a data reference to it, or
        undefined when the processor has no data lists or the index is refused. */
    juce::var registerAtParent (int index);

    /** A script data reference or another complex-data component becomes the
        borrowed holder; the integer -1 gives it up. A referral that would lead
        back to this component is refused. */
    void referToData (const juce::var& data);

    /** The longest chain of components referring to each other that is followed. */
    static constexpr int maxReferralDepth = 256;

protected:
    /** The data-index property's value as an index. */
    int getDataIndex() const;

    /** A content edit of the shown object makes its index the value and runs
        changed(), not as the user's edit; any other event does nothing. */
    void changedByAContentEdit (EventType t, const juce::var& value);

    void fillSavedValue (SavedValue& s) const override;

    /** The script methods "referToData" and "registerAtParent"; each type
        registers them at its own place in its method order. */
    static juce::var referToDataMethod (ApiClass* o, const juce::var& data);
    static juce::var registerAtParentMethod (ApiClass* o, const juce::var& index);

private:
    /** Whether borrowing from the holder would lead back to this component. */
    bool wouldReferToItself (snex::ExternalDataHolder* candidate) const;

    const DataType dataType;
    juce::WeakReference<snex::ExternalDataHolder> borrowedHolder;
    juce::WeakReference<ComplexDataUIBase> shownData;
    ComplexDataUIBase::Ptr ownData;
    ComplexDataUIBase::SourceWatcher sourceWatcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexDataScriptComponent)
};

/** A curve editor's model: a 512-value table of its own or of a module
    ("processorId", "tableIndex"), with the snap positions and the popup-text
    function that its editor reads. An edit of the table runs the control
    callback with the changed point's index (-1 for all), on the thread that
    delivers the table's event, as a slider pack's does. */
class Content::ScriptTable : public ComplexDataScriptComponent
{
public:
    ScriptTable (Content& parent, const juce::Identifier& name, int x, int y);
    ~ScriptTable() override;

    juce::Identifier getObjectName() const override;

    /** The shown table back to (0, 0), (1, 1); the value stays. */
    void resetValueToDefault() override;

    /** A text is the table's text form, as a save writes it (an edit kept
        for a task sets it back so); anything else is the value. */
    void setValue (const juce::var& newValue) override;

    /** The control callback at once, with the index last set; while values
        set here are kept, the table's text form is kept instead and set,
        callback and all, after what keeps it. Nothing before the Content is
        initialised. */
    void changed() override;

    /** A content edit of the table makes its index the value and runs changed(). */
    void onComplexDataEvent (EventType t, const juce::var& value) override;
    void updateDeactivatedProperties() override;
    void releaseScriptReferences() override;
    int getIndexPropertyIndex() const override { return 27; }

    /** The shown table's value at a normalised position, between two stored
        values; below 0 the first, from 511 / 512 on the last. 0 without a table. */
    double getTableValue (double position);

    /** Shows the module's table at the index. */
    void connectToOtherTable (const juce::String& processorId, int index);

    /** Stored whatever it is (a non-array is reported); the editor hears of it
        through a change message of "parameterId". */
    void setSnapValues (const juce::var& values);
    void setTablePopupFunction (const juce::var& f);

    const juce::var& getSnapValues() const noexcept { return snapValues; }
    const juce::var& getTablePopupFunction() const noexcept { return tablePopupFunction; }

    /** The snap values as numbers; empty when they are no array. */
    juce::Array<float> getSnapValuesAsFloats() const;

    /** The value popup's text of a point: the popup function's result (called
        with the table as this and x, y), else the default text. Message thread. */
    juce::String getTextForTablePopup (float x, float y);

    /** x and y through the table's text converters, else with two decimals, joined by " | ". */
    static juce::String getDefaultPopupText (const Table* table, float x, float y);

    /** A curve value as a rounded percentage: 0.256 is "26%". */
    static juce::String getCurveText (float curve);

private:
    juce::var snapValues = juce::var::undefined();
    juce::var tablePopupFunction = juce::var::undefined();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptTable)
};

/** A row of sliders over a slider-pack object of its own or of a module
    ("processorId", "SliderPackIndex"). Its value is the pack's buffer; an edit
    of the pack runs the control callback with the changed slider's index
    (-1 for all), on the thread that delivers the pack's event. */
class Content::ScriptSliderPack : public ComplexDataScriptComponent
{
public:
    ScriptSliderPack (Content& parent, const juce::Identifier& name, int x, int y);
    ~ScriptSliderPack() override;

    juce::Identifier getObjectName() const override;
    juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;

    /** "defaultValue" (sanitised) to every slider. */
    void resetValueToDefault() override;

    /** Count, range, step and flags go to the shown pack first; "parameterId"
        is not stored at all. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    /** The shown pack's buffer itself; undefined without a pack. */
    juce::var getValue() const override;
    bool exportsExchangedValue() const override { return false; }

    /** An array becomes the pack's new buffer (one slider per element), a Buffer
        is shared as it is; anything else is reported and changes no slider. */
    void setValue (const juce::var& newValue) override;

    /** Every bar of the data, set by the script's setValue: noted beside a
        user's edit on the face between its write and its word. */
    void valueSetByTheScript (const juce::var& newValue) override;

    /** The control callback at once, with the index last set; nothing before
        the Content is initialised. */
    void changed() override;

    /** The complex-data restore; the restore that follows an onInit keeps the
        count of sliders that onInit gave the pack, the stored values filling
        them as far as both reach. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getIndexPropertyIndex() const override { return 31; }

    /** A content edit of the pack makes its index the value and runs changed();
        one kept as it was written (usersEditPosted) is done already. */
    void onComplexDataEvent (EventType t, const juce::var& value) override;

    /** The face's editor is about to write an edit of the user's into the
        shown pack, told at the hub's tick. Message thread. */
    void usersEditToBeWritten();

    /** The face's editor wrote an edit of the user's into the shown pack
        (each bar written and the value it took) and posted its event for the
        hub's tick. Message thread. While values set here are kept (a
        compile, a task that sets control values), the edit is kept now, on
        the data as it stands, and set after what keeps it, its callback with
        it: a compile's restore writes the data it read before over the
        edit, maybe before the tick comes, or before this call. The edited
        data is the editor's: the road may give this pack other data
        meanwhile (the new onInit's referToData). */
    void usersEditPosted (const std::vector<std::pair<int, float>>& written, SliderPackData* edited);

    /** The user's edit of the data (this pack is its hub's listener), made
        on this pack's face or on another's that shows the same data: while
        this pack's script keeps values set here, the data as edited is kept
        for this pack, at the edit's place in the road's order (its write),
        and the tick's delivery of the edit marked with the mark runs
        nothing here. As it is set, only the bars the edits kept here wrote
        are set over the data as it stands then. Whether it was kept.
        Message thread. */
    bool keepTheUsersEdit (const juce::var& edited, const std::vector<std::pair<int, float>>& written, int mark, SliderPackData& data,
                           juce::uint64 writtenAt);

    /** The same edit for a pack whose script kept nothing: its callback is
        asked now, as the tick would ask it with the event's number, and the
        tick's delivery marked with the mark runs nothing here. Message
        thread, in turn with the hub's deliveries. */
    void hearOfTheUsersEditNow (const juce::var& told, int mark, SliderPackData& data);

    /** The user's edit kept here goes only to the data it was made on: the
        new onInit may have given this pack other data since. */
    bool takesAKeptValue (const juce::var& value) override;

    SliderPackData* getShownPack() const;

    /** Writes without notification: no callback. */
    void setSliderAtIndex (int index, double value);
    double getSliderValueAt (int index);

    /** A number to every slider; an array or Buffer element by element as far as
        both reach. Then the callback with -1, or only a display update when the
        all-values flag is off. */
    void setAllValues (const juce::var& value);
    int getNumSliders() const;

    /** Stored when it is an array (numSliders + 1 expected, reported otherwise). */
    void setWidthArray (const juce::var& widths);
    const juce::Array<juce::var>& getWidthArray() const noexcept { return widthArray; }

    /** The shown pack's buffer (no copy); undefined without a pack. */
    juce::var getDataAsBuffer() const;

    /** The most sliders "sliderAmount" gives; a larger count changes nothing. */
    static constexpr int maxSliderAmount = 65536;

    void setAllValueChangeCausesCallback (bool shouldCause) noexcept { allValueChangeCausesCallback = shouldCause; }
    bool doesAllValueChangeCauseCallback() const noexcept { return allValueChangeCausesCallback; }

private:
    juce::Array<juce::var> widthArray;
    bool allValueChangeCausesCallback = true;

    /** A script's set of bars of the data this pack shows (numBars < 0: a
        restore of it), noted in each pack of the content that shows the
        data, this one too, whose user's edit on the face is between its
        write and its word. */
    void noteBesideTheUsersEdits (int firstBar, int numBars);
    void noteBesideTheUsersEdit (int firstBar, int numBars, juce::uint64 restoreAskedAt);
    bool isOnAnAudioThread() const;

    // Whether values set here were kept as the user's edit on the face was
    // about to be written. Message thread.
    bool keptAsTheEditWasWritten = false;

    // The mark of the user's edit this pack kept as it was written: its
    // tick's delivery has nothing more to do here.
    std::atomic<int> editToldAs { 0 };
    std::atomic<const ComplexDataUIUpdaterBase*> editToldBy { nullptr };

    // From the write of the user's edit on this pack's face (values kept
    // then) to its word: whether a restore of the data came (through any
    // pack of the content showing it), and the bars the script set since
    // the last one, asked after the edit; whether a whole restore or a
    // user preset's load asked after the write (its stamp past the one the
    // write took) set the data, over which the edit has nothing more to
    // write or tell. A leaf lock (road and message thread), held for a few
    // steps. The write's stamp is taken at every write: the edit is kept at
    // that place, before a task asked after it.
    std::atomic<bool> editBeingWritten { false };
    static std::atomic<int> editsBeingWritten;
    std::mutex setsBesideTheEditLock;
    std::vector<int> barsSetBesideTheEdit;
    bool everyBarSetBesideTheEdit = false, restoredBesideTheEdit = false, overtakenBesideTheEdit = false;
    juce::uint64 editWrittenAt = 0;

    // The user's edit kept here as it was written, the bars it wrote (with
    // those of the edits kept before it, which it took the place of) and the
    // data it was made on, under the same lock (message thread, and the road
    // as it is set). A task asked before the edit that kept it (a preset's
    // load on its way) sets the other bars before the edit is set.
    juce::var editKeptHere;
    std::vector<std::pair<int, float>> barsKeptHere;
    ComplexDataUIBase::WeakPtr editKeptOn;
    std::atomic<bool> anEditKeptHere { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptSliderPack)
};

/** An audio file with a used sample range, of its own or of a module
    ("processorId", "sampleIndex"; samplers are offered too). The range is
    stored with the component's value as "rangeStart" and "rangeEnd". */
class Content::ScriptAudioWaveform : public ComplexDataScriptComponent
{
public:
    ScriptAudioWaveform (Content& parent, const juce::Identifier& name, int x, int y);
    ~ScriptAudioWaveform() override;

    juce::Identifier getObjectName() const override;

    /** "data" (or an older state's "fileName" when there is no "data"), then the range. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** For "processorId" the holders of audio files, then every sampler in tree order. */
    juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;

    /** Unloads the shown buffer's file; the value stays. */
    void resetValueToDefault() override;
    void updateDeactivatedProperties() override;
    int getIndexPropertyIndex() const override { return 31; }

    MultiChannelAudioBuffer* getShownBuffer() const;

    /** The shown buffer's used range; 0 without a buffer. */
    int getRangeStart() const;
    int getRangeEnd() const;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptAudioWaveform)
};

} // namespace ScriptingApi
} // namespace taiv

#pragma once

#include "core/threads/LockHelpers.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "data/ComplexDataUIBase.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>

namespace taiv
{

class MainController;

namespace ScriptingApi
{

/** The saved state of one interface: each component's value and the finished
    form its "Control" takes in a host's state and a user preset, which a
    reader writes without the script lock, so that it never waits for a compile
    or a task. It holds only what it owns: numbers and texts that no one changes
    once made (an object's value as its text) and a component's own complex
    data; another holder's data it names weakly and reads only under the
    lock that keeps it alive meanwhile.

    Who reads and writes it:
    - A component's value is given on any thread. A thread other than the audio
      thread that holds the script lock through the lock helper stages its gives,
      and the end of its hold publishes all it staged in one step; any other
      thread's give publishes value and saved form together, in one step under
      the slot's lock.
    - The audio thread only exchanges the value and marks it given: it writes no
      text; a value it replaces waits in the slot's room for replaced values
      (made beforehand by other threads) for the next other thread that gives
      there, the end of a hold of the script lock, a reader, or the
      interface's update tick. Another thread's give empties the room in the
      same step as it exchanges the value, so the value it gave always finds
      room and is never freed on the audio thread. Only when the audio thread
      replaces more values that hold memory between two such visits than the
      room holds (8 at first, twice the most found used after a visit) does
      it free one itself: a value it gave, which its own script made.
    - The text of an object or array is written only by a thread that holds the
      script lock, so that no script changes the object meanwhile: the giver,
      when it is in a script run; for the audio thread's gives, the start and end
      of every hold through the lock helper. At the end of each such hold the
      object values are written again, so that an object a script changed in
      place is saved as it is; a hold with no object value does nothing there.
      A slot whose value is an object no more leaves that list there, or when
      a reader finds it so, under the slot's lock; a later object lists it
      again.
    - The audio thread's holds tell no one (a listener may allocate); they
      name their owner and are counted. A reader writes those texts itself
      only when one is awaited (an object the audio thread gave, or object
      values and an audio hold since they were last written): it waits for
      the audio thread's hold to end (never for another thread's) and holds
      the lock as long as writing them takes. An audio callback that tries the
      lock in that time skips; with nothing awaited no lock is tried.
    - What a control saves besides its value (saveInPreset, a slider's range,
      which data it shows) changes on the scripting and message threads; the
      shown data's content is read as it is, whoever edits it. Another
      holder's data (a module's table) is held weakly and read under the data's
      lifetime lock (see ComplexDataUIBase), which a reader takes for each such
      read and whoever lets a data object's last reference go takes to clear
      it; the audio thread takes it for neither.
    - The list of slots changes with the end of a build, on its thread.
    - Readers (a host's state request, a user preset) run on any thread but the
      audio thread. */
class SavedState : private LockHelpers::ScriptLockListener
{
public:
    /** What a control saves of complex data: its text ("data"), a slider
        pack's value (its buffer), an audio file's used range. */
    struct DataForm
    {
        juce::String text;
        juce::Range<int> audioRange;
        bool isPack = false, isAudioFile = false;
        bool hasPackBuffer = false;

        /** Reads the data once, under its own locks. */
        static DataForm of (const ComplexDataUIBase& data);

        /** A slider pack's value: "JSON" and the text of its buffer; undefined
            without one. */
        juce::var getPackValue() const;
    };

    /** What a "Control" saves besides its type and id. */
    struct Entry
    {
        /** "value": a number, a bool, a text, or "JSON" and the text of an
            object or array; never an object itself. A slider pack's is written
            from its data. */
        juce::var value;

        /** The shown data when it is the component's own: held, so that a
            state saved while a build drops the component still has it. */
        ComplexDataUIBase::Ptr ownData;

        /** The shown data of another holder (a module, another component):
            held weakly, so that it goes with its holder, who may replace or
            remove it on another thread while a reader reads it; a reader
            finds and reads it under the data's lifetime lock. */
        ComplexDataUIBase::WeakPtr otherData;

        /** The form a reader writes now, from the shown data as it is; false
            without shown data, or when another holder's is gone. Not the
            audio thread. */
        bool getDataForm (DataForm& form) const;

        double rangeMin = 0.0, rangeMax = 1.0;
        bool hasRange = false; ///< a slider in the "Range" style: "rangeMin" and "rangeMax"
        bool inPreset = true;  ///< "saveInPreset"
    };

    /** One component's value and what its control saves, shared by the
        component and the state. Everything in it is guarded by its lock, the
        component's value lock: the audio thread takes the write side only to
        exchange the value, which never allocates. */
    struct Slot : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Slot>;

        ReadWriteSpinLock lock;
        juce::var value { 0.0 }; ///< the component's own value
        Entry saved, staged;
        /** What the audio thread replaced, in the room other threads made for
            it: freed by the next other thread that gives here, the end of a
            hold of the script lock, a reader or the update tick, which make
            the room again. */
        std::vector<juce::var> retired;
        juce::Identifier type, id;
        juce::uint32 numAudioGives = 0;
        bool hasStaged = false;
        bool givenByAudio = false; ///< the value came from the audio thread: saved.value is older
        bool savesValue = true;    ///< whether "value" is this value (not a label's text, a pack's data)
        bool listedAsObject = false;

        Slot() { retired.reserve (minRetiredRoom); }
    };

    /** The room for replaced values each slot has at least; an emptier makes
        twice as much as it found used, so that the audio thread's room grows
        with what it gives between two other threads' visits. */
    static constexpr size_t minRetiredRoom = 8;

    explicit SavedState (MainController* mc);
    ~SavedState() override;

    /** Any thread: the slot takes v as its value and v the previous one, which
        the caller lets go outside the lock. savesValue: whether "value" is it. */
    void give (Slot& slot, juce::var& v, bool savesValue);

    /** Scripting or message thread: what the control saves besides its value
        (with it too when withValue is set), from the component as it is now. */
    void saveProperties (Slot& slot, const Entry& current, bool withValue);

    /** Once a component is made: its type, id and what it saves now. */
    void registerSlot (Slot& slot, const juce::Identifier& type, const juce::Identifier& id, bool savesValue,
                       const Entry& current);

    /** The components' slots in their order, at the end of a build: published
        with the end of its hold when the builder holds the script lock. */
    void setSlots (std::vector<Slot::Ptr> slots);

    /** The "Content" tree of every slot saved in presets, without the script
        lock: what was given so far, except what a hold of the script lock by
        another thread gives until that hold ends; the data as it is now. The
        object values (given by the audio thread, or changed in place by a
        script it ran) are written once that thread's hold of the script lock
        ends, which it waits for a bounded time. Not the audio thread. */
    juce::ValueTree exportWithoutLock() const;

    /** The "Control" of an entry: "type", "id", "value", then "rangeMin" and
        "rangeMax", the data's text as "data", an audio file's "rangeStart"
        and "rangeEnd". A slider pack is read once for its value and data. */
    static juce::ValueTree createControl (const juce::Identifier& type, const juce::Identifier& id, const Entry& entry);

    /** "value" as a control saves it: "JSON" and the one-line text of an
        object or array (15 decimal places at most), anything else as it is. */
    static juce::var toSavedForm (const juce::var& value);

    /** Not the audio thread: frees what the audio thread replaced in any
        slot; nothing to do unless it replaced something since. Besides the
        other threads' gives, the end of a hold and a reader, the interface's
        update tick calls it after the audio thread gave, so that a long
        stretch of its gives without other visits does not fill the room. */
    void freeRetired() const;

    /** Under the script lock: no hold's end publishes while the owner goes. */
    void stopFollowingScriptLock();

    /** The longest a reader waits for the audio thread's hold of the script lock. */
    static constexpr double maxWaitForAudioSeconds = 0.25;

private:
    using SlotList = std::vector<Slot::Ptr>;

    /** Whether the calling thread stages what it gives. */
    bool isStaging() const;

    void giveOnAudioThread (Slot& slot, juce::var& v, bool savesValue);

    /** Under the script lock: saves the slot's value as it is now when the
        audio thread gave it (at once), or, unless onlyAudioGives, when it is an
        object whose text changed (staged with the ending hold). */
    void writeText (Slot& slot, bool onlyAudioGives);

    /** Not the audio thread: in one hold of the slot's lock, takes out the
        values the audio thread replaced there, leaves fresh room (made
        outside the lock) in their place and runs step, so that the audio
        thread's next replacement finds room. What was taken out is the
        caller's to free outside the lock. */
    template <typename Step> static std::vector<juce::var> emptyRoomAnd (Slot& slot, Step&& step);

    /** Every slot of the published list and of the list a hold staged. */
    template <typename Visit> void forEachSlot (Visit&& visit) const;

    /** Under the script lock: the texts of what the audio thread gave. */
    void writeAwaitedTexts();

    /** At the end of a hold: the object values again, changed in place or not. */
    void writeObjectTexts();

    /** Whether a listed slot leaves the object list: its component went, or
        its value is an object or array no more. */
    static bool isGoneOrNoObject (Slot& slot);

    /** Not the audio thread: drops those slots from the object list and
        unlists them, so that an object given there later is listed again;
        with none left, no hold or reader writes object texts. */
    void pruneObjects() const;

    /** Whether a reader writes texts under the script lock first: an object the
        audio thread gave, or object values and a hold of the audio thread
        since they were last written. */
    bool areTextsAwaited() const;

    /** Takes the script lock once the audio thread's hold ends, so that its
        start and end write the texts; gives up behind any other holder. */
    void writeTextsWhenTheAudioThreadLets() const;

    /** First change of a staged slot since the last commit: true when listed now. */
    static bool beginStaging (Slot& slot);
    void stage (const Slot::Ptr& slot);
    void listObject (const Slot::Ptr& slot);
    void commitStaged();

    void scriptLockTaken() override { writeAwaitedTexts(); }
    void scriptLockReleasing() override;

    MainController* const mainController;
    bool followsScriptLock = false;

    // Readers take the read side for the list and each slot they copy; a
    // commit changes list and staged slots under the write side.
    std::shared_ptr<const SlotList> slots;
    mutable ReadWriteSpinLock listLock;

    // What a hold of the script lock staged, for its end: its thread stages
    // and commits, other threads' gives reach the staged form under each slot's lock.
    juce::SpinLock stagingLock;
    std::shared_ptr<const SlotList> stagedList;
    SlotList stagedSlots;
    std::atomic<bool> hasStagedWork { false };

    // The slots whose value was an object or array: given on any thread but
    // the audio thread, read at the end of every hold; pruned there and by a
    // reader once values are objects no more.
    mutable juce::SpinLock objectLock;
    mutable std::shared_ptr<const SlotList> objectSlots;
    mutable std::atomic<bool> hasObjects { false };

    // Set by the audio thread when it gives an object or array.
    std::atomic<bool> textsAwaited { false };

    // The audio thread's holds of the script lock counted when the object
    // values were last written: one more since, and they may have changed.
    std::atomic<juce::uint32> audioHoldsWritten { 0 };

    // Set by the audio thread when it replaced a value that holds memory.
    mutable std::atomic<bool> valuesRetired { false };

    JUCE_DECLARE_NON_COPYABLE (SavedState)
};

} // namespace ScriptingApi
} // namespace taiv

#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/SuspendableTimer.h"
#include "scripting/api/ScriptingApiContent.h"
#include "modules/Processor.h"
#include "modules/ScriptParameterHandler.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace taiv
{

class MainController;
class Processor;
class JavascriptProcessor;

/** Gives a module a script interface: the Content whose components are its
    attributes, the control callbacks that run when a component's value
    changes, and the restore of component values. A change from the message
    thread runs its script on the "Javascript Thread"; from any other thread
    at once under the script lock, except on an audio thread that finds the
    lock busy: there the latest value per component waits in the component's
    entry of the control record and runs as a high-priority job at the next
    tick, never blocking. */
class ProcessorWithScriptingContent : public SuspendableTimer::Manager
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** The components as the module's parameter set: ids, count, values, and
        setting one runs its control callback. */
    class ContentParameterHandler : public ScriptParameterHandler
    {
    public:
        explicit ContentParameterHandler (ProcessorWithScriptingContent& p) : owner (p) {}

        juce::Identifier getParameterId (int index) const override { return owner.getContentParameterIdentifier (index); }
        int getNumParameters() const override { return owner.getNumScriptParameters(); }
        void setParameter (int index, float newValue) override { owner.setControlValue (index, newValue); }
        float getParameter (int index) const override { return owner.getControlValue (index); }

    private:
        ProcessorWithScriptingContent& owner;
    };

    ProcessorWithScriptingContent (MainController* mc, Processor& owner);
    ~ProcessorWithScriptingContent() override;

    void suspendStateChanged (bool suspended) override;

    virtual int getFirstScriptEditorStateIndex() const { return 4; }

    /** The dispatch of one component change: macro, module connection, own
        callback or onControl, then the change message. */
    virtual void controlCallback (ScriptComponent* component, const juce::var& value);

    virtual int getControlCallbackIndex() const = 0;

    /** Every component entry of the property tree, nested ones included. */
    int getNumScriptParameters() const;

    /** While it lives, the calling thread sets again the values the content
        held before a compile rebuilt it: the host heard each of them then
        (or set it), so none is its news; a report still on its way to it,
        and what is set after the restore (a value kept meanwhile), are. */
    struct ScopedOwnValuesRestore
    {
        explicit ScopedOwnValuesRestore (ProcessorWithScriptingContent& p) noexcept
            : owner (p), previous (p.ownValuesRestorer.exchange (juce::Thread::getCurrentThreadId()))
        {
        }

        ~ScopedOwnValuesRestore() noexcept { owner.ownValuesRestorer.store (previous); }

        ProcessorWithScriptingContent& owner;
        const juce::Thread::ThreadID previous;
    };

    /** Sets a component's value and runs its control callback (radio groups
        reset their other buttons first): the one door of every mover, for a
        number (any thread), a text or an object (a label's text, a pack's
        data; never an audio thread's). */
    void setControlValue (int index, const juce::var& value);

    /** A value a component took on this thread whose callback is asked for
        (a script's own change, a pack's edit, a restore a script asked):
        while values set here are kept (see setControlValue) it is kept, and
        set again, callback and all, after what keeps it; true then. Any
        thread (an audio thread keeps numbers only); never allocates on an
        audio thread. Kept at the place given where it was asked before it
        was set (a user's edit on the face, told after its write), else at a
        new one. */
    bool keepChangedValue (int index, const juce::var& value, juce::uint64 askedAt = 0);

    /** A number a script set on this thread without asking for its callback
        (setValue without changed()): while values set here are kept it is
        kept too, and set again after what keeps it, with no callback; true
        then. Any thread; never allocates on an audio thread. */
    bool keepSetValue (int index, const juce::var& value);

    /** A number a script set on its component here that nothing kept (its
        setValue, or the value its changed() asks the callback of, unless the
        record holds that value already): the record takes it as asked last,
        as it takes every other mover's, at the place a set of no place of
        its own takes (a task's running here, a run at once, the last stamp).
        Unread, a host's value stamped before it and kept later would take
        its word, and read as asked last over it. Any thread; never
        allocates, locks or waits. */
    void noteTheScriptsSet (int index, const juce::var& value, bool unlessTheRecordHoldsIt = false) noexcept;

    /** Once a kept value of the control was set: a script's set made since
        the component took it, which took no word, is noted at the last
        stamp. Where kept values are set; never allocates, locks or waits. */
    void noteASetMadeWhileItWasBeingSet (int index) noexcept;

    /** Whether a value set on the calling thread is kept now. Any thread;
        never allocates, locks or waits. */
    bool keepsControlValuesSetHere() const noexcept;

    /** The component's value; 1.0 without one. */
    float getControlValue (int index) const;

    /** The value asked last of the component while one kept for a task or a
        compile waits to be set (the component holds an older one until
        then, also once the task's end took it to set it), or while a set
        that may give a later value back crosses it (the component may hold
        its value on its way out), from the control record; none while
        nothing waits or crosses, when the
        component holds the value asked last (a script's own set of it
        included), nor while what waits is an audio thread's value left in
        its slot, older than the record's word, no task on its way (it gives
        way to that word's set, which the component took). Where the word
        is a host's value stamped before a task that set the component, the
        task's set (the host's gives way to it). Any thread; never
        allocates, locks or waits. */
    std::optional<float> getValueAskedLast (int index) const noexcept;

    /** The value the control record holds as asked last of the component
        through the one door, whether or not it waits; none before the first.
        Any thread; never allocates, locks or waits. */
    std::optional<float> getRecordedValueAskedLast (int index) const noexcept;

    /** Whether a value the host handed over waits for a task or a compile
        to be set on the component, or was set past one that waits. Any
        thread; never allocates, locks or waits. */
    bool isAHostValueKept (int index) const noexcept;

    /** The host's change gesture of the component's parameter, open from a
        press on its control to the release; none where it is no host
        parameter, or its properties are not readable within a short wait
        (a compile on the road holds them). Message thread, holding no lock. */
    std::unique_ptr<Processor::UsersGesture> beginTheUsersGestureOf (int index);

    /** Whether a value the host handed over waits for a task or a compile,
        or was taken from there to be set and may still give way to a task
        asked after it: until then the record's value asked last is the
        host's own, which may not be what the control comes to hold. Any
        thread; never allocates, locks or waits. */
    bool isAHostValueOnItsWayFromItsKeeping (int index) const noexcept;

    /** The value asked last of the control when the host asked it (its own
        value, handed over); none when another road asked the last one. Any
        thread; never allocates, locks or waits. */
    std::optional<float> getHostsValueAskedLast (int index) const noexcept;

    /** Whether the record holds a value of the component asked after the
        stamp, none waiting for a task (but an audio thread's older value left
        in its slot, its task ended): a host's value stamped there gives way
        to it as it arrives. Any thread; never allocates, locks or waits. */
    bool isAskedAfter (int index, juce::uint64 stamp) const noexcept;

    /** Whether a task asked after the stamp set the control (its own value):
        a host's value stamped there gives way to it as it arrives, whatever
        the record holds meanwhile. Any thread; never allocates, locks or waits. */
    bool isSetByATaskAskedAfter (int index, juce::uint64 stamp) const noexcept;

    /** Called, while set, on the thread that sets a number on a control, once
        the record holds it and before the component takes it, with the
        control's index and the value: tests hold a thread there, as a busy
        machine may. An audio thread's call too: it must not allocate, lock
        or wait without bound. */
    using BeforeTheComponentTakesIt = void (*) (int index, float value);
    static std::atomic<BeforeTheComponentTakesIt> beforeTheComponentTakesIt;

    /** Called, while set, on the thread that runs a control's callback, before
        the host is told of its value, with the control's index and the value:
        tests hold a thread there, as a busy machine may. Never on the audio
        thread's behalf may it allocate, lock or wait without bound. */
    static std::atomic<BeforeTheComponentTakesIt> beforeTheHostHearsOfACallback;

    /** Called, while set, on the thread that sets a number on a control, once
        the component took it and before its callback runs, with the control's
        index and the value: tests hold a thread there, as a busy machine may.
        An audio thread's call too: it must not allocate, lock or wait without
        bound. */
    static std::atomic<BeforeTheComponentTakesIt> afterTheComponentTookIt;

    /** Called, while set, on the thread that sets the values kept for a task
        or a compile, with each one's index and value (a number's) once it
        was taken and before it is set (or gives way): tests hold a thread
        there, as a busy machine may. */
    static std::atomic<BeforeTheComponentTakesIt> asAKeptValueIsSet;

    /** Called, while set, on an audio thread that keeps a number for a task
        on its way, with the control's index and the value, once it found
        such a task and before the value takes the control's slot: tests
        hold the thread there, as a busy machine may. It must not allocate,
        lock or wait without bound. */
    static std::atomic<BeforeTheComponentTakesIt> asAValueTakesItsSlot;

    /** Called, while set, on an audio thread that keeps a number for a task
        on its way, once the value holds the control's slot and the record and
        before it looks whether the task is still on its way: tests hold the
        thread there. It must not allocate, lock or wait without bound. */
    static std::atomic<BeforeTheComponentTakesIt> asAValueTookItsSlot;

    /** Called, while set, on an audio thread that keeps a number for a task
        on its way, once the value holds the control's slot and before the
        record notes it: tests hold the thread there, as a busy machine may.
        It must not allocate, lock or wait without bound. */
    static std::atomic<BeforeTheComponentTakesIt> asAValueNotesItself;

    /** Called, while set, on a thread (never an audio thread) that keeps a
        number set elsewhere, once it found the value is to wait and before
        the list holds it, with the control's index and the value, under the
        list's lock: tests hold a thread there, as a busy machine may. */
    static std::atomic<BeforeTheComponentTakesIt> asAValueIsKept;

    /** Within it, a set on this thread is no user's edit on the face: a
        data event delivered later by its timer tells no longer who made it
        (a script's set, a restore, the user). */
    struct ScopedNoUsersEdit
    {
        ScopedNoUsersEdit() noexcept;
        ~ScopedNoUsersEdit();
        ScopedNoUsersEdit (const ScopedNoUsersEdit&) = delete;
        ScopedNoUsersEdit& operator= (const ScopedNoUsersEdit&) = delete;

    private:
        bool previous;
    };

    /** Content made its component of that index (a compile's build, onInit's
        add, a rebuild): the control record has an entry for it from now on,
        and holds no value asked of a component it replaced, unless one
        waits for a task or a compile. Not on an audio thread. */
    void componentMade (int index);

    juce::Identifier getContentParameterIdentifier (int index) const;

    /** Puts saved component values into the content. */
    void restoreContent (const juce::ValueTree& restoredState);

    void runCustomControlCallback (ScriptComponent* component, const juce::var& value, juce::Result& result);
    void runOnControlCallback (ScriptComponent* component, const juce::var& value, juce::Result& result);

    ScriptingApi::Content* getScriptingContent() const noexcept { return content.get(); }

    ContentParameterHandler& getContentParameterHandler() noexcept { return contentParameterHandler; }
    const ContentParameterHandler& getContentParameterHandler() const noexcept { return contentParameterHandler; }

    /** The definitions the content builds on; the script processor's device tree. */
    virtual juce::ValueTree getContentPropertyTree() const { return {}; }

    /** Content.makeFrontInterface; only the script MIDI processor acts on it. */
    virtual void setIsFrontInterface (bool) {}

    /** Set while onInit or a control callback of this module runs. */
    bool isInCallback() const noexcept { return callbackFlag.load(); }
    void setCallbackFlag (bool isRunning) noexcept { callbackFlag.store (isRunning); }

    juce::ValueTree restoredContentValues { "Content" };

    /** From a compile's export of the values on (its thread calls it): a
        control value another thread sets meanwhile (the user's knob, a
        host's parameter, the host's automation on the audio thread) is kept
        instead of reaching the components the compile rebuilds, and is set
        after the compile's restore. */
    void keepControlValuesSetElsewhere();

    /** Ends the keeping and sets the values kept since (by the index each
        had when set, which a rebuild keeps for a component it finds again),
        in the order asked, callbacks and all: after the compile's restore,
        or at a compile that failed. Those asked after a task that sets
        control values still on its way stay kept for it. */
    void takeKeptControlValues();

    /** As a compile ends, under the script lock: the callbacks the message
        thread queued on the road for the old script (a drag's, a host's
        value set there), which a compile on the road drops, and those an
        audio thread parked, run with what each control holds after the
        restore. The restore set each control again with its
        callback, but the values it set after a callback moved another control
        (a linked knob's follower) undid that move. */
    void runCallbacksTheCompileDropped (bool compiledOnTheRoad);

    /** A compile lets go of a callback asked for the component (its
        changed() waited for its tick): it runs as the compile ends. */
    void noteCallbackDropped (int index) noexcept;

    bool isKeepingControlValues() const noexcept { return keepingThread.load() != nullptr; }

    /** The values kept while tasks that set control values were on their
        way (see JavascriptThreadPool::ControlValueTask) that were asked
        before the stamp, set in the order asked, each with its callback. */
    void setKeptControlValues (juce::uint64 askedBefore);

    Processor& getOwnerProcessor() const noexcept { return ownerProcessor; }

protected:
    /** Made by the module type once its script side exists. */
    void setContent (ScriptingApi::Content* newContent) { content = newContent; }

    /** The JavascriptProcessor side, null for modules without one. */
    JavascriptProcessor* getScriptProcessor() const;

    MainController* controllerOfContent;

private:
    /** B4 and B6: the script part of a change, here or as a job; given the
        control's callbacks counted as the change began, it gives way to one
        run since with the value the control holds instead. Given the place
        its value was asked at, it gives way to a callback run already for
        a value asked after it, whatever the control holds. */
    void runScriptBranch (ScriptComponent* component, const juce::var& value,
                          std::optional<juce::uint32> callbacksCountedBefore = std::nullopt, juce::uint64 askedAt = 0);

    /** A callback as a task on the road at its place in the road's order
        (askedAt; the message thread's at the place it takes now): a drag's,
        a script's tick, or a host's value that met a task on its way. It
        runs before a task asked after it; behind one that began, or once a
        callback of the control ran since callbacksBefore, it gives way when
        the control holds another value; placeAsked is its value's own place
        for the record's rules. */
    void queueCallbackOnTheRoad (ScriptComponent* component, const juce::var& value, juce::uint64 askedAt,
                                 juce::uint64 placeAsked, juce::uint32 callbacksBefore);

    /** Runs the changes an audio thread parked while the script lock was busy. */
    void runPendingControlChanges();

    /** A component's entry in the control record. Words of KeptValue::pack,
        0 for none, each beside the latest stamp it was written with (see
        KeptValue::unpack). */
    struct ControlEntry
    {
        // The value asked last, kept or set, stamped in the road's one order
        // (and whether it was set with nothing kept: isSetWithNothingKept).
        std::atomic<juce::uint64> asked { 0 }, askedUpTo { 0 };

        // An audio thread's value kept while values set there are.
        std::atomic<juce::uint64> kept { 0 }, keptUpTo { 0 };

        // A value waits in the locked list of kept values.
        std::atomic<bool> keptInList { false };

        // Kept values taken at a task's end and not yet set: what was asked
        // last is still the record's until they are.
        std::atomic<int> beingSet { 0 };

        // The last set of a task that sets control values made of its own
        // (its value, at the place the task was asked): a value kept asked
        // before that task gives way to it, though kept only after the
        // task's first look for kept values, where the record tells nothing
        // of the task's set (written as a value waited, or taken over).
        std::atomic<juce::uint64> setByATask { 0 }, setByATaskUpTo { 0 };

        // A callback an audio thread left for the script's thread (its value's
        // bits with the top bit set).
        std::atomic<juce::uint64> parked { 0 }, parkedUpTo { 0 };

        // The script callbacks run for the component: one the message thread
        // queued on the road sees whether another ran since it was queued.
        std::atomic<juce::uint32> callbacksRun { 0 };

        // Sets that gave the component their value and have yet to look
        // whether one asked after them holds (then they give it that one
        // back): meanwhile the component may hold a value on its way out.
        std::atomic<int> crossing { 0 };

        // The latest place in the road's order of a value whose callback ran
        // (of those asked at a place of their own): one queued, parked or
        // waiting for the script lock that was asked before it is overtaken.
        // And the value of the last callback run (NaN for no number). Written
        // and read under the script lock, under which every callback runs.
        std::atomic<juce::uint64> lastAskRun { 0 };
        std::atomic<float> lastHeard { std::numeric_limits<float>::quiet_NaN() };

        // The last callback the message thread queued on the road, by a
        // number of its own (0 once it ran): a compile on the road drops it
        // with the old script's tasks. And one a compile let go of otherwise
        // (an audio thread's parked for a component made anew, a changed()
        // waiting for its tick).
        std::atomic<juce::uint32> callbacksQueued { 0 }, queuedCallback { 0 };
        std::atomic<bool> callbackDropped { false };
    };

    /** An entry per component, at least as many as the content ever had.
        Grown off the audio thread, read on any through one atomic pointer to
        a table of entries that never move: a table replaced stays until the
        processor ends, and each is at least twice the one before, so the
        tables take less than twice the last. */
    class ControlRecord
    {
    public:
        ControlEntry* find (int index) const noexcept;
        int size() const noexcept;
        void makeRoomFor (int numComponents);

    private:
        struct Table
        {
            int size = 0;
            std::unique_ptr<ControlEntry*[]> entries;
        };

        std::atomic<const Table*> table { nullptr };
        std::mutex growLock;
        std::vector<std::unique_ptr<Table>> tables;
        std::vector<std::unique_ptr<ControlEntry[]>> entryBlocks;
    };

    struct PendingControls : public LockfreeAsyncUpdater
    {
        explicit PendingControls (ProcessorWithScriptingContent& o) : owner (o) {}
        void handleAsyncUpdate() override;

        ProcessorWithScriptingContent& owner;
        ControlRecord record;

        // Whether an audio thread's kept value may wait in the record, and
        // the scans of the slots running (one looks while another runs).
        std::atomic<bool> keptOnTheAudioThread { false };
        std::atomic<int> slotScansRunning { 0 };
    };

    /** A value set while it is kept: by the index it had, with its place in
        the road's order, whether the host made it (set again, it is no
        news for the host) and whether its callback was asked for (a
        script's set without changed() sets the value alone). A text or an
        object only off the audio thread, whose slots hold a number. */
    struct KeptValue
    {
        int index;
        juce::var value;
        juce::uint64 stamp;
        bool fromHost;
        bool withoutCallback = false;

        // What the record held of the control as the value was taken to be
        // set (0 while kept): a set that changed it since came after.
        juce::uint64 askedAsTaken = 0;

        // A task's mark of the control that an earlier value's callback made
        // here meanwhile (a preset it loaded at once): no task asked after
        // this value, though stamped later (0: none).
        juce::uint64 setByATaskHere = 0;

        /** One word for an audio thread's slot: never 0, the stamp's lower
            29 bits. Its writer notes the whole stamp in the word's UpTo beside
            it first (noteWrittenUpTo), and a reader that loaded the word
            completes the bits from that, loaded after the word: the words a
            slot was written with lately are within 2^29 stamps of each
            other, however many stamps were taken since (a knob nobody moved
            for days), where the last stamp taken could complete an old
            word's bits to a place later than a new set's. A writer's
            exchange is a strong one: one that fails met a word written
            meanwhile, near the stamp it noted. Any thread; atomics alone,
            no heap or lock. */
        juce::uint64 pack() const noexcept;
        static KeptValue unpack (int index, juce::uint64 word, const std::atomic<juce::uint64>& writtenUpTo) noexcept;
        static void noteWrittenUpTo (std::atomic<juce::uint64>& writtenUpTo, juce::uint64 stamp) noexcept;
    };

    /** Whether a value set on this thread now is the user's edit on the
        face: the message thread outside any task that sets control values,
        compile, script run or script tick, and no host's value of the
        component. Never allocates, locks or waits. */
    bool isTheUsersEditHere (const ScriptComponent& c) const noexcept;

    /** The user's edit of a control the saved state holds beside the host's
        parameters marks the state changed for the host (told later, on the
        message thread with no lock held); any other set tells nothing. */
    void tellTheHostOfTheUsersEdit (const ScriptComponent& c) const noexcept;

    /** Keeps the value when values set on this thread are kept; true then.
        A value asked before (the user's move, stamped as it came) keeps that
        place; a host's keeps its hand-over's. */
    bool keepIfKeptHere (int index, const juce::var& value, bool withoutCallback = false, juce::uint64 askedAt = 0);

    /** The audio thread's keep: into the component's entry, no lock, no
        heap. False when it cannot keep it there (no such component) or the
        keeping ended meanwhile and it took its value back: then the caller
        sets it. */
    bool keepOnTheAudioThread (int index, float value, bool fromHost, bool withoutCallback, juce::uint64 hostStamp) noexcept;

    /** Whether the record holds a host's value of the component handed over
        after the stamp, kept or set. */
    bool isAskedByTheHostAfter (int index, juce::uint64 stamp) const noexcept;

    /** Writes the entry's value asked last unless one asked later is there;
        with unlessKept, not while a value kept for the component waits
        (which was asked after the one set now), unless overAnOlderKeptValue
        (a task's own set) and the word it would replace is older; with
        overATasksSet (a value kept now, none other waiting), also over a
        later one the host did not hand over, but with notOverALaterTasksSet
        (an audio thread's) not over the set of a task asked after it, and
        never over a later one set with nothing kept (withNothingKept: no
        task or compile kept values, none waited for the control). */
    void noteAsked (int index, float value, juce::uint64 stamp, bool fromHost, bool unlessKept, bool overATasksSet = false,
                    bool overAnOlderKeptValue = false, bool notOverALaterTasksSet = false, bool withNothingKept = false) noexcept;

    /** Whether the record's word is of a set made with nothing kept (see noteAsked). */
    static bool isSetWithNothingKept (juce::uint64 word) noexcept;

    /** A task that sets control values set the control (its own value, not
        a kept one or a compile's restore): noted with the stamp the task
        was asked at, unless a task asked later noted one. */
    void noteTheTasksSet (int index, float value, juce::uint64 taskAskedAt) noexcept;

    /** Whether a task asked after the kept value's stamp set the control:
        the value gives way, and the record takes the task's set. */
    bool givesWayToATaskAskedAfter (int index, juce::uint64 keptAt, juce::uint64 setByATaskHere) noexcept;

    /** After a set of the value asked at the stamp: while the record holds
        one asked after it (with toTheHostAlone, one the host handed over,
        or one set since the record held orSetSince) and none waits for a
        task (but an audio thread's older value left in its slot, its task
        ended), the component takes that one (its own set may have gone
        before this one's); true then. */
    bool givesWayToALaterValue (ScriptComponent& target, int index, juce::uint64 stamp, bool toTheHostAlone,
                                std::optional<juce::uint64> orSetSince = std::nullopt) noexcept;

    /** Whether what waits for the component is only an audio thread's value
        left in its slot, older than the stamp, its task ended: nothing kept
        in the list, being set or kept by a compile, no task on its way. It
        gives way to the set asked at the stamp, which waits for nothing, as
        it takes its slot back. Never allocates, locks or waits. */
    bool isOnlyAnOlderValueInItsSlot (const ControlEntry& entry, int index, juce::uint64 stamp) const noexcept;

    /** Whether the component holds a number other than the one asked for,
        where a set crossing it (one that may give a later value back) has
        passed; while one crosses it, whether the record asks another. */
    bool holdsAnotherValue (const ScriptComponent& component, const juce::var& asked) const noexcept;

    /** Whether the record holds a value of the control asked after a kept
        value's stamp that the host handed over or that was set with nothing
        kept, or, given what it held as the kept value was taken, one set
        since (none waiting for a task). */
    bool isAskedAfterAKeptValue (int index, juce::uint64 stamp, std::optional<juce::uint64> setSince) const noexcept;

    /** The kept values asked before the stamp, in the order asked; with
        stopKeeping the compile's keeping ends under the same lock. */
    std::vector<KeptValue> takeKeptBefore (juce::uint64 askedBefore, bool stopKeeping);

    /** Sets the value as a kept one: its callback runs (none for a script's
        set without changed()), and one the host made tells the host nothing. */
    void setKeptValue (const KeptValue& v);

    /** Sets the values takeKeptBefore took, in order: each counts as waiting
        until it is set, or until a callback throws past it. A task that a
        value's callback begins here (a preset it loads at once) is no newer
        ask of the values after it: they were asked after that value. */
    void setTakenValues (std::vector<KeptValue> taken);

    /** setControlValue past the keeping; a kept value with the stamp it was
        kept with and what the record held as it was taken. */
    void applyControlValue (int index, const juce::var& value, juce::uint64 keptAt = 0, juce::uint64 askedAsTaken = 0,
                            juce::uint64 setByATaskHere = 0);

    Processor& ownerProcessor;
    std::atomic<bool> callbackFlag { false };
    ScriptingApi::Content::Ptr content;
    std::unique_ptr<PendingControls> pendingControls;
    ContentParameterHandler contentParameterHandler { *this };

    // The compile's thread while it keeps values; the values kept by index,
    // in the order set (a leaf lock: nothing is called while it is held).
    std::atomic<juce::Thread::ThreadID> keepingThread { nullptr };

    // The thread that restores the content's own values after a compile.
    std::atomic<juce::Thread::ThreadID> ownValuesRestorer { nullptr };
    std::mutex keptLock;
    std::vector<KeptValue> keptValues;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorWithScriptingContent)
};

/** The controller of a script object's owner; null without an owner. */
MainController* controllerOf (ProcessorWithScriptingContent* owner);

} // namespace taiv

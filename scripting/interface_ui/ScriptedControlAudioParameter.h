#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "modules/Processor.h"
#include "scripting/api/ScriptingApiContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

namespace taiv
{

class MainController;
class Processor;

/** A host parameter made from one interface component marked
    "isPluginParameter". Maps the host's 0..1 to the component's range
    (read once, at creation), hands host changes to the script processor's
    attribute of the component on the host's thread, and reports changes made
    elsewhere back to the host inside a change gesture, always on the message
    thread: at once there (unless it holds the script lock), through its own
    lock-free updater (latest value only) from any other thread. Holds the
    script processor weakly. */
class ScriptedControlAudioParameter : public juce::AudioProcessorParameterWithID
{
public:
    enum class Type { Slider = 0, Button, ComboBox, Panel, Unsupported };

    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** Message thread; the plug-in processor adds it to itself afterwards. */
    ScriptedControlAudioParameter (ScriptComponent& component, juce::AudioProcessor& plugin,
                                   Processor* scriptProcessor, int componentIndex);
    ~ScriptedControlAudioParameter() override;

    /** The host's read: what it holds from then on. While a value it handed
        over is on its way to the control, that value, unless the control
        record holds a set asked after its stamp, to which it gives way, or
        the value stamped last reached the control already (one still on
        its way is older). */
    float getValue() const override;

    /** Host change: any thread; NaN and infinite values give the default. */
    void setValue (float normalisedValue) override;

    /** Called, while set, on the host's thread once a value is handed over
        (stamped, and held for the host) and before it goes on to the
        control, with the value (0..1): tests hold a host's thread there, as
        a busy machine may. An audio thread's call too: it must not allocate,
        lock or wait without bound. */
    using HandOverHold = void (*) (const ScriptedControlAudioParameter& parameter, float normalisedValue);
    static std::atomic<HandOverHold> afterTheHandOver;

    /** As afterTheHandOver, once the value took its place in the road's
        order (its stamp), before it is held for the host. */
    static std::atomic<HandOverHold> onceStamped;

    /** As afterTheHandOver, once the value is counted on its way and before
        it takes its stamp. */
    static std::atomic<HandOverHold> beforeItsStamp;

    /** Called, while set, on the message thread once a report of what the
        control holds (a load's at its end, one that waited in the slot)
        read it, with the value read (0..1), before it looks at what the host
        holds: tests move the host's knob there, as its automation may. */
    static std::atomic<HandOverHold> onceWhatItHoldsIsRead;

    /** Called, while set, on the message thread once a report that waited
        with a value left the slot and before it looks for hand-overs on
        their way, with that value (0..1): tests move the host's knob there,
        as its automation may. */
    static std::atomic<HandOverHold> asAReportLeavesItsSlot;

    /** Called, while set, on the thread whose report waits for the message
        thread's tick, once the report is in its slot and before its tick is
        asked, with its value (0..1): tests hold that thread there, as a busy
        machine may, while the tick an earlier report asked takes it. An
        audio thread's call too: it must not allocate, lock or wait without bound. */
    static std::atomic<HandOverHold> beforeItsTickIsAsked;

    /** Called, while set, on the thread whose report waits for the message
        thread's tick, once it looked at what the slot holds and before it
        writes its report there (again at each try), with its value (0..1):
        tests hold that thread there while another thread's report of the
        same knob goes in. An audio thread's call too: it must not allocate,
        lock or wait without bound. */
    static std::atomic<HandOverHold> asItsReportGoesIntoTheSlot;

    /** What the control was asked last (0..1), as the host reads it, for
        the plug-in's own looks: unlike the host's read, it leaves what the
        host holds as it is. Any thread; never allocates, locks or waits. */
    float getValueAskedLast() const noexcept;

    float getDefaultValue() const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }

    /** A change that did not come from the host (host index, plain value),
        with the place the control record gave its set (0: none known). Any
        thread; never allocates. */
    void setParameterNotifyingHost (int index, float value, juce::uint64 askedAt = 0);

    /** Tells the host inside a change gesture; a set's place as above (one
        at or before the place of a set told already tells what the control
        holds instead). Message thread, holding no lock. */
    void sendValueToHost (int index, float value, juce::uint64 askedAt = 0);

    /** Tells the host what the control holds, unless the host holds it (a
        load's report of what it changed, once it is over): read once the
        report took its place in the road's order, so that a value the host
        hands over after it holds, and the one read is not told it back. Any
        thread, as setParameterNotifyingHost. */
    void tellTheHostWhatItHolds (int index);

    const juce::Identifier& getComponentId() const noexcept { return id; }
    Type getType() const noexcept { return type; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
    int getComponentIndex() const noexcept { return componentIndex; }

    /** Whether a report made off the message thread waits for it. */
    bool isReportPending() const noexcept { return pendingReport.isUpdatePending(); }

    /** Delivers a waiting report now (what the updater's tick does). Message thread. */
    void deliverPendingReport();

    /** Whether a preset's load dropped a report of this parameter still on
        its way since the last look, and forgets it. The thread that ran the load. */
    bool takeReportDroppedByALoad() noexcept { return reportDroppedByALoad.exchange (false); }

    /** Whether a host's value kept for a load gave way to it since the last
        look, and forgets it. The thread that ran the load. */
    bool takeHostsValueThatGaveWayToALoad() noexcept { return hostsValueGaveWayToALoad.exchange (false); }

    /** The host's change gesture of the component's parameter, open while
        the user holds its control on the face: begun here (a report waiting
        for the tick told first, in a gesture of its own), ended as the last
        one opened goes (the drag's report still waiting told within it
        first). Reports told meanwhile are changes within it. Message thread. */
    static std::unique_ptr<Processor::UsersGesture> beginTheUsersGesture (juce::AudioProcessor& plugin,
                                                                           const juce::Identifier& componentName);

    /** Ends the user's gesture still open on the face: the plug-in goes,
        its parameters with it. Message thread. */
    static void endTheUsersGestures (juce::AudioProcessor& plugin);

    /** Whether a value the host handed over is on its way to the control
        (counted before it takes its stamp). Any thread; never allocates,
        locks or waits. */
    bool isAHandOverOnItsWay() const noexcept { return handOversOnTheirWay.load() > 0; }

    /** Whether the host holds this value (0..1) already: it set it last, or
        was told it last. Any thread; never allocates, locks or waits. */
    bool isHeldByTheHost (float normalisedValue) const noexcept;

    //==============================================================================
    /** Set on one thread while a host change or a report to the host runs for
        the controller: of the component named (of every component, a
        restore's, when none is), the control callbacks it causes on that
        thread do not report back. Another component its callback moves (a
        linked knob) reports, and other threads keep reporting. */
    class ScopedHostChange
    {
    public:
        /** A host's value of one component carries the stamp it took in the
            road's one order as the host handed it over (0: none). */
        explicit ScopedHostChange (const MainController* mc, const juce::Identifier& component = {}, juce::uint64 stamp = 0) noexcept;
        ~ScopedHostChange() noexcept;

    private:
        const MainController* previous;
        const void* previousComponent;
        juce::uint64 previousStamp;
        JUCE_DECLARE_NON_COPYABLE (ScopedHostChange)
    };

    /** False on a thread inside a ScopedHostChange of this controller. */
    static bool isHostNotificationEnabled (const MainController* mc) noexcept;

    /** Whether the calling thread is inside a ScopedHostChange of this
        controller for this component (or for every component). Any thread;
        never allocates, locks or waits. */
    static bool isHostChangeOf (const MainController* mc, const juce::Identifier& component) noexcept;

    /** The stamp of the host's value the calling thread hands this
        component now (0 outside one): two hosts' threads that set one
        parameter at once end with the value handed over last, in the
        component and in what the host holds alike. Never allocates, locks or
        waits. */
    static juce::uint64 getHostChangeStamp (const MainController* mc, const juce::Identifier& component) noexcept;

    /** The host report of a control callback: tells every parameter of the
        plug-in made from a component of this name. Any thread; never allocates. */
    static void reportComponentChange (juce::AudioProcessor& plugin, const juce::Identifier& componentName, float value,
                                       juce::uint64 askedAt = 0);

    /** A change the host made itself (a restore, its automation): a report of
        that component still on its way to the host is older than what the
        host now holds, and is dropped. Any thread; never allocates. */
    static void dropPendingReports (juce::AudioProcessor& plugin, const juce::Identifier& componentName);

    /** A host's value kept for the preset's load that runs on this thread gave
        way to it as the load ended, telling the host nothing: the load tells
        it what the control holds, though the control holds what it held as
        the load began. Any thread; never allocates, locks or waits. */
    static void noteAHostsValueGaveWayToALoad (juce::AudioProcessor& plugin, const juce::Identifier& componentName);

    /** Every qualifying component of the front-interface script MIDI
        processors below root becomes a parameter of the plug-in, in module
        and component order. A second component of a known id is skipped with
        a log line. Message thread. */
    static void createParameters (juce::AudioProcessor& plugin, Processor* root);

private:
    struct PendingReport : public LockfreeAsyncUpdater
    {
        explicit PendingReport (ScriptedControlAudioParameter& p) : owner (p) {}
        void handleAsyncUpdate() override;
        ScriptedControlAudioParameter& owner;
    };

    MainController* getMainController() const;

    struct OpenUsersGesture;

    /** One gesture opened on the face goes. Message thread, holding no lock. */
    void endOneUsersGesture();

    // The gestures the user holds open on the face (two controls of one
    // component may be held at once): the host's is open while any is.
    // Message thread.
    int usersGestures = 0;

    /** What the control was asked last, in its own range: the record's
        while a value kept waits or a set crosses the control, else the
        component's. Any thread; never allocates, locks or waits. */
    float plainValueAskedLast (const Processor& p) const noexcept;

    /** A value in the control's own range as the host's 0..1, bounded to
        the range first. */
    float normalised (float plainValue) const noexcept;

    std::atomic<int> pendingIndex { -1 };

    // The waiting report: its value (in the control's range) in one word
    // with the low 31 bits of the record's place of the set it tells (the
    // top bit set then; none for an unplaced one), beside the latest place
    // written there. Then the latest of those places the host was told or
    // held already: a report that reaches its slot after a set asked after
    // its own was told is stale. Message thread for the last.
    std::atomic<juce::uint64> pendingReportWord { 0 }, pendingReportUpTo { 0 };
    std::atomic<juce::uint64> toldAskedAt { 0 };

    // The host's hand-overs between their stamp and the control's set, and
    // whether the report waiting tells what the control holds as it goes.
    std::atomic<int> handOversOnTheirWay { 0 };

    // What a read gives while a hand-over is on its way: the value (0..1)
    // counted last, in one word with the low 31 bits of its stamp once it
    // took one (the top bit set then), so that of two threads' values the
    // one stamped last is the one read. Each stamped word here and below
    // beside the latest stamp it was written with, noted before it: that
    // completes its bits, however long ago it was written.
    std::atomic<juce::uint64> valueOnItsWay { 0 }, valueOnItsWayUpTo { 0 };

    // The word of the hand-over stamped last of those that reached the
    // control (0 for none): one stamped before it, counted off after it, leaves it.
    std::atomic<juce::uint64> arrivedOnItsWay { 0 }, arrivedOnItsWayUpTo { 0 };
    std::atomic<bool> reportWhatItHolds { false };

    // The latest stamp taken as a report that waits was made: a hand-over
    // stamped before it does not drop it.
    std::atomic<juce::uint64> reportWaitingSince { 0 };

    // The message thread while it tells the host; null otherwise.
    std::atomic<juce::Thread::ThreadID> reportingThread { nullptr };
    const juce::Identifier id;
    juce::NormalisableRange<float> range;
    Type type = Type::Unsupported;
    juce::AudioProcessor& parentProcessor;
    juce::WeakReference<Processor> scriptProcessor;
    const int componentIndex;
    juce::String suffix;
    juce::StringArray itemList;
    bool isMeta = false;
    bool showsPercentage = false;
    std::atomic<bool> valueWasSet { false };
    /** What the host holds (0..1); none before it set, was told or read any. */
    std::optional<float> getHeldByTheHost() const noexcept;

    /** Whether what the host holds was set, told or read after that stamp. */
    bool isHeldByTheHostSince (juce::uint64 stamp) const noexcept;

    /** Tells the host the value, or what the control holds where none is
        given, read once the report took its place. Message thread, holding no lock. */
    void tellTheHost (int index, std::optional<float> value, juce::uint64 askedAt);

    /** The report waits for the message thread's next tick and tells what
        the control holds then. Any thread; only atomics. */
    void waitToTellWhatItHolds (int index, juce::uint64 stamp);

    /** Whether a report of that value (in the control's range) is of a change
        the host's own value overtook: the control holds the host's value,
        which the host holds, and the older one told would be news of
        nothing. Any thread; never allocates, locks or waits. */
    bool isOvertakenByTheHostsOwnValue (float plainValue) const noexcept;

    /** Notes the record's place of a set the host was told or held already. Message thread. */
    void noteToldAskedAt (juce::uint64 askedAt) noexcept;

    /** Notes what the host holds now, unless a value stamped later is held. */
    void holdForTheHost (float normalisedValue, juce::uint64 stamp) const noexcept;

    // What the host holds: the value it set, was told or read last (0..1), in
    // one word with the low 31 bits of its stamp (the top bit set); 0 before
    // any. Beside the latest stamp it was written with.
    mutable std::atomic<juce::uint64> heldByHost { 0 }, heldByHostUpTo { 0 };
    PendingReport pendingReport { *this };

    // A load's set dropped the report on its way: the load tells the host
    // what the control holds once it is over.
    std::atomic<bool> reportDroppedByALoad { false };

    // A host's value kept for a load gave way to it: the load tells the host
    // what the control holds once it is over.
    std::atomic<bool> hostsValueGaveWayToALoad { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptedControlAudioParameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedControlAudioParameter)
};

} // namespace taiv

#pragma once

#include "core/RestorableObject.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/RelaxedAtomic.h"

#include <array>
#include <memory>

namespace taiv
{

class MainControllerBase;
class Processor;
class TaivEvent;

/** MIDI learn: maps controller values 0 .. 127 onto module parameters, macro
    slots or custom automation slots, stored as "MidiAutomation". Owns the
    controller's MPE data. applyControllerEvent runs on the audio thread inside
    the chunk (which holds the audio lock) and never locks or allocates; every
    other thread changes the assignment lists only under the audio lock, and a
    restore builds its lists first and swaps them in there. Readers other than
    the audio thread (a state save) take the list lock, which writers take
    inside the audio lock. */
class MidiControllerAutomationHandler : public RestorableObject,
                                        public SafeChangeBroadcaster
{
public:
    class MPEData;

    static constexpr int numControllers = 128;

    /** One learned assignment, copied by value into and out of the lists. */
    struct AutomationData : public RestorableObject
    {
        AutomationData() = default;
        AutomationData (const AutomationData&) = default;
        AutomationData& operator= (const AutomationData&) = default;
        ~AutomationData() override { clear(); }

        /** Drops the target and returns to an unused 0 .. 1 assignment. */
        void clear();

        juce::ValueTree exportAsValueTree() const override;

        /** Needs the controller pointer set first. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        MainControllerBase* mainController = nullptr;
        juce::WeakReference<Processor> processor;
        int attribute = -1;
        juce::NormalisableRange<double> range, fullRange;
        // Written by the audio thread while the table copies the list.
        RelaxedAtomic<float> lastAppliedValue { -1.0f };
        int macroIndex = -1;
        int controller = -1;
        bool inverted = false;
        bool active = false;
    };

    explicit MidiControllerAutomationHandler (MainControllerBase* mc);
    ~MidiControllerAutomationHandler() override;

    //==============================================================================
    /** Audio thread: applies the event to the first usable assignment of its
        controller. Returns the consume setting when one was applied. */
    bool applyControllerEvent (const TaivEvent& e);

    /** Applies the event and answers whether its controller has any
        assignment (the event counts as consumed). Pitch bend and aftertouch
        are no MIDI-learn sources. */
    bool handleControllerMessage (const TaivEvent& e);

    /** The pending tree while a whole preset loads, else the assignments
        whose modules exist. */
    juce::ValueTree exportAsValueTree() const override;

    /** Replaces every assignment from a "MidiAutomation" tree; any other tree
        changes nothing. Entries naming a controller outside 0 .. 127, a macro
        outside 0 .. 7 or an attribute their target does not have are dropped;
        so are duplicates of a module and attribute. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Removes every assignment, under the audio lock; the lists keep their storage. */
    void clear();

    /** Adds one assignment under the same checks as a restore; false when dropped. */
    bool addAssignment (AutomationData data);

    /** Removes the assignments of the module's attribute from every
        controller. Notification 1 sends a change message. */
    void removeAssignments (Processor* p, int attribute, juce::NotificationType n);

    //==============================================================================
    /** Interactive learning. The target waits for the next controller event:
        the audio thread only notes the event's number (no lock, no
        allocation); the message thread then adds the assignment (replacing
        the target's earlier ones) at its next check, every 50 ms while a target
        waits. A new target replaces a waiting one. Message thread. */
    void startLearning (Processor* p, int attribute, juce::NormalisableRange<double> range);
    void cancelLearning();

    /** Whether this module's attribute waits for a controller. */
    bool isLearning (const Processor* p, int attribute) const;

    /** Adds the waiting target's assignment once a controller arrived; true
        when it did. The learn timer calls it; tests call it directly. */
    bool finishLearning();

    /** The controllers with an assignment of this module's attribute, in order. */
    juce::Array<int> getControllersFor (const Processor* p, int attribute) const;

    /** "CC 7", or the name the script gave controller 7. */
    juce::String getControllerName (int controllerNumber) const;

    /** Edit one assignment in place (the index counts within its controller's
        list) under the audio lock, which the audio thread holds while it
        applies controllers. False when there is no such assignment. */
    bool setAssignmentRange (int controllerNumber, int index, juce::NormalisableRange<double> newRange);
    bool setAssignmentInverted (int controllerNumber, int index, bool shouldBeInverted);

    /** The assignments of one controller (a copy). Not for the audio thread. */
    juce::Array<AutomationData> getAssignments (int controllerNumber) const;
    int getNumAssignments (int controllerNumber) const;

    //==============================================================================
    void setPendingAutomationTree (const juce::ValueTree& v) { pendingAutomationTree = v; }
    const juce::ValueTree& getPendingAutomationTree() const noexcept { return pendingAutomationTree; }

    void setExclusiveMode (bool shouldBeExclusive) noexcept { exclusiveMode = shouldBeExclusive; }
    bool isExclusiveMode() const noexcept { return exclusiveMode; }

    void setConsumeAutomatedControllers (bool shouldConsume) noexcept { consumeAutomatedControllers = shouldConsume; }
    bool shouldConsumeAutomatedControllers() const noexcept { return consumeAutomatedControllers; }

    void setControllerNumberNames (const juce::String& listName, const juce::StringArray& names);
    const juce::StringArray& getControllerNumberNames() const noexcept { return controllerNumberNames; }
    const juce::String& getControllerListName() const noexcept { return controllerListName; }

    void setControllerNumbersInPopup (const juce::BigInteger& numbers) { controllerNumbersInPopup = numbers; }
    const juce::BigInteger& getControllerNumbersInPopup() const noexcept { return controllerNumbersInPopup; }

    MPEData& getMPEData() noexcept { return *mpeData; }
    const MPEData& getMPEData() const noexcept { return *mpeData; }

private:
    using Lists = std::array<juce::Array<AutomationData>, numControllers>;

    /** The checks every assignment passes before it may reach a module. */
    bool isUsable (const AutomationData& d) const;
    static bool isDuplicateIn (const juce::Array<AutomationData>& list, const AutomationData& d);

    struct LearnTimer : public juce::Timer
    {
        explicit LearnTimer (MidiControllerAutomationHandler& o) : owner (o) {}
        void timerCallback() override { owner.finishLearning(); }
        MidiControllerAutomationHandler& owner;
    };

    MainControllerBase* mainController;
    AutomationData learnTarget;
    std::atomic<bool> learnWaiting { false };
    std::atomic<int> learnedController { -1 };
    LearnTimer learnTimer { *this };
    bool exclusiveMode = false;
    std::atomic<bool> consumeAutomatedControllers { true };
    juce::StringArray controllerNumberNames;
    juce::String controllerListName { "MIDI CC" };
    juce::BigInteger controllerNumbersInPopup;
    juce::ValueTree pendingAutomationTree;
    std::unique_ptr<MPEData> mpeData;
    std::unique_ptr<Lists> assignments;
    mutable juce::CriticalSection listLock;

    JUCE_DECLARE_NON_COPYABLE (MidiControllerAutomationHandler)
};

} // namespace taiv

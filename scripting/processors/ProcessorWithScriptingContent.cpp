#include "scripting/processors/ProcessorWithScriptingContent.h"

#include "controller/MainController.h"
#include "core/util/CheckedNumber.h"
#include "modules/MacroControlBroadcaster.h"
#include "core/debug/DebugLogger.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "data/RelaxedFloat.h"
#include "modules/Modulators.h"
#include "modules/ModuleTreeQueries.h"
#include "scripting/engine/CallDepthGuard.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptProcessor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace taiv
{

using KSH = MainController::KillStateHandler;

// Named, not anonymous: the unity build may put this file beside another that
// has ids of the same names.
namespace processorContentIds
{
const juce::Identifier radioGroupId ("radioGroup"), isPluginParameterId ("isPluginParameter"), saveInPresetId ("saveInPreset");

} // namespace processorContentIds

namespace processorContentValues
{
/** Whether the component holds a number other than the one asked for. */
bool isOvertaken (const ScriptingApi::Content::ScriptComponent& c, const juce::var& asked)
{
    const auto isNumber = [] (const juce::var& v) { return v.isDouble() || v.isInt() || v.isInt64() || v.isBool(); };
    const auto now = c.getValue();
    return isNumber (asked) && isNumber (now) && (double) now != (double) asked;
}

/** The place in the road's order of the value whose callback the calling
    thread's controlCallback is asked for, when it was asked at a place of
    its own and may wait for it (a host's hand-over, the user's move); 0 for
    one that takes the last stamp (a task's own set, a compile's restore, a
    script's), which tells nothing of when it was asked, and for a kept
    value, set as a task ends and called back there. */
thread_local juce::uint64 placeOfTheCallback = 0;

/** The control's callbacks counted as the component took the value whose
    callback the calling thread's controlCallback is asked for; none where
    that call counts them itself. */
thread_local std::optional<juce::uint32> callbacksAsTheComponentTookIt;

/** Set while a ScopedNoUsersEdit lives on this thread. */
thread_local bool noUsersEditHere = false;

/** Whether the plug-in's saved state holds the component's value and the
    host holds none of it: the host hears of no edit of it but through a
    change of the state. */
bool isSavedBesideTheHostsParameters (const ScriptingApi::Content::ScriptComponent& c)
{
    return (bool) c.getScriptObjectProperty (processorContentIds::saveInPresetId)
           && ! (c.isAutomatable() && (bool) c.getScriptObjectProperty (processorContentIds::isPluginParameterId));
}

/** The place the record gave the value whose callback the calling thread's
    controlCallback is asked for, whatever road set it (the last stamp for a
    task's own set); 0 where no set of the record comes first. */
thread_local juce::uint64 recordsPlaceOfTheCallback = 0;
} // namespace processorContentValues

std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::beforeTheComponentTakesIt { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::beforeTheHostHearsOfACallback { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::afterTheComponentTookIt { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::asAKeptValueIsSet { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::asAValueTakesItsSlot { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::asAValueTookItsSlot { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::asAValueNotesItself { nullptr };
std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt> ProcessorWithScriptingContent::asAValueIsKept { nullptr };

ProcessorWithScriptingContent::ProcessorWithScriptingContent (MainController* mc, Processor& owner)
    : controllerOfContent (mc),
      ownerProcessor (owner),
      pendingControls (std::make_unique<PendingControls> (*this))
{
}

ProcessorWithScriptingContent::~ProcessorWithScriptingContent()
{
    pendingControls.reset();

    if (content != nullptr)
        content->releaseComponentScriptObjects();

    masterReference.clear();
    content = nullptr;
    restoredContentValues = {};
}

JavascriptProcessor* ProcessorWithScriptingContent::getScriptProcessor() const
{
    return dynamic_cast<JavascriptProcessor*> (const_cast<ProcessorWithScriptingContent*> (this));
}

void ProcessorWithScriptingContent::suspendStateChanged (bool suspended)
{
    if (content != nullptr)
        content->suspendPanelTimers (suspended);
}

int ProcessorWithScriptingContent::getNumScriptParameters() const
{
    if (content == nullptr)
        return 0;

    std::function<int (const juce::ValueTree&)> count = [&] (const juce::ValueTree& v)
    {
        int n = 0;

        for (const auto& child : v)
            n += 1 + count (child);

        return n;
    };

    return count (content->getPropertyTree());
}

float ProcessorWithScriptingContent::getControlValue (int index) const
{
    if (content == nullptr)
        return 1.0f;

    if (auto* c = content->getComponent (index))
        return checkedFloat (c->getValue(), 0.0f);

    return 1.0f;
}

std::optional<float> ProcessorWithScriptingContent::getValueAskedLast (int index) const noexcept
{
    const auto* entry = pendingControls->record.find (index);

    if (entry == nullptr
        || (entry->kept.load() == 0 && ! entry->keptInList.load() && entry->beingSet.load() == 0 && entry->crossing.load() == 0))
        return std::nullopt;

    const auto word = entry->asked.load();

    if (word == 0)
        return std::nullopt;

    const auto asked = KeptValue::unpack (index, word, entry->askedUpTo);

    // An audio thread's value still in its slot, older than the word, with
    // nothing else waiting, crossing or keeping: its task ended, and it gives
    // way to the word's set, which reached the component (a host's value set
    // at once). The component holds that, or a script's own set since, set
    // with no crossing: read off the record, the host would hold a value
    // the control no longer holds where the record missed it (a set on the
    // component alone).
    if (entry->kept.load() != 0 && entry->crossing.load() == 0 && isOnlyAnOlderValueInItsSlot (*entry, index, asked.stamp))
        return std::nullopt;

    // A host's value stamped before a task that set the control (its own
    // restore, asked after it) gives way to that set as it is let go; kept
    // meanwhile, the record holds it (a host's value kept), but what was
    // asked last is the task's.
    if (const auto set = entry->setByATask.load(); set != 0 && asked.fromHost)
        if (const auto task = KeptValue::unpack (index, set, entry->setByATaskUpTo); task.stamp > asked.stamp)
            return task.value;

    return asked.value;
}

std::optional<float> ProcessorWithScriptingContent::getRecordedValueAskedLast (int index) const noexcept
{
    const auto* entry = pendingControls->record.find (index);

    if (const auto word = entry != nullptr ? entry->asked.load() : juce::uint64 (0); word != 0)
        return (float) (double) KeptValue::unpack (index, word, entry->askedUpTo).value;

    return std::nullopt;
}

bool ProcessorWithScriptingContent::isAHostValueKept (int index) const noexcept
{
    const auto* entry = pendingControls->record.find (index);

    if (entry == nullptr)
        return false;

    if (const auto slot = entry->kept.load(); slot != 0 && KeptValue::unpack (index, slot, entry->keptUpTo).fromHost)
        return true;

    const auto asked = entry->asked.load();
    return entry->keptInList.load() && asked != 0 && KeptValue::unpack (index, asked, entry->askedUpTo).fromHost;
}

bool ProcessorWithScriptingContent::isAHostValueOnItsWayFromItsKeeping (int index) const noexcept
{
    if (isAHostValueKept (index))
        return true;

    // Counted as taken before it left its keeping, until it was set or gave way.
    const auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || entry->beingSet.load() == 0)
        return false;

    const auto asked = entry->asked.load();
    return asked != 0 && KeptValue::unpack (index, asked, entry->askedUpTo).fromHost;
}

std::optional<float> ProcessorWithScriptingContent::getHostsValueAskedLast (int index) const noexcept
{
    const auto* entry = pendingControls->record.find (index);
    const auto word = entry != nullptr ? entry->asked.load() : juce::uint64 (0);

    if (word == 0)
        return std::nullopt;

    const auto asked = KeptValue::unpack (index, word, entry->askedUpTo);
    return asked.fromHost ? std::optional<float> ((float) (double) asked.value) : std::nullopt;
}

void ProcessorWithScriptingContent::componentMade (int index)
{
    auto& record = pendingControls->record;
    record.makeRoomFor (index + 1);

    auto* entry = record.find (index);

    if (entry == nullptr)
        return;

    // A callback parked for the component replaced is the old script's. One
    // a compile meets runs once its restore is over (the restore's later
    // sets would undo what it moves).
    if (entry->parked.exchange (0) != 0 && isKeepingControlValues())
        entry->callbackDropped.store (true);

    // What was asked of the one replaced is no value asked of this one, which
    // holds its own; a value kept meanwhile is set on it after the compile.
    for (auto old = entry->asked.load(); old != 0;)
    {
        if (entry->kept.load() != 0 || entry->keptInList.load())
            return;

        if (entry->asked.compare_exchange_weak (old, 0))
            return;
    }
}

juce::Identifier ProcessorWithScriptingContent::getContentParameterIdentifier (int index) const
{
    if (content == nullptr || index < 0)
        return {};

    if (auto* c = content->getComponent (index))
        return c->getName();

    const auto child = content->getPropertyTree().getChild (index);
    const auto id = child.getProperty ("id").toString();
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();
}

namespace processorContentValues
{
bool isNumber (const juce::var& v) noexcept
{
    return v.isDouble() || v.isInt() || v.isInt64() || v.isBool();
}

/** What a kept value holds until it is set: a pack's buffer changes in place
    (an edit, a reset to the default), so its samples are copied. */
juce::var keptCopyOf (const juce::var& value)
{
    const auto* buffer = juce::VariantBuffer::fromVar (value);

    if (buffer == nullptr)
        return value;

    juce::Array<juce::var> samples;
    samples.ensureStorageAllocated (buffer->size);

    for (int i = 0; i < buffer->size; ++i)
        samples.add (loadRelaxed (buffer->getReadPointer() + i));

    return samples;
}
} // namespace processorContentValues

void ProcessorWithScriptingContent::setControlValue (int index, const juce::var& value)
{
    if (! keepIfKeptHere (index, value))
        applyControlValue (index, value);
}

bool ProcessorWithScriptingContent::keepChangedValue (int index, const juce::var& value, juce::uint64 askedAt)
{
    return keepIfKeptHere (index, value, false, askedAt);
}

bool ProcessorWithScriptingContent::keepSetValue (int index, const juce::var& value)
{
    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return false;

    return keepIfKeptHere (index, value, true);
}

void ProcessorWithScriptingContent::noteTheScriptsSet (int index, const juce::var& value, bool unlessTheRecordHoldsIt) noexcept
{
    if (! processorContentValues::isNumber (value))
        return;

    const auto number = checkedFloat (value, std::numeric_limits<float>::quiet_NaN());
    auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || ! std::isfinite (number))
        return;

    // A changed() alone asks the callback of what the control holds: where
    // the record holds that already (the host's value, say), nothing was set.
    if (unlessTheRecordHoldsIt)
        if (const auto word = entry->asked.load(); word != 0 && (float) (double) KeptValue::unpack (index, word, entry->askedUpTo).value == number)
            return;

    // Placed as applyControlValue places a set of no place of its own: a
    // task's callbacks set at the task's place (a host's value handed over
    // after the task holds), a run at once at its own, any other at the
    // last stamp. Never the task's own set: a value kept for the task does
    // not give way to what its callbacks move.
    auto& pool = controllerOfContent->getJavascriptThreadPool();
    const auto restoring = ownValuesRestorer.load() == juce::Thread::getCurrentThreadId();
    const auto taskHere = pool.getStampOfTheControlValueTaskRunningHere();
    const auto tasksPlace = restoring ? juce::uint64 (0) : taskHere != 0 ? taskHere : JavascriptThreadPool::ScopedWholeRestore::askedAtHere();
    const auto runsAtOnce = ! restoring && tasksPlace == 0 ? pool.getPlaceOfTheRunAtOnceHere() : juce::uint64 (0);

    // A run at once beside a value still kept for a task that ended leaves
    // the mark at its place, as the same run's set through the door does:
    // the kept value, asked before it, gives way to it as it is set. Any
    // other set takes no word while a value kept waits or is being set: that
    // value is set over it, and the host, reading this one meanwhile, would
    // hold a value the control never keeps.
    const auto kept = entry->kept.load() != 0 || entry->keptInList.load() || entry->beingSet.load() > 0;

    // But an audio thread's older value left in its slot, its task ended and
    // nothing else kept: it gives way to the word's set, which the component
    // then holds, or this one since; left out, the record would keep that
    // older word beside the script's value once idle.
    const auto besideAnOlderValueInItsSlot = kept && runsAtOnce == 0 && entry->kept.load() != 0
                                             && isOnlyAnOlderValueInItsSlot (*entry, index, pool.getLastStamp());
    const auto waits = kept && ! besideAnOlderValueInItsSlot;

    if (waits && runsAtOnce == 0)
        return;

    // Beside a set crossing the control (a host's, the user's drag) the last
    // stamp may be that set's own: at it, this word would replace that one's
    // while that value reaches the component after this one, and its look
    // for a later word would not find this one. A place after it is found.
    const auto besideACrossingSet = entry->crossing.load() > 0;
    const auto asked = tasksPlace != 0   ? tasksPlace
                       : runsAtOnce != 0 ? runsAtOnce
                       : besideACrossingSet ? pool.stampRequest()
                                            : pool.getLastStamp();

    if (waits)
        noteTheTasksSet (index, number, asked);

    // Set with nothing kept, the mark tells a value kept later, stamped
    // before it, to give way to it (see noteAsked, isAskedAfterAKeptValue).
    const auto withNothingKept = ! waits && ! isKeepingControlValues() && ! pool.isAControlValueTaskOnItsWay();
    noteAsked (index, number, asked, false, true, false, besideAnOlderValueInItsSlot, false, withNothingKept);

    // The crossing set may have reached the component after this one and
    // looked for a later word before this one was written: while the record
    // holds this one, the component takes it again.
    if (besideACrossingSet && content != nullptr
        && entry->asked.load() == KeptValue { index, number, asked, false, withNothingKept }.pack())
        if (auto* target = content->getComponent (index); target != nullptr && (float) (double) target->getValue() != number)
            target->setValue (number);
}

bool ProcessorWithScriptingContent::keepIfKeptHere (int index, const juce::var& value, bool withoutCallback, juce::uint64 askedAt)
{
    // While a compile rebuilds the components and restores the values it
    // exported before, or while a task that sets control values (a preset's
    // load, a host's restore) is on its way, a value set elsewhere waits for
    // it and is set after it, its callback with it: it was asked last. The
    // audio thread (automation inside a host's callback) keeps its own in
    // the component's entry of the control record, made as the content
    // gained the component, with no lock and no heap.
    if (! keepsControlValuesSetHere())
        return false;

    const auto isNumber = processorContentValues::isNumber (value);

    // The host's own, not one a host change's callback moved (a linked knob).
    const auto* component = content != nullptr && juce::isPositiveAndBelow (index, content->getNumComponents())
                                ? content->getComponent (index)
                                : nullptr;
    const auto fromHost = component != nullptr && ScriptedControlAudioParameter::isHostChangeOf (controllerOfContent, component->getName());

    // A host's value keeps the place it took as the host handed it over.
    const auto hostStamp = component != nullptr ? ScriptedControlAudioParameter::getHostChangeStamp (controllerOfContent, component->getName()) : 0;

    // A slot holds a number; a text or an object on an audio thread is set
    // as it comes.
    if (controllerOfContent->getKillStateHandler().getCurrentThread() == KSH::AudioThread)
        return isNumber && keepOnTheAudioThread (index, (float) (double) value, fromHost, withoutCallback, hostStamp);

    auto& pool = controllerOfContent->getJavascriptThreadPool();
    const std::lock_guard<std::mutex> sl (keptLock);

    // Noted first, then looked at again under the lock: a keeper that ends
    // now looks for what was kept, and once it took it, a value kept would
    // never be set.
    pool.noteControlValueKept();

    // Stamped before the keepers are looked at: one that ends after this
    // look begins its own look for kept values reading a later stamp, and
    // lets this value go. Stamped after, the value came past the bound of
    // the look of a keeper that ended meanwhile, and waited for no look.
    const auto stamp = hostStamp != 0 ? hostStamp : askedAt != 0 ? askedAt : pool.stampRequest();

    if (! keepsControlValuesSetHere())
        return false;

    if (auto* hold = asAValueIsKept.load(); hold != nullptr && isNumber)
        hold (index, (float) (double) value);

    // A host's or a preset's NaN is no value: the control keeps the one it
    // has. A later value of a control takes the place of one kept before: the
    // last one asked is what it gets, and a host that sends values as fast
    // as it can leaves one per control, not a list the keeper must work off.
    if (index < 0 || (isNumber && ! std::isfinite ((float) (double) value)) || value.isVoid() || value.isUndefined())
        return true;

    auto earlier = std::find_if (keptValues.begin(), keptValues.end(), [index] (const KeptValue& v) { return v.index == index; });
    auto* entry = pendingControls->record.find (index);

    // A compile's restore of what the content held before it (run at once
    // off the road, before the first block) sets no news: a value kept for
    // the control meanwhile was asked after that, and holds.
    if (ownValuesRestorer.load() == juce::Thread::getCurrentThreadId()
        && (earlier != keptValues.end() || (entry != nullptr && (entry->kept.load() != 0 || entry->beingSet.load() > 0))))
        return true;

    const KeptValue kept { index, isNumber ? juce::var ((float) (double) value) : processorContentValues::keptCopyOf (value),
                           stamp, fromHost, withoutCallback };

    if (earlier != keptValues.end())
    {
        // Two hosts' threads at once: the one handed over last holds.
        if (earlier->stamp > kept.stamp)
            return true;

        *earlier = kept;
    }
    else
    {
        keptValues.push_back (kept);
    }

    if (entry != nullptr)
        entry->keptInList.store (true);

    // The record holds numbers: a text or an object waits on the list alone.
    // Where no value of the control waits in its slot, a later word the host
    // did not hand over is a set of the task this one waits for.
    if (isNumber)
        noteAsked (index, (float) (double) value, kept.stamp, fromHost, false, entry != nullptr && entry->kept.load() == 0);

    // The user's edit is set after the task: the state saved then holds it.
    if (component != nullptr)
        tellTheHostOfTheUsersEdit (*component);

    return true;
}

void ProcessorWithScriptingContent::applyControlValue (int index, const juce::var& value, juce::uint64 keptAt, juce::uint64 askedAsTaken,
                                                       juce::uint64 setByATaskHere)
{
    if (content == nullptr || ! juce::isPositiveAndBelow (index, content->getNumComponents()) || value.isVoid() || value.isUndefined())
        return;

    auto* target = content->getComponent (index);

    // Asked last, unless a value asked after it waits for a task (this is
    // the task's own set, or a compile's restore). A host's value set after
    // one its other thread handed over later is older: that one holds; and
    // so is a kept value set after a host's value handed over later, which
    // went past it as the task ended, or after a set since it was taken
    // where a task asked after it began on another thread meanwhile (a
    // restore within a hold of the script lock set the control: this set
    // goes without that lock). A set this thread made since (an earlier
    // kept value's callback) is no newer ask.
    const auto hostStamp = ScriptedControlAudioParameter::getHostChangeStamp (controllerOfContent, target->getName());
    auto& pool = controllerOfContent->getJavascriptThreadPool();
    const auto setSinceTaken = [&]
    {
        return keptAt != 0 && pool.hasATaskAskedAfterBegun (juce::jmax (keptAt, pool.getStampOfTheControlValueTaskRunningHere()))
                   ? std::optional<juce::uint64> (askedAsTaken)
                   : std::nullopt;
    };

    // A host's value kept for a load that gives way tells the host nothing:
    // the load's report tells it what the control holds.
    const auto aKeptHostsValueGivesWay = [&]
    {
        if (hostStamp != 0)
            if (auto* plugin = dynamic_cast<juce::AudioProcessor*> (controllerOfContent))
                ScriptedControlAudioParameter::noteAHostsValueGaveWayToALoad (*plugin, target->getName());
    };

    // A host's value set at once gives way as well to a task asked after it
    // that set the control, which the record's word may no longer tell: an
    // audio thread's value that found such a task on its way noted itself
    // there over the task's set, then saw the task ended and took its slot
    // back to be set here.
    if (keptAt != 0 ? isAskedAfterAKeptValue (index, keptAt, setSinceTaken())
                    : hostStamp != 0 && (isAskedAfter (index, hostStamp) || givesWayToATaskAskedAfter (index, hostStamp, 0)))
    {
        if (keptAt != 0)
            aKeptHostsValueGivesWay();

        return;
    }

    if (keptAt != 0 && givesWayToATaskAskedAfter (index, keptAt, setByATaskHere))
    {
        aKeptHostsValueGivesWay();
        return;
    }

    // A kept value keeps the place it was asked at: a host's value handed
    // over after it and set after it still holds. A move on the message
    // thread outside any task, compile or script run (the user's drag on the
    // face) is asked now: a host's value handed over before it, still on its
    // way on the host's thread, is older and gives way to it. A task's own
    // set is asked where the task was asked (an audio thread's request the
    // road runs, at its whole restore's or load's): a host's value handed
    // over after that and on its way as the task set the control holds,
    // whatever was asked of the road in between. Any other set (a compile's
    // restore, a script's) takes the place of the last stamp, behind what
    // was kept for a task meanwhile.
    const auto isAMoveOfItsOwn = keptAt == 0 && hostStamp == 0
                                 && controllerOfContent->getKillStateHandler().getCurrentThread() == KSH::MessageThread
                                 && ! pool.isAControlValueTaskRunningHere() && JavascriptThreadPool::ScopedAskedAt::current() == 0
                                 && ownValuesRestorer.load() != juce::Thread::getCurrentThreadId()
                                 && (getScriptProcessor() == nullptr || ! TaivJavascriptEngine::isRunningACallHereFor (getScriptProcessor()));
    const auto tasksPlace = [&]() -> juce::uint64
    {
        if (keptAt != 0 || hostStamp != 0 || ownValuesRestorer.load() == juce::Thread::getCurrentThreadId())
            return 0;

        const auto task = pool.getStampOfTheControlValueTaskRunningHere();
        return task != 0 ? task : JavascriptThreadPool::ScopedWholeRestore::askedAtHere();
    }();
    // A script task run at once off the road is asked as it began (the
    // sample loading thread's, once a task ended and before what was kept
    // for it is set): what it sets here comes after that.
    const auto runsAtOnce = keptAt == 0 && hostStamp == 0 && tasksPlace == 0 && ownValuesRestorer.load() != juce::Thread::getCurrentThreadId()
                                ? pool.getPlaceOfTheRunAtOnceHere()
                                : juce::uint64 (0);
    const auto asked = keptAt != 0     ? keptAt
                       : hostStamp != 0 ? hostStamp
                       : isAMoveOfItsOwn ? pool.stampRequest()
                       : tasksPlace != 0 ? tasksPlace
                       : runsAtOnce != 0 ? runsAtOnce
                                         : pool.getLastStamp();
    const auto hasAPlaceOfItsOwn = keptAt == 0 && (hostStamp != 0 || isAMoveOfItsOwn);

    // Counted before the component takes the value: another road's set after
    // this one whose callback runs before this one's (a script task the
    // sample loading thread runs at once beside a value kept for a task, set
    // as the task ends) left the control at its own value, asked after this
    // one, and this callback would tell the script the older value last.
    const auto* entry = pendingControls->record.find (index);
    const auto callbacksBeforeTheSet = entry != nullptr ? entry->callbacksRun.load() : 0u;
    const auto callbackOfThisValue = [&] (const juce::var& v)
    {
        processorContentValues::placeOfTheCallback = hasAPlaceOfItsOwn ? asked : 0;
        processorContentValues::callbacksAsTheComponentTookIt = callbacksBeforeTheSet;
        processorContentValues::recordsPlaceOfTheCallback = asked;
        const juce::ScopeGuard forgotten { []
        {
            processorContentValues::placeOfTheCallback = 0;
            processorContentValues::callbacksAsTheComponentTookIt.reset();
            processorContentValues::recordsPlaceOfTheCallback = 0;
        } };
        controlCallback (target, v);
    };

    // A text or an object (a label's text, a pack's data) as the component's
    // own setValue takes it, and the callback with it. Its properties are
    // written, unlike a number, so under the lock a compile rebuilds the
    // components under: a kept text is set on the road at a task's end.
    if (! processorContentValues::isNumber (value))
    {
        // An audio thread's text comes from a script it runs, which holds the lock.
        std::optional<LockHelpers::ScopedScriptStep> step;

        if (controllerOfContent->getKillStateHandler().getCurrentThread() != KSH::AudioThread)
            step.emplace (controllerOfContent);

        if (! target->takesAKeptValue (value))
            return;

        target->setValue (value);
        callbackOfThisValue (value);
        return;
    }

    // A host's or a preset's NaN is no value: the control keeps the one it has.
    const auto number = (float) (double) value;

    if (! std::isfinite (number))
        return;

    // A host's value set directly is asked at its hand-over, also beside a
    // value kept for the control: one kept before it is older.
    const auto setByTheHost = keptAt == 0 && hostStamp != 0;

    // Marked crossing until it looked for a later value: a reader that
    // meets the component meanwhile may see this value on its way out. From
    // before the record takes it: a script's set meanwhile, which takes no
    // place of its own, sees it and takes one after it (noteTheScriptsSet).
    const auto mayGiveWay = setByTheHost || keptAt != 0 || isAMoveOfItsOwn;
    auto* crossingEntry = mayGiveWay ? pendingControls->record.find (index) : nullptr;
    auto* crossing = crossingEntry != nullptr ? &crossingEntry->crossing : nullptr;

    if (crossing != nullptr)
        crossing->fetch_add (1);

    const auto endCrossing = [&crossing]
    {
        if (auto* c = std::exchange (crossing, nullptr))
            c->fetch_sub (1);
    };
    const juce::ScopeGuard crossed { endCrossing };

    // A task's own set is marked at the place the task was asked. So is the
    // user's move, or a set of a script task run at once off the road, set
    // at once beside a value still kept for a task that ended, not yet set
    // by the road (the record takes no word while it waits): asked after
    // that value, it holds over it as it is set. Marked
    // before the record takes the set: a value stamped before the task that
    // finds the set in the record finds the mark too, and notes itself not
    // over it (noteAsked).
    const auto besideAKeptValue = (isAMoveOfItsOwn || runsAtOnce != 0) && entry != nullptr
                                  && (entry->kept.load() != 0 || entry->keptInList.load() || entry->beingSet.load() > 0);
    noteTheTasksSet (index, number, tasksPlace != 0 ? tasksPlace : besideAKeptValue ? asked : 0);

    // Set where nothing keeps values and none waits for the control: no set
    // of the task or compile that a value kept later waits for. A kept value
    // stamped before it never replaces it in the record (noteAsked), and
    // gives way to it (isAskedAfterAKeptValue).
    const auto withNothingKept = entry != nullptr && ! isKeepingControlValues() && ! pool.isAControlValueTaskOnItsWay()
                                 && entry->kept.load() == 0 && ! entry->keptInList.load() && entry->beingSet.load() == 0;
    // The user's move beside an audio thread's older value left in its slot
    // alone (its task ended, nothing else kept) takes the word over it, as a
    // script's set does: that value gives way to the move's mark, and the
    // record would keep the word before the move once idle.
    const auto besideAnOlderValueInItsSlot = isAMoveOfItsOwn && entry != nullptr && entry->kept.load() != 0
                                             && isOnlyAnOlderValueInItsSlot (*entry, index, asked);
    noteAsked (index, number, asked, hostStamp != 0, ! setByTheHost, false, tasksPlace != 0 || besideAnOlderValueInItsSlot, false,
               withNothingKept);

    if (auto* hold = beforeTheComponentTakesIt.load())
        hold (index, number);

    target->setValue (number);

    if (auto* hold = afterTheComponentTookIt.load())
        hold (index, number);

    // Two of the host's threads at once, a kept value set as a task or a
    // compile ends beside a host's value handed over after it or a set since
    // it was taken (a newer task's, on another thread), or the user's move
    // beside a host's value handed over after it: the later one may have
    // looked at the record before this one wrote it, or set the component
    // before this one did. Its value holds, its callback with it; this one's
    // callback would tell the script an older value last.
    if (mayGiveWay && givesWayToALaterValue (*target, index, asked, keptAt != 0, setSinceTaken()))
        return;

    // A kept value past its look at the task's mark, beside a set at once
    // asked after it (a script task run at once off the road, the user's
    // move) that marked itself meanwhile and may have reached the control
    // before this one: that set holds, the control takes back what the record
    // holds since, and this callback would tell the script the older value last.
    if (keptAt != 0 && givesWayToATaskAskedAfter (index, keptAt, setByATaskHere))
    {
        if (const auto* e = pendingControls->record.find (index); e != nullptr && e->asked.load() != 0)
            target->setValue (KeptValue::unpack (index, e->asked.load(), e->askedUpTo).value);

        aKeptHostsValueGivesWay();
        return;
    }

    // A value of a place of its own (a host's hand-over, the user's move on
    // the face while the compile runs on the road) that found nothing
    // keeping values as it looked, and reached the control once a compile
    // began keeping them: the compile read what the content held before
    // this value, and its restore sets that over it. Kept as well, at that
    // place, it is set again after the restore. The user's callback runs
    // there alone: queued for the road now, the compile drops it and runs
    // it with the restore's older value, which the host is told as the
    // plug-in's edit.
    if (hasAPlaceOfItsOwn && isKeepingControlValues() && keepsControlValuesSetHere() && keepIfKeptHere (index, value, false, asked)
        && isAMoveOfItsOwn)
        return;

    endCrossing();

    if (target->getObjectName() == juce::StringRef ("ScriptButton") && number > 0.5f)
    {
        const int group = checkedInt (target->getScriptObjectProperty (processorContentIds::radioGroupId), 0);

        if (group != 0)
        {
            for (int i = 0; i < content->getNumComponents(); ++i)
            {
                auto* other = content->getComponent (i);

                if (i != index && other->getObjectName() == target->getObjectName()
                    && checkedInt (other->getScriptObjectProperty (processorContentIds::radioGroupId), 0) == group)
                {
                    noteAsked (i, 0.0f, asked, false, true);
                    other->setValue (0.0);
                }
            }
        }
    }

    callbackOfThisValue (number);
}

void ProcessorWithScriptingContent::controlCallback (ScriptComponent* component, const juce::var& value)
{
    if (component == nullptr)
        return;

    tellTheHostOfTheUsersEdit (*component);

    auto& ksh = controllerOfContent->getKillStateHandler();
    const bool onMessageThread = ksh.getCurrentThread() == KSH::MessageThread;

    // Taken here: a callback this one runs asks for its own.
    const auto placeAsked = std::exchange (processorContentValues::placeOfTheCallback, juce::uint64 (0));
    // A value no set of the record placed (the script's own, its callback
    // asked where it runs or at its tick) takes the last stamp as its
    // callback begins: the control held it by then, and a set stamped since
    // came after it, so that its report, still on its way once that set was
    // told, is stale as well.
    const auto recordsPlace = [this]
    {
        const auto place = std::exchange (processorContentValues::recordsPlaceOfTheCallback, juce::uint64 (0));
        return place != 0 ? place : controllerOfContent->getJavascriptThreadPool().getLastStamp();
    }();

    // Counted before the host is told, or as the component took the value
    // (through the one door): a host that sets a value of its own as it
    // hears of this one runs that value's callback first, which this one's,
    // queued after the report, must not undo.
    auto* entry = pendingControls->record.find (component->getIndexInContent());
    const auto countedAsItTookIt = std::exchange (processorContentValues::callbacksAsTheComponentTookIt, std::nullopt);
    const auto callbacksBefore = countedAsItTookIt.has_value() ? *countedAsItTookIt : entry != nullptr ? entry->callbacksRun.load() : 0u;

    if (auto* hold = beforeTheHostHearsOfACallback.load())
        hold (component->getIndexInContent(), ScriptingApi::Content::sanitizeFloat (value));

    // A: the host hears of a change it did not make itself; one it made
    // itself supersedes a report still on its way.
    if (auto* plugin = dynamic_cast<juce::AudioProcessor*> (controllerOfContent))
    {
        if (ScriptedControlAudioParameter::isHostChangeOf (controllerOfContent, component->getName()))
            ScriptedControlAudioParameter::dropPendingReports (*plugin, component->getName());
        else if (ownValuesRestorer.load() == juce::Thread::getCurrentThreadId())
            ; // a compile's restore of what the host heard before
        else if (component->isAutomatable() && (bool) component->getScriptObjectProperty (processorContentIds::isPluginParameterId))
            ScriptedControlAudioParameter::reportComponentChange (*plugin, component->getName(),
                                                                  ScriptingApi::Content::sanitizeFloat (value), recordsPlace);
    }

    [&]
    {
        // B1: a macro takes the value and nothing else runs; its echo passes on.
        if (const auto macroIndex = component->getMacroIndex(); macroIndex >= 0 && ! component->isMovedByMacro.load())
        {
            if (auto* macros = dynamic_cast<MacroControlBroadcaster*> (controllerOfContent->getMainSynthChain()))
            {
                component->isMovedByMacro.store (true);
                macros->setMacroControl (macroIndex, checkedFloat (value, 0.0f, 0.0f, 127.0f), juce::sendNotification);
                component->isMovedByMacro.store (false);
                return;
            }
        }

        // B2: a module connection takes it as an attribute.
        if (auto* module = component->getConnectedProcessor(); module != nullptr && component->getConnectedParameterIndex() != -1)
        {
            const auto parameterIndex = component->getConnectedParameterIndex();
            const auto v = ScriptingApi::Content::sanitizeFloat (value);

            if (parameterIndex == -3)
                module->setBypassed (v > 0.5f, juce::sendNotification);
            else if (parameterIndex == -4)
                module->setBypassed (v < 0.5f, juce::sendNotification);
            else if (parameterIndex == -2)
            {
                if (auto* m = dynamic_cast<Modulation*> (module))
                    m->setIntensity (v);
            }
            else
            {
                // Pooled: host automation arrives here on the audio thread.
                module->setAttribute (parameterIndex, v, juce::dontSendNotification);
                module->sendPooledChangeMessage();
            }

            return;
        }

        // B4 before B5: a component's own callback wins over its cable.
        const auto hasCustom = component->hasCustomControlCallback();

        // B5: a global cable takes it; no script callback runs.
        if (! hasCustom && component->sendValueToGlobalCable (value))
            return;

        // B4 and B6.
        controllerOfContent->getDebugLogger().logParameterChange (&getOwnerProcessor(), component->getName().toString(), value);

        if (onMessageThread)
        {
            const auto index = getControlCallbackIndex();

            // A script's change whose tick asks for its callback keeps its
            // place in the order; a task that sets control values asked after
            // it that began before the callback runs (its tick met the task
            // between two steps) set the control since, and ran its callback
            // with the newer value, which the older one must not undo. So did
            // any callback of the control run since the host was told of this
            // change, before it was queued (a host's thread runs its own at
            // once, a linked knob's callback on the road runs its follower's at
            // once), once the control holds another value. Looked at under
            // the script lock the task holds, under which every callback
            // counts itself.
            const auto askedAt = JavascriptThreadPool::ScopedAskedAt::current();

            if (auto* jp = getScriptProcessor(); jp != nullptr && (hasCustom || jp->isSnippetActive (index)))
                queueCallbackOnTheRoad (component, value, askedAt, placeAsked, callbacksBefore);

            return;
        }

        if (ksh.getCurrentThread() == KSH::AudioThread)
        {
            // Host automation: never wait for a script lock a task may hold for seconds.
            const LockHelpers::ScopedScriptTryLock sl (controllerOfContent);

            // So does one set before a task that sets control values was
            // asked, which meets it on its way: what the callback moves here (a
            // linked knob's follower) would be kept and set after the task,
            // over what the task's own values move. Left there, it runs behind
            // the task while the control still holds its value.
            if (! sl.isLocked() || keepsControlValuesSetHere())
            {
                // With its place, as a kept value's word (whose host bit
                // says it has one): a callback of a value asked after it may
                // run before the road runs this one.
                if (entry != nullptr)
                {
                    const KeptValue waiting { component->getIndexInContent(), checkedFloat (value, 0.0f), placeAsked, placeAsked != 0 };
                    KeptValue::noteWrittenUpTo (entry->parkedUpTo, waiting.stamp);
                    entry->parked.store (waiting.pack());
                    pendingControls->triggerAsyncUpdate();
                }

                return;
            }

            // None on its way as the try took the lock: one asked from here
            // on comes after this callback (see runScriptBranch).
            const JavascriptThreadPool::ScopedRunBeforeEveryTaskOnItsWay beforeEveryTask (controllerOfContent->getJavascriptThreadPool());
            runScriptBranch (component, value, std::nullopt, placeAsked);
            return;
        }

        runScriptBranch (component, value, callbacksBefore, placeAsked);
    }();

    // C; an audio thread posts the pooled message, which never allocates.
    if (onMessageThread)
        getOwnerProcessor().sendSynchronousChangeMessage();
    else if (ksh.getCurrentThread() == KSH::AudioThread)
        getOwnerProcessor().sendPooledChangeMessage();
    else
        getOwnerProcessor().sendChangeMessage();
}

ProcessorWithScriptingContent::ScopedNoUsersEdit::ScopedNoUsersEdit() noexcept
    : previous (std::exchange (processorContentValues::noUsersEditHere, true))
{
}

ProcessorWithScriptingContent::ScopedNoUsersEdit::~ScopedNoUsersEdit()
{
    processorContentValues::noUsersEditHere = previous;
}

bool ProcessorWithScriptingContent::isTheUsersEditHere (const ScriptComponent& c) const noexcept
{
    if (processorContentValues::noUsersEditHere)
        return false;

    const auto here = juce::Thread::getCurrentThreadId();
    auto& pool = controllerOfContent->getJavascriptThreadPool();

    return controllerOfContent->getKillStateHandler().getCurrentThread() == KSH::MessageThread
           && ! ScriptedControlAudioParameter::isHostChangeOf (controllerOfContent, c.getName())
           && ! pool.isAControlValueTaskRunningHere() && JavascriptThreadPool::ScopedAskedAt::current() == 0
           && keepingThread.load() != here && ownValuesRestorer.load() != here
           && (getScriptProcessor() == nullptr || ! TaivJavascriptEngine::isRunningACallHereFor (getScriptProcessor()));
}

void ProcessorWithScriptingContent::tellTheHostOfTheUsersEdit (const ScriptComponent& c) const noexcept
{
    // A host parameter's edit reaches the host as the parameter's; the
    // host's own restores, the tasks, compiles and scripts are no user's.
    // The thread first: an audio thread's automation reads nothing more.
    if (isTheUsersEditHere (c) && processorContentValues::isSavedBesideTheHostsParameters (c))
        controllerOfContent->savedStateChangedByTheUser();
}

std::unique_ptr<Processor::UsersGesture> ProcessorWithScriptingContent::beginTheUsersGestureOf (int index)
{
    auto* plugin = dynamic_cast<juce::AudioProcessor*> (controllerOfContent);

    if (plugin == nullptr)
        return nullptr;

    // The component's properties are what a compile on the road writes: read
    // within a short hold of the script lock, let go before the host hears.
    juce::Identifier name;

    {
        std::optional<LockHelpers::ScopedLockByType> sl;

        if (! LockHelpers::holdScriptLockWithin (controllerOfContent, sl, LockHelpers::ScopedScriptStep::longestPauseMs))
            return nullptr;

        auto* c = content != nullptr ? content->getComponent (index) : nullptr;

        if (c == nullptr || ! c->isAutomatable() || ! (bool) c->getScriptObjectProperty (processorContentIds::isPluginParameterId))
            return nullptr;

        name = c->getName();
    }

    return ScriptedControlAudioParameter::beginTheUsersGesture (*plugin, name);
}

bool ProcessorWithScriptingContent::keepsControlValuesSetHere() const noexcept
{
    if (const auto keeper = keepingThread.load(); keeper != nullptr && keeper != juce::Thread::getCurrentThreadId())
        return true;

    return controllerOfContent->getJavascriptThreadPool().keepsControlValuesSetHere();
}

juce::uint64 ProcessorWithScriptingContent::KeptValue::pack() const noexcept
{
    // A slot's value is a number (see keepOnTheAudioThread).
    const auto number = (float) (double) value;
    juce::uint32 bits;
    std::memcpy (&bits, &number, sizeof (bits));
    return (juce::uint64 (1) << 63) | (juce::uint64 (fromHost ? 1 : 0) << 62) | (juce::uint64 (withoutCallback ? 1 : 0) << 61)
           | ((stamp & 0x1fffffffu) << 32) | bits;
}

ProcessorWithScriptingContent::KeptValue ProcessorWithScriptingContent::KeptValue::unpack (int index, juce::uint64 word,
                                                                                            const std::atomic<juce::uint64>& writtenUpTo) noexcept
{
    const auto bits = (juce::uint32) (word & 0xffffffffu);
    float v;
    std::memcpy (&v, &bits, sizeof (v));

    // Loaded after the word, whose writer noted its stamp there before it:
    // the word's stamp is at most that one, and within 2^29 of it.
    const auto upTo = writtenUpTo.load();
    const auto low = (word >> 32) & 0x1fffffffu;
    return { index, v, upTo - ((upTo - low) & 0x1fffffffu), ((word >> 62) & 1) != 0, ((word >> 61) & 1) != 0 };
}

void ProcessorWithScriptingContent::KeptValue::noteWrittenUpTo (std::atomic<juce::uint64>& writtenUpTo, juce::uint64 stamp) noexcept
{
    for (auto old = writtenUpTo.load(); old < stamp && ! writtenUpTo.compare_exchange_weak (old, stamp);)
        ;
}

bool ProcessorWithScriptingContent::keepOnTheAudioThread (int index, float value, bool fromHost, bool withoutCallback,
                                                          juce::uint64 hostStamp) noexcept
{
    // A NaN is no value: nothing to keep or set.
    if (! std::isfinite (value))
        return true;

    // A component the content does not have: the value goes as it always went.
    auto* entry = pendingControls->record.find (index);

    if (entry == nullptr)
        return false;

    auto& pool = controllerOfContent->getJavascriptThreadPool();
    auto& slot = entry->kept;
    const KeptValue kept { index, value, hostStamp != 0 ? hostStamp : pool.stampRequest(), fromHost, withoutCallback };

    // A host's value handed over later waits there already: it holds.
    if (const auto waiting = slot.load(); waiting != 0 && KeptValue::unpack (index, waiting, entry->keptUpTo).stamp > kept.stamp)
        return true;

    if (auto* hold = asAValueTakesItsSlot.load())
        hold (index, value);

    // As a kept value of the list's (keepIfKeptHere), where none waits there.
    // Not over the set of a task asked after it, made before this thread
    // came here or while it does (noteAsked): this value gives way to that
    // as it is set, and the host's read back of its own restore meanwhile
    // reads the task's value.
    KeptValue::noteWrittenUpTo (entry->keptUpTo, kept.stamp);
    slot.store (kept.pack());
    const auto overATasksSet = ! entry->keptInList.load();

    if (auto* hold = asAValueNotesItself.load())
        hold (index, value);

    noteAsked (index, value, kept.stamp, fromHost, false, overATasksSet, false, true);
    pendingControls->keptOnTheAudioThread.store (true);
    pool.noteControlValueKept();

    if (auto* hold = asAValueTookItsSlot.load())
        hold (index, value);

    // The keeper looks at the entries after its keeping ended: it sees this
    // value, or this thread sees the end and takes the value back.
    if (keepsControlValuesSetHere())
        return true;

    return slot.exchange (0) == 0;
}

std::vector<ProcessorWithScriptingContent::KeptValue> ProcessorWithScriptingContent::takeKeptBefore (juce::uint64 askedBefore,
                                                                                                      bool stopKeeping)
{
    std::vector<KeptValue> taken;
    bool left = false;

    {
        const std::lock_guard<std::mutex> sl (keptLock);

        if (stopKeeping)
            keepingThread.store (nullptr);

        const auto firstLeft = std::stable_partition (keptValues.begin(), keptValues.end(),
                                                      [askedBefore] (const KeptValue& v) { return v.stamp < askedBefore; });
        taken.assign (keptValues.begin(), firstLeft);
        keptValues.erase (keptValues.begin(), firstLeft);
        left = ! keptValues.empty();

        // One kept value per component waits in the list; taken, it waits
        // to be set. What the record held then is looked at before the list
        // lets go of it, as a task's own set waits no more from there.
        for (auto& v : taken)
        {
            if (auto* entry = pendingControls->record.find (v.index))
            {
                v.askedAsTaken = entry->asked.load();
                entry->beingSet.fetch_add (1);
                entry->keptInList.store (false);
            }
        }
    }

    auto& pool = controllerOfContent->getJavascriptThreadPool();

    // As the pool's flag (JavascriptThreadPool::TakeOfKeptValues): a scan
    // of the slots that runs on another thread cleared it, and may leave
    // what this one takes.
    const auto othersScanning = pendingControls->slotScansRunning.fetch_add (1) > 0;
    const auto keptInSlots = pendingControls->keptOnTheAudioThread.exchange (false);
    const juce::ScopeGuard scanned { [this] { pendingControls->slotScansRunning.fetch_sub (1); } };

    if (keptInSlots || othersScanning)
    {
        bool leftInSlots = false;
        auto& record = pendingControls->record;

        for (int i = 0, n = record.size(); i < n; ++i)
        {
            auto* entry = record.find (i);
            auto& slot = entry->kept;

            for (auto word = slot.load(); word != 0;)
            {
                auto v = KeptValue::unpack (i, word, entry->keptUpTo);

                if (v.stamp >= askedBefore)
                {
                    leftInSlots = true;
                    break;
                }

                // Waiting to be set before it leaves the slot, and what the
                // record holds looked at before then. A newer value came
                // meanwhile: looked at again.
                entry->beingSet.fetch_add (1);
                v.askedAsTaken = entry->asked.load();

                if (slot.compare_exchange_weak (word, 0))
                {
                    taken.push_back (v);
                    break;
                }

                entry->beingSet.fetch_sub (1);
            }
        }

        if (leftInSlots)
            pendingControls->keptOnTheAudioThread.store (true);

        left = left || leftInSlots;
    }

    if (left)
        pool.noteControlValueKept();

    std::stable_sort (taken.begin(), taken.end(), [] (const KeptValue& a, const KeptValue& b) { return a.stamp < b.stamp; });
    return taken;
}

void ProcessorWithScriptingContent::setKeptValue (const KeptValue& v)
{
    // A user's edit was told to the host as it was kept; any other (another
    // thread's, set here as a compile that ran at once ends) is no user's.
    const ScopedNoUsersEdit toldAsKept;

    // A script's set without changed(): the value again, as the script set
    // it, and no callback.
    if (v.withoutCallback)
    {
        if (auto* c = content != nullptr ? content->getComponent (v.index) : nullptr; c != nullptr && std::isfinite ((double) v.value))
            c->setValue (v.value);

        return;
    }

    std::optional<ScriptedControlAudioParameter::ScopedHostChange> hostChange;

    if (v.fromHost)
        if (auto* c = content != nullptr ? content->getComponent (v.index) : nullptr)
            hostChange.emplace (controllerOfContent, c->getName(), v.stamp);

    applyControlValue (v.index, v.value, v.stamp, v.askedAsTaken, v.setByATaskHere);
}

void ProcessorWithScriptingContent::setKeptControlValues (juce::uint64 askedBefore)
{
    setTakenValues (takeKeptBefore (askedBefore, false));
}

void ProcessorWithScriptingContent::keepControlValuesSetElsewhere()
{
    // What is kept for a task still on its way stays kept for it.
    keepingThread.store (juce::Thread::getCurrentThreadId());
}

void ProcessorWithScriptingContent::takeKeptControlValues()
{
    // Set after the compile's restore, each with its callback: asked after
    // the values the restore gives back, and a callback of one may set
    // another component, which the restore would set back. Looked at twice:
    // one the compile kept, stamped after the first look began, is past
    // that look's bound, and once the compile stopped keeping no other
    // look may come for it.
    auto& pool = controllerOfContent->getJavascriptThreadPool();

    for (const auto stopKeeping : { true, false })
        pool.lookForKeptControlValues (std::numeric_limits<juce::uint64>::max(),
                                       [this, stopKeeping] (juce::uint64 bound) { setTakenValues (takeKeptBefore (bound, stopKeeping)); });
}

void ProcessorWithScriptingContent::runCallbacksTheCompileDropped (bool compiledOnTheRoad)
{
    if (content == nullptr)
        return;

    // The user's edit was told to the host as its callback was first asked.
    const ScopedNoUsersEdit toldBefore;
    auto& record = pendingControls->record;

    for (int i = 0, n = juce::jmin (record.size(), content->getNumComponents()); i < n; ++i)
    {
        auto* entry = record.find (i);

        if (entry == nullptr)
            continue;

        // On the road the compile's pass dropped every task queued before it
        // and drops those asked until its end: one queued and not run is gone.
        // Off the road (at once, before the first block) they run as asked.
        // One still parked (its task went with the old script's, or comes
        // later and finds it taken) runs here, with a component the compile
        // found again; one the compile made anew left its mark.
        const auto parkedDropped = entry->callbackDropped.exchange (false) | (entry->parked.exchange (0) != 0);
        const auto queuedDropped = compiledOnTheRoad && entry->queuedCallback.exchange (0) != 0;

        if (! parkedDropped && ! queuedDropped)
            continue;

        if (auto* c = content->getComponent (i))
            controlCallback (c, c->getValue());
    }
}

void ProcessorWithScriptingContent::noteCallbackDropped (int index) noexcept
{
    // Only a compile runs what it let go of.
    if (auto* entry = pendingControls->record.find (index); entry != nullptr && isKeepingControlValues())
        entry->callbackDropped.store (true);
}

void ProcessorWithScriptingContent::setTakenValues (std::vector<KeptValue> taken)
{
    // Each waits until set; where a callback throws past the rest, they are
    // not set and wait no more.
    size_t next = 0;

    const struct Release
    {
        ControlRecord& record;
        const std::vector<KeptValue>& taken;
        size_t& next;

        void set (size_t i) const noexcept
        {
            if (auto* entry = record.find (taken[i].index))
                entry->beingSet.fetch_sub (1);
        }

        ~Release()
        {
            for (auto i = next; i < taken.size(); ++i)
                set (i);
        }
    } release { pendingControls->record, taken, next };

    auto& pool = controllerOfContent->getJavascriptThreadPool();

    for (; next < taken.size(); ++next)
    {
        const auto begun = pool.getNumTasksBegun();
        const auto begunHere = JavascriptThreadPool::getNumTasksBegunHere();

        if (auto* hold = asAKeptValueIsSet.load(); hold != nullptr && processorContentValues::isNumber (taken[next].value))
            hold (taken[next].index, (float) (double) taken[next].value);

        setKeptValue (taken[next]);
        release.set (next);
        noteASetMadeWhileItWasBeingSet (taken[next].index);

        // Only tasks its callback began here (a preset it loaded at once):
        // what they set is an earlier value's doing, as the callback's own
        // sets are, and no set since the later values were taken. One begun
        // on another thread meanwhile keeps the look as it was.
        const auto begunSince = pool.getNumTasksBegun() - begun;

        if (begunSince != 0 && begunSince == JavascriptThreadPool::getNumTasksBegunHere() - begunHere)
            for (auto later = next + 1; later < taken.size(); ++later)
                if (auto* entry = pendingControls->record.find (taken[later].index))
                {
                    taken[later].askedAsTaken = entry->asked.load();
                    taken[later].setByATaskHere = entry->setByATask.load();
                }
    }
}

void ProcessorWithScriptingContent::noteASetMadeWhileItWasBeingSet (int index) noexcept
{
    // A script's set made once the component took a kept value, before that
    // set ended, took no word (the kept value was to be set over it) and
    // reached the component last, after every stamp taken by then: with
    // nothing else kept or crossing, the record takes it now at the last
    // stamp, or it would keep the kept value beside it.
    auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || content == nullptr || entry->kept.load() != 0 || entry->keptInList.load() || entry->beingSet.load() != 0
        || entry->crossing.load() != 0)
        return;

    auto* component = content->getComponent (index);
    const auto word = entry->asked.load();

    if (component == nullptr || word == 0 || ! processorContentValues::isNumber (component->getValue()))
        return;

    const auto holds = (float) (double) component->getValue();

    if (std::isfinite (holds) && (float) (double) KeptValue::unpack (index, word, entry->askedUpTo).value != holds)
        noteAsked (index, holds, controllerOfContent->getJavascriptThreadPool().getLastStamp(), false, true);
}

void ProcessorWithScriptingContent::runScriptBranch (ScriptComponent* component, const juce::var& value,
                                                    std::optional<juce::uint32> callbacksCountedBefore, juce::uint64 askedAt)
{
    auto* jp = getScriptProcessor();

    if (jp == nullptr)
        return;

    // The component's callback, the snippets and the engine are looked at
    // under the lock a compile replaces them under (free within a hold of
    // this thread's own, an audio callback's try included); a restore's
    // value that reaches no callback never waits for the audio thread's hold.
    const LockHelpers::ScopedScriptStep step (controllerOfContent);
    const auto isCustom = component->getCustomControlCallback().isObject();

    if (! isCustom && ! jp->isSnippetActive (getControlCallbackIndex()))
        return;

    // A host's value whose callback waited for the lock while another of
    // its threads handed a later one over and set it: that one runs its own
    // callback, or ran it, and this one's would tell the script an older
    // value last. Looked at under the lock every callback runs under.
    const auto hostStamp = ScriptedControlAudioParameter::getHostChangeStamp (controllerOfContent, component->getName());

    if (hostStamp != 0 && isAskedAfter (component->getIndexInContent(), hostStamp))
        return;

    auto* entry = pendingControls->record.find (component->getIndexInContent());

    // So does one whose wait for the lock met a callback of the control that
    // ran since and set it to another value (a clamp asked in the call that
    // held the lock): that value was asked after this one.
    if (callbacksCountedBefore.has_value() && entry != nullptr && entry->callbacksRun.load() != *callbacksCountedBefore
        && holdsAnotherValue (*component, value))
        return;

    // And any that waited (queued on the road, parked, or for the lock)
    // while a value asked after it ran its callback (a host's at once on its
    // thread): the script heard the newer one, and this one's would tell it
    // an older value last, or the same one again as the control holds it.
    if (entry != nullptr && askedAt != 0 && entry->lastAskRun.load() > askedAt)
        return;

    // A host's value set before a task that sets control values was asked
    // (nothing kept values then), whose callback meets the task on its way:
    // what the callback moves here (a linked knob's follower) would be kept
    // and set after the task, over what the task's own values move. It runs
    // on the road at the host's place instead, as a drag's does: before the
    // task, or behind one that began, while the control holds its value.
    const auto keptHere = keepsControlValuesSetHere();

    if (callbacksCountedBefore.has_value() && hostStamp != 0 && keptHere)
    {
        queueCallbackOnTheRoad (component, value, hostStamp, askedAt, *callbacksCountedBefore);
        return;
    }

    // Looked at under the lock this callback runs under: with none on its
    // way, one asked while the callback runs (a host's restore on another
    // thread) waits for this hold for its steps, so what the callback moves
    // here (a linked knob's follower) comes before that task and reaches the
    // components at once. Kept, it would be set after the task, over the
    // task's own moves.
    std::optional<JavascriptThreadPool::ScopedRunBeforeEveryTaskOnItsWay> beforeEveryTask;

    if (! keptHere)
        beforeEveryTask.emplace (controllerOfContent->getJavascriptThreadPool());

    if (entry != nullptr)
    {
        entry->callbacksRun.fetch_add (1);
        entry->lastHeard.store (processorContentValues::isNumber (value) ? (float) (double) value
                                                                         : std::numeric_limits<float>::quiet_NaN());

        if (askedAt > entry->lastAskRun.load())
            entry->lastAskRun.store (askedAt);
    }

    if (isCustom)
        runCustomControlCallback (component, value, jp->getLastResult());
    else
        runOnControlCallback (component, value, jp->getLastResult());
}

namespace
{
/** A control's callback running on this thread; a value of the same control
    set inside it waits here for it to return. */
struct RunningControlCallback
{
    const ScriptingApi::Content::ScriptComponent* component;
    bool isOnControl;
    RunningControlCallback* outer;
    juce::var running;
    juce::var askedInside;
    bool isAskedInside = false;
};

thread_local RunningControlCallback* runningControlCallbacks = nullptr;

/** Never inside itself: a callback's arguments live in the function (an
    inline function's, the onControl callback's slots), so a call within its
    own (a clamp's changed() on the road, a preset its callback loads that
    sets the control) leaves the outer call without them. The value asked
    inside runs once the outer call returned, the last asked holding. */
template <typename RunOnce>
void runWithWhatIsAskedInside (const ScriptingApi::Content::ScriptComponent* component, bool isOnControl,
                               const juce::var& value, juce::Result& result, RunOnce&& runOnce)
{
    for (auto* r = runningControlCallbacks; r != nullptr; r = r->outer)
    {
        if (r->component == component && r->isOnControl == isOnControl)
        {
            r->askedInside = value;
            r->isAskedInside = true;
            return;
        }
    }

    RunningControlCallback frame { component, isOnControl, runningControlCallbacks, value };
    runningControlCallbacks = &frame;
    const juce::ScopeGuard unchain { [&frame] { runningControlCallbacks = frame.outer; } };

    // As many as calls may nest: one that asks for itself without end
    // ends in an error, as its nesting did, and frees the script lock.
    constexpr int maxRunsInARow = ScriptCallDepthGuard::MaxDepth;

    for (int runs = 1;; ++runs)
    {
        // The first error stays reported.
        auto r = juce::Result::ok();
        runOnce (frame.running, r);

        if (runs == 1 || result.wasOk())
            result = r;

        if (! frame.isAskedInside)
            break;

        if (runs == maxRunsInARow)
        {
            result = juce::Result::fail ("The callback of " + component->getName().toString() + " asked for itself "
                                         + juce::String (maxRunsInARow) + " times in a row");
            break;
        }

        frame.running = frame.askedInside;
        frame.isAskedInside = false;
    }
}

/** The onControl call this thread runs around the one that ends, if any. */
const RunningControlCallback* outerOnControl (const RunningControlCallback* frame) noexcept
{
    for (auto* r = frame->outer; r != nullptr; r = r->outer)
        if (r->isOnControl)
            return r;

    return nullptr;
}
} // namespace

void ProcessorWithScriptingContent::runCustomControlCallback (ScriptComponent* component, const juce::var& value, juce::Result& result)
{
    const auto wasInCallback = callbackFlag.exchange (true);
    auto* jp = getScriptProcessor();

    // Locked before the engine and the callback are looked at: a compile
    // replaces both under this lock.
    LockHelpers::ScopedLockByType sl (controllerOfContent, LockHelpers::Type::ScriptLock);

    runWithWhatIsAskedInside (component, false, value, result, [&] (const juce::var& v, juce::Result& r)
    {
        if (jp == nullptr || jp->getScriptEngine() == nullptr)
            return;

        const auto f = component->getCustomControlCallback();
        juce::var args[2] = { juce::var (component), v };

        auto* engine = jp->getScriptEngine();
        engine->maximumExecutionTime = 3.0;
        engine->invokeFunctionObject (f, juce::var::NativeFunctionArgs (juce::var(), args, 2), &r);
    });

    callbackFlag.store (wasInCallback);
}

void ProcessorWithScriptingContent::runOnControlCallback (ScriptComponent* component, const juce::var& value, juce::Result& result)
{
    const auto wasInCallback = callbackFlag.exchange (true);
    auto* jp = getScriptProcessor();

    // As above: the engine is looked at under the lock a compile replaces it under.
    LockHelpers::ScopedLockByType sl (controllerOfContent, LockHelpers::Type::ScriptLock);

    runWithWhatIsAskedInside (component, true, value, result, [&] (const juce::var& v, juce::Result& r)
    {
        if (jp == nullptr || jp->getScriptEngine() == nullptr)
            return;

        const auto index = getControlCallbackIndex();

        auto* engine = jp->getScriptEngine();
        engine->maximumExecutionTime = 3.0;
        jp->setCallbackParameter (index, 0, juce::var (component));
        jp->setCallbackParameter (index, 1, v);
        engine->runCallbackByIndex (index, &r);

        // One slot for every control: another control's call inside an
        // outer one gives the outer its own arguments back as it ends.
        if (auto* outer = outerOnControl (runningControlCallbacks))
        {
            jp->setCallbackParameter (index, 0, juce::var (const_cast<ScriptComponent*> (outer->component)));
            jp->setCallbackParameter (index, 1, outer->running);
        }
    });

    callbackFlag.store (wasInCallback);
}

void ProcessorWithScriptingContent::restoreContent (const juce::ValueTree& restoredState)
{
    restoredContentValues = restoredState.getChildWithName ("Content");

    if (content != nullptr)
        content->restoreFromValueTree (restoredContentValues);
}

void ProcessorWithScriptingContent::PendingControls::handleAsyncUpdate()
{
    auto* jp = owner.getScriptProcessor();

    if (jp == nullptr)
        return;

    owner.controllerOfContent->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, jp,
                                                                  [this] (JavascriptProcessor* p)
                                                                  {
                                                                      owner.runPendingControlChanges();
                                                                      return p->getLastResult();
                                                                  });
}

void ProcessorWithScriptingContent::queueCallbackOnTheRoad (ScriptComponent* component, const juce::var& value, juce::uint64 askedAt,
                                                           juce::uint64 placeAsked, juce::uint32 callbacksBefore)
{
    auto* jp = getScriptProcessor();
    auto* entry = pendingControls->record.find (component->getIndexInContent());

    if (jp == nullptr)
        return;

    // Marked before it is queued, unmarked as it runs: a compile that
    // dropped it runs the control's callback as it ends.
    const auto queued = entry != nullptr ? entry->callbacksQueued.fetch_add (1) + 1 : 0u;

    if (entry != nullptr)
        entry->queuedCallback.store (queued);

    ScriptComponent::Ptr keptComponent (component);
    const JavascriptThreadPool::ScopedAskedAt asked (askedAt);

    // Its value reached the control, not kept: it was asked before every
    // task that sets control values on its way. Run at once (the message
    // thread's while no audio runs), what its callback moves there (a
    // linked knob's follower) comes at that place, before such a task asked
    // since, and is not kept to be set after it.
    const JavascriptThreadPool::ScopedAskedBeforeEveryTaskOnItsWay atItsPlace;
    controllerOfContent->getJavascriptThreadPool().addJob (
        JavascriptThreadPool::Task::HighPriority, jp,
        [this, keptComponent, value, askedAt, entry, callbacksBefore, queued, placeAsked] (JavascriptProcessor* p)
        {
            if (auto q = queued; entry != nullptr)
                entry->queuedCallback.compare_exchange_strong (q, 0);

            const auto newerRan = (askedAt != 0 && controllerOfContent->getJavascriptThreadPool().hasATaskAskedAfterBegun (askedAt))
                                  || (entry != nullptr && entry->callbacksRun.load() != callbacksBefore);

            // A tick's callback tells what the control held at the tick,
            // not what its change asked (a change on the road joins it at
            // its place): it gives way once a value asked after the change
            // ran its callback, while the script heard that value last.
            const auto heardAlready = askedAt != 0 && entry != nullptr && entry->lastAskRun.load() > askedAt
                                      && processorContentValues::isNumber (value)
                                      && (float) (double) value == entry->lastHeard.load();

            if (! (newerRan && holdsAnotherValue (*keptComponent, value)) && ! heardAlready)
                runScriptBranch (keptComponent.get(), value, std::nullopt, placeAsked);

            return p->getLastResult();
        });
}

void ProcessorWithScriptingContent::runPendingControlChanges()
{
    if (content == nullptr)
        return;

    auto& record = pendingControls->record;

    for (int i = 0, n = record.size(); i < n; ++i)
    {
        auto* entry = record.find (i);
        const auto parked = entry->parked.exchange (0);

        if (parked == 0)
            continue;

        const auto v = KeptValue::unpack (i, parked, entry->parkedUpTo);
        const auto value = (float) (double) v.value;
        const auto askedAt = v.fromHost ? v.stamp : juce::uint64 (0);

        // A value asked since (a preset's load or a host's restore that ran
        // first, a move kept for one) ran its callback with the newer value
        // or will: the parked one is older and would undo it in the script.
        if (auto* c = content->getComponent (i))
        {
            const auto asked = getValueAskedLast (i);

            if (! (asked.has_value() ? *asked == value : ! holdsAnotherValue (*c, value)))
                continue;

            // A value whose callback waited here (its try of the lock failed)
            // and meets a task that sets control values on its way: what the
            // callback moves (a linked knob's follower) would be kept and set
            // after the task, over the task's own moves. It runs on the road
            // at its value's place instead, as in runScriptBranch. One of no
            // place of its own (a learned controller's, set in the block)
            // reached the control before the task was on its way too, or it
            // would have been kept for it: it runs before every such task.
            if (keepsControlValuesSetHere())
            {
                queueCallbackOnTheRoad (c, value, askedAt, askedAt, record.find (i)->callbacksRun.load());
                continue;
            }

            runScriptBranch (c, value, std::nullopt, askedAt);
        }
    }
}

void ProcessorWithScriptingContent::noteAsked (int index, float value, juce::uint64 stamp, bool fromHost, bool unlessKept,
                                               bool overATasksSet, bool overAnOlderKeptValue, bool notOverALaterTasksSet,
                                               bool withNothingKept) noexcept
{
    auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || ! std::isfinite (value))
        return;

    // A word of the record needs no mark of a set without callback: that bit
    // tells a set made with nothing kept.
    const auto word = KeptValue { index, value, stamp, fromHost, withNothingKept }.pack();

    // A compile's restore of what the content held before, beside a value
    // kept for a task that ended on another thread and is being set there
    // (the compile ran at once off the road): that value was asked after the
    // restored one and holds the record, as one still kept does. Placed at
    // the last stamp, the restore would read as asked after it, and the
    // kept value's callback would give way, the script hearing the older
    // value last. Read after the list's mark and the slot, as a take counts
    // the value being set before it clears them.
    const auto restoresItsOwn = ownValuesRestorer.load() == juce::Thread::getCurrentThreadId();

    for (auto old = entry->asked.load();;)
    {
        // A task asked after the value kept (and so after the word, which
        // holds it or a later one) set the control: the kept value gives way
        // to it as it is let go, so the record holds the task's set from now
        // on, and a host reading back meanwhile reads what the control holds.
        if (unlessKept && (entry->kept.load() != 0 || entry->keptInList.load() || (restoresItsOwn && entry->beingSet.load() > 0))
            && ! (overAnOlderKeptValue && old != 0 && KeptValue::unpack (index, old, entry->askedUpTo).stamp < stamp))
            return;

        // Read after the word: its stamp was taken before this one. A kept
        // value takes the place of a later one the host did not hand over
        // (the set of a task it waits for, which took the last stamp though
        // asked before it, between this value's stamp and its keep), but
        // for one set with nothing kept (the user's drag before the task was
        // asked): asked after this value, it holds. An
        // audio thread's not over the set of a task asked after it: it gives
        // way to that as it is set, and a read meanwhile reads the task's
        // value. The mark is looked at after the word, as the task marks its
        // set before the record takes it.
        if (old != 0)
            if (const auto was = KeptValue::unpack (index, old, entry->askedUpTo);
                was.stamp > stamp
                && ! (overATasksSet && ! was.fromHost && ! isSetWithNothingKept (old)
                      && ! (notOverALaterTasksSet && isSetByATaskAskedAfter (index, stamp))))
                return;

        KeptValue::noteWrittenUpTo (entry->askedUpTo, stamp);

        if (entry->asked.compare_exchange_strong (old, word))
            return;
    }
}

void ProcessorWithScriptingContent::noteTheTasksSet (int index, float value, juce::uint64 taskAskedAt) noexcept
{
    auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || taskAskedAt == 0)
        return;

    // One asked later holds the mark (a restore within a hold of the script
    // lock set the control between two steps of an older task).
    const auto word = KeptValue { index, value, taskAskedAt, false }.pack();

    for (auto old = entry->setByATask.load();;)
    {
        if (old != 0 && KeptValue::unpack (index, old, entry->setByATaskUpTo).stamp > taskAskedAt)
            return;

        KeptValue::noteWrittenUpTo (entry->setByATaskUpTo, taskAskedAt);

        if (entry->setByATask.compare_exchange_strong (old, word))
            return;
    }
}

bool ProcessorWithScriptingContent::isSetByATaskAskedAfter (int index, juce::uint64 stamp) const noexcept
{
    const auto* entry = pendingControls->record.find (index);
    const auto word = entry != nullptr ? entry->setByATask.load() : juce::uint64 (0);
    return word != 0 && KeptValue::unpack (index, word, entry->setByATaskUpTo).stamp > stamp;
}

bool ProcessorWithScriptingContent::isSetWithNothingKept (juce::uint64 word) noexcept
{
    return ((word >> 61) & 1) != 0;
}

bool ProcessorWithScriptingContent::givesWayToATaskAskedAfter (int index, juce::uint64 keptAt, juce::uint64 setByATaskHere) noexcept
{
    const auto* entry = pendingControls->record.find (index);
    const auto word = entry != nullptr ? entry->setByATask.load() : juce::uint64 (0);

    if (word == 0 || word == setByATaskHere)
        return false;

    const auto set = KeptValue::unpack (index, word, entry->setByATaskUpTo);

    if (set.stamp <= keptAt)
        return false;

    // The record holds the task's set from here, as it would had nothing
    // waited: a host's value stamped before the task that comes after it
    // gives way to it too.
    noteAsked (index, (float) (double) set.value, set.stamp, false, false);
    return true;
}

bool ProcessorWithScriptingContent::givesWayToALaterValue (ScriptComponent& target, int index, juce::uint64 stamp, bool toTheHostAlone,
                                                          std::optional<juce::uint64> orSetSince) noexcept
{
    // Read after the set: a later one written after this look sets the
    // component after this one's set, and so holds on its own.
    auto gaveWay = false;

    for (auto setAt = stamp;;)
    {
        const auto* entry = pendingControls->record.find (index);

        if (entry == nullptr || entry->keptInList.load())
            return gaveWay;

        const auto word = entry->asked.load();

        if (word == 0)
            return gaveWay;

        const auto later = KeptValue::unpack (index, word, entry->askedUpTo);

        // Nor while the later one waits in the slot, but beside an older
        // value left there (see isAskedAfter).
        if (entry->kept.load() != 0 && ! isOnlyAnOlderValueInItsSlot (*entry, index, later.stamp))
            return gaveWay;

        // A kept value's task set the control with the last stamp while it
        // was kept, which tells nothing of when that task was asked: only a
        // set since the value was taken (the record's word then) came after it.
        if (later.stamp <= setAt || (toTheHostAlone && ! later.fromHost && ! (orSetSince.has_value() && word != *orSetSince)))
            return gaveWay;

        target.setValue (later.value);
        setAt = later.stamp;
        gaveWay = true;
    }
}

bool ProcessorWithScriptingContent::isAskedAfter (int index, juce::uint64 stamp) const noexcept
{
    const auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || entry->keptInList.load())
        return false;

    const auto word = entry->asked.load();

    if (word == 0)
        return false;

    // Not while the word waits in the slot, but beside an older value left
    // there: the word is a set that waits for nothing (two of the host's
    // threads beside its automation still in its process call).
    const auto asked = KeptValue::unpack (index, word, entry->askedUpTo);
    return asked.stamp > stamp && (entry->kept.load() == 0 || isOnlyAnOlderValueInItsSlot (*entry, index, asked.stamp));
}

bool ProcessorWithScriptingContent::isOnlyAnOlderValueInItsSlot (const ControlEntry& entry, int index, juce::uint64 stamp) const noexcept
{
    const auto slot = entry.kept.load();

    if (slot == 0 || entry.keptInList.load() || entry.beingSet.load() != 0 || isKeepingControlValues())
        return false;

    auto& pool = controllerOfContent->getJavascriptThreadPool();
    return KeptValue::unpack (index, slot, entry.keptUpTo).stamp < stamp && ! pool.isAControlValueTaskOnItsWay();
}

bool ProcessorWithScriptingContent::isAskedAfterAKeptValue (int index, juce::uint64 stamp, std::optional<juce::uint64> setSince) const noexcept
{
    if (isAskedByTheHostAfter (index, stamp))
        return true;

    // A set made with nothing kept after the value's stamp (the user's drag
    // before the task it was kept for was asked) came after it.
    if (const auto* entry = pendingControls->record.find (index))
        if (const auto word = entry->asked.load(); word != 0 && isSetWithNothingKept (word))
            if (const auto later = KeptValue::unpack (index, word, entry->askedUpTo);
                ! later.fromHost && later.stamp > stamp)
                return true;

    if (! setSince.has_value())
        return false;

    const auto* entry = pendingControls->record.find (index);

    if (entry == nullptr || entry->kept.load() != 0 || entry->keptInList.load())
        return false;

    const auto word = entry->asked.load();
    return word != 0 && word != *setSince
           && KeptValue::unpack (index, word, entry->askedUpTo).stamp > stamp;
}

bool ProcessorWithScriptingContent::holdsAnotherValue (const ScriptComponent& component, const juce::var& asked) const noexcept
{
    if (! processorContentValues::isOvertaken (component, asked))
        return false;

    const auto* entry = pendingControls->record.find (component.getIndexInContent());

    if (entry == nullptr)
        return true;

    // Read after the component: a set that crossed it since gave it back
    // what it gives way to, so the component is read again.
    if (entry->crossing.load() == 0)
        return processorContentValues::isOvertaken (component, asked);

    const auto word = entry->asked.load();

    if (word == 0 || ! processorContentValues::isNumber (asked))
        return true;

    const auto recorded = KeptValue::unpack (component.getIndexInContent(), word, entry->askedUpTo);
    return (float) (double) recorded.value != (float) (double) asked;
}

bool ProcessorWithScriptingContent::isAskedByTheHostAfter (int index, juce::uint64 stamp) const noexcept
{
    const auto* entry = pendingControls->record.find (index);

    if (entry == nullptr)
        return false;

    const auto word = entry->asked.load();

    if (word == 0)
        return false;

    const auto asked = KeptValue::unpack (index, word, entry->askedUpTo);
    return asked.fromHost && asked.stamp > stamp;
}

ProcessorWithScriptingContent::ControlEntry* ProcessorWithScriptingContent::ControlRecord::find (int index) const noexcept
{
    const auto* t = table.load (std::memory_order_acquire);
    return t != nullptr && juce::isPositiveAndBelow (index, t->size) ? t->entries[(size_t) index] : nullptr;
}

int ProcessorWithScriptingContent::ControlRecord::size() const noexcept
{
    const auto* t = table.load (std::memory_order_acquire);
    return t != nullptr ? t->size : 0;
}

void ProcessorWithScriptingContent::ControlRecord::makeRoomFor (int numComponents)
{
    const std::lock_guard<std::mutex> sl (growLock);
    const auto* old = table.load();
    const auto had = old != nullptr ? old->size : 0;

    if (numComponents <= had)
        return;

    // Twice the table before at least: a face built one component at a
    // time makes a few tables, not one per component.
    const auto size = juce::jmax (numComponents, 2 * had, 64);
    auto block = std::make_unique<ControlEntry[]> ((size_t) (size - had));
    auto grown = std::make_unique<Table>();
    grown->size = size;
    grown->entries = std::make_unique<ControlEntry*[]> ((size_t) size);

    for (int i = 0; i < had; ++i)
        grown->entries[(size_t) i] = old->entries[(size_t) i];

    for (int i = had; i < size; ++i)
        grown->entries[(size_t) i] = &block[(size_t) (i - had)];

    entryBlocks.push_back (std::move (block));
    table.store (grown.get(), std::memory_order_release);
    tables.push_back (std::move (grown));
}

// A script object's owner constructor lives here, where the processor's
// module is known; objects without an owner (network nodes) never need it.
ScriptingObject::ScriptingObject (ProcessorWithScriptingContent* owner)
    : ownerProcessor (owner),
      ownerAsProcessor (owner != nullptr ? &owner->getOwnerProcessor() : nullptr)
{
}

MainController* controllerOf (ProcessorWithScriptingContent* owner)
{
    return owner != nullptr ? asMainController (owner->getOwnerProcessor().getMainController()) : nullptr;
}

} // namespace taiv

#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeWalker.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace taiv
{

namespace
{
const juce::Identifier pluginParameterNameId ("pluginParameterName"), isPluginParameterId ("isPluginParameter"),
    isMetaParameterId ("isMetaParameter"), minId ("min"), maxId ("max"), stepSizeId ("stepSize"),
    middlePositionId ("middlePosition"), suffixId ("suffix"), radioGroupId ("radioGroup"), modeId ("mode");

constexpr int continuousSteps = 0x7fffffff;

// The controller whose host change runs on this thread, if any, and the
// pooled name of its component (null for every component): plain pointers,
// whose first touch on a thread runs no constructor and takes no heap.
thread_local const MainController* hostChangeOnThisThread = nullptr;
thread_local const void* hostChangedComponent = nullptr;
thread_local juce::uint64 hostChangeStamp = 0;

const void* pooledName (const juce::Identifier& id) noexcept
{
    return id.isValid() ? static_cast<const void*> (id.getCharPointer().getAddress()) : nullptr;
}

juce::String getParameterName (const ScriptingApi::Content::ScriptComponent& c)
{
    const auto name = numberText::toText (c.getScriptObjectProperty (pluginParameterNameId));
    return name.isNotEmpty() ? name : c.getName().toString();
}

ScriptedControlAudioParameter::Type getTypeOf (const ScriptingApi::Content::ScriptComponent& c)
{
    using Type = ScriptedControlAudioParameter::Type;
    const auto typeName = c.getObjectName().toString();

    if (typeName == "ScriptSlider")
        return Type::Slider;

    if (typeName == "ScriptComboBox")
        return Type::ComboBox;

    if (typeName == "ScriptButton")
        return Type::Button;

    if (typeName == "ScriptPanel")
        return Type::Panel;

    return Type::Unsupported;
}
} // namespace

std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::afterTheHandOver { nullptr };
std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::onceStamped { nullptr };
std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::beforeItsStamp { nullptr };
std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::onceWhatItHoldsIsRead { nullptr };
std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::asAReportLeavesItsSlot { nullptr };
std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::beforeItsTickIsAsked { nullptr };
std::atomic<ScriptedControlAudioParameter::HandOverHold> ScriptedControlAudioParameter::asItsReportGoesIntoTheSlot { nullptr };

namespace
{
/** A value in one word with the low 31 bits of its stamp (the top bit set
    then), or alone where it has none: one atomic store or exchange writes
    both, so no reader finds one thread's value beside another's stamp. */
juce::uint64 stampedWord (float value, juce::uint64 stamp) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return stamp != 0 ? (juce::uint64 (1) << 63) | ((stamp & 0x7fffffffu) << 32) | bits : bits;
}

/** The stamp whose low 31 bits a word holds, completed from the latest
    stamp its slot was written with (noted before the word, and loaded here
    after it): within 2^31 of it, however many stamps were taken since the
    word was written. */
juce::uint64 stampIn (juce::uint64 word, const std::atomic<juce::uint64>& writtenUpTo) noexcept
{
    const auto upTo = writtenUpTo.load();
    return upTo - ((upTo - ((word >> 32) & 0x7fffffffu)) & 0x7fffffffu);
}

/** Notes a stamp about to be written in a word of a slot: one atomic
    maximum, never a lock. The word's exchange after it is a strong one, so
    that one failing met a word written meanwhile, near the stamp noted. */
void noteWrittenUpTo (std::atomic<juce::uint64>& writtenUpTo, juce::uint64 stamp) noexcept
{
    for (auto old = writtenUpTo.load(); old < stamp && ! writtenUpTo.compare_exchange_weak (old, stamp);)
        ;
}

float valueIn (juce::uint64 word) noexcept
{
    const auto bits = (juce::uint32) (word & 0xffffffffu);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** Notes a hand-over's word as it reached the control, unless one stamped
    after it reached it before (two of the host's threads, the later one
    ending first): the older one, counted off last, is no newer news of
    the value on its way, and noted over the later one it would leave a
    read giving the later one back as still on its way. */
void noteArrived (std::atomic<juce::uint64>& arrived, std::atomic<juce::uint64>& arrivedUpTo, juce::uint64 word,
                  juce::uint64 stamp) noexcept
{
    for (auto old = arrived.load();;)
    {
        if ((old >> 63) != 0 && (word >> 63) != 0 && stampIn (old, arrivedUpTo) > stamp)
            return;

        noteWrittenUpTo (arrivedUpTo, stamp);

        if (arrived.compare_exchange_strong (old, word))
            return;
    }
}

/** Takes the hand-over's stamp and publishes it with the value in one
    exchange: where another thread's value went out after this one looked,
    the exchange fails and this one takes a stamp after that one's. */
juce::uint64 stampOnItsWay (std::atomic<juce::uint64>& onItsWay, std::atomic<juce::uint64>& onItsWayUpTo, float normalisedValue,
                            JavascriptThreadPool& pool) noexcept
{
    for (auto old = onItsWay.load();;)
    {
        const auto stamp = pool.stampRequest();
        noteWrittenUpTo (onItsWayUpTo, stamp);

        if (onItsWay.compare_exchange_weak (old, stampedWord (normalisedValue, stamp)))
            return stamp;
    }
}
} // namespace

//==============================================================================
ScriptedControlAudioParameter::ScopedHostChange::ScopedHostChange (const MainController* mc, const juce::Identifier& component,
                                                                   juce::uint64 stamp) noexcept
    : previous (hostChangeOnThisThread),
      previousComponent (hostChangedComponent),
      previousStamp (hostChangeStamp)
{
    hostChangeOnThisThread = mc;
    hostChangedComponent = pooledName (component);
    hostChangeStamp = stamp;
}

ScriptedControlAudioParameter::ScopedHostChange::~ScopedHostChange() noexcept
{
    hostChangeOnThisThread = previous;
    hostChangedComponent = previousComponent;
    hostChangeStamp = previousStamp;
}

juce::uint64 ScriptedControlAudioParameter::getHostChangeStamp (const MainController* mc, const juce::Identifier& component) noexcept
{
    return hostChangedComponent != nullptr && isHostChangeOf (mc, component) ? hostChangeStamp : 0;
}

bool ScriptedControlAudioParameter::isHostNotificationEnabled (const MainController* mc) noexcept
{
    return hostChangeOnThisThread == nullptr || hostChangeOnThisThread != mc;
}

bool ScriptedControlAudioParameter::isHostChangeOf (const MainController* mc, const juce::Identifier& component) noexcept
{
    return ! isHostNotificationEnabled (mc) && (hostChangedComponent == nullptr || hostChangedComponent == pooledName (component));
}

//==============================================================================
ScriptedControlAudioParameter::ScriptedControlAudioParameter (ScriptComponent& c, juce::AudioProcessor& plugin,
                                                              Processor* owner, int index)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (c.getName().toString(), 1), getParameterName (c)),
      id (c.getName()),
      type (getTypeOf (c)),
      parentProcessor (plugin),
      scriptProcessor (owner),
      componentIndex (index)
{
    const auto start = checkedFloat (c.getScriptObjectProperty (minId), 0.0f);
    const auto end = checkedFloat (c.getScriptObjectProperty (maxId), 1.0f);

    range.start = start;
    range.end = end;
    range.interval = 0.0f;
    range.skew = 1.0f;
    range.symmetricSkew = false;

    isMeta = (bool) c.getScriptObjectProperty (isMetaParameterId);

    switch (type)
    {
        case Type::Slider:
        {
            range.interval = checkedFloat (c.getScriptObjectProperty (stepSizeId), 0.0f);
            const auto m = checkedDouble (c.getScriptObjectProperty (middlePositionId), std::numeric_limits<double>::quiet_NaN());

            if ((double) start <= m && m < (double) juce::jmax (end, start) && end > start)
            {
                const auto skew = (float) (std::log (0.5) / std::log ((m - start) / ((double) end - start)));
                range.skew = skew == 0.0f ? 1.0f : skew;
            }

            suffix = numberText::toText (c.getScriptObjectProperty (suffixId));
            // A 0..1 value shown with "%" in the interface reads as a percentage
            // in the host too: full mix is "100.0 %", not "1.0 %".
            showsPercentage = numberText::toText (c.getScriptObjectProperty (modeId)) == "NormalizedPercentage";
            break;
        }

        case Type::Button:
            range.interval = 1.0f;

            // A radio button changes its siblings.
            if (checkedInt (c.getScriptObjectProperty (radioGroupId), 0) != 0)
                isMeta = true;

            break;

        case Type::ComboBox:
            range.interval = 1.0f;
            // The combo box's own list: addItem leaves a blank first line, which is no step.
            if (auto* comboBox = dynamic_cast<const ScriptingApi::Content::ScriptComboBox*> (&c))
                itemList = comboBox->getItemList();

            break;

        case Type::Panel:
            range.interval = juce::jmax (checkedFloat (c.getScriptObjectProperty (stepSizeId), 0.0f), 0.001f);
            break;

        case Type::Unsupported:
            break;
    }
}

ScriptedControlAudioParameter::~ScriptedControlAudioParameter() = default;

MainController* ScriptedControlAudioParameter::getMainController() const
{
    if (auto* p = scriptProcessor.get())
        return asMainController (p->getMainController());

    return nullptr;
}

//==============================================================================
float ScriptedControlAudioParameter::getValue() const
{
    // The read's place in the road's order, taken before it looks for
    // hand-overs: one stamped at or before it was counted by then, and one
    // stamped after it holds over what it reads.
    auto* mc = getMainController();
    const auto readAt = mc != nullptr ? mc->getJavascriptThreadPool().getLastStamp() : 0;

    // A value it handed over that is still on its way to the control is the
    // one asked last: the control holds an older one until it arrives, which
    // read and held now would make the host's own value news to it after.
    // Not one the record overtook since its stamp, nor one a task asked
    // after it set the control before (its own restore on another thread,
    // ended before this read, which the value may find as it takes its slot
    // for it): it gives way as it arrives and tells the host nothing, which
    // would keep a value the control never takes.
    if (handOversOnTheirWay.load() > 0)
    {
        const auto word = valueOnItsWay.load();
        const auto* content = dynamic_cast<const ProcessorWithScriptingContent*> (scriptProcessor.get());

        if ((word >> 63) == 0 || mc == nullptr || content == nullptr)
            return valueIn (word);

        // Not the one stamped last once it reached the control: another
        // still counted was stamped before it and gives way to it as it
        // arrives (the host's automation held in its process call beside its
        // set on its thread), and the control may hold a newer value by then
        // that no hand-over tells (a script's set).
        if (word != arrivedOnItsWay.load())
        {
            const auto stamp = stampIn (word, valueOnItsWayUpTo);

            if (! content->isAskedAfter (componentIndex, stamp) && ! content->isSetByATaskAskedAfter (componentIndex, stamp))
                return valueIn (word);
        }
    }

    // What the host reads it holds (a VST3 host reads every parameter back
    // after a restore of its own): a later change to a value it was told
    // before is news to it. Not a read inside an edit being told (the host
    // answering it, or its own thread meanwhile): the edit's value is what
    // the host holds once told, and a newer value is news to it then.
    const auto n = getValueAskedLast();

    if (mc != nullptr && reportingThread.load() == nullptr)
        holdForTheHost (n, readAt);

    return n;
}

float ScriptedControlAudioParameter::getValueAskedLast() const noexcept
{
    auto* p = scriptProcessor.get();

    if (p == nullptr)
        return 0.0f;

    const auto v = plainValueAskedLast (*p);
    return normalised (v);
}

float ScriptedControlAudioParameter::plainValueAskedLast (const Processor& p) const noexcept
{
    // While a value asked of the control waits for a task on its way, the
    // component holds the one before it: the host reads what was asked last
    // (it reads every parameter once a restore of its own returned, and a
    // host's own value set after the task tells it nothing again). So does
    // it while a set crosses the control, which may give the value asked
    // last back once it looked: the component may hold the older one on its
    // way out. Asked again after the component is read: a set that began to
    // cross it meanwhile is counted by then.
    const auto* content = dynamic_cast<const ProcessorWithScriptingContent*> (&p);

    if (content == nullptr)
        return p.getAttribute (componentIndex);

    if (const auto askedLast = content->getValueAskedLast (componentIndex))
        return *askedLast;

    const auto held = p.getAttribute (componentIndex);
    return content->getValueAskedLast (componentIndex).value_or (held);
}

float ScriptedControlAudioParameter::normalised (float plainValue) const noexcept
{
    return range.convertTo0to1 (juce::jlimit (range.start, juce::jmax (range.start, range.end), plainValue));
}

float ScriptedControlAudioParameter::getDefaultValue() const
{
    auto* p = scriptProcessor.get();

    if (p == nullptr || type != Type::Slider)
        return 0.0f;

    return normalised (p->getDefaultValue (componentIndex));
}

void ScriptedControlAudioParameter::setValue (float normalisedValue)
{
    auto* p = scriptProcessor.get();

    if (p == nullptr)
        return;

    // A broken host value never reaches the script.
    if (! std::isfinite (normalisedValue))
        normalisedValue = getDefaultValue();

    auto v = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));

    if (range.interval > 0.0f)
        v = range.start + range.interval * std::floor ((v - range.start) / range.interval + 0.5f);

    if (v <= range.start || range.end <= range.start)
        v = range.start;
    else if (v >= range.end)
        v = range.end;

    // The host hands the value of a report straight back; one that waited
    // may be older than the component by now, and must not set it. Nor is
    // it a value of the host's on its way: a read meanwhile gives the one
    // the host handed over.
    if (reportingThread.load() == juce::Thread::getCurrentThreadId())
        return;

    // Until the value reached the control, a report made meanwhile waits
    // for it and a read gives it: counted before its stamp, so that a report
    // or a read that looks once it took its place after it finds it on its way.
    // Of two of its threads' values on their way, a read gives the one
    // stamped last (the stamp goes out with the value).
    valueOnItsWay.store (stampedWord (range.convertTo0to1 (v), 0));
    handOversOnTheirWay.fetch_add (1);

    const struct OnItsWay
    {
        std::atomic<int>& count;
        ~OnItsWay() { count.fetch_sub (1); }
    } onItsWay { handOversOnTheirWay };

    if (auto* hold = beforeItsStamp.load())
        hold (*this, normalisedValue);

    auto* mc = asMainController (p->getMainController());
    const auto handedOverAt = mc != nullptr ? stampOnItsWay (valueOnItsWay, valueOnItsWayUpTo, range.convertTo0to1 (v), mc->getJavascriptThreadPool()) : 0;
    const ScopedHostChange hostChange (mc, id, handedOverAt);

    // Noted as it reached the control (or was no news), before it is counted
    // off: a read that finds its word while another is still counted knows it
    // is on its way no more. Not over one stamped after it that arrived first.
    const struct Arrived
    {
        std::atomic<juce::uint64>& arrived;
        std::atomic<juce::uint64>& arrivedUpTo;
        const juce::uint64 word, stamp;
        ~Arrived() { noteArrived (arrived, arrivedUpTo, word, stamp); }
    } arrived { arrivedOnItsWay, arrivedOnItsWayUpTo, stampedWord (range.convertTo0to1 (v), handedOverAt), handedOverAt };

    if (auto* hold = onceStamped.load())
        hold (*this, normalisedValue);

    holdForTheHost (range.convertTo0to1 (v), getHostChangeStamp (mc, id));

    // A report still on its way is of a change made before: told after this
    // value, the host would take it for the plug-in's edit of what it holds.
    // One made after this value's stamp (a later drag's, waiting for this
    // value to arrive) is news to the host, and stays.
    if (mc == nullptr || reportWaitingSince.load() < getHostChangeStamp (mc, id))
        pendingReport.cancelPendingUpdate();

    if (auto* hold = afterTheHandOver.load())
        hold (*this, range.convertTo0to1 (v));

    // The host's first value reaches the script whatever it is. After it, a
    // host repeats its value every block: the value asked last of the
    // control, whoever asked it (the host, a restore, a preset, the user, the
    // script), changes nothing. While a value asked of it waits for a task
    // on its way, that is the control's record, not what the component
    // holds (what it held before); otherwise the component's own. While
    // another of its threads' values is on its way, neither holds that one
    // yet: this one, handed over after it, is no repeat.
    const auto isRepeat = plainValueAskedLast (*p) == v;

    if (valueWasSet.exchange (true) && isRepeat && handOversOnTheirWay.load() == 1)
        return;

    // Automation a host applies inside its audio callback (VST3's process
    // call, before the block) finds the thread marked as the audio thread
    // there, and its script callback never waits; a change between two calls
    // is any other thread's and runs its callback before it returns.
    p->setAttribute (componentIndex, v, juce::sendNotificationAsync);
}

juce::String ScriptedControlAudioParameter::getLabel() const
{
    return type == Type::Slider ? suffix : juce::String();
}

int ScriptedControlAudioParameter::getNumSteps() const
{
    const auto span = juce::jmax (range.end, range.start) - range.start;

    switch (type)
    {
        // A slider without a step is continuous, not a division by zero.
        case Type::Slider:      return range.interval > 0.0f ? checkedInt (span / range.interval, continuousSteps) : continuousSteps;
        case Type::Button:      return 2;
        case Type::ComboBox:    return itemList.size();
        case Type::Panel:       return checkedInt (range.interval != 0.0f ? span / range.interval : span, continuousSteps);
        case Type::Unsupported: break;
    }

    return continuousSteps;
}

juce::String ScriptedControlAudioParameter::getText (float hostValue, int) const
{
    // The host's number: a NaN would pass the limits below.
    const auto normalisedValue = checkedFloat<float> (hostValue, 0.0f, 0.0f, 1.0f);

    switch (type)
    {
        case Type::Slider:
        {
            const auto plain = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));
            return juce::String (showsPercentage ? plain * 100.0f : plain, 1);
        }

        case Type::Button:
            return normalisedValue > 0.5f ? "On" : "Off";

        case Type::ComboBox:
        {
            if (itemList.isEmpty())
                return {};

            const auto item = checkedInt ((float) itemList.size() * normalisedValue, 0, 0, itemList.size() - 1);
            return itemList[item];
        }

        case Type::Panel:
            return juce::String (checkedInt (range.convertFrom0to1 (normalisedValue), 0));

        case Type::Unsupported:
            break;
    }

    return {};
}

float ScriptedControlAudioParameter::getValueForText (const juce::String& text) const
{
    switch (type)
    {
        case Type::Slider:
        {
            // The host's text: read without JUCE's overflowing reader, kept finite.
            const auto number = numberText::readDouble (text) * (showsPercentage ? 0.01 : 1.0);
            return normalised (checkedFloat<float> (number, range.start, range.start, juce::jmax (range.start, range.end)));
        }

        case Type::Panel:
            return normalised ((float) numberText::readInt (text));

        case Type::Button:
            return text == "On" ? 1.0f : 0.0f;

        case Type::ComboBox:
        {
            // Item p of n is p / (n - 1), which getText and setValue map back to item p.
            const auto position = itemList.indexOf (text);

            if (position == -1)
                return getValueAskedLast();

            return itemList.size() > 1 ? (float) position / (float) (itemList.size() - 1) : 0.0f;
        }

        case Type::Unsupported:
            break;
    }

    return 0.0f;
}

//==============================================================================
void ScriptedControlAudioParameter::setParameterNotifyingHost (int index, float value, juce::uint64 askedAt)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // One thread tells the host, one report at a time: JUCE's gesture flag
    // and the host's own count are unguarded. A report made elsewhere (an
    // audio thread, the road, a host's thread) or under the script lock
    // waits for the message thread's next tick, with nothing held; a later
    // one replaces it. Only atomics here: the audio thread comes this way.
    const auto role = mc->getKillStateHandler().getCurrentThread();

    if (role != MainController::KillStateHandler::MessageThread
        || LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock))
    {
        // The report is one word, its value beside its place, written by
        // one exchange: two threads reporting at once never leave one's value
        // beside the other's place, which the tick would tell the older value
        // with. A set the record placed before the one whose report is in the
        // slot (waiting, or told and kept there) reports after it from
        // another thread: its value over the slot's would leave the host
        // holding the older value while the knob holds the later. It leaves
        // the slot's, and its tick tells what the control holds then; so does
        // it where the exchange meets such a report written since it looked.
        // So does a set of the same place (two threads' script sets, each
        // at the last stamp): which reached the control last is not known
        // from their places, and the one written last may be the other.
        // An unplaced report (of no set the record placed) takes the slot as
        // it comes, and any report takes the slot from one.
        pendingIndex.store (index);

        for (auto inTheSlot = pendingReportWord.load();;)
        {
            if (askedAt != 0 && (inTheSlot >> 63) != 0 && stampIn (inTheSlot, pendingReportUpTo) >= askedAt)
            {
                waitToTellWhatItHolds (index, mc->getJavascriptThreadPool().stampRequest());
                return;
            }

            if (auto* hold = asItsReportGoesIntoTheSlot.load())
                hold (*this, normalised (value));

            noteWrittenUpTo (pendingReportUpTo, askedAt);

            if (pendingReportWord.compare_exchange_strong (inTheSlot, stampedWord (value, askedAt)))
                break;
        }

        noteWrittenUpTo (reportWaitingSince, mc->getJavascriptThreadPool().stampRequest());

        if (auto* hold = beforeItsTickIsAsked.load())
            hold (*this, normalised (value));

        pendingReport.triggerAsyncUpdate();
        return;
    }

    // One that waits was made before this one: the host hears it first.
    deliverPendingReport();
    sendValueToHost (index, value, askedAt);
}

void ScriptedControlAudioParameter::sendValueToHost (int index, float value, juce::uint64 askedAt)
{
    // A set the record placed at or after this one's was told since this
    // one's value reached the control (another road set the control then, and
    // its report, waiting, was told first): the report is of a change
    // overtaken, and tells what the control holds, as a stale one at its slot.
    // So is one the host read past, as at the slot: it holds what it read
    // since this set's place (a later set without changed()), and told the
    // older value it would hold that while the control holds the later.
    if (askedAt != 0 && (askedAt <= toldAskedAt.load() || isHeldByTheHostSince (askedAt)))
    {
        tellTheHost (index, std::nullopt, 0);
        return;
    }

    tellTheHost (index, value, askedAt);
}

void ScriptedControlAudioParameter::tellTheHostWhatItHolds (int index)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // As any report: elsewhere or under the script lock it waits for the tick.
    if (mc->getKillStateHandler().getCurrentThread() != MainController::KillStateHandler::MessageThread
        || LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock))
    {
        waitToTellWhatItHolds (index, mc->getJavascriptThreadPool().stampRequest());
        return;
    }

    deliverPendingReport();
    tellTheHost (index, std::nullopt, 0);
}

void ScriptedControlAudioParameter::waitToTellWhatItHolds (int index, juce::uint64 stamp)
{
    pendingIndex.store (index);
    reportWhatItHolds.store (true);
    noteWrittenUpTo (reportWaitingSince, stamp);
    pendingReport.triggerAsyncUpdate();
}

void ScriptedControlAudioParameter::tellTheHost (int index, std::optional<float> value, juce::uint64 askedAt)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    const ScopedHostChange hostChange (getMainController(), id);

    // What the control holds, read after this look, is at or after the set
    // of the report in the slot now, which reached the control before its
    // report was written: told, that set is told (its tick, or a report of
    // a set placed at or before it made later on the message thread, is
    // stale then rather than telling its older value over it).
    if (! value.has_value())
        if (const auto word = pendingReportWord.load(); (word >> 63) != 0)
            askedAt = juce::jmax (askedAt, stampIn (word, pendingReportUpTo));

    // Its place in the road's order, taken before it looks for hand-overs
    // on their way: one stamped before it was counted by then.
    auto* mc = getMainController();
    const auto stamp = mc != nullptr ? mc->getJavascriptThreadPool().stampRequest() : 0;

    // A value the host handed over that is on its way to the control (a busy
    // machine holds the host's thread there) is newer than what a report
    // made now would tell, a load's or an edit's before it: the report waits
    // for it and tells what the control holds then, which the host holds
    // already unless something moved it since.
    if (handOversOnTheirWay.load() > 0)
    {
        waitToTellWhatItHolds (index, stamp);
        return;
    }

    // So does it while a value the host handed over waits for a task or is
    // being set as that task begins or ends: it may still give way to the
    // task, and what the record holds as asked last until then is the
    // host's own (or, as it gives way, a set of a task before the last),
    // which told would be the host's own value back, or an older one than
    // the control's, and the control's value after it never told.
    if (const auto* content = dynamic_cast<const ProcessorWithScriptingContent*> (scriptProcessor.get());
        content != nullptr && content->isAHostValueOnItsWayFromItsKeeping (componentIndex))
    {
        waitToTellWhatItHolds (index, stamp);
        return;
    }

    // A change overtaken by the host's own value, as at the slot, looked at
    // again after that place and that look: a value the host handed over
    // before them reached the control by then (one may arrive as the report
    // leaves its slot, its automation running on in its process call), and
    // the older one told would be the host's own value back, or beat its
    // newer one in what the plug-in notes it holds.
    if (value.has_value() && isOvertakenByTheHostsOwnValue (*value))
        return;

    // What the control holds is read after that place and that look: a
    // host's value stamped before it reached the control by then, and one
    // stamped after it holds over the value read, which the host would hear
    // back as the plug-in's edit.
    const auto n = value.has_value() ? normalised (*value) : getValueAskedLast();

    if (auto* hold = onceWhatItHoldsIsRead.load(); hold != nullptr && ! value.has_value())
        hold (*this, n);

    // While a value kept for a task waits for the control (a drag, a
    // script's change), a report of another (a callback's of the value the
    // control holds until then) is of a change overtaken: told, the host
    // would hold an older value than the control's, or hear its own back.
    // The kept value tells the host itself once set, unless it holds it.
    // (A conversion there and back may move the last bit.)
    if (const auto* content = dynamic_cast<const ProcessorWithScriptingContent*> (scriptProcessor.get()))
        if (const auto kept = content->getValueAskedLast (componentIndex); kept.has_value() && std::abs (n - normalised (*kept)) > 1.0e-6f)
            return;

    // What the host holds already is no edit for it, whichever road set it
    // again (a kept value's callback, a load's report): a host that writes
    // automation would record its own value as the plug-in's.
    if (isHeldByTheHost (n))
    {
        noteToldAskedAt (askedAt);
        return;
    }

    // A value of the host's own that waits for a task or a compile is the
    // control's next: what it holds until then is older than what the host
    // holds, and the host would hear its own value back once it is set.
    if (const auto* content = dynamic_cast<const ProcessorWithScriptingContent*> (scriptProcessor.get());
        content != nullptr && content->isAHostValueKept (componentIndex))
        return;

    if (mc != nullptr)
        holdForTheHost (n, stamp);

    // The host came to hold a value since the report's place (its own,
    // handed over meanwhile): the report is older, and tells what the
    // control holds at its tick (nothing where the host holds it).
    if (isHeldByTheHostSince (stamp))
    {
        waitToTellWhatItHolds (index, stamp);
        return;
    }

    // While the user holds the control the gesture is open from the press:
    // the report is a change within it, as a host that writes automation
    // ends its touch at a gesture's end and plays its lane back from there.
    const auto withinTheUsersGesture = usersGestures > 0;

    if (! withinTheUsersGesture)
        beginChangeGesture();

    // A host may hand a value of its own over as it hears the gesture begin
    // (on its own thread, or on this one inside the call; at the press, for
    // a change within the user's), or read what it holds: told the edit
    // after it, it would hold the older value. The report waits for one
    // still on its way instead, as above, and tells what the control holds
    // then (nothing where the host holds it).
    if (handOversOnTheirWay.load() > 0 || isHeldByTheHostSince (stamp))
    {
        if (! withinTheUsersGesture)
            endChangeGesture();

        waitToTellWhatItHolds (index, stamp);
        return;
    }

    // Only once told the edit can the host hand its value back (JUCE's own
    // set of it, a host's echo of it): a value it set before, as it heard the
    // gesture begin, is its own. A member, not a thread_local: the plug-in is
    // a library a host unloads.
    reportingThread.store (juce::Thread::getCurrentThreadId());
    setValueNotifyingHost (n);

    if (! withinTheUsersGesture)
        endChangeGesture();

    reportingThread.store (nullptr);
    noteToldAskedAt (askedAt);
}

//==============================================================================
/** Holds the parameter weakly: the plug-in ends its gestures as it goes. */
struct ScriptedControlAudioParameter::OpenUsersGesture : public Processor::UsersGesture
{
    explicit OpenUsersGesture (ScriptedControlAudioParameter& p) : parameter (&p) {}

    ~OpenUsersGesture() override
    {
        auto* p = parameter.get();

        if (p == nullptr)
            return;

        // The face's controls go under the script lock as a compile rebuilds
        // them: the host hears the end once it is let go.
        if (auto* mc = p->getMainController(); mc != nullptr && LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock))
        {
            juce::MessageManager::callAsync ([weak = parameter]
            {
                if (auto* later = weak.get())
                    later->endOneUsersGesture();
            });
            return;
        }

        p->endOneUsersGesture();
    }

    juce::WeakReference<ScriptedControlAudioParameter> parameter;
};

std::unique_ptr<Processor::UsersGesture> ScriptedControlAudioParameter::beginTheUsersGesture (juce::AudioProcessor& plugin,
                                                                                             const juce::Identifier& componentName)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    for (auto* parameter : plugin.getParameters())
    {
        auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameter);

        if (p == nullptr || p->getComponentId() != componentName)
            continue;

        if (p->usersGestures++ == 0)
        {
            // A report that waits was made before the press: it is no move of the drag.
            --p->usersGestures;
            p->deliverPendingReport();
            ++p->usersGestures;

            // A value the host sets as it hears the begin is its own.
            const ScopedHostChange hostChange (p->getMainController(), p->id);
            p->beginChangeGesture();
        }

        return std::make_unique<OpenUsersGesture> (*p);
    }

    return nullptr;
}

void ScriptedControlAudioParameter::endOneUsersGesture()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (usersGestures == 0)
        return;

    // The last move's report may wait for the tick: it is of the drag.
    if (usersGestures == 1)
        deliverPendingReport();

    if (--usersGestures > 0)
        return;

    const ScopedHostChange hostChange (getMainController(), id);
    endChangeGesture();
}

void ScriptedControlAudioParameter::endTheUsersGestures (juce::AudioProcessor& plugin)
{
    for (auto* parameter : plugin.getParameters())
        if (auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameter); p != nullptr && std::exchange (p->usersGestures, 0) > 0)
            p->endChangeGesture();
}

bool ScriptedControlAudioParameter::isOvertakenByTheHostsOwnValue (float plainValue) const noexcept
{
    const auto* content = dynamic_cast<const ProcessorWithScriptingContent*> (scriptProcessor.get());

    if (content == nullptr)
        return false;

    const auto now = getValueAskedLast();
    const auto hosts = content->getHostsValueAskedLast (componentIndex);

    // The control itself holds the host's value: while an older value of
    // the host's waits in its slot to give way (its task ended), what was
    // asked last is read off the record, whose word a script's change asked
    // after the host's value takes over it only where it was set through
    // the script's API or asked its callback.
    const auto holds = normalised ((float) scriptProcessor->getAttribute (componentIndex));

    return hosts.has_value() && std::abs (normalised (*hosts) - now) <= 1.0e-6f && std::abs (normalised (plainValue) - now) > 1.0e-6f
           && std::abs (holds - now) <= 1.0e-6f && isHeldByTheHost (now);
}

void ScriptedControlAudioParameter::noteToldAskedAt (juce::uint64 askedAt) noexcept
{
    if (askedAt > toldAskedAt.load())
        toldAskedAt.store (askedAt);
}

bool ScriptedControlAudioParameter::isHeldByTheHostSince (juce::uint64 stamp) const noexcept
{
    const auto word = heldByHost.load();
    return word != 0 && stamp != 0 && stampIn (word, heldByHostUpTo) > stamp;
}

bool ScriptedControlAudioParameter::isHeldByTheHost (float normalisedValue) const noexcept
{
    const auto held = getHeldByTheHost();
    return held.has_value() && *held == normalisedValue;
}

std::optional<float> ScriptedControlAudioParameter::getHeldByTheHost() const noexcept
{
    const auto word = heldByHost.load();

    if (word == 0)
        return std::nullopt;

    const auto bits = (juce::uint32) (word & 0xffffffffu);
    float held;
    std::memcpy (&held, &bits, sizeof (held));
    return held;
}

void ScriptedControlAudioParameter::holdForTheHost (float normalisedValue, juce::uint64 stamp) const noexcept
{
    // Never 0: the top bit marks a value held; then the stamp's low 31 bits.
    juce::uint32 bits;
    std::memcpy (&bits, &normalisedValue, sizeof (bits));
    const auto low = (juce::uint32) (stamp & 0x7fffffffu);
    const auto word = (juce::uint64 (1) << 63) | ((juce::uint64) low << 32) | bits;

    for (auto old = heldByHost.load();;)
    {
        // One stamped later holds; an unstamped value holds as it comes.
        if (old != 0 && stamp != 0 && stampIn (old, heldByHostUpTo) > stamp)
            return;

        noteWrittenUpTo (heldByHostUpTo, stamp);

        if (heldByHost.compare_exchange_strong (old, word))
            return;
    }
}

void ScriptedControlAudioParameter::deliverPendingReport()
{
    if (pendingReport.isUpdatePending())
        pendingReport.getTimer().timerCallback();
}

void ScriptedControlAudioParameter::PendingReport::handleAsyncUpdate()
{
    // A set the record placed at or after this one's was told while this
    // report was on its way to its slot (a drag told at once, beside another
    // road's set whose callback ran meanwhile): the report is stale, and
    // tells what the control holds then, which the host holds already
    // unless the stale set reached the component last.
    // So is one the host read past: it holds what it read since the
    // report's place (what the control held then, a script's set without
    // changed() after the change the report is of), and told the older
    // value it would hold that, which nothing tells it otherwise.
    // The place stays in the slot with its value: a tick an earlier report
    // asked may take a report before that report asks its own, which then
    // finds it placed at or before the set told, stale, rather than telling
    // its value again, over a newer one told meanwhile.
    const auto word = owner.pendingReportWord.load();
    const auto askedAt = (word >> 63) != 0 ? stampIn (word, owner.pendingReportUpTo) : 0;
    const auto isStale = askedAt != 0 && (askedAt <= owner.toldAskedAt.load() || owner.isHeldByTheHostSince (askedAt));

    if (owner.reportWhatItHolds.exchange (false) || isStale)
    {
        owner.tellTheHost (owner.pendingIndex.load(), std::nullopt, 0);
        return;
    }

    const auto value = valueIn (word);

    // The change it waited to tell may have been overtaken by the host's own
    // value, which reached the control after the change and before its
    // report waited (so it dropped nothing).
    if (owner.isOvertakenByTheHostsOwnValue (value))
        return;

    if (auto* hold = asAReportLeavesItsSlot.load())
        hold (owner, owner.normalised (value));

    owner.sendValueToHost (owner.pendingIndex.load(), value, askedAt);
}

//==============================================================================
void ScriptedControlAudioParameter::reportComponentChange (juce::AudioProcessor& plugin,
                                                           const juce::Identifier& componentName, float value,
                                                           juce::uint64 askedAt)
{
    const auto& parameters = plugin.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        if (auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameters.getUnchecked (i)))
            if (p->getComponentId() == componentName)
                p->setParameterNotifyingHost (i, value, askedAt);
}

void ScriptedControlAudioParameter::dropPendingReports (juce::AudioProcessor& plugin, const juce::Identifier& componentName)
{
    for (auto* parameter : plugin.getParameters())
        if (auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
            if (p->getComponentId() == componentName)
            {
                // A load tells the host only what changed since it began, and
                // a change made before it is what the report would tell.
                if (p->pendingReport.isUpdatePending() && JavascriptThreadPool::ScopedWholeRestore::isAPresetLoadHere())
                    p->reportDroppedByALoad.store (true);

                p->pendingReport.cancelPendingUpdate();
            }
}

void ScriptedControlAudioParameter::noteAHostsValueGaveWayToALoad (juce::AudioProcessor& plugin, const juce::Identifier& componentName)
{
    if (! JavascriptThreadPool::ScopedWholeRestore::isAPresetLoadHere())
        return;

    for (auto* parameter : plugin.getParameters())
        if (auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
            if (p->getComponentId() == componentName)
                p->hostsValueGaveWayToALoad.store (true);
}

void ScriptedControlAudioParameter::createParameters (juce::AudioProcessor& plugin, Processor* root)
{
    if (root == nullptr)
        return;

    juce::Array<juce::Identifier> ids;
    ModuleTreeWalker<JavascriptMidiProcessor> walker (root);

    while (auto* script = walker.getNextProcessor())
    {
        auto* content = script->getScriptingContent();

        if (! script->isFront() || content == nullptr)
            continue;

        for (int i = 0; i < content->getNumComponents(); ++i)
        {
            auto* c = content->getComponent (i);

            if (! (bool) c->getScriptObjectProperty (isPluginParameterId) || ! c->isAutomatable())
                continue;

            if (ids.contains (c->getName()))
            {
                juce::Logger::writeToLog ("Host parameter " + c->getName().toString() + " exists already: "
                                          + script->getId() + " keeps it unexposed");
                continue;
            }

            ids.add (c->getName());
            plugin.addParameter (new ScriptedControlAudioParameter (*c, plugin, script, i));
        }
    }
}

} // namespace taiv

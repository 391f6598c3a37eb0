#include "scripting/api/SavedState.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/util/JsonParser.h"
#include "core/util/NumberText.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SliderPackData.h"

#include <optional>
#include <thread>

namespace taiv
{
namespace ScriptingApi
{

namespace SavedStateIds
{
static const juce::Identifier content ("Content"), control ("Control"), type ("type"), id ("id"), value ("value"),
    data ("data"), rangeMin ("rangeMin"), rangeMax ("rangeMax"), rangeStart ("rangeStart"), rangeEnd ("rangeEnd");

using KSH = MainController::KillStateHandler;

bool isObjectOrArray (const juce::var& v) noexcept
{
    return v.isObject() || v.isArray();
}

/** Whether letting the value go would free memory: a text, an object, an array, a block. */
bool ownsMemory (const juce::var& v) noexcept
{
    return v.isString() || v.isObject() || v.isArray() || v.isBinaryData() || v.isMethod();
}

/** The same object or array, not an equal one. */
bool isSameObject (const juce::var& a, const juce::var& b) noexcept
{
    if (a.isArray())
        return b.isArray() && a.getArray() == b.getArray();

    return a.isObject() && b.isObject() && a.getObject() == b.getObject();
}

bool isSameText (const juce::var& a, const juce::var& b)
{
    return a.isString() && b.isString() && a.toString() == b.toString();
}
} // namespace SavedStateIds

namespace Ids = SavedStateIds;

//==============================================================================
SavedState::SavedState (MainController* mc) : mainController (mc)
{
    // What a hold of the script lock stages is saved as it ends.
    if (mainController != nullptr)
    {
        followsScriptLock = true;
        mainController->addScriptLockListener (this);
    }
}

SavedState::~SavedState()
{
    stopFollowingScriptLock();
}

void SavedState::stopFollowingScriptLock()
{
    if (std::exchange (followsScriptLock, false) && mainController != nullptr)
        mainController->removeScriptLockListener (this);
}

bool SavedState::isStaging() const
{
    return mainController != nullptr
           && mainController->getKillStateHandler().getCurrentThread() != Ids::KSH::AudioThread
           && LockHelpers::ownsLockOfType (mainController, LockHelpers::Type::ScriptLock);
}

//==============================================================================
void SavedState::give (Slot& slot, juce::var& v, bool savesValue)
{
    if (mainController != nullptr && mainController->getKillStateHandler().getCurrentThread() == Ids::KSH::AudioThread)
    {
        giveOnAudioThread (slot, v, savesValue);
        return;
    }

    const auto staging = isStaging();

    // The audio thread's give before this one is saved first: a staged give
    // reaches the saved form only with the end of its hold.
    if (staging)
        writeText (slot, true);

    // What the give replaces dies with these, outside the lock.
    juce::var text (savesValue ? toSavedForm (v) : juce::var()), replacedStaged;
    bool firstStaged = false, newObject = false;

    // The room is emptied with the exchange: the audio thread's next give,
    // which replaces this value, always finds room for it.
    const auto retired = emptyRoomAnd (slot, [&]
    {
        std::swap (slot.value, v);

        if (savesValue)
        {
            if (staging)
            {
                firstStaged = beginStaging (slot);
                std::swap (slot.staged.value, text);
            }
            else
            {
                std::swap (slot.saved.value, text);

                // A later value than one staged meanwhile: the commit keeps it.
                if (slot.hasStaged)
                {
                    replacedStaged = slot.saved.value;
                    std::swap (slot.staged.value, replacedStaged);
                }
            }

            slot.givenByAudio = false;
        }

        newObject = Ids::isObjectOrArray (slot.value) && ! std::exchange (slot.listedAsObject, true);
    });

    if (firstStaged)
        stage (&slot);

    if (newObject)
        listObject (&slot);
}

void SavedState::giveOnAudioThread (Slot& slot, juce::var& v, bool savesValue)
{
    bool objectGiven = false, retiredOne = false;

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (slot.lock);
        std::swap (slot.value, v);

        if (savesValue)
        {
            slot.givenByAudio = true;
            ++slot.numAudioGives;
            objectGiven = Ids::isObjectOrArray (slot.value);
        }

        // The value given before waits for another thread to let it go, in
        // room made beforehand: no heap call here. After another thread's
        // give the room is empty, so only a value this thread gave itself can
        // find it full and go here.
        if (Ids::ownsMemory (v) && slot.retired.size() < slot.retired.capacity())
        {
            slot.retired.push_back (std::move (v));
            v = juce::var();
            retiredOne = true;
        }
    }

    if (objectGiven)
        textsAwaited.store (true);

    if (retiredOne)
        valuesRetired.store (true);
}

bool SavedState::beginStaging (Slot& slot)
{
    if (slot.hasStaged)
        return false;

    slot.staged = slot.saved;
    slot.hasStaged = true;
    return true;
}

void SavedState::saveProperties (Slot& slot, const Entry& current, bool withValue)
{
    const auto staging = isStaging();
    bool firstStaged = false;

    // What the change replaces goes with these, outside the lock.
    Entry replacedSaved, replacedStaged;

    auto change = [&current, withValue] (Entry& e, Entry& replaced)
    {
        auto next = current;

        if (! withValue)
            next.value = e.value;

        std::swap (e, next);
        replaced = std::move (next);
    };

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (slot.lock);

        if (staging)
        {
            firstStaged = beginStaging (slot);
            change (slot.staged, replacedStaged);
        }
        else
        {
            change (slot.saved, replacedSaved);

            if (slot.hasStaged)
                change (slot.staged, replacedStaged);
        }

        if (withValue)
            slot.givenByAudio = false;
    }

    if (firstStaged)
        stage (&slot);
}

void SavedState::registerSlot (Slot& slot, const juce::Identifier& type, const juce::Identifier& id, bool savesValue,
                               const Entry& current)
{
    bool newObject = false;

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (slot.lock);
        slot.type = type;
        slot.id = id;
        slot.savesValue = savesValue;
        newObject = savesValue && Ids::isObjectOrArray (slot.value) && ! std::exchange (slot.listedAsObject, true);
    }

    saveProperties (slot, current, true);

    if (newObject)
        listObject (&slot);
}

//==============================================================================
void SavedState::setSlots (std::vector<Slot::Ptr> list)
{
    bool awaitsText = false;

    for (const auto& slot : list)
    {
        const ReadWriteSpinLock::ScopedReadLock sl (slot->lock);
        awaitsText = awaitsText || (slot->givenByAudio && Ids::isObjectOrArray (slot->value));
    }

    if (awaitsText)
        textsAwaited.store (true);

    std::shared_ptr<const SlotList> next (std::make_shared<SlotList> (std::move (list)));

    if (isStaging())
    {
        const juce::SpinLock::ScopedLockType sl (stagingLock);
        std::swap (stagedList, next);
        hasStagedWork.store (true);
    }
    else
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (listLock);
        std::swap (slots, next);
    }
} // the replaced list goes here, outside the locks

void SavedState::stage (const Slot::Ptr& slot)
{
    const juce::SpinLock::ScopedLockType sl (stagingLock);
    stagedSlots.push_back (slot);
    hasStagedWork.store (true);
}

void SavedState::listObject (const Slot::Ptr& slot)
{
    std::shared_ptr<const SlotList> previous;
    auto next = std::make_shared<SlotList>();

    {
        const juce::SpinLock::ScopedLockType sl (objectLock);

        if (objectSlots != nullptr)
        {
            next->reserve (objectSlots->size() + 1);
            *next = *objectSlots;
        }

        next->push_back (slot);
        previous = std::exchange (objectSlots, std::move (next));
        hasObjects.store (true);
    }
}

void SavedState::commitStaged()
{
    // An empty hold ends here, whatever the interface holds.
    if (! hasStagedWork.exchange (false))
        return;

    SlotList staged;
    std::shared_ptr<const SlotList> list;

    {
        const juce::SpinLock::ScopedLockType sl (stagingLock);
        staged.swap (stagedSlots);
        list.swap (stagedList);
    }

    std::vector<Entry> replaced (staged.size());

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (listLock);

        if (list != nullptr)
            std::swap (slots, list);

        for (size_t i = 0; i < staged.size(); ++i)
        {
            auto& slot = *staged[i];
            const ReadWriteSpinLock::ScopedWriteLock vl (slot.lock);

            if (slot.hasStaged)
            {
                replaced[i] = std::move (slot.saved);
                slot.saved = std::move (slot.staged);
                slot.staged = {};
                slot.hasStaged = false;
            }
        }
    }
} // what the commit replaced goes here, outside the locks

//==============================================================================
void SavedState::writeText (Slot& slot, bool onlyAudioGives)
{
    juce::var value, current;
    juce::uint32 numGiven = 0;
    bool fromAudio = false;

    {
        const ReadWriteSpinLock::ScopedReadLock sl (slot.lock);
        fromAudio = slot.givenByAudio;

        if (! slot.savesValue || (onlyAudioGives && ! fromAudio) || (! fromAudio && ! Ids::isObjectOrArray (slot.value)))
            return;

        value = slot.value;
        numGiven = slot.numAudioGives;
        current = slot.hasStaged ? slot.staged.value : slot.saved.value;
    }

    // No script runs meanwhile: the caller holds the script lock.
    auto text = toSavedForm (value);

    if (! fromAudio && Ids::isSameText (text, current))
        return;

    juce::var replacedStaged;
    bool firstStaged = false, newObject = false;

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (slot.lock);

        // Given again meanwhile: that give saved its own.
        if (slot.numAudioGives != numGiven || slot.givenByAudio != fromAudio
            || (Ids::isObjectOrArray (value) && ! Ids::isSameObject (slot.value, value)))
            return;

        if (fromAudio)
        {
            // Saved at once, as the audio thread's give would have been.
            std::swap (slot.saved.value, text);

            if (slot.hasStaged)
            {
                replacedStaged = slot.saved.value;
                std::swap (slot.staged.value, replacedStaged);
            }

            slot.givenByAudio = false;
        }
        else
        {
            // Changed in place during the hold that ends: saved with what it gave.
            firstStaged = beginStaging (slot);
            std::swap (slot.staged.value, text);
        }

        newObject = Ids::isObjectOrArray (slot.value) && ! std::exchange (slot.listedAsObject, true);
    }

    if (firstStaged)
        stage (&slot);

    if (newObject)
        listObject (&slot);
}

template <typename Step>
std::vector<juce::var> SavedState::emptyRoomAnd (Slot& slot, Step&& step)
{
    std::vector<juce::var> fresh;

    for (;;)
    {
        size_t wanted = 0;

        {
            const ReadWriteSpinLock::ScopedWriteLock sl (slot.lock);
            const auto used = slot.retired.size(), room = slot.retired.capacity();
            const auto isEmpty = used == 0 && room >= minRetiredRoom;
            wanted = std::max (minRetiredRoom, std::max (room, 2 * used));

            if (isEmpty || fresh.capacity() >= wanted)
            {
                if (! isEmpty)
                    std::swap (slot.retired, fresh);

                step();
                return fresh;
            }
        }

        // Made outside the lock, and looked at again: the room the audio
        // thread filled grows. The audio thread never changes the room's
        // size, so a second look finds it big enough.
        fresh.reserve (wanted);
    }
}

template <typename Visit>
void SavedState::forEachSlot (Visit&& visit) const
{
    std::shared_ptr<const SlotList> lists[2];

    {
        const ReadWriteSpinLock::ScopedReadLock sl (listLock);
        lists[0] = slots;
    }

    {
        const juce::SpinLock::ScopedLockType sl (stagingLock);
        lists[1] = stagedList;
    }

    for (const auto& list : lists)
        if (list != nullptr)
            for (const auto& slot : *list)
                visit (*slot);
}

void SavedState::freeRetired() const
{
    if (valuesRetired.exchange (false))
        forEachSlot ([] (Slot& slot) { emptyRoomAnd (slot, [] {}); });
}

void SavedState::writeAwaitedTexts()
{
    if (textsAwaited.exchange (false))
        forEachSlot ([this] (Slot& slot) { writeText (slot, true); });
}

bool SavedState::areTextsAwaited() const
{
    return textsAwaited.load()
           || (hasObjects.load() && mainController != nullptr
               && mainController->getKillStateHandler().getNumAudioScriptHolds() != audioHoldsWritten.load());
}

void SavedState::writeObjectTexts()
{
    if (! hasObjects.load())
        return;

    // Under the script lock: no audio thread's hold ends meanwhile.
    if (mainController != nullptr)
        audioHoldsWritten.store (mainController->getKillStateHandler().getNumAudioScriptHolds());

    std::shared_ptr<const SlotList> objects;

    {
        const juce::SpinLock::ScopedLockType sl (objectLock);
        objects = objectSlots;
    }

    if (objects == nullptr)
        return;

    // A slot held by this list alone is a gone component's: no one finds it again.
    for (const auto& slot : *objects)
        if (slot->getReferenceCount() > 1)
            writeText (*slot, false);

    objects = nullptr;
    pruneObjects();
}

bool SavedState::isGoneOrNoObject (Slot& slot)
{
    // Held by the list alone: its component went, and no one finds it again.
    if (slot.getReferenceCount() == 1)
        return true;

    const ReadWriteSpinLock::ScopedReadLock sl (slot.lock);
    return ! Ids::isObjectOrArray (slot.value);
}

void SavedState::pruneObjects() const
{
    std::shared_ptr<const SlotList> objects;

    {
        const juce::SpinLock::ScopedLockType sl (objectLock);
        objects = objectSlots;
    }

    if (objects == nullptr || std::none_of (objects->begin(), objects->end(), [] (const Slot::Ptr& s) { return isGoneOrNoObject (*s); }))
        return;

    objects = nullptr;
    std::shared_ptr<const SlotList> previous;
    auto kept = std::make_shared<SlotList>();

    {
        const juce::SpinLock::ScopedLockType sl (objectLock);
        kept->reserve (objectSlots->size());

        for (const auto& slot : *objectSlots)
        {
            if (slot->getReferenceCount() == 1)
                continue;

            {
                // Looked at again beside a give, which lists the slot again
                // once it finds it unlisted with an object.
                const ReadWriteSpinLock::ScopedWriteLock vl (slot->lock);

                if (! Ids::isObjectOrArray (slot->value))
                {
                    slot->listedAsObject = false;
                    continue;
                }
            }

            kept->push_back (slot);
        }

        hasObjects.store (! kept->empty());
        previous = std::exchange (objectSlots, std::move (kept));
    }
} // the dropped slots go here, outside the lock

void SavedState::scriptLockReleasing()
{
    writeAwaitedTexts();
    writeObjectTexts();
    commitStaged();
    freeRetired();
}

void SavedState::writeTextsWhenTheAudioThreadLets() const
{
    auto* mc = mainController;

    if (mc == nullptr || LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock))
        return;

    auto& killState = mc->getKillStateHandler();

    if (killState.getCurrentThread() == Ids::KSH::AudioThread)
        return;

    const auto start = killState.getClockSeconds();
    constexpr int maxUnnamedLooks = 64;
    int unnamedLooks = 0;

    // Once an audio hold is met, the audio thread's next try leaves this
    // reader its turn: callbacks back to back never make it wait the whole
    // time and save older texts.
    std::optional<LockHelpers::ScopedScriptLockWait> turn;

    for (;;)
    {
        {
            // The hold's start and end write the texts. An audio callback that
            // tries the lock meanwhile skips: the hold lasts as long as writing them.
            const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock, LockHelpers::tryOnly);

            if (sl.holdsLock() || sl.wasRefused())
                return;
        }

        // Only the audio thread's short hold is waited for: another thread's
        // hold through the lock helper (a compile, a task, a paint) writes
        // them at its end, and one without it (a script timer's tick) may last.
        // A hold named a moment later than taken shows as free: looked at
        // again a few times, never slept for.
        const auto owner = killState.getLockOwner ((int) LockHelpers::Type::ScriptLock);

        if (owner == Ids::KSH::Free && ++unnamedLooks <= maxUnnamedLooks)
        {
            std::this_thread::yield();
            continue;
        }

        if (owner != Ids::KSH::AudioThread)
            return;

        if (! turn.has_value())
            turn.emplace (mc);

        if (killState.getClockSeconds() - start >= maxWaitForAudioSeconds)
            return;

        killState.sleepOnClock (1);
    }
}

juce::ValueTree SavedState::exportWithoutLock() const
{
    // Awaited: an object or array the audio thread gave, or an object value
    // that a script it ran since the last such write (a MIDI callback, a
    // control callback of a host's automation there) may have changed in
    // place; its holds tell no one. Otherwise the lock is not tried at all.
    if (areTextsAwaited())
    {
        // Values that are objects no more await nothing.
        pruneObjects();

        if (areTextsAwaited())
            writeTextsWhenTheAudioThreadLets();
    }

    freeRetired();

    struct Copy
    {
        juce::Identifier type, id;
        Entry entry;
    };

    std::vector<Copy> copies;

    {
        // Copies only, so that a commit never waits for the tree to be built.
        const ReadWriteSpinLock::ScopedReadLock sl (listLock);

        if (slots != nullptr)
        {
            copies.reserve (slots->size());

            for (const auto& slot : *slots)
            {
                const ReadWriteSpinLock::ScopedReadLock vl (slot->lock);

                if (! slot->saved.inPreset)
                    continue;

                copies.push_back ({ slot->type, slot->id, slot->saved });

                // A number or text the audio thread gave is its own saved form;
                // an object it gave keeps its last text until one is written.
                if (slot->givenByAudio && ! Ids::isObjectOrArray (slot->value))
                    copies.back().entry.value = slot->value;
            }
        }
    }

    juce::ValueTree v (Ids::content);

    for (auto& c : copies)
    {
        // Outside the locks: a text the audio thread gave is checked as any other.
        if (c.entry.value.isString())
            c.entry.value = toSavedForm (c.entry.value);

        v.appendChild (createControl (c.type, c.id, c.entry), nullptr);
    }

    return v;
}

//==============================================================================
juce::var SavedState::toSavedForm (const juce::var& v)
{
    // The readers of states and presets refuse a text JUCE's number readers
    // fault on, and with it the whole state: such a value is saved as missing.
    if (v.isString() && ! numberText::juceReadsSafely (v.toString()))
    {
        reportScriptError ("A control's value is saved as missing, the engine would not read it back: the text "
                           + v.toString().substring (0, 40).quoted() + " is a number JUCE's readers fault on");
        return juce::var::undefined();
    }

    if (! Ids::isObjectOrArray (v))
        return v;

    // A text the value's reader refuses would come back as nothing: the
    // value is saved as missing, and said so.
    json::ParseOptions options;
    options.anyValue = true;
    juce::String text;

    if (const auto r = json::write (v, text, true, 15, options); r.failed())
    {
        reportScriptError ("A control's value is saved as missing, the engine would not read it back: " + r.getErrorMessage());
        return juce::var::undefined();
    }

    return "JSON" + text;
}

SavedState::DataForm SavedState::DataForm::of (const ComplexDataUIBase& data)
{
    DataForm form;

    // A slider pack's value is its data's buffer: both from one read of it.
    if (auto* pack = dynamic_cast<const SliderPackData*> (&data))
    {
        form.isPack = true;
        form.text = pack->getAsString();
        form.hasPackBuffer = pack->getDataArray() != nullptr;
        return form;
    }

    form.text = data.getAsString();

    if (auto* audio = dynamic_cast<const MultiChannelAudioBuffer*> (&data))
    {
        form.isAudioFile = true;
        form.audioRange = audio->getSavedRange();
    }

    return form;
}

juce::var SavedState::DataForm::getPackValue() const
{
    if (! hasPackBuffer)
        return juce::var();

    return "JSON" + juce::JSON::toString (juce::var ("Buffer" + text));
}

bool SavedState::Entry::getDataForm (DataForm& form) const
{
    if (ownData != nullptr)
    {
        form = DataForm::of (*ownData);
        return true;
    }

    // Its holder may let it go meanwhile: read where that waits for the read.
    return ComplexDataUIBase::readIfAlive (otherData, [&form] (const ComplexDataUIBase& data) { form = DataForm::of (data); });
}

juce::ValueTree SavedState::createControl (const juce::Identifier& type, const juce::Identifier& id, const Entry& entry)
{
    juce::ValueTree v (Ids::control);
    v.setProperty (Ids::type, type.toString(), nullptr);
    v.setProperty (Ids::id, id.toString(), nullptr);

    DataForm form;
    const auto hasData = entry.getDataForm (form);
    v.setProperty (Ids::value, hasData && form.isPack ? form.getPackValue() : entry.value, nullptr);

    if (entry.hasRange)
    {
        v.setProperty (Ids::rangeMin, entry.rangeMin, nullptr);
        v.setProperty (Ids::rangeMax, entry.rangeMax, nullptr);
    }

    if (hasData)
        v.setProperty (Ids::data, form.text, nullptr);

    if (hasData && form.isAudioFile)
    {
        v.setProperty (Ids::rangeStart, form.audioRange.getStart(), nullptr);
        v.setProperty (Ids::rangeEnd, form.audioRange.getEnd(), nullptr);
    }

    return v;
}

} // namespace ScriptingApi
} // namespace taiv

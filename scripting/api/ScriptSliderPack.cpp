#include "scripting/api/ComplexDataScriptComponent.h"

#include "core/threads/JavascriptThreadPool.h"
#include "core/valuetree/NumericProperty.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <algorithm>

namespace taiv
{
namespace ScriptingApi
{

using PackComponent = Content::ScriptSliderPack;

namespace SliderPackApi
{
const juce::Identifier sliderAmountId ("sliderAmount"), stepSizeId ("stepSize"), flashActiveId ("flashActive"),
    showValueOverlayId ("showValueOverlay"), sliderPackIndexId ("SliderPackIndex"),
    mouseUpCallbackId ("mouseUpCallback"), processorId ("processorId"), parameterId ("parameterId");

PackComponent* asPack (ApiClass* o) { return static_cast<PackComponent*> (o); }

juce::var setSliderAtIndex (ApiClass* o, const juce::var& index, const juce::var& value)
{
    asPack (o)->setSliderAtIndex (checkedInt (index, -1), (double) Content::sanitizeFloat (value));
    return juce::var::undefined();
}

juce::var getSliderValueAt (ApiClass* o, const juce::var& index)
{
    return asPack (o)->getSliderValueAt (checkedInt (index, -1));
}

juce::var setAllValues (ApiClass* o, const juce::var& value)
{
    asPack (o)->setAllValues (value);
    return juce::var::undefined();
}

juce::var getNumSliders (ApiClass* o) { return asPack (o)->getNumSliders(); }

juce::var setWidthArray (ApiClass* o, const juce::var& widths)
{
    asPack (o)->setWidthArray (widths);
    return juce::var::undefined();
}

juce::var getDataAsBuffer (ApiClass* o) { return asPack (o)->getDataAsBuffer(); }

juce::var setAllValueChangeCausesCallback (ApiClass* o, const juce::var& shouldCause)
{
    asPack (o)->setAllValueChangeCausesCallback ((bool) shouldCause);
    return juce::var::undefined();
}
} // namespace SliderPackApi

PackComponent::ScriptSliderPack (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ComplexDataScriptComponent (parent, componentName, DataType::SliderPack)
{
    for (auto* id : { &SliderPackApi::sliderAmountId, &SliderPackApi::stepSizeId, &SliderPackApi::flashActiveId, &SliderPackApi::showValueOverlayId, &SliderPackApi::sliderPackIndexId,
                      &SliderPackApi::mouseUpCallbackId })
        addPropertyId (*id);

    registerGeometry (x, y, 200, 100);
    registerDefaultValue ("bgColour", 0);
    registerDefaultValue ("itemColour", 0x77FFFFFF);
    registerDefaultValue ("itemColour2", 0x77FFFFFF);
    registerDefaultValue ("textColour", 0x33FFFFFF);
    registerDefaultValue (SliderPackApi::mouseUpCallbackId, false);
    registerDefaultValue (SliderPackApi::flashActiveId, true);
    registerDefaultValue (SliderPackApi::showValueOverlayId, true);
    registerDefaultValue (SliderPackApi::sliderPackIndexId, 0);
    registerDefaultValue (SliderPackApi::sliderAmountId, 16);
    registerDefaultValue (SliderPackApi::stepSizeId, 0.01);
    storeGeometry();

    PackComponent::updateDeactivatedProperties();

    // The own pack takes the stored properties before another may be named.
    refreshShownData();

    for (auto* id : { &SliderPackApi::sliderAmountId, &minId, &maxId, &SliderPackApi::stepSizeId, &SliderPackApi::flashActiveId, &SliderPackApi::showValueOverlayId, &SliderPackApi::processorId,
                      &SliderPackApi::sliderPackIndexId, &SliderPackApi::mouseUpCallbackId })
        initInternalPropertyFromValueTreeOrDefault (*id);

    refreshShownData();

    addFunction ("setSliderAtIndex", &SliderPackApi::setSliderAtIndex);
    addFunction ("getSliderValueAt", &SliderPackApi::getSliderValueAt);
    addFunction ("setAllValues", &SliderPackApi::setAllValues);
    addFunction ("getNumSliders", &SliderPackApi::getNumSliders);
    addFunction ("referToData", &ComplexDataScriptComponent::referToDataMethod);
    addFunction ("setWidthArray", &SliderPackApi::setWidthArray);
    addFunction ("registerAtParent", &ComplexDataScriptComponent::registerAtParentMethod);
    addFunction ("getDataAsBuffer", &SliderPackApi::getDataAsBuffer);
    addFunction ("setAllValueChangeCausesCallback", &SliderPackApi::setAllValueChangeCausesCallback);
}

PackComponent::~ScriptSliderPack()
{
    widthArray.clear();
    masterReference.clear();

    // Gone between an edit's write and its word.
    if (editBeingWritten.load())
        --editsBeingWritten;
}

juce::Identifier PackComponent::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptSliderPack");
    return typeName;
}

juce::StringArray PackComponent::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == SliderPackApi::stepSizeId)
        return { "0.01", "0.1", "1.0" };

    return ComplexDataScriptComponent::getOptionsForProperty (id);
}

SliderPackData* PackComponent::getShownPack() const
{
    return dynamic_cast<SliderPackData*> (getShownData());
}

void PackComponent::resetValueToDefault()
{
    setAllValues ((double) Content::sanitizeFloat (getScriptObjectProperty (defaultValueId)));
}

void PackComponent::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                              juce::NotificationType notify)
{
    if (id == SliderPackApi::parameterId)
        return;

    if (auto* pack = getShownPack())
    {
        const auto range = pack->getRange();

        if (id == SliderPackApi::sliderAmountId)
        {
            // A stored interface is outside input: a count beyond any pack would
            // only allocate.
            const auto amount = checkedInt (value, 0);

            if (amount > maxSliderAmount)
                reportScriptError ("sliderAmount must be at most " + juce::String (maxSliderAmount));
            else
                pack->setNumSliders (amount);
        }
        else if (id == minId)
            pack->setRange (checkedDouble (value, range.getStart()), juce::jmax (range.getEnd(), checkedDouble (value, range.getStart())), pack->getStepSize());
        else if (id == maxId)
            pack->setRange (range.getStart(), juce::jmax (checkedDouble (value, range.getEnd()), range.getStart()), pack->getStepSize());
        else if (id == SliderPackApi::stepSizeId)
            pack->setRange (range.getStart(), range.getEnd(), checkedDouble (value, pack->getStepSize()));
        else if (id == SliderPackApi::flashActiveId)
            pack->setFlashActive ((bool) value);
        else if (id == SliderPackApi::showValueOverlayId)
            pack->setShowValueOverlay ((bool) value);
    }

    ComplexDataScriptComponent::setScriptObjectPropertyWithChangeMessage (id, value, notify);
}

juce::var PackComponent::getValue() const
{
    if (auto* pack = getShownPack())
        return juce::var (pack->getDataArray().get());

    return juce::var::undefined();
}

void PackComponent::setValue (const juce::var& newValue)
{
    ScriptComponent::setValue (newValue);

    const bool takesIt = newValue.isArray() || juce::VariantBuffer::isBuffer (newValue);

    if (! takesIt)
    {
        reportScriptError ("You must call setValue() with an array or Buffer for Slider Packs");
        return;
    }

    // The new buffer sends no event: no control callback follows.
    if (auto* pack = getShownPack())
        pack->setFromVar (newValue);
}

void PackComponent::valueSetByTheScript (const juce::var& newValue)
{
    // Only the script's own set: a kept value set through setValue at a
    // compile's end was asked before the edit kept after it.
    if (newValue.isArray() || juce::VariantBuffer::isBuffer (newValue))
        noteBesideTheUsersEdits (0, getNumSliders());
}

void PackComponent::restoreFromValueTree (const juce::ValueTree& v)
{
    auto* pack = getShownPack();
    const auto count = pack != nullptr ? pack->getNumSliders() : 0;

    ComplexDataScriptComponent::restoreFromValueTree (v);

    // The values saved before a recompile have the old count; the script just
    // ran may have given the pack another, which "sliderAmount" keeps.
    if (pack != nullptr && pack == getShownPack() && getContent().isBuilding() && pack->getNumSliders() != count)
        pack->setNumSliders (count);

    // Over the user's edit being written, on this pack's face or another's
    // showing the data, and over the script's sets before. Looked at once
    // the data was set: an edit that begins to be written after this look
    // writes over this restore.
    noteBesideTheUsersEdits (0, -1);
}

void PackComponent::changed()
{
    auto* p = getContent().getProcessor();

    // The data is in the pack already (an edit, a script's set): while values
    // set here are kept it is kept, and set after what keeps them, with its
    // callback; an edit while a compile runs onInit too, which keeps them.
    if (p != nullptr && p->keepsControlValuesSetHere() && p->keepChangedValue (getIndexInContent(), getValue()))
        return;

    // As for every component: no control callback while onInit still runs.
    if (! getContent().isInitialised())
        return;

    if (p != nullptr)
        p->controlCallback (this, ScriptComponent::getValue());
}

void PackComponent::onComplexDataEvent (EventType t, const juce::var& value)
{
    // Kept by this component as it was written, and set after what kept it
    // with its callback: this tick's callback would run it twice. A pack
    // that kept nothing (its script kept no values) is told now.
    // The hub it was told by, not the shown data's: the road may re-point
    // this pack as the tick delivers.
    if (const auto mark = editToldAs.load(); t == EventType::ContentEdit && ComplexDataUIUpdaterBase::isDeliveringAnEditToldAs (editToldBy.load(), mark))
    {
        editToldAs.store (0);
        return;
    }

    changedByAContentEdit (t, value);
}

void PackComponent::usersEditToBeWritten()
{
    auto* p = getContent().getProcessor();

    // The edit's place in the road's order: what is asked of the road from
    // here on comes after it.
    auto* mc = getContent().getMainController();
    const auto writtenAt = mc != nullptr ? mc->getJavascriptThreadPool().stampRequest() : 0;
    keptAsTheEditWasWritten = p != nullptr && p->keepsControlValuesSetHere();

    {
        const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);
        editWrittenAt = writtenAt;
    }

    if (keptAsTheEditWasWritten)
    {
        {
            const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);
            restoredBesideTheEdit = false;
            overtakenBesideTheEdit = false;
            barsSetBesideTheEdit.clear();
            everyBarSetBesideTheEdit = false;
        }

        if (! editBeingWritten.exchange (true))
            ++editsBeingWritten;
    }
}

bool PackComponent::keepTheUsersEdit (const juce::var& edited, const std::vector<std::pair<int, float>>& written, int mark,
                                      SliderPackData& data, juce::uint64 writtenAt)
{
    auto* p = getContent().getProcessor();

    if (p == nullptr || ! p->keepsControlValuesSetHere() || ! p->keepChangedValue (getIndexInContent(), edited, writtenAt))
        return false;

    {
        const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);

        // The kept edit before this one on the same data was replaced by it:
        // its bars are this one's too, unless this one wrote them again.
        if (! anEditKeptHere.load() || editKeptOn.get() != static_cast<ComplexDataUIBase*> (&data))
            barsKeptHere.clear();

        for (const auto& bar : written)
        {
            auto same = std::find_if (barsKeptHere.begin(), barsKeptHere.end(), [&bar] (const auto& b) { return b.first == bar.first; });

            if (same != barsKeptHere.end())
                same->second = bar.second;
            else
                barsKeptHere.push_back (bar);
        }

        editKeptHere = edited;
        editKeptOn = &data;
        anEditKeptHere.store (true);
    }

    editToldBy.store (&data.getUpdater());
    editToldAs.store (mark);
    return true;
}

void PackComponent::hearOfTheUsersEditNow (const juce::var& told, int mark, SliderPackData& data)
{
    editToldBy.store (&data.getUpdater());
    editToldAs.store (mark);
    changedByAContentEdit (EventType::ContentEdit, told);
}

bool PackComponent::takesAKeptValue (const juce::var& value)
{
    // A kept copy is set on the road or the message thread, and nothing is
    // looked at for the others (a script's text set on an audio thread).
    if (! anEditKeptHere.load() || isOnAnAudioThread())
        return true;

    auto* shown = getShownPack();
    std::vector<std::pair<int, float>> bars;

    {
        const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);

        // The kept copy holds the edit's bars: any other value is the
        // script's or a host's.
        if (value.getArray() == nullptr || editKeptHere.getArray() == nullptr || value != editKeptHere)
            return true;

        const auto stillShown = editKeptOn.get() == static_cast<ComplexDataUIBase*> (shown);
        editKeptHere = juce::var();
        editKeptOn = nullptr;
        anEditKeptHere.store (false);
        bars.swap (barsKeptHere);

        if (! stillShown || shown == nullptr)
            return stillShown;
    }

    // The edit is the bars it wrote: what kept it (a preset's load or a
    // host's restore asked before it, on its way at its word) set the others
    // since, and the copy made at the word would set them back. A compile's
    // restore set the data from before the edit, which the copy held. The
    // list's own copy, set next and handed to the callback.
    if (auto* values = value.getArray())
    {
        const auto numSliders = shown->getNumSliders();
        values->clearQuick();
        values->ensureStorageAllocated (numSliders);

        for (int i = 0; i < numSliders; ++i)
            values->add (shown->getValue (i));

        for (const auto& [index, v] : bars)
            if (juce::isPositiveAndBelow (index, numSliders))
                values->set (index, v);
    }

    return true;
}

std::atomic<int> PackComponent::editsBeingWritten { 0 };

bool PackComponent::isOnAnAudioThread() const
{
    auto* mc = getContent().getMainController();
    return mc != nullptr && mc->getKillStateHandler().getCurrentThread() == KSH::AudioThread;
}

void PackComponent::noteBesideTheUsersEdits (int firstBar, int numBars)
{
    // Nearly always none: the script's sets pay for no walk. Not on an
    // audio thread (a script's set in its note callback), which takes no
    // lock and no heap: the edit's bars go over such a set.
    if (editsBeingWritten.load() == 0 || isOnAnAudioThread())
        return;

    // A restore inside a whole restore or a preset's load: its place as asked.
    const auto askedAt = numBars < 0 ? JavascriptThreadPool::ScopedWholeRestore::askedAtHere() : 0;
    noteBesideTheUsersEdit (firstBar, numBars, askedAt);

    // The edit of the data on another pack's face: a restore or a set
    // through this one wrote the same bars.
    auto* data = getShownPack();
    auto& content = getContent();

    if (data == nullptr)
        return;

    for (int i = 0; i < content.getNumComponents(); ++i)
        if (auto* other = dynamic_cast<PackComponent*> (content.getComponent (i)); other != nullptr && other != this && other->getShownPack() == data)
            other->noteBesideTheUsersEdit (firstBar, numBars, askedAt);
}

void PackComponent::noteBesideTheUsersEdit (int firstBar, int numBars, juce::uint64 restoreAskedAt)
{
    if (! editBeingWritten.load())
        return;

    const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);

    // Asked after the edit, a whole restore or a load set the data last; what
    // comes after it in the road's order was asked after it too.
    if (overtakenBesideTheEdit)
        return;

    if (numBars < 0 && restoreAskedAt > editWrittenAt)
    {
        overtakenBesideTheEdit = true;
        restoredBesideTheEdit = false;
        barsSetBesideTheEdit.clear();
        everyBarSetBesideTheEdit = false;
    }
    else if (numBars < 0)
    {
        restoredBesideTheEdit = true;
        barsSetBesideTheEdit.clear();
        everyBarSetBesideTheEdit = false;
    }
    else if (firstBar == 0 && numBars >= getNumSliders())
        everyBarSetBesideTheEdit = true;
    else
        for (int i = firstBar; i < firstBar + numBars; ++i)
            barsSetBesideTheEdit.push_back (i);
}

void PackComponent::usersEditPosted (const std::vector<std::pair<int, float>>& written, SliderPackData* pack)
{
    auto* p = getContent().getProcessor();
    const auto keptAtTheWrite = std::exchange (keptAsTheEditWasWritten, false);
    const juce::ScopeGuard wordGiven { [this]
    {
        if (editBeingWritten.exchange (false))
            --editsBeingWritten;
    } };

    if (p == nullptr || pack == nullptr)
        return;

    // A whole restore or a load asked after the write set the data since:
    // its own restore took the edit's pending event, and the edit, asked
    // before it, has nothing left to write, keep or tell.
    if (keptAtTheWrite)
    {
        const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);

        if (std::exchange (overtakenBesideTheEdit, false))
            return;
    }

    // The data holds the edit from its write on; what keeps values looks at
    // it now, not at the tick, which may come once a compile's restore set
    // the data from before over it and stopped keeping. That restore may
    // have come since the write, too: the edit, asked after it, is kept on
    // the data as it stands. Every pack that shows the data hears of it
    // here: a restore before the tick takes the tick's event.
    if (p->keepsControlValuesSetHere())
    {
        juce::Array<juce::var> values;
        const auto numSliders = pack->getNumSliders();
        values.ensureStorageAllocated (numSliders);

        for (int i = 0; i < numSliders; ++i)
            values.add (pack->getValue (i));

        for (const auto& [index, value] : written)
            if (juce::isPositiveAndBelow (index, numSliders))
                values.set (index, value);

        const juce::var edited (values);
        auto& hub = pack->getUpdater();
        const auto mark = hub.markPendingEditTold();
        juce::uint64 writtenAt = 0;

        {
            const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);
            writtenAt = editWrittenAt;
        }

        // A task asked after the write (a preset's load on its way) sets its
        // values after the edit, asked before it.
        keepTheUsersEdit (edited, written, mark, *pack, writtenAt);

        // Listed on the hub as it is told: it shows the data (its shown data
        // is the road's to read, and a re-pointing one is unlisted first).
        // A pack whose script keeps nothing (another module's) hears of it
        // now, as the tick would tell it: this content's restore may take
        // the pending event before the tick.
        const auto told = hub.getLastValue();

        hub.tellEveryListenerNow ([&] (ComplexDataUIUpdaterBase::EventListener& l)
        {
            if (auto* shown = dynamic_cast<ScriptSliderPack*> (&l); shown != nullptr && shown != this
                                                                    && ! shown->keepTheUsersEdit (edited, written, mark, *pack, writtenAt))
                shown->hearOfTheUsersEditNow (told, mark, *pack);
        });

        return;
    }

    // Kept as it was written and no longer: what kept values ended since,
    // and a compile's restore among it may have written the data from
    // before over the edit, and taken its pending event. The edit is then
    // written again and told, but on bars the script set since that
    // restore: asked after the edit, those hold.
    if (! keptAtTheWrite)
        return;

    std::vector<int> setSince;
    bool everyBarSetSince = false, restored = false;

    {
        const std::lock_guard<std::mutex> sl (setsBesideTheEditLock);
        setSince.swap (barsSetBesideTheEdit);
        everyBarSetSince = std::exchange (everyBarSetBesideTheEdit, false);
        restored = std::exchange (restoredBesideTheEdit, false);
    }

    if (! restored)
        return;

    for (const auto& [index, value] : written)
    {
        if (everyBarSetSince || std::find (setSince.begin(), setSince.end(), index) != setSince.end())
            continue;

        if (juce::isPositiveAndBelow (index, pack->getNumSliders()) && pack->getValue (index) != value)
            pack->setValue (index, value, juce::dontSendNotification, false);
    }

    pack->getUpdater().sendEvent (EventType::ContentEdit, -1, juce::sendNotificationAsync);
}

void PackComponent::setSliderAtIndex (int index, double value)
{
    auto* pack = getShownPack();

    if (pack == nullptr)
        return;

    ScriptComponent::setValue (index);
    pack->setValue (index, (float) value, juce::dontSendNotification, false);
    noteBesideTheUsersEdits (index, 1);

    if (allValueChangeCausesCallback)
        pack->getUpdater().sendEvent (EventType::DisplayValue, (double) index, juce::sendNotificationAsync);
}

double PackComponent::getSliderValueAt (int index)
{
    auto* pack = getShownPack();

    if (pack == nullptr)
        return 0.0;

    pack->setDisplayedIndex (index);
    return (double) pack->getValue (index);
}

void PackComponent::setAllValues (const juce::var& value)
{
    auto* pack = getShownPack();

    if (pack == nullptr)
        return;

    const auto numSliders = pack->getNumSliders();
    auto numSet = numSliders;

    if (auto* buffer = juce::VariantBuffer::fromVar (value))
    {
        numSet = juce::jmin (numSliders, buffer->size);

        for (int i = 0; i < numSet; ++i)
            pack->setValue (i, buffer->getReadPointer()[i], juce::dontSendNotification, false);
    }
    else if (auto* list = value.getArray())
    {
        numSet = juce::jmin (numSliders, list->size());

        for (int i = 0; i < numSet; ++i)
            pack->setValue (i, Content::sanitizeFloat (list->getReference (i)), juce::dontSendNotification, false);
    }
    else
    {
        const auto v = Content::sanitizeFloat (value);

        for (int i = 0; i < numSliders; ++i)
            pack->setValue (i, v, juce::dontSendNotification, false);
    }

    ScriptComponent::setValue (-1);
    noteBesideTheUsersEdits (0, numSet);

    if (allValueChangeCausesCallback)
        pack->getUpdater().sendEvent (EventType::ContentEdit, -1, juce::sendNotificationAsync);
    else
        pack->getUpdater().sendEvent (EventType::DisplayValue, -1.0, juce::sendNotificationAsync);
}

int PackComponent::getNumSliders() const
{
    auto* pack = getShownPack();
    return pack != nullptr ? pack->getNumSliders() : 0;
}

void PackComponent::setWidthArray (const juce::var& widths)
{
    const auto expected = getNumSliders() + 1;
    auto* list = widths.getArray();

    if (list == nullptr || list->size() != expected)
        reportScriptError ("Width array length must be numSliders + 1");

    if (list != nullptr)
        widthArray = *list;

    // The wrapper reads the widths again on the change message.
    sendChangeMessage();
}

juce::var PackComponent::getDataAsBuffer() const
{
    return getValue();
}

} // namespace ScriptingApi
} // namespace taiv

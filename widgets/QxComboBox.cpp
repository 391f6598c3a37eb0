#include "widgets/QxComboBox.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

QxComboBox::QxComboBox (const juce::String& n)
    : juce::ComboBox (n)
{
    addChildComponent (*numberTag);
    addListener (this);
    setWantsKeyboardFocus (false);
}

QxComboBox::~QxComboBox()
{
    removeListener (this);
    setLookAndFeel (nullptr);
}

void QxComboBox::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlledObject::setup (p, parameterIndex, parameterName);

    if (auto* mc = getMainController())
        setLookAndFeel (mc->getMainLookAndFeel());

    setEngineColours (*this);
}

void QxComboBox::setItemList (const TextLines& items)
{
    itemList = items;
    selectItem (0, juce::dontSendNotification);
}

void QxComboBox::selectItem (int itemId, juce::NotificationType n)
{
    // Read no further into the list than to the item; an id from a script or
    // a stored value may be any int, and one below 1 names no item.
    const auto chosen = itemId > 0 && itemList.hasLine (itemId - 1) ? itemId : 0;

    // JUCE's box holds one item: the chosen one, else the first, so that what
    // asks it whether there are choices hears yes.
    const auto shownId = chosen != 0 ? chosen : (itemList.isEmpty() ? 0 : 1);
    const auto shownText = itemList.getShownLine (shownId - 1);

    if (getNumItems() != (shownId != 0 ? 1 : 0) || getItemId (0) != shownId || getItemText (0) != shownText)
    {
        clear (juce::dontSendNotification);

        if (shownId != 0)
            addItem (shownText, shownId);
    }

    setSelectedId (chosen, n);
}

juce::NormalisableRange<double> QxComboBox::getRange() const
{
    return { 1.0, juce::jmax (2.0, (double) itemList.size()), 1.0 };
}

void QxComboBox::resized()
{
    juce::ComboBox::resized();
    placeNumberTag (*this);
    numberTag->toFront (false);
}

void QxComboBox::updateValue (juce::NotificationType)
{
    setEnabled (shouldBeEnabled());

    if (auto* p = getProcessor())
        selectItem (checkedRoundToInt (p->getAttribute (parameter), 0), juce::dontSendNotification);
}

int QxComboBox::getNumPopupPages() const noexcept
{
    return juce::jmax (1, (itemList.size() + maxShownItems - 1) / maxShownItems);
}

void QxComboBox::fillPopupPage (juce::PopupMenu& menu, int page) const
{
    if (itemList.isEmpty())
    {
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
        return;
    }

    const auto first = page * maxShownItems;
    const auto last = juce::jmin (itemList.size(), first + maxShownItems);
    const auto selectedId = getSelectedId();

    for (int i = first; i < last; ++i)
        menu.addItem (i + 1, itemList.getShownLine (i), true, i + 1 == selectedId);
}

void QxComboBox::showPopup()
{
    auto* mc = getMainController();
    juce::Label* label = nullptr;

    for (auto* child : getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;

    if (mc == nullptr || label == nullptr)
    {
        hidePopup();
        return;
    }

    const auto selectedId = getSelectedId();
    const auto firstPage = selectedId > 0 ? (selectedId - 1) / maxShownItems : 0;
    juce::Component::SafePointer<QxComboBox> safeThis (this);

    // Each page is cut from the items the box holds when it shows, so that
    // a choice on it names one of them however the script changed them.
    mc->getDialogService().showMenuPages (
        [safeThis]
        {
            auto* self = safeThis.getComponent();
            return self != nullptr ? self->getNumPopupPages() : 1;
        },
        firstPage,
        [safeThis] (juce::PopupMenu& menu, int page)
        {
            if (auto* self = safeThis.getComponent())
            {
                menu.setLookAndFeel (&self->getLookAndFeel());
                self->fillPopupPage (menu, page);
            }
        },
        getLookAndFeel().getOptionsForComboBoxPopupMenu (*this, *label),
        [safeThis] (int chosen)
        {
            if (auto* self = safeThis.getComponent())
            {
                self->hidePopup();

                if (chosen != 0)
                    self->selectItem (chosen, juce::sendNotificationAsync);
            }
        },
        [safeThis] { return safeThis != nullptr; });
}

bool QxComboBox::keyPressed (const juce::KeyPress& key)
{
    const auto back = key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey;
    const auto on = key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey;

    if (! back && ! on)
        return juce::ComboBox::keyPressed (key);

    // JUCE's box holds only the item it shows, so it has no neighbour to step
    // to: the step goes through the whole list, and stops at either end.
    const auto next = getSelectedId() + (back ? -1 : 1);

    if (next > 0 && itemList.hasLine (next - 1))
        selectItem (next, juce::sendNotificationAsync);

    return true;
}

void QxComboBox::comboBoxChanged (juce::ComboBox*)
{
    const auto id = getSelectedId();

    if (id == 0)
        return;

    driveMacro (getRange().convertTo0to1 ((double) id));

    if (checkLearnMode())
        return;

    setAttributeWithUndo ((float) id);
}

void QxComboBox::mouseDown (const juce::MouseEvent& e)
{
    // Without MIDI learn a right click opens the list, as it always did.
    if (e.mods.isPopupMenu() && showMidiLearnMenu (*this))
        return;

    juce::ComboBox::mouseDown (e);
}

} // namespace taiv

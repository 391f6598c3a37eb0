#pragma once

#include "widgets/MacroControlledObject.h"
#include "widgets/ShownText.h"
#include "widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The engine's drop-down list bound to one module attribute: the chosen
    item's id (1 ...) is the value, one undo step per choice; the empty
    choice (id 0) changes nothing. Its items are a list of any length: JUCE's
    box is given only the item it shows, and the popup, which goes through
    the controller's dialog service, offers them a page at a time.
    Message thread. */
class QxComboBox : public juce::ComboBox,
                   public juce::ComboBox::Listener,
                   public MacroControlledObject,
                   public TouchAndHoldComponent
{
public:
    explicit QxComboBox (const juce::String& name = {});
    ~QxComboBox() override;

    /** Line i of the list is the item of id i + 1. Nothing is selected until
        the next value update (or a choice). */
    void setItemList (const TextLines& items);
    const TextLines& getItemList() const noexcept { return itemList; }

    /** Selects the item of that id (0 or an id of no item: none). */
    void selectItem (int itemId, juce::NotificationType n);

    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;
    void updateValue (juce::NotificationType n) override;
    juce::NormalisableRange<double> getRange() const override;

    /** The page of the list that holds the selected item, with its way to
        the other pages; a choice selects its item and sets the attribute. */
    void showPopup() override;

    /** The arrow keys step to the item before or after the chosen one
        anywhere in the list, as a choice; Return opens the popup. */
    bool keyPressed (const juce::KeyPress& key) override;

    void comboBoxChanged (juce::ComboBox*) override;
    void resized() override;
    /** A right click opens the MIDI-learn menu instead of the list when MIDI learn is on. */
    void mouseDown (const juce::MouseEvent& e) override;
    void touchAndHold (juce::Point<int>) override { showMidiLearnMenu (*this); }

private:
    int getNumPopupPages() const noexcept;
    void fillPopupPage (juce::PopupMenu& menu, int page) const;

    TextLines itemList;
};

} // namespace taiv

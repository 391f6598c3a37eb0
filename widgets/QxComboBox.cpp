#include "widgets/QxComboBox.h"

#include "controller/MainController.h"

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

juce::NormalisableRange<double> QxComboBox::getRange() const
{
    return { 1.0, juce::jmax (2.0, (double) getNumItems()), 1.0 };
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
        setSelectedId (juce::roundToInt (p->getAttribute (parameter)), juce::dontSendNotification);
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

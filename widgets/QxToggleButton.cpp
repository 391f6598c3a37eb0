#include "widgets/QxToggleButton.h"

#include "controller/MainController.h"

namespace taiv
{

QxToggleButton::QxToggleButton (const juce::String& n)
    : juce::ToggleButton (n)
{
    addChildComponent (*numberTag);
    addListener (this);
    setWantsKeyboardFocus (false);
}

QxToggleButton::~QxToggleButton()
{
    removeListener (this);
    setLookAndFeel (nullptr);
    ownedLookAndFeel = nullptr;
}

void QxToggleButton::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    MacroControlledObject::setup (p, parameterIndex, parameterName);

    if (auto* mc = getMainController(); mc != nullptr && ownedLookAndFeel == nullptr)
        setLookAndFeel (mc->getMainLookAndFeel());

    setEngineColours (*this);
}

void QxToggleButton::setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> laf)
{
    setLookAndFeel (laf.get());
    ownedLookAndFeel = std::move (laf);
}

void QxToggleButton::resized()
{
    juce::ToggleButton::resized();
    placeNumberTag (*this);
}

void QxToggleButton::updateValue (juce::NotificationType)
{
    setEnabled (shouldBeEnabled());

    if (auto* p = getProcessor())
    {
        const bool on = p->getAttribute (parameter) >= 0.5f;

        if (on != getToggleState())
            setToggleStateQuietly (on);
    }
}

void QxToggleButton::setToggleStateQuietly (bool shouldBeOn)
{
    // A radio button switches the others of its group, which keep JUCE's path.
    if (getRadioGroupId() != 0)
    {
        setToggleState (shouldBeOn, juce::dontSendNotification);
        return;
    }

    // The button listens to its state value: pointed at a new source that
    // already holds the state, it takes it at once. It then also tells its
    // listeners that its state changed, as it does after a press.
    if (shouldBeOn != getToggleState())
        getToggleStateValue().referTo (juce::Value (shouldBeOn));
}

void QxToggleButton::buttonClicked (juce::Button*)
{
    const bool on = getToggleState();
    driveMacro (on ? 1.0 : 0.0);

    if (checkLearnMode())
        return;

    setAttributeWithUndo (on ? 1.0f : 0.0f);
}

void QxToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showMidiLearnMenu (*this);
        return;
    }

    if (! e.mods.isLeftButtonDown())
        return;

    // A learning macro takes the click: the button keeps its state.
    if (checkLearnMode())
        return;

    startTouch (e.getPosition());

    if (isMomentary)
        setToggleState (true, juce::sendNotificationSync);
    else
        juce::ToggleButton::mouseDown (e);

    if (hasPopupData() && onPopupDataPress)
        onPopupDataPress (*this);
}

void QxToggleButton::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();

    if (isMomentary)
    {
        if (getToggleState())
            setToggleState (false, juce::sendNotificationSync);

        return;
    }

    juce::ToggleButton::mouseUp (e);
}

} // namespace taiv

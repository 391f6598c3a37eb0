#include "widgets/QxSlider.h"

#include "controller/MainController.h"
#include "core/ids/TempoSyncer.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

#include <utility>

namespace taiv
{

juce::String QxSlider::getSuffixForMode (int m, double value)
{
    switch (m)
    {
        case Frequency: return " Hz";
        case Decibel: return " dB";
        case Time: return " ms";
        case Pan: return value > 0.0 ? "R" : "L";
        case NormalizedPercentage: return "%";
        default: return {};
    }
}

QxSlider::QxSlider (const juce::String& n, TextEntryBoxPosition textBox)
    : juce::Slider (LinearHorizontal, NoTextBox)
{
    setName (n);
    LookBatch batch (*this);

    // JUCE's own default text box, built once when the batch ends instead of
    // also in JUCE's constructor.
    if (textBox != NoTextBox)
        setTextBoxStyle (textBox, false, 80, 20);

    addChildComponent (*numberTag);
    numberTag->toFront (false);

    setScrollWheelEnabled (true);
    addListener (this);
    setWantsKeyboardFocus (false);

    // The engine's colours come with setup, or from a script's wrapper.
    LookAndFeelColours::set (*this, juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    LookAndFeelColours::set (*this, juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
}

QxSlider::LookBatch::~LookBatch()
{
    if (--slider.lookBatchDepth == 0 && std::exchange (slider.lookChangedInBatch, false))
        slider.juce::Slider::lookAndFeelChanged();
}

void QxSlider::lookAndFeelChanged()
{
    if (lookBatchDepth > 0)
        lookChangedInBatch = true;
    else
        juce::Slider::lookAndFeelChanged();
}

QxSlider::~QxSlider()
{
    removeListener (this);
    setLookAndFeel (nullptr);
    ownedLookAndFeel = nullptr;
    valueEditor = nullptr;
}

void QxSlider::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    LookBatch batch (*this);
    MacroControlledObject::setup (p, parameterIndex, parameterName);

    if (auto* mc = getMainController(); mc != nullptr && ownedLookAndFeel == nullptr)
        setLookAndFeel (mc->getMainLookAndFeel());

    setEngineColours (*this);
    modeValues.fill (0.0);

    if (p != nullptr)
        setDoubleClickReturnValue (true, (double) p->getDefaultValue (parameterIndex), juce::ModifierKeys::altModifier);

    setName (parameterName);
}

void QxSlider::setOwnedLookAndFeel (std::shared_ptr<juce::LookAndFeel> laf)
{
    setLookAndFeel (laf.get());
    ownedLookAndFeel = std::move (laf);
}

void QxSlider::resized()
{
    juce::Slider::resized();
    placeNumberTag (*this);
}

void QxSlider::setMode (int newMode, double min, double max, double middle, double step)
{
    // The range goes first, so the mode's last value is not clamped into the old one.
    if (min != unset && max != unset && max > min)
    {
        juce::NormalisableRange<double> r (min, max, step != unset ? step : 0.0);

        if (middle != unset && middle > min && middle < max)
            r.setSkewForCentre (middle);

        setNormalisableRange (r);
    }

    if (newMode != mode)
    {
        mode = newMode;
        setTextValueSuffix (getSuffixForMode (mode, getValue()));
        setValueQuietly (getModeValue (mode));
    }

    repaint();
}

juce::String QxSlider::getTextFromValue (double value)
{
    switch (mode)
    {
        case Frequency: return getFrequencyString ((float) value);
        case TempoSync: return TempoSyncer::nameForTempo ((int) value);
        case NormalizedPercentage: return juce::String ((int) (value * 100.0)) + "%";

        case Pan:
            setTextValueSuffix (getSuffixForMode (Pan, getValue()));
            return juce::Slider::getTextFromValue (value);

        default: return juce::Slider::getTextFromValue (value);
    }
}

double QxSlider::getValueFromText (const juce::String& text)
{
    // Typed text: JUCE's reader overflows on a long exponent, and "inf" or
    // "nan" would pass the slider's limits; such text keeps the value.
    auto typedNumber = [this] (const juce::String& t) { return checkedDouble (numberText::readDouble (t), getValue()); };

    switch (mode)
    {
        case Frequency:
        {
            const auto v = typedNumber (text);
            return text.contains ("kHz") ? v * 1000.0 : v;
        }

        case TempoSync: return (double) TempoSyncer::tempoForName (text);
        case NormalizedPercentage: return typedNumber (text) / 100.0;
        default: return juce::Slider::getValueFromText (text);
    }
}

void QxSlider::updateValue (juce::NotificationType)
{
    const auto enabled = shouldBeEnabled();
    setEnabled (enabled);

    auto* p = getProcessor();

    if (p == nullptr)
        return;

    const auto macro = getMacroIndex();
    numberTag->number = (! enabled && macro != -1) ? macro + 1 : numberTag->number;

    const auto value = (double) p->getAttribute (parameter);

    if (juce::isPositiveAndBelow (mode, (int) numModes))
        modeValues[(size_t) mode] = value;

    if (getSliderStyle() != TwoValueHorizontal)
        setValueQuietly (value);
}

void QxSlider::setValueQuietly (double newValue)
{
    if (isTwoValue() || isThreeValue())
    {
        setValue (newValue, juce::dontSendNotification);
        return;
    }

    // The slider listens to its value object: pointed at a new source that
    // already holds the legal value, it takes it at once, as setValue does.
    const auto legal = getSliderRange().snapToLegalValue (newValue);

    if (legal != getValue())
        getValueObject().referTo (juce::Value (legal));
}

void QxSlider::sliderValueChanged (juce::Slider*)
{
    const auto r = getSliderRange();
    driveMacro (r.convertTo0to1 (juce::jlimit (r.start, r.end, getValue())));

    if (checkLearnMode())
        return;

    if (getSliderStyle() == TwoValueHorizontal)
        return;

    if (juce::isPositiveAndBelow (mode, (int) numModes))
        modeValues[(size_t) mode] = getValue();

    if (auto* p = getProcessor())
    {
        p->setInternalAttribute (parameter, (float) getValue());
        sentInTheDrag = getValue();
    }
}

void QxSlider::sliderDragStarted (juce::Slider*)
{
    // The host hears one gesture from the press to the release.
    beginUsersGesture();
    dragStartValue = getValue();
    sentInTheDrag.reset();
}

void QxSlider::sliderDragEnded (juce::Slider*)
{
    abortTouch();

    // The release is no edit: where the moves set the value it holds (or it
    // never moved), it only closes the drag's undo step. Set again, it would
    // run the callback and tell the host of a change once more. So where the
    // attribute holds what it shows, set by another road while the knob was
    // held (the script's set, the host's value), which it shows as its
    // legal value: set, that would be the user's edit, its callback run and
    // the session marked for it.
    const auto value = getValue();
    const auto sent = std::exchange (sentInTheDrag, std::nullopt);
    auto* p = getProcessor();
    const auto showsTheAttribute = p != nullptr && (sent.has_value() || value != dragStartValue)
                                   && getSliderRange().snapToLegalValue ((double) p->getAttribute (parameter)) == value;

    if (sent == value || showsTheAttribute)
        addUndoStepOfTheSetsMade ((float) value, (float) dragStartValue);
    else if (sent.has_value() || value != dragStartValue)
        setAttributeWithUndo ((float) value, true, (float) dragStartValue);

    endUsersGesture();
}

void QxSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showMidiLearnMenu (*this);
        return;
    }

    if (! e.mods.isLeftButtonDown() || e.mods.isCtrlDown())
        return;

    if (e.mods.isShiftDown() && getWidth() > 25)
    {
        showValueEditor();
        return;
    }

    checkLearnMode();

    // A global modulator drives this attribute: the press must not move it.
    if (isControlledByGlobalModulator())
        return;

    startTouch (e.getPosition());
    juce::Slider::mouseDown (e);
}

bool QxSlider::isControlledByGlobalModulator() const
{
    auto* p = getProcessor();
    auto* mc = getMainController();

    if (p == nullptr || mc == nullptr)
        return false;

    ModuleTreeWalker<GlobalModulatorContainer> containers (mc->getMainSynthChain());

    if (auto* first = containers.getNextProcessor())
        return first->getModulatorForControlledParameter (p, parameter) != nullptr;

    return false;
}

void QxSlider::mouseDrag (const juce::MouseEvent& e)
{
    setDragDistance (e.getDistanceFromDragStart());
    juce::Slider::mouseDrag (e);
}

void QxSlider::mouseUp (const juce::MouseEvent& e)
{
    abortTouch();
    juce::Slider::mouseUp (e);
}

void QxSlider::showValueEditor()
{
    valueEditor = std::make_unique<juce::TextEditor>();
    valueEditor->setMultiLine (false);
    addAndMakeVisible (*valueEditor);
    valueEditor->setBounds (0, (getHeight() - 20) / 2, getWidth(), 20);
    valueEditor->setFont (Typefaces::getBoldFont (14.0f));
    valueEditor->setJustification (juce::Justification::centred);
    valueEditor->setText (getTextFromValue (getValue()), juce::dontSendNotification);
    valueEditor->selectAll();
    valueEditor->addListener (this);

    if (isShowing())
        valueEditor->grabKeyboardFocus();
}

void QxSlider::closeValueEditor (bool apply)
{
    if (valueEditor == nullptr)
        return;

    if (apply)
    {
        const auto v = getValueFromText (valueEditor->getText());
        const auto r = getSliderRange();

        if (v >= r.start && v <= r.end)
            setAttributeWithUndo ((float) v);
    }

    // The editor is inside its own callback: it goes at the next message.
    valueEditor->removeListener (this);
    removeChildComponent (valueEditor.get());
    std::shared_ptr<juce::TextEditor> retired (valueEditor.release());
    juce::MessageManager::callAsync ([retired] {});
}

} // namespace taiv

/*
 * Implements property rows that edit a value as an on/off button, a number slider or a colour. The
 * rows bind to the tree through a juce::Value, so edits reach the property with the given undo
 * manager. The slider derives its range from the property and the MinValue, MaxValue and StepSize
 * beside it, and typed numbers can widen that range later. Colours are stored as ARGB numbers; the
 * hex label and the pop-up selector both send their result through the colour row's value.
 */
#include "ui/network_editor/PropertyRows.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "ui/floating_tiles/ZoomableViewport.h"

#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

//==============================================================================
ToggleButtonPropertyComponent::ToggleButtonPropertyComponent (const juce::Identifier& id, juce::ValueTree tree,
                                                              juce::UndoManager* um)
    : juce::PropertyComponent (id.toString(), 25)
{
    addAndMakeVisible (button);
    button.setLookAndFeel (&laf);
    button.setClickingTogglesState (true);

    // Assigning the returned Value binds this member to the tree property. The listener is added
    // only after that, so the first state is shown by the update() call below.
    value = tree.getPropertyAsValue (id, um, false);
    value.addListener (this);
    button.addListener (this);

    update (tree[id]);
}

ToggleButtonPropertyComponent::~ToggleButtonPropertyComponent()
{
    button.removeListener (this);
    value.removeListener (this);
    button.setLookAndFeel (nullptr);
}

void ToggleButtonPropertyComponent::update (const juce::var& v)
{
    // A missing property reads as a void var, which converts to false and shows "Disabled".
    const bool on = (bool) v;
    // Silent, so that a change coming from the tree is not written back through buttonClicked().
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "Enabled" : "Disabled");
}

void ToggleButtonPropertyComponent::buttonClicked (juce::Button*)
{
    // The button has already flipped its state when this is called, so the new state is written;
    // the text follows when valueChanged() arrives.
    value.setValue (button.getToggleState());
}

void ToggleButtonPropertyComponent::valueChanged (juce::Value&)
{
    update (value.getValue());
}

//==============================================================================
namespace
{
bool isComparableRangeValue (const juce::var& v)
{
    // Void, array and object values fail here, which keeps largerRangeValue() from converting them
    // to numbers.
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isString();
}

/** The larger of two stored values: texts compare as texts, everything else as
    numbers; a value that is neither leaves the own value standing. */
juce::var largerRangeValue (const juce::var& own, const juce::var& other)
{
    if (! isComparableRangeValue (own) || ! isComparableRangeValue (other))
        return own;

    if (own.isString() && other.isString())
        return own.toString().compare (other.toString()) >= 0 ? own : other;

    // With own 0.5 and other "2" the text converts to 2.0 and other is returned; equal values
    // return own.
    return (double) own >= (double) other ? own : other;
}

/** The value of a text row of a property, read as a number (texts by their leading number). */
double rangeNumber (const juce::var& v)
{
    return taiv::checkedDouble (v, 0.0);
}
} // namespace

void SliderWithLimit::SliderWithLimitSetter::Laf::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float,
                                                                    float, juce::Slider::SliderStyle, juce::Slider& s)
{
    const auto w = s.getWidth(), h = s.getHeight();

    g.fillAll (juce::Colour (0xff393939));
    g.setColour (juce::Colour (0xff333333));
    g.drawRect (0, 0, w, h, 1);

    const auto range = s.getRange();
    // An empty range would divide by zero, so it counts as position 0.
    auto p = range.getLength() > 0.0 ? (s.getValue() - range.getStart()) / range.getLength() : 0.0;
    p = juce::jlimit (0.0, 1.0, p);

    // The same curve as the slider's mapping from value to position: at skew 0.5, a value a
    // quarter into the range is drawn at half the width, as 0.25^0.5 = 0.5.
    if (s.getSkewFactor() != 1.0)
        p = std::pow (p, s.getSkewFactor());

    const auto W = (float) juce::jmax (0, w - 4), H = (float) juce::jmax (0, h - 4);
    const auto x0 = (float) p * W;

    g.setColour (juce::Colour (0xff646464));

    if (range.getStart() < 0.0 && range.getEnd() > 0.0)
    {
        const auto c = W / 2.0f + 2.0f;

        if (s.getValue() > 0.0)
            g.fillRect (c, 2.0f, x0 - c, H);
        else
            g.fillRect (x0, 2.0f, c - x0, H);
    }
    else
    {
        // For width 104, range 0 to 1 and value 0.25, W is 100 and x0 is 25, so the bar covers x 2
        // to 27. A full bar ends 2 pixels before the right edge.
        g.fillRect (2.0f, 2.0f, x0, H);
    }
}

juce::Label* SliderWithLimit::SliderWithLimitSetter::Laf::createSliderTextBox (juce::Slider& s)
{
    auto* l = juce::LookAndFeel_V2::createSliderTextBox (s);
    l->setFont (taiv::Typefaces::getBoldFont (14.0f));
    return l;
}

SliderWithLimit::SliderWithLimitSetter::SliderWithLimitSetter()
{
    setLookAndFeel (&laf);
}

SliderWithLimit::SliderWithLimitSetter::~SliderWithLimitSetter()
{
    // The look and feel is a member and is destroyed before the Component base, so the pointer to
    // it is cleared first.
    setLookAndFeel (nullptr);
}

double SliderWithLimit::SliderWithLimitSetter::getValueFromText (const juce::String& text)
{
    // Typed text: what is no finite number leaves the value as it is.
    const auto a = taiv::checkedDouble (juce::var (text), getValue());

    // Kept when the loop finds no whole number among a, a * 10, a * 100 and a * 1000. Typing 3
    // gives the interval 0.1, 0.25 gives 0.001, and 1.2345 keeps 5 and gives 0.00001.
    int decimals = 5;
    auto scaled = a;

    for (int c = 1; c <= 4; ++c)
    {
        if (std::fmod (scaled, 1.0) == 0.0)
        {
            decimals = c;
            break;
        }

        scaled *= 10.0;
    }

    const auto interval = std::pow (10.0, -(double) decimals);

    // The range only grows here: from 0 to 1, typing -3 makes it -3 to 1, and typing 2.5 makes it
    // 0 to 2.5. This has to happen before the return, since the slider clamps the returned value
    // to its range.
    if (a < getMinimum())
        setRange (a, getMaximum(), interval);

    setRange (getMinimum(), juce::jmax (a, getMaximum()), interval);
    return a;
}

juce::String SliderWithLimit::SliderWithLimitSetter::getTextFromValue (double x)
{
    const auto f = std::fmod (x, 1.0);
    juce::String text;

    // The magnitude of the remainder: a negative one must not pass as small.
    if (f == 0.0 || (std::abs (f) < 0.001 && std::abs (x) > 10.0))
        text = juce::String ((juce::int64) x) + ".0";
    else
        text = juce::String (x);

    // The decimal point stops this loop: 100 becomes "100.0" and ends as "100.", where a bare
    // "100" would shrink to "1". 12.0004 passes as whole above and gives "12.".
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);

    return text;
}

SliderWithLimit::SliderWithLimit (const juce::Identifier& id, juce::ValueTree tree, juce::UndoManager* um)
    : juce::PropertyComponent (id.toString(), 25)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff666666));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    slider.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff90ffb1));
    slider.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0xff90ffb1));
    // With the wheel active, scrolling across the row would change the stored value.
    slider.setScrollWheelEnabled (false);
    addAndMakeVisible (slider);

    const auto own = tree[id];
    const auto v = rangeNumber (own);
    const auto minValue = rangeNumber (tree.getProperty (ids::MinValue, 0.0));
    // A stored value above MaxValue raises the upper end: own 5 with MaxValue 1 gives 5.
    const auto upper = rangeNumber (largerRangeValue (own, tree.getProperty (ids::MaxValue, 1.0)));
    const auto step = rangeNumber (tree.getProperty (ids::StepSize, 0.01));

    // The lower end is 0 or below: MinValue 20 with an own value of 20000 still starts at 0, while
    // an own value of -12 moves the start to -12 or lower.
    const auto lower = juce::jmin (0.0, minValue, v);
    auto start = juce::jmin (lower, upper);
    auto end = juce::jmax (lower, upper);

    // An empty range (everything 0) would leave the slider without travel.
    if (end <= start)
        end = start + (step > 0.0 ? step : 0.01);

    slider.setRange (start, end, step);
    // Bound after the range is set, because the slider clamps what it receives: within its default
    // range of 0 to 10, a stored 20000 would be cut to 10.
    slider.getValueObject().referTo (tree.getPropertyAsValue (id, um, true));
}

//==============================================================================
juce::uint32 ColourSelectorPropertyComponent::readColour (const juce::var& v)
{
    if (v.isString())
        return (juce::uint32) (taiv::numberText::readInt64 (v.toString()) & 0xffffffff);

    // A negative int is a colour whose top alpha bit is set: -65536 masks to 0xffff0000, opaque
    // red.
    if (v.isInt() || v.isInt64())
        return (juce::uint32) ((juce::int64) v & 0xffffffff);

    // Other types, a missing property included, read as fully transparent black.
    return 0;
}

juce::var ColourSelectorPropertyComponent::writeColour (juce::uint32 argb)
{
    // Widened to 64 bits so that the number stays positive: 0xffff0000 is stored as 4294901760,
    // which does not fit a signed 32-bit int.
    return juce::var ((juce::int64) argb);
}

ColourSelectorPropertyComponent::ColourComp::Popup::Popup (ColourComp* t)
    : target (t),
      selector (juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showSliders
                    | juce::ColourSelector::showColourspace,
                4, 7)
{
    selector.setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    selector.setColour (juce::ColourSelector::labelTextColourId, juce::Colours::white);
    addAndMakeVisible (selector);
    selector.addChangeListener (this);
    setSize (300, 300);
}

ColourSelectorPropertyComponent::ColourComp::Popup::~Popup()
{
    selector.removeChangeListener (this);
}

void ColourSelectorPropertyComponent::ColourComp::Popup::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The pop-up can outlive the row it was opened from; target then yields null and the change is
    // dropped.
    if (auto* t = target.getComponent())
        t->changeListenerCallback (source);
}

void ColourSelectorPropertyComponent::ColourComp::Popup::resized()
{
    selector.setBounds (10, 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20));
}

ColourSelectorPropertyComponent::ColourComp::ColourComp()
{
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff90ffb1));
    label.setFont (taiv::Typefaces::getBoldFont (14.0f));
    label.setEditable (true, false, false);
    label.addListener (this);
    addAndMakeVisible (label);
}

ColourSelectorPropertyComponent::ColourComp::~ColourComp()
{
    label.removeListener (this);
}

void ColourSelectorPropertyComponent::ColourComp::resized()
{
    label.setBounds (0, 0, 80, getHeight());
}

void ColourSelectorPropertyComponent::ColourComp::paint (juce::Graphics& g)
{
    // In a component narrower than 80 the swatch gets width 0 instead of a negative one.
    const auto s = juce::jmin (getWidth(), 80);
    const juce::Rectangle<int> area (s, 0, getWidth() - s, getHeight());

    // Painted under the colour, so that an alpha below 255 shows as the pattern shining through.
    g.fillCheckerBoard (area.toFloat(), 10.0f, 10.0f, juce::Colour (0xff888888), juce::Colour (0xff444444));
    g.setColour (colour);
    g.fillRect (area);
    g.setColour (juce::Colour (0x80ffffff));
    g.drawRect (area, 1);
}

void ColourSelectorPropertyComponent::ColourComp::writeColour (juce::Colour c)
{
    // The row is found through the parent chain, so outside a row nothing is written. The static
    // function needs its class name because this method hides it.
    if (auto* row = findParentComponentOfClass<ColourSelectorPropertyComponent>())
        row->value.setValue (ColourSelectorPropertyComponent::writeColour (c.getARGB()));
}

void ColourSelectorPropertyComponent::ColourComp::labelTextChanged (juce::Label*)
{
    auto text = label.getText();

    while (text.startsWithChar ('#'))
        text = text.substring (1);

    // The digits are read as alpha, red, green, blue: "#80FF0000" is red at about half opacity.
    writeColour (juce::Colour ((juce::uint32) (text.getHexValue64() & 0xffffffff)));
}

void ColourSelectorPropertyComponent::ColourComp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
        writeColour (selector->getCurrentColour());
}

void ColourSelectorPropertyComponent::ColourComp::mouseDown (const juce::MouseEvent&)
{
    auto popup = std::make_unique<Popup> (this);
    // Silent, because the pop-up already listens to its selector: a message here would write the
    // colour to the tree merely on opening.
    popup->selector.setCurrentColour (colour, juce::dontSendNotification);

    juce::Component* host = findParentComponentOfClass<taiv::ZoomableViewport>();

    if (host == nullptr)
        host = findParentComponentOfClass<juce::PropertyPanel>();

    // The area is given in the host's coordinates, or in screen coordinates when there is no host
    // and the call-out opens on the desktop.
    const auto area = host != nullptr ? host->getLocalArea (this, getLocalBounds()) : getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::move (popup), area, host);
}

ColourSelectorPropertyComponent::ColourSelectorPropertyComponent (const juce::Identifier& id, juce::ValueTree tree,
                                                                  juce::UndoManager* um)
    : juce::PropertyComponent (id.toString(), 25)
{
    value = tree.getPropertyAsValue (id, um, false);
    addAndMakeVisible (colourComp);
    refresh();
}

void ColourSelectorPropertyComponent::refresh()
{
    colourComp.colour = juce::Colour (readColour (value.getValue()));

    auto& l = colourComp.label;
    l.setColour (juce::Label::textColourId, juce::Colours::white);
    l.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    l.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.contrasting (0.5f));
    l.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    // Padded to eight digits so that a low alpha keeps its place: 0x00ff0000 shows as "#00FF0000".
    // Silent, so that this text is not taken for typed input and written back by
    // labelTextChanged().
    l.setText ("#" + juce::String::toHexString ((juce::int64) colourComp.colour.getARGB()).paddedLeft ('0', 8).toUpperCase(),
               juce::dontSendNotification);

    colourComp.repaint();
    repaint();
}

} // namespace scriptnode

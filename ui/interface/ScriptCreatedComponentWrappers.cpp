/*
 * Finds the wrapper class for a script type by name and implements the slider, button and combo
 * box wrappers. Each constructor builds its widget, binds it to the script module, hands it to the
 * base class and then has the properties applied to it. Later changes arrive in
 * updateComponentProperty, which lets the base class act first and then switches on the index.
 * Settings that depend on several properties, such as range, style, filmstrip, radio group and
 * font, are worked out again from the script component's current properties instead of the one
 * changed value. The popup methods serve the slider's value display during a drag and the button's
 * floating tile.
 */
#include "ui/interface/ScriptCreatedComponentWrappers.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/threads/LockHelpers.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/interface/ComplexDataWrappers.h"
#include "ui/interface/FloatingTileWrapper.h"
#include "ui/interface/PanelWrappers.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ValuePopup.h"
#include "ui/interface/ViewportWrapper.h"
#include "widgets/look_and_feel/FilmstripLookAndFeel.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

#include <optional>

namespace taiv
{

//==============================================================================
// The script types and their wrappers: one line each.

namespace
{

// Gives every wrapper class a plain function of one signature, so that the table can hold function
// pointers. WrapperType needs a constructor taking the content component and the index.
template <class WrapperType>
std::unique_ptr<ScriptCreatedComponentWrapper> makeWrapperOfType (ScriptContentComponent& cc, int index)
{
    return std::make_unique<WrapperType> (cc, index);
}

struct WrapperTypeEntry
{
    const char* scriptTypeName;
    std::unique_ptr<ScriptCreatedComponentWrapper> (*create) (ScriptContentComponent&, int);
};

// The text has to equal what the script component's getObjectName() returns, since that is the key
// create() looks up.
const WrapperTypeEntry wrapperTypeTable[] = {
    { "ScriptSlider", makeWrapperOfType<ScriptCreatedComponentWrappers::SliderWrapper> },
    { "ScriptButton", makeWrapperOfType<ScriptCreatedComponentWrappers::ButtonWrapper> },
    { "ScriptComboBox", makeWrapperOfType<ScriptCreatedComponentWrappers::ComboBoxWrapper> },
    { "ScriptPanel", makeWrapperOfType<ScriptCreatedComponentWrappers::PanelWrapper> },
    { "ScriptImage", makeWrapperOfType<ScriptCreatedComponentWrappers::ImageWrapper> },
    { "ScriptLabel", makeWrapperOfType<ScriptCreatedComponentWrappers::LabelWrapper> },
    { "ScriptedViewport", makeWrapperOfType<ScriptCreatedComponentWrappers::ViewportWrapper> },
    { "ScriptFloatingTile", makeWrapperOfType<ScriptCreatedComponentWrappers::FloatingTileWrapper> },
    { "ScriptTable", makeWrapperOfType<ScriptCreatedComponentWrappers::TableWrapper> },
    { "ScriptSliderPack", makeWrapperOfType<ScriptCreatedComponentWrappers::SliderPackWrapper> },
    { "ScriptAudioWaveform", makeWrapperOfType<ScriptCreatedComponentWrappers::AudioWaveformWrapper> },
};

// A linear search with an exact, case-sensitive comparison; the first match wins. The result
// points into the static table, so it stays valid for the whole run; an unknown name gives null.
const WrapperTypeEntry* findWrapperType (const juce::Identifier& typeName)
{
    for (const auto& e : wrapperTypeTable)
        if (typeName.toString() == e.scriptTypeName)
            return &e;

    return nullptr;
}

// The limits are themselves allowed: updateSliderRange refuses a minimum below the first or a
// maximum above the second, so -100000 .. 100000 still passes.
constexpr int minSliderRange = -100000, maxSliderRange = 100000;

} // namespace

// Returns null when there is no content, no component at this index or no table entry for its
// type, so a caller has to test the result. The type name decides, not the component's own name.
std::unique_ptr<ScriptCreatedComponentWrapper> ScriptCreatedComponentWrapper::create (ScriptContentComponent& cc, int index)
{
    auto* content = cc.getContent();
    auto* sc = content != nullptr ? content->getComponent (index) : nullptr;

    if (sc == nullptr)
        return nullptr;

    if (auto* entry = findWrapperType (sc->getObjectName()))
        return entry->create (cc, index);

    return nullptr;
}

bool ScriptCreatedComponentWrapper::hasWrapperForType (const juce::Identifier& typeName)
{
    return findWrapperType (typeName) != nullptr;
}

namespace ScriptCreatedComponentWrappers
{

using ScriptSliderType = ScriptingApi::Content::ScriptSlider;
using ScriptButtonType = ScriptingApi::Content::ScriptButton;
using ScriptComboBoxType = ScriptingApi::Content::ScriptComboBox;

//==============================================================================
SliderWrapper::SliderWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    // Without a script component the wrapper stays without a live component. That is why the later
    // entry points test getSlider() before they use it.
    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    // A filmstrip knob has no text box (updateFilmstrip): it is built without one.
    const auto textBox = getFilmstripImage() != nullptr ? juce::Slider::NoTextBox : juce::Slider::TextBoxLeft;
    auto slider = std::make_unique<QxSlider> (sc->getName().toString(), textBox);
    // The batch refers to the slider object, not to the unique_ptr, so it survives the move into
    // setComponent. It lasts to the end of the constructor and so spans all the property work
    // below.
    QxSlider::LookBatch batch (*slider);
    slider->addListener (this);
    slider->setValueQuietly (checkedDouble (sc->getValue(), 0.0));
    slider->setColouredByScript();
    slider->setup (getScriptProcessor(), i, sc->getName().toString());
    // Has to come before initAllProperties, which works on the live component. The local pointer
    // is empty from here on, so the code below goes through getSlider().
    setComponent (std::move (slider));

    {
        // While settingUp is true, the range, style and filmstrip cases in updateComponentProperty
        // do nothing. Seven property ids feed the range alone, and each would otherwise repeat the
        // same calculation; the calls after this block do each job once.
        const juce::ScopedValueSetter<bool> svs (settingUp, true);
        initAllProperties();
    }

    // In the order their last properties come in.
    updateSliderRange();
    updateFilmstrip();
    // Follows updateFilmstrip, which switches the slider to RotaryHorizontalVerticalDrag. This
    // call then applies the script's style and narrows the drag to one direction if dragDirection
    // asks for it.
    updateSliderStyle();
    // Comes after the range is in place, because a JUCE slider keeps its value within its current
    // range.
    getSlider()->updateValue (juce::dontSendNotification);

    juce::MouseCursor cursor;

    if (createMouseCursor (sc, cursor))
        getComponent()->setMouseCursor (cursor);
}

// The base class owns the slider and destroys it after this destructor has run, so the slider
// outlives the listener part of this object and has to forget it here.
SliderWrapper::~SliderWrapper()
{
    if (auto* s = getSlider())
        s->removeListener (this);
}

// Turns the script's factor into the pixels a drag needs to cross the full range, where 0 means
// "keep the slider's own setting". A larger factor makes the knob slower: 2.0 gives 500 pixels and
// 0.5 gives 125. A factor of 0 or below is clamped to 1 pixel, so it can't be mistaken for the 0
// that means no change.
int SliderWrapper::getPixelsForFullDrag (double sensitivity)
{
    if (sensitivity == 1.0)
        return 0;

    return checkedInt (sensitivity * 250.0, 1, 1, largestLayoutPixels);
}

void SliderWrapper::updateMouseSensitivity()
{
    if (auto pixels = getPixelsForFullDrag (checkedDouble (getProperty (mouseSensitivityIndex), 1.0)); pixels > 0)
        getSlider()->setMouseDragSensitivity (pixels);
}

// The base class goes first and handles the shared properties; the switch then adds what a slider
// needs. Cases that depend on one property use newValue, while the grouped ones read all their
// properties again from the script component.
void SliderWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* s = getSlider();

    if (s == nullptr)
        return;

    switch (index)
    {
        case textIndex: s->setName (shownTextOf (newValue)); break;
        case enabledIndex:
            s->setEnabledForGestures ((bool) newValue);
            break;
        case minIndex:
        case maxIndex:
        case defaultValueIndex:
        case modeIndex:
        case stepSizeIndex:
        case middlePositionIndex:
        case suffixIndex:
            // These seven properties together decide one range, so a change to any of them
            // recalculates all of it.
            if (! settingUp)
                updateSliderRange();
            break;
        case tooltipIndex: s->setTooltip (shownTextOf (newValue)); break;
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex: updateColour (index); break;
        case useUndoManagerIndex: s->setUseUndoManagerForEvents ((bool) newValue); break;
        case styleIndex:
            if (! settingUp)
                updateSliderStyle();
            break;
        case filmstripImageIndex:
        case numStripsIndex:
        case isVerticalIndex:
        case scaleFactorIndex:
            if (! settingUp)
                updateFilmstrip();
            break;
        case mouseSensitivityIndex: updateMouseSensitivity(); break;
        case dragDirectionIndex:
        case showTextBoxIndex:
        case scrollWheelIndex:
            // Set even while settingUp is true, because the calls that end the constructor don't
            // cover the scroll wheel. Three ids share this case, so the property is read by its
            // own index; newValue may belong to another one.
            s->setScrollWheelEnabled ((bool) getProperty (scrollWheelIndex));

            if (! settingUp)
                updateSliderStyle();
            break;
        case enableMidiLearnIndex: s->setCanBeMidiLearned ((bool) newValue); break;
        default: break;
    }
}

void SliderWrapper::updateComponent()
{
    auto* s = getSlider();
    auto* ss = dynamic_cast<ScriptSliderType*> (getScriptComponent());

    if (s == nullptr || ss == nullptr)
        return;

    s->setUseUndoManagerForEvents ((bool) getProperty (useUndoManagerIndex));
    s->setTooltip (shownTextOf (getProperty (tooltipIndex)));
    s->setName (shownTextOf (getProperty (textIndex)));
    s->setEnabledForGestures ((bool) getProperty (enabledIndex));
    updateMouseSensitivity();
    updateFilmstrip();
    // The range goes before the value, so that the value is held against the new limits and not
    // the old ones.
    updateSliderRange();
    s->setValueQuietly (checkedDouble (ss->getValue(), 0.0));

    // With a filmstrip, updateFilmstrip has charge of the look and the text box, so the script's
    // style and colours are not applied in this refresh.
    if (! ss->getFilmstripImage())
    {
        updateSliderStyle();
        updateColours();
    }

    s->repaint();
}

// The argument is not used: the slider is bound to the module and refreshes itself, without
// notifying its listeners.
void SliderWrapper::updateValue (const juce::var&)
{
    auto* s = getSlider();

    if (s == nullptr)
        return;

    s->updateValue (juce::dontSendNotification);

    // The template is read from the property every time, since the slider's own tooltip has lost
    // its placeholder after the first replacement. With "Gain: {VALUE}" and a value text of "-6
    // dB", the tooltip becomes "Gain: -6 dB". A tooltip without the placeholder is left alone.
    const auto tooltip = shownTextOf (getProperty (tooltipIndex));

    if (tooltip.contains ("{VALUE}"))
        s->setTooltip (tooltip.replace ("{VALUE}", s->getTextFromValue (s->getValue())));
}

// Takes a property index and reads the colour itself; an index outside the table changes nothing.
// The slider has to exist, which updateComponentProperty and updateComponent check before they get
// here.
void SliderWrapper::updateColour (int property)
{
    // Each colour property sets JUCE's slider colour and the engine's own one.
    static constexpr struct
    {
        int property;
        int juceId, engineId;
    } colourTable[] = {
        { bgColourIndex, juce::Slider::backgroundColourId, (int) MacroControlledObject::backgroundColourId },
        { itemColourIndex, juce::Slider::thumbColourId, (int) MacroControlledObject::itemColourId },
        { itemColour2Index, juce::Slider::trackColourId, (int) MacroControlledObject::itemColour2Id },
        { textColourIndex, juce::Slider::textBoxTextColourId, (int) MacroControlledObject::textColourId },
    };

    auto* s = getSlider();

    for (const auto& c : colourTable)
    {
        if (c.property != property)
            continue;

        const auto colour = colourFromProperty (getProperty (c.property));
        LookAndFeelColours::set (*s, c.juceId, colour);
        LookAndFeelColours::set (*s, c.engineId, colour);
    }
}

void SliderWrapper::updateColours()
{
    // Four properties with two colour ids each make eight changes, all made within one batch.
    QxSlider::LookBatch batch (*getSlider());

    for (auto property : { bgColourIndex, itemColourIndex, itemColour2Index, textColourIndex })
        updateColour (property);
}

// Works out the slider style and its text box from the script's style, the drag direction and
// showTextBox. It can be called repeatedly, as it compares with the slider's present state before
// changing the style or a bar's text box.
void SliderWrapper::updateSliderStyle()
{
    auto* s = getSlider();
    auto* ss = dynamic_cast<ScriptSliderType*> (getScriptComponent());

    if (s == nullptr || ss == nullptr)
        return;

    const auto scriptStyle = ss->getStyleNumber();
    auto style = scriptStyle;

    // The drag direction refines just this one rotary style. "Horizontal" and "Vertical" pick the
    // one-way variants, and any other text keeps both directions; every other style passes through
    // unchanged.
    if (scriptStyle == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        const auto direction = numberText::toText (getProperty (dragDirectionIndex));
        style = direction == "Horizontal" ? juce::Slider::RotaryHorizontalDrag
                : direction == "Vertical" ? juce::Slider::RotaryVerticalDrag
                                          : juce::Slider::RotaryHorizontalVerticalDrag;
    }

    if (style != (int) s->getSliderStyle())
    {
        s->setSliderStyle ((juce::Slider::SliderStyle) style);
        s->repaint();
        s->sendLookAndFeelChange();
    }

    if (scriptStyle == juce::Slider::TwoValueHorizontal)
    {
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    }
    else if (scriptStyle == juce::Slider::LinearBar || scriptStyle == juce::Slider::LinearBarVertical)
    {
        // A bar's text box covers the whole slider.
        const bool showTextBox = (bool) getProperty (showTextBoxIndex);

        // Makes the outline fully transparent, so that a bar without a text box doesn't show its
        // frame.
        if (! showTextBox)
            s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));

        const auto position = showTextBox ? juce::Slider::TextBoxAbove : juce::Slider::NoTextBox;

        // Width and height are part of the test because the text box takes the slider's own size:
        // a bar resized since the last call needs its box set again even when position and
        // editability still match.
        if (s->getTextBoxPosition() != position || s->isTextBoxEditable() != showTextBox
            || s->getTextBoxWidth() != s->getWidth() || s->getTextBoxHeight() != s->getHeight())
        {
            // The second argument is JUCE's read-only flag, hence the negation.
            s->setTextBoxStyle (position, ! showTextBox, s->getWidth(), s->getHeight());
            s->repaint();
            s->resized();
        }
    }
}

// Ends in one of three ways: tempo sync with limits cut to its own range, a disabled 0 .. 1 knob
// for a range that can't be shown, or the script's range with its optional midpoint.
void SliderWrapper::updateSliderRange()
{
    auto* s = getSlider();
    auto* ss = dynamic_cast<ScriptSliderType*> (getScriptComponent());

    if (s == nullptr || ss == nullptr)
        return;

    // A range that is no finite number is as invalid as an inverted one.
    const auto finiteRange = isFiniteNumber (getProperty (minIndex)) && isFiniteNumber (getProperty (maxIndex))
                             && isFiniteNumber (getProperty (stepSizeIndex));
    // The fallbacks keep these usable even when finiteRange is false. The tempo sync branch
    // doesn't ask for finiteRange, so it relies on them.
    auto min = checkedDouble (getProperty (minIndex), 0.0);
    auto max = checkedDouble (getProperty (maxIndex), 1.0);
    const auto step = checkedDouble (getProperty (stepSizeIndex), 0.01);
    const auto middle = (double) getProperty (middlePositionIndex);
    const auto defaultValue = (double) getProperty (defaultValueIndex);
    const auto mode = ss->getModeIndex();
    bool invalidRange = false;

    if (mode == QxSlider::TempoSync)
    {
        // Limits outside 0 .. 18 are cut and the step is 1. The fourth argument is the centre of
        // what remains: -5 .. 30 becomes 0 .. 18 with centre 9, and 4 .. 12 has centre 8. The cut
        // limits also count for the default value test at the end.
        min = juce::jmax (0.0, min);
        max = juce::jmin (18.0, max);
        s->setMode (QxSlider::TempoSync, min, max, (max - min) / 2.0 + min, 1.0);
    }
    else if (! finiteRange || max > maxSliderRange || min < minSliderRange || max <= min || step <= 0.0)
    {
        // Out of what a knob can show: a harmless, disabled 0 .. 1 knob.
        s->setMode (QxSlider::Linear, 0.0, 1.0);
        // Clears a skew that an earlier, valid range may have left behind.
        s->setSkewFactor (1.0, false);
        invalidRange = true;
    }
    else
    {
        // A skew from an earlier midpoint would otherwise stay in force when the new middle
        // position lies outside the range and sets none.
        s->setSkewFactor (1.0, false);
        s->setMode (mode, min, max);
        // Comes after setMode, so that the script's own limits and step are the ones that remain.
        s->setRange (min, max, step);

        // The midpoint has to lie strictly inside, because JUCE takes the logarithm of its
        // proportion: on the minimum that is log 0, and on the maximum it divides by log 1, which
        // is zero. For 20 .. 20000 with middle 1000 the proportion is about 0.049 and the skew
        // about 0.23. A middle that is not a number fails both comparisons and leaves the range
        // linear.
        if (min < middle && middle < max)
            s->setSkewFactorFromMidPoint (middle);

        if (mode == QxSlider::Linear)
        {
            const auto suffix = shownTextOf (getProperty (suffixIndex));

            // Compared first, so that the text is rebuilt just when the suffix differs.
            if (s->getTextValueSuffix() != suffix)
            {
                s->setTextValueSuffix (suffix);
                s->updateText();
            }
        }
    }

    // An invalid range overrides the "enabled" property.
    s->setEnabledForGestures ((bool) getProperty (enabledIndex) && ! invalidRange);
    s->setEnabled (s->isEnabled() && ! invalidRange);

    // A default outside the limits is not taken over. The modifier also lets a single click with
    // Alt held reset the knob.
    if (min <= defaultValue && defaultValue <= max)
        s->setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
}

// Folds "not a slider", "no image" and "invalid image" into one null result. The caller doesn't
// own the image, and the callers here use the pointer at once without keeping it.
const juce::Image* SliderWrapper::getFilmstripImage() const
{
    auto* ss = dynamic_cast<ScriptSliderType*> (getScriptComponent());
    auto* image = ss != nullptr ? ss->getFilmstripImage().getData() : nullptr;
    return image != nullptr && image->isValid() ? image : nullptr;
}

void SliderWrapper::updateFilmstrip()
{
    auto* s = getSlider();
    auto* image = getFilmstripImage();

    if (s == nullptr || image == nullptr)
        return;

    // A negative count or something that is no number becomes 0.
    const auto strips = checkedInt (getProperty (numStripsIndex), 0, 0);
    const auto vertical = (bool) getProperty (isVerticalIndex);
    const auto scale = filmstripScaleOf (getProperty (scaleFactorIndex));

    // An unchanged filmstrip returns before the text box and the style are touched, so a style
    // applied since then stays as it is.
    if (auto* current = dynamic_cast<FilmstripLookAndFeel*> (s->getOwnedLookAndFeel());
        current != nullptr && current->drawsFrames (*image, strips, vertical, scale))
        return;

    // The look-and-feel first: a text-box change asks the current one, and the
    // one being replaced would put its knob text box back.
    s->setOwnedLookAndFeel (getContentComponent().getFilmstripLookAndFeel (*image, strips, vertical, scale));

    if (s->getTextBoxPosition() != juce::Slider::NoTextBox)
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    if (s->getSliderStyle() != juce::Slider::RotaryHorizontalVerticalDrag)
        s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

void SliderWrapper::sliderDragStarted (juce::Slider*)
{
    // The popup's place and colours are the component's properties, which a
    // compile on the road writes: read within a hold of the script lock; a
    // drag that starts while a road task keeps it shows no popup.
    std::optional<LockHelpers::ScopedLockByType> sl;

    // sl is declared outside this statement so that the lock lasts to the end of the method and
    // covers every property read below. Without a main controller there is no lock to take and the
    // method carries on.
    if (auto* mc = getContentComponent().getMainController();
        mc != nullptr && ! LockHelpers::holdScriptLockWithin (mc, sl, LockHelpers::ScopedScriptStep::longestPauseMs))
        return;

    if (numberText::toText (getProperty (showValuePopupIndex)) == "No" || getComponent() == nullptr)
        return;

    // Null when the slider sits outside a floating tile. The colours can be set after the popup is
    // made, because painting happens on this same thread and can't come in between.
    auto* popup = showValuePopup();

    if (popup == nullptr)
        return;

    const auto style = getSlider()->getSliderStyle();
    const bool bar = style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;

    // The bar styles use fixed greys for all four colours; the other styles take over the colours
    // of the script component.
    popup->setColour (MacroControlledObject::backgroundColourId,
                      bar ? juce::Colour (0xffcccccc) : colourFromProperty (getProperty (bgColourIndex)));
    popup->setColour (MacroControlledObject::itemColourId,
                      bar ? juce::Colour (0xff222222) : colourFromProperty (getProperty (itemColourIndex)));
    popup->setColour (MacroControlledObject::itemColour2Id,
                      bar ? juce::Colour (0xff111111) : colourFromProperty (getProperty (itemColour2Index)));
    popup->setColour (MacroControlledObject::textColourId,
                      bar ? juce::Colour (0xffcccccc) : colourFromProperty (getProperty (textColourIndex)));
}

void SliderWrapper::sliderDragEnded (juce::Slider*)
{
    // Leaves the last value readable for 200 ms before the timer fades the popup out.
    startValuePopupRemoval (200);
}

// Gives the popup's top left corner; its size counts as 0 while there is no popup. For bounds of
// 80 x 20 at (100, 50) and a popup of 60 x 24, "Above" gives (110, 25), "Left" (30, 48) and
// "Right" (190, 48).
juce::Point<int> SliderWrapper::getValuePopupPosition (juce::Rectangle<int> b) const
{
    const auto where = numberText::toText (getProperty (showValuePopupIndex));
    auto* popup = getCurrentPopup();
    const auto pw = popup != nullptr ? popup->getWidth() : 0;
    const auto ph = popup != nullptr ? popup->getHeight() : 0;

    if (where == "No")
        return {};

    if (where == "Above")
        return { b.getX() + b.getWidth() / 2 - pw / 2, b.getY() - 25 };

    if (where == "Left")
        return { b.getX() - pw - 10, b.getY() + b.getHeight() / 2 - ph / 2 };

    if (where == "Right")
        return { b.getRight() + 10, b.getY() + b.getHeight() / 2 - ph / 2 };

    // Any other text places the popup below the slider. In the example above that is (110, 70), or
    // (110, 80) for a bar, which gets a gap of 10 pixels.
    auto* s = getSlider();
    const bool bar = s != nullptr
                     && (s->getSliderStyle() == juce::Slider::LinearBar || s->getSliderStyle() == juce::Slider::LinearBarVertical);
    return { b.getX() + b.getWidth() / 2 - pw / 2, b.getBottom() + (bar ? 10 : 0) };
}

// A function set by the script decides the text, called with the current value as its one
// argument. Without such a function, or when the call fails, the slider's own value text is shown.
juce::String SliderWrapper::getTextForValuePopup()
{
    auto* s = getSlider();
    auto* ss = dynamic_cast<ScriptSliderType*> (getScriptComponent());

    if (s == nullptr)
        return {};

    if (ss != nullptr && getContentComponent().getScriptProcessor() != nullptr)
    {
        const auto& f = ss->getValuePopupFunction();

        if (f.isObject() || f.isMethod())
        {
            // Runs the script function right here and waits for it, so its duration adds to the
            // popup update. The result may be of any type, since shownTextOf turns it into text.
            WeakCallbackHolder callback (getContentComponent().getScriptProcessor(), f, 1);
            juce::var arg (s->getValue()), result;

            if (callback.callSynchronously (&arg, 1, &result).wasOk())
                return shownTextOf (result);
        }
    }

    return s->getTextFromValue (s->getValue());
}

//==============================================================================
ButtonWrapper::ButtonWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    // The cast also gives null for a component that is no button; the wrapper then has no live
    // component, and the other methods return early.
    auto* sb = dynamic_cast<ScriptButtonType*> (getScriptComponent());

    if (sb == nullptr)
        return;

    auto button = std::make_unique<QxToggleButton> (sb->getName().toString());
    button->addListener (this);
    button->setColouredByScript();
    button->setup (getScriptProcessor(), i, sb->getName().toString());

    const auto& popupData = sb->getPopupData();

    if (! popupData.isUndefined() && ! popupData.isVoid())
        button->setPopupData (popupData, sb->getPopupPosition().toNearestInt());

    auto* mc = getContentComponent().getMainController();
    // Captures the controller but not the wrapper; the button arrives as the argument. The
    // callback therefore doesn't depend on this object's lifetime, but it does need the controller
    // to outlive the button.
    button->onPopupDataPress = [mc] (QxToggleButton& b) { togglePopupTile (mc, b); };

    setComponent (std::move (button));
    // The value goes before the properties, the reverse of the slider and combo box, so that
    // updateRadioGroup meets the current toggle state when the radio group property is applied.
    getButton()->updateValue (juce::dontSendNotification);
    initAllProperties();

    juce::MouseCursor cursor;

    if (createMouseCursor (sb, cursor))
        getComponent()->setMouseCursor (cursor);
}

// Opens the button's tile in a popup on the first press and closes it on the next; the tile
// remembered by the button tells which. A button that itself sits in such a popup does nothing, so
// popups don't nest, and neither does one outside any floating tile.
void ButtonWrapper::togglePopupTile (MainController* mc, QxToggleButton& b)
{
    if (mc == nullptr || b.findParentComponentOfClass<FloatingTilePopup>() != nullptr)
        return;

    auto* tile = b.findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return;

    if (auto* open = b.getPopupTile())
    {
        if (auto* root = tile->getRootFloatingTile())
            root->closeRootPopup (open->findParentComponentOfClass<FloatingTilePopup>());

        // Forgetting the tile makes the next press open a new one.
        b.setPopupTile (nullptr);
        return;
    }

    auto newTile = std::make_unique<FloatingTile> (mc, nullptr, b.getPopupData());
    newTile->setOpaque (false);

    if (auto* content = newTile->getCurrentContent())
        newTile->setName (content->getDisplayedTitle());

    newTile->setSize (b.getPopupSize().getWidth(), b.getPopupSize().getHeight());

    // Taken before release() gives the tile away. Should the tile be deleted during the call, this
    // pointer turns null and the button remembers no tile instead of a dangling one. The popup
    // points at the middle of the button's lower edge: (50, 30) for a button of 100 x 30.
    juce::Component::SafePointer<juce::Component> shown (newTile.get());
    tile->showComponentInRootPopup (newTile.release(), &b, { b.getWidth() / 2, b.getHeight() });
    b.setPopupTile (shown.getComponent());
}

ButtonWrapper::~ButtonWrapper()
{
    // The button is destroyed later, with the base class, and must not keep this listener.
    if (auto* b = getButton())
        b->removeListener (this);
}

void ButtonWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* b = getButton();

    if (b == nullptr)
        return;

    switch (index)
    {
        case textIndex:
            if (b->getButtonText() != shownTextOf (newValue))
            {
                b->setButtonText (shownTextOf (newValue));
                b->repaint();
            }
            break;
        case enabledIndex:
            b->setEnabledForGestures ((bool) newValue);
            break;
        case tooltipIndex: b->setTooltip (shownTextOf (newValue)); break;
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex: updateButtonColour (index); break;
        case saveInPresetIndex:
        case enableMidiLearnIndex: b->setCanBeMidiLearned ((bool) newValue); break;
        case useUndoManagerIndex: b->setUseUndoManagerForEvents ((bool) newValue); break;
        case filmstripImageIndex:
        case numStripsIndex:
        case scaleFactorIndex: updateButtonFilmstrip(); break;
        case radioGroupIndex: updateRadioGroup(); break;
        case isMomentaryIndex: b->setIsMomentary ((bool) newValue); break;
        default: break;
    }
}

// The button has to exist; updateComponentProperty and updateComponent test that first. An index
// that isn't in the table changes nothing.
void ButtonWrapper::updateButtonColour (int property)
{
    // Each colour property sets one of the engine's colours.
    static constexpr struct
    {
        int property, colourId;
    } colourTable[] = {
        { textColourIndex, (int) MacroControlledObject::textColourId },
        { bgColourIndex, (int) MacroControlledObject::backgroundColourId },
        { itemColourIndex, (int) MacroControlledObject::itemColourId },
        { itemColour2Index, (int) MacroControlledObject::itemColour2Id },
    };

    for (const auto& c : colourTable)
        if (c.property == property)
            LookAndFeelColours::set (*getButton(), c.colourId, colourFromProperty (getProperty (property)));
}

void ButtonWrapper::updateButtonColours()
{
    for (auto property : { textColourIndex, bgColourIndex, itemColourIndex, itemColour2Index })
        updateButtonColour (property);
}

// Keeps the present look when there is no valid image. Otherwise each call builds a new
// look-and-feel and sets it up completely before the button takes ownership, so the button never
// draws with a half-configured one.
void ButtonWrapper::updateButtonFilmstrip()
{
    auto* b = getButton();
    auto* sb = dynamic_cast<ScriptButtonType*> (getScriptComponent());

    if (b == nullptr || sb == nullptr || ! sb->getFilmstripImage())
        return;

    auto* image = sb->getFilmstripImage().getData();

    if (image == nullptr || ! image->isValid())
        return;

    auto laf = std::make_unique<FilmstripLookAndFeel>();
    laf->setFilmstripImage (*image, checkedInt (getProperty (numStripsIndex), 0, 0), (bool) getProperty (isVerticalIndex));
    laf->setScaleFactor (filmstripScaleOf (getProperty (scaleFactorIndex)));
    b->setOwnedLookAndFeel (std::move (laf));
}

// Puts the button into its JUCE radio group, where 0 means no group. An unchanged group returns at
// once, so repeated refreshes don't notify the siblings again. The button has to exist, which the
// callers check.
void ButtonWrapper::updateRadioGroup()
{
    auto* b = getButton();
    const auto group = checkedInt (getProperty (radioGroupIndex), 0);

    if (group == b->getRadioGroupId())
        return;

    b->setRadioGroupId (group);

    // A button that is already on when it joins switches off the others under the same parent. If
    // A is on in group 1 and B, also on, joins it, A goes off. The notification tells A's
    // listeners about its new state.
    if (b->getToggleState() && group != 0)
        if (auto* parent = b->getParentComponent())
            for (auto* sibling : parent->getChildren())
                if (auto* other = dynamic_cast<juce::Button*> (sibling); other != nullptr && other != b
                                                                         && other->getRadioGroupId() == group)
                    other->setToggleState (false, juce::sendNotification);

    // JUCE changes a button's state on a click just when this is on, and a radio group depends on
    // that.
    b->setClickingTogglesState (true);
}

void ButtonWrapper::updateComponent()
{
    auto* b = getButton();
    auto* sc = getScriptComponent();

    if (b == nullptr || sc == nullptr)
        return;

    b->setEnabledForGestures ((bool) getProperty (enabledIndex));
    b->setUseUndoManagerForEvents ((bool) getProperty (useUndoManagerIndex));

    // Changes the scale on the look-and-feel already in use; the image and its frame count stay as
    // they are.
    if (auto* filmstrip = dynamic_cast<FilmstripLookAndFeel*> (b->getOwnedLookAndFeel()))
        filmstrip->setScaleFactor (filmstripScaleOf (getProperty (scaleFactorIndex)));

    b->setIsMomentary ((bool) getProperty (isMomentaryIndex));
    updateButtonColours();

    if (b->getButtonText() != shownTextOf (getProperty (textIndex)))
    {
        b->setButtonText (shownTextOf (getProperty (textIndex)));
        b->repaint();
    }

    // Set without notification, since the value comes from the script side already. It goes before
    // updateRadioGroup, which reads the toggle state.
    b->setToggleState ((bool) sc->getValue(), juce::dontSendNotification);
    updateRadioGroup();
}

void ButtonWrapper::updateValue (const juce::var&)
{
    if (auto* b = getButton())
        b->updateValue (juce::dontSendNotification);
}

//==============================================================================
ComboBoxWrapper::ComboBoxWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    auto box = std::make_unique<QxComboBox> (sc->getName().toString());
    box->setColouredByScript();
    box->setup (getScriptProcessor(), i, sc->getName().toString());

    // A script that styles the interface draws the boxes too: setup gave the box
    // the controller's scripted look, which the font look must not replace.
    if (auto* mc = getContentComponent().getMainController(); mc == nullptr || mc->getScriptLookAndFeelObject() == nullptr)
        box->setLookAndFeel (&plaf);

    box->addListener (this);
    setComponent (std::move (box));

    initAllProperties();
    // Comes after the properties, because a combo box can select an item just when its item list
    // has been filled.
    getComboBox()->updateValue (juce::dontSendNotification);

    juce::MouseCursor cursor;

    if (createMouseCursor (sc, cursor))
        getComponent()->setMouseCursor (cursor);
}

// The look-and-feel is a member of this wrapper and is destroyed before the box, which the base
// class owns. JUCE requires that no component still uses a look-and-feel when it goes away, so the
// box has to let go of it here, along with the listener.
ComboBoxWrapper::~ComboBoxWrapper()
{
    if (auto* box = getComboBox())
    {
        box->removeListener (this);
        box->setLookAndFeel (nullptr);
    }
}

void ComboBoxWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* box = getComboBox();

    if (box == nullptr)
        return;

    switch (index)
    {
        case textIndex:
            // The comparison avoids a repaint when the placeholder text is the same.
            if (box->getTextWhenNothingSelected() != shownTextOf (newValue))
            {
                box->setTextWhenNothingSelected (shownTextOf (newValue));
                box->repaint();
            }
            break;
        case enabledIndex:
            box->setEnabledForGestures ((bool) newValue);
            break;
        case tooltipIndex: box->setTooltip (shownTextOf (newValue)); break;
        case bgColourIndex: box->setColour (MacroControlledObject::backgroundColourId, colourFromProperty (newValue)); break;
        case itemColourIndex: box->setColour (MacroControlledObject::itemColourId, colourFromProperty (newValue)); break;
        case itemColour2Index: box->setColour (MacroControlledObject::itemColour2Id, colourFromProperty (newValue)); break;
        case textColourIndex: box->setColour (MacroControlledObject::textColourId, colourFromProperty (newValue)); break;
        case useUndoManagerIndex: box->setUseUndoManagerForEvents ((bool) newValue); break;
        case itemsIndex: updateItems(); break;
        case fontNameIndex:
        case fontSizeIndex:
        case fontStyleIndex: updateFont(); break;
        case enableMidiLearnIndex: box->setCanBeMidiLearned ((bool) newValue); break;
        default: break;
    }
}

void ComboBoxWrapper::updateItems()
{
    auto* box = getComboBox();
    auto* cb = dynamic_cast<ScriptComboBoxType*> (getScriptComponent());

    if (box == nullptr || cb == nullptr)
        return;

    // Takes the lines prepared by the script component, not the raw property value passed to
    // updateComponentProperty.
    box->setItemList (cb->getItemLines());
}

// Name, style and size together make one font, so a change to any of them builds it anew. The font
// is stored in plaf even when the box draws with the scripted look and doesn't use it. A size that
// is no number falls back to 13.
void ComboBoxWrapper::updateFont()
{
    auto* mc = getContentComponent().getMainController();
    const auto name = numberText::toText (getProperty (fontNameIndex));
    const auto style = numberText::toText (getProperty (fontStyleIndex));
    const auto size = fontSizeOf (getProperty (fontSizeIndex));

    const auto projectFonts = projectFontLookup (mc, size);

    plaf.font = Typefaces::getFontForName (name, style, size, projectFonts);

    if (auto* box = getComboBox())
    {
        // JUCE hands the look-and-feel's font to the box's label while laying it out, so a repaint
        // alone would keep the old font.
        box->resized();
        box->repaint();
    }
}

void ComboBoxWrapper::updateValue (const juce::var&)
{
    if (auto* box = getComboBox())
        box->updateValue (juce::dontSendNotification);
}

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv

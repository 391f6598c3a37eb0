/*
 * Drives sliders, toggle buttons and combo boxes bound to the attributes of a small processor, and
 * checks what arrives on the other side. Towards the module, a test sends mouse events, keys or
 * notifying setters and reads module.values and numWrites. Towards the widget, it writes
 * module.values directly and then calls updateValue. The fixture owns the controller, the module
 * and the macros; a derived fixture adds scripted menu answers for MIDI learn and combo popups.
 * Posted messages and menu replies arrive when a test pumps the message loop, so the place of a
 * pump between steps matters.
 */
#include "modules/MacroControlBroadcaster.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "core/dialogs/DialogService.h"
#include "core/events/TaivEvent.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "widgets/QxComboBox.h"
#include "widgets/QxSlider.h"
#include "widgets/QxToggleButton.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace taiv;

namespace
{

/** A module with four plain attributes that remembers every write. */
struct AttributeModule : public Processor
{
    explicit AttributeModule (MainController* mc) : Processor (mc, "Module", 1)
    {
        // The order gives the attribute index: "A" is 0 and "D" is 3, matching the four slots of
        // values.
        for (auto* n : { "A", "B", "C", "D" })
            parameterNames.add (n);
    }

    juce::Identifier getType() const override { return "AttributeModule"; }
    // The index is not checked, so widgets may be bound to parameters 0 to 3 only.
    float getAttribute (int i) const override { return values[(size_t) i]; }
    // Differs from the 0 that values starts with, so a widget that reports 0.25 must have asked
    // for the default and not for the current value.
    float getDefaultValue (int) const override { return 0.25f; }

    void setInternalAttribute (int i, float v) override
    {
        // Counts a write even if the value stays the same, so a redundant write shows up too.
        // Tests that assign to values directly bypass this counter, which lets them tell their own
        // changes from a widget's.
        values[(size_t) i] = v;
        ++numWrites;
    }

    std::array<float, 4> values {};
    int numWrites = 0;
};

// Builds an event for a press or drag. The last argument marks the mouse as moved whenever the two
// positions differ: at (150, 10) with the press at (20, 10) it is a drag, at equal points a click
// in place. Event time and press time are the same, so the press has no length.
juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
             downPos, now, 1, pos != downPos };
}

/** Hears a widget's value object and counts what reaches it from a message:
    the message JUCE's widgets post to themselves when their value is set.
    Other messages (JUCE's timer thread posts its own at any time) are not
    the widget's and do not count. */
struct PostedValueChanges : private juce::Value::Listener
{
    // Keeps a reference, so the value must outlive this object. The tests declare it after the
    // widget, which makes it go first.
    explicit PostedValueChanges (juce::Value& v) : value (v) { value.addListener (this); }
    ~PostedValueChanges() override { value.removeListener (this); }

    /** Delivers what is posted; returns how often the value was told by it. */
    int pump()
    {
        // The flag is up only during the pump, so a change told synchronously by updateValue or a
        // setter is not counted.
        pumping = true;
        test::pumpMessages();
        pumping = false;
        // Hands out the count and resets it, so each pump reports its own changes alone.
        return std::exchange (heard, 0);
    }

private:
    void valueChanged (juce::Value&) override
    {
        if (pumping)
            ++heard;
    }

    juce::Value& value;
    bool pumping = false;
    int heard = 0;
};

struct WidgetFixture : public ::testing::Test
{
    WidgetFixture()
    {
        // Makes the module the root of the controller's processor tree. A test that puts another
        // root here has to set it back before that root goes.
        mc.root = &module;
        mc.getMacroLearnState().macroOwner = &macros;
    }

    ~WidgetFixture() override
    {
        // The members are destroyed after this body, macros before mc. Without the reset the
        // controller's learn state would point to a broadcaster that is gone.
        mc.getMacroLearnState().macroOwner = nullptr;
        mc.getMacroLearnState().macroIndexForConnecting = -1;
        // Delivers what the test left in the queue while the module and the controller still
        // exist.
        test::pumpMessages();
    }

    /** A horizontal slider of 0 .. 1, 200 pixels wide, without a text box. */
    std::unique_ptr<QxSlider> makeSlider (int parameter = 0)
    {
        auto s = std::make_unique<QxSlider> ("S");
        // The name is "A" whichever parameter is chosen, so tests that pass 1 or 3 still get a
        // slider named "A".
        s->setup (&module, parameter, "A");
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s->setMode (QxSlider::Linear, 0.0, 1.0);
        // Drags count in these pixels: x = 150 of 200 lies well into the upper half of the range,
        // which is why tests expect more than 0.5 after it.
        s->setSize (200, 20);
        return s;
    }

    // Calls the three handlers directly, without JUCE's own dispatch to the component under the
    // mouse. Each event carries the starting point as its press position, so the drag and the
    // release know where the gesture began. The height of 10 is the middle of the 20 pixel slider.
    void drag (juce::Component& c, float fromX, float toX)
    {
        const juce::Point<float> from (fromX, 10.0f), to (toX, 10.0f);
        c.mouseDown (mouseEventAt (c, from, from));
        c.mouseDrag (mouseEventAt (c, to, from));
        c.mouseUp (mouseEventAt (c, to, from));
    }

    juce::UndoManager& undo() { return *mc.getControlUndoManager(); }

    // The order of these three matters: the module takes the controller and the macros take the
    // module, so they are built in this order and destroyed in reverse.
    test::RootController mc;
    AttributeModule module { &mc };
    MacroControlBroadcaster macros { &module };
};

TEST_F (WidgetFixture, SetupGivesTheEngineColours)
{
    auto slider = makeSlider();
    QxToggleButton button ("B");
    button.setup (&module, 1, "B");
    QxComboBox box ("C");
    box.setup (&module, 2, "C");

    // Written as hex literals the ids exceed the int range and are unsigned, while findColour
    // takes an int, hence the casts. The same five pairs must hold for the three kinds of widget.
    const std::pair<int, juce::uint32> colours[] = { { (int) 0xff123532, 0x00000000 }, { (int) 0xff123533, 0x66333333 },
                                                     { (int) 0xff123534, 0xfb111111 }, { (int) 0xff123535, 0x4cffffff },
                                                     { (int) 0xff123536, 0xffffffff } };

    for (auto* c : std::initializer_list<juce::Component*> { slider.get(), &button, &box })
        for (const auto& [id, argb] : colours)
            EXPECT_EQ (c->findColour (id).getARGB(), argb) << c->getName() << " " << juce::String::toHexString (id);

    // The slider was constructed as "S", so reading "A" shows that setup renames it. The 0.25
    // below comes from the module's getDefaultValue.
    EXPECT_EQ (slider->getName(), "A");
    EXPECT_DOUBLE_EQ (slider->getDoubleClickReturnValue(), 0.25);
}

TEST_F (WidgetFixture, ALookBatchAppliesItsColoursOnceItEnds)
{
    auto slider = makeSlider();
    // This style and an editable text box give the slider a child label, whose text colour shows
    // whether the slider has reacted to a colour change.
    slider->setSliderStyle (juce::Slider::LinearBar);
    slider->setTextBoxStyle (juce::Slider::TextBoxAbove, false, 60, 20);

    // Looks the label up afresh at each check. A JUCE slider may replace its text box when its
    // colours change, so a pointer kept from before could dangle. Returns null if there is no
    // label.
    auto textBox = [&]() -> juce::Label*
    {
        for (auto* c : slider->getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                return l;
        return nullptr;
    };

    ASSERT_NE (textBox(), nullptr);
    const auto red = juce::Colour (0xffff0000), green = juce::Colour (0xff00ff00);

    {
        // The batches end with their scopes. The inner one closes first and must have no effect on
        // the label, as the outer one is still open.
        QxSlider::LookBatch outer (*slider);
        slider->setColour (juce::Slider::textBoxTextColourId, red);

        {
            QxSlider::LookBatch inner (*slider);
            slider->setColour (juce::Slider::textBoxTextColourId, green);
        }

        // Only the outermost batch lets the slider react.
        EXPECT_NE (textBox()->findColour (juce::Label::textColourId), green);
    }

    // Both batches are closed now, so the label takes the colour that was set last: green, which
    // had replaced the outer batch's red.
    ASSERT_NE (textBox(), nullptr);
    EXPECT_EQ (textBox()->findColour (juce::Label::textColourId), green);

    // Outside a batch the slider reacts at once, as JUCE's does.
    slider->setColour (juce::Slider::textBoxTextColourId, red);
    EXPECT_EQ (textBox()->findColour (juce::Label::textColourId), red);
}

TEST_F (WidgetFixture, OneDragIsOneUndoStepBackToWhereItStarted)
{
    auto slider = makeSlider();
    // Starts away from 0, so an undo that lands on 0.1 has restored the value from before the drag
    // and not just the initial one. Clearing the history afterwards leaves the drag as the sole
    // source of steps.
    module.values[0] = 0.1f;
    slider->updateValue (juce::dontSendNotification);
    undo().clearUndoHistory();

    drag (*slider, 20.0f, 150.0f);
    // The attribute is a float and the slider's value a double, so they are compared with a
    // tolerance.
    EXPECT_NEAR (module.values[0], slider->getValue(), 1.0e-6);
    EXPECT_GT (module.values[0], 0.5f);
    EXPECT_TRUE (undo().canUndo());

    // A single undo must go back over both the press and the move. That nothing is left to undo
    // afterwards shows that they were joined into one step.
    undo().undo();
    EXPECT_NEAR (module.values[0], 0.1f, 1.0e-6);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (WidgetFixture, WithoutTheUndoManagerADragLeavesNoStep)
{
    auto slider = makeSlider();
    // The attribute must still follow the drag; just the recording is switched off.
    slider->setUseUndoManagerForEvents (false);
    undo().clearUndoHistory();

    drag (*slider, 20.0f, 150.0f);
    EXPECT_GT (module.values[0], 0.5f);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (WidgetFixture, AReadOnlyMacroDisablesTheSliderAndShowsItsNumber)
{
    auto slider = makeSlider (3);
    // Connects macro 3 with attribute 3. No flag is passed, and the connection starts out
    // read-only, as the checks below show.
    ASSERT_TRUE (macros.addControlledParameter (3, "Module", 3, "A", { 0.0, 1.0 }));
    slider->updateValue (juce::dontSendNotification);

    EXPECT_EQ (slider->getMacroIndex(), 3);
    EXPECT_TRUE (slider->isReadOnly());
    EXPECT_FALSE (slider->isEnabled());
    // The tag counts from one, so macro index 3 shows as 4. A tag with number 0 draws nothing, so
    // an index shown as it is would hide the first macro.
    EXPECT_EQ (slider->getNumberTag().number, 4);
    EXPECT_TRUE (slider->getNumberTag().isVisible());

    // A writable connection keeps it enabled, and a drag moves the macro.
    macros.getMacroControlData (3)->getParameter (0)->readOnly = false;
    // The flag was changed directly in the macro's data, so the slider is told to look again
    // before its enabled state is checked.
    slider->updateValue (juce::dontSendNotification);
    EXPECT_TRUE (slider->isEnabled());

    drag (*slider, 10.0f, 200.0f);
    // The drag ends at the right edge, the top of the range. The macro's own value runs up to 127,
    // not to the 1.0 of the attribute.
    EXPECT_NEAR (macros.getMacroControlData (3)->value, 127.0f, 1.0e-3);
}

TEST_F (WidgetFixture, ALearningMacroTakesAButtonClickWithoutToggling)
{
    QxToggleButton button ("B");
    button.setup (&module, 1, "B");
    button.setSize (40, 20);
    // Puts the controller into macro learning for index 2. The fixture's destructor sets it back
    // to -1, so the test need not.
    mc.getMacroLearnState().macroIndexForConnecting = 2;

    const juce::Point<float> p (5.0f, 5.0f);
    button.mouseDown (mouseEventAt (button, p, p));
    button.mouseUp (mouseEventAt (button, p, p));

    // The press is used up by the connection: the button now belongs to macro 2 and shows 3, while
    // neither its state nor the attribute has changed. The write count of 0 also covers setup,
    // which must not write to the module.
    EXPECT_EQ (button.getMacroIndex(), 2);
    EXPECT_EQ (button.getNumberTag().number, 3);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (module.numWrites, 0);
}

TEST_F (WidgetFixture, AClickTogglesTheAttributeAndAMomentaryButtonOnlyWhilePressed)
{
    QxToggleButton button ("B");
    button.setup (&module, 1, "B");
    button.setClickingTogglesState (true);
    button.setSize (40, 20);
    button.setVisible (true);

    // With a synchronous notification the attribute is written before the call returns, so no pump
    // is needed before the check.
    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (module.values[1], 1.0f);
    button.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (module.values[1], 0.0f);

    // From here the attribute follows the mouse button: 1 from the press on, and 0 again after the
    // release.
    button.setIsMomentary (true);
    const juce::Point<float> p (5.0f, 5.0f);
    button.mouseDown (mouseEventAt (button, p, p));
    EXPECT_EQ (module.values[1], 1.0f);
    button.mouseUp (mouseEventAt (button, p, p));
    EXPECT_EQ (module.values[1], 0.0f);
}

TEST_F (WidgetFixture, ATypedValueAppliesOnlyWithinTheRange)
{
    auto slider = makeSlider();
    slider->setMode (QxSlider::Linear, 0.0, 10.0);
    // An interval of 0 means no snapping, so "4.5" can arrive as 4.5.
    slider->setRange (0.0, 10.0, 0.0);

    struct Case
    {
        const char* typed;
        float expected;
    };

    // A value outside the range is refused, not clamped: "11" leaves the 0 set before each case,
    // where clamping would give 10. "10" is accepted, so the upper end belongs to the range.
    for (auto c : { Case { "11", 0.0f }, Case { "-1", 0.0f }, Case { "10", 10.0f }, Case { "4.5", 4.5f } })
    {
        SCOPED_TRACE (c.typed);
        module.values[0] = 0.0f;
        slider->showValueEditor();
        ASSERT_NE (slider->getValueEditor(), nullptr);
        // The editor covers the whole 200 x 20 slider.
        EXPECT_EQ (slider->getValueEditor()->getBounds(), juce::Rectangle<int> (0, 0, 200, 20));
        slider->getValueEditor()->setText (c.typed, juce::dontSendNotification);
        // Calls the listener method directly in place of a real key press. The editor must be gone
        // as soon as it returns, without waiting for a message.
        slider->textEditorReturnKeyPressed (*slider->getValueEditor());
        EXPECT_EQ (slider->getValueEditor(), nullptr);
        EXPECT_FLOAT_EQ (module.values[0], c.expected);
        test::pumpMessages();
    }

    // Escape leaves the attribute alone.
    slider->showValueEditor();
    slider->getValueEditor()->setText ("3", juce::dontSendNotification);
    slider->textEditorEscapeKeyPressed (*slider->getValueEditor());
    EXPECT_EQ (slider->getValueEditor(), nullptr);
    // 4.5 is what the last case of the loop wrote, so the "3" typed before Escape was dropped.
    EXPECT_FLOAT_EQ (module.values[0], 4.5f);
}

TEST_F (WidgetFixture, AShiftClickOnAWideSliderOpensTheEditor)
{
    auto slider = makeSlider();
    const juce::Point<float> p (5.0f, 5.0f);
    slider->mouseDown (mouseEventAt (*slider, p, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_NE (slider->getValueEditor(), nullptr);
    // The press opens the editor and must not move the slider as well, so no write may reach the
    // module.
    EXPECT_EQ (module.numWrites, 0);
}

TEST_F (WidgetFixture, TheEmptyComboChoiceDoesNothing)
{
    QxComboBox box ("C");
    box.setup (&module, 2, "C");
    box.setItemList (juce::StringArray { "One", "Two", "Three" });

    // Item ids start at 1 and the attribute holds the id itself: choosing item 2, "Two", writes
    // 2.0.
    box.selectItem (2, juce::sendNotificationSync);
    EXPECT_EQ (module.values[2], 2.0f);

    const auto writes = module.numWrites;
    // Id 0 is what JUCE uses for no selection. Even with a notification it must not reach the
    // module, so the count is compared with the one taken after the first choice.
    box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (module.numWrites, writes);

    module.values[2] = 3.0f;
    box.updateValue (juce::dontSendNotification);
    EXPECT_EQ (box.getSelectedId(), 3);
}

// An id or an attribute from outside may be any number: one that names no
// item selects none (the lowest int overflowed the step to its line) and
// writes nothing.
TEST_F (WidgetFixture, AComboIdOfNoItemSelectsNone)
{
    QxComboBox box ("C");
    box.setup (&module, 2, "C");
    box.setItemList (juce::StringArray { "One", "Two", "Three" });
    const auto writes = module.numWrites;

    // The list has ids 1 to 3, so these lie just outside it on both sides and at the ends of the
    // int range.
    for (const int id : { std::numeric_limits<int>::min(), -1, 0, 4, std::numeric_limits<int>::max() })
    {
        // Chooses a real item before each case. Otherwise the 0 left by the case before would
        // satisfy the check even if selectItem did nothing.
        box.selectItem (2, juce::dontSendNotification);
        box.selectItem (id, juce::sendNotificationSync);
        EXPECT_EQ (box.getSelectedId(), 0) << id;
    }

    // NaN, the infinities and 3.0e9 either way do not fit an int, whose largest value is
    // 2147483647, and C++ leaves such a conversion undefined. The box has to sort them out before
    // it converts. -0.4 does fit, but names no item either.
    for (const float attribute : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), -3.0e9f, 3.0e9f, -0.4f })
    {
        box.selectItem (2, juce::dontSendNotification);
        module.values[2] = attribute;
        box.updateValue (juce::dontSendNotification);
        EXPECT_EQ (box.getSelectedId(), 0) << attribute;
    }

    // Covers both loops. The notifying selectItem calls could have written, while the direct
    // assignments to values do not count.
    EXPECT_EQ (module.numWrites, writes);
}

TEST_F (WidgetFixture, SliderTextsFollowTheMode)
{
    auto slider = makeSlider();

    struct Case
    {
        int mode;
        double value;
        const char* text;
    };

    // Below 100 Hz one decimal is shown for 29.96, giving 30.0. 999.6 rounds to 1000 but keeps the
    // unit Hz, as the value itself is under 1000. 0.255 is 25.5 percent and loses its fraction. In
    // tempo mode the value is an index: 5 reads "1/4" and 19 names no tempo.
    const Case cases[] = {
        { QxSlider::Frequency, 29.96, "30.0 Hz" },   { QxSlider::Frequency, 999.6, "1000 Hz" },
        { QxSlider::Frequency, 1260.0, "1.3 kHz" },  { QxSlider::NormalizedPercentage, 0.255, "25%" },
        { QxSlider::TempoSync, 5.0, "1/4" },         { QxSlider::TempoSync, 19.0, "Invalid" },
    };

    for (const auto& c : cases)
    {
        // The value is passed straight to the text function and never set on the slider, so the
        // range given here does not limit it.
        slider->setMode (c.mode, 0.0, 20000.0);
        EXPECT_EQ (slider->getTextFromValue (c.value), juce::String (c.text)) << c.value;
    }

    // The way back from text: "40" is divided by 100, "1.5 kHz" is multiplied by 1000, and a text
    // that names no tempo falls back to 5, the index shown as "1/4" above.
    const std::tuple<int, const char*, double> back[] = { { QxSlider::NormalizedPercentage, "40", 0.4 },
                                                          { QxSlider::Frequency, "1.5 kHz", 1500.0 },
                                                          { QxSlider::Frequency, "250 Hz", 250.0 },
                                                          { QxSlider::TempoSync, "nonsense", 5.0 } };

    for (const auto& [mode, text, value] : back)
    {
        slider->setMode (mode, 0.0, 20000.0);
        EXPECT_DOUBLE_EQ (slider->getValueFromText (text), value) << text;
    }
}

TEST_F (WidgetFixture, AModuleValueReachesTheSliderAtOnceWithoutAMessage)
{
    struct Counter : public juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++calls; }
        int calls = 0;
    } counter;

    auto slider = makeSlider();
    slider->setRange (0.0, 1.0, 0.1);
    slider->addListener (&counter);
    PostedValueChanges posted (slider->getValueObject());
    // Clears what creating the slider has posted. This goes past posted.pump(), so these messages
    // are not counted.
    test::pumpMessages();

    // Snapped to the step and kept within the range, as setValue does.
    for (const auto& [attribute, shown] : { std::pair { 0.42f, 0.4 }, { 7.0f, 1.0 }, { -3.0f, 0.0 } })
    {
        module.values[0] = attribute;
        slider->updateValue (juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (slider->getValue(), shown);
        EXPECT_EQ (posted.pump(), 0) << "the slider posted a message to itself";
    }

    // The slider did change its value three times, but dontSendNotification must keep that from
    // its listeners.
    EXPECT_EQ (counter.calls, 0);
    slider->removeListener (&counter);
}

TEST_F (WidgetFixture, AModuleStateReachesTheButtonAtOnceWithoutAMessage)
{
    struct Counter : public juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        int clicks = 0;
    } counter;

    QxToggleButton button ("B");
    button.setup (&module, 1, "B");
    button.addListener (&counter);
    PostedValueChanges posted (button.getToggleStateValue());
    test::pumpMessages();

    // 0.7 switches the button on, so the attribute need not be exactly 1.
    for (const auto& [attribute, on] : { std::pair { 1.0f, true }, { 0.0f, false }, { 0.7f, true } })
    {
        module.values[1] = attribute;
        button.updateValue (juce::dontSendNotification);
        EXPECT_EQ (button.getToggleState(), on);
        EXPECT_EQ (posted.pump(), 0) << "the button posted a message to itself";
    }

    EXPECT_EQ (counter.clicks, 0);
    // Writing back would have turned 0.7 into the 1.0 that a button writes when it is on. The
    // exact comparison works because the float has not been touched.
    EXPECT_EQ (module.values[1], 0.7f) << "a state from the module is not written back";
    button.removeListener (&counter);
}

TEST_F (WidgetFixture, EachModeKeepsItsLastValue)
{
    auto slider = makeSlider();
    slider->setMode (QxSlider::Decibel, -100.0, 0.0);
    module.values[0] = -12.0f;
    slider->updateValue (juce::dontSendNotification);
    EXPECT_EQ (slider->getTextValueSuffix(), " dB");

    // -12 lies outside the time range and must not carry over. This mode has held no value yet and
    // starts at 0, and going back to decibels brings -12 back.
    slider->setMode (QxSlider::Time, 0.0, 1000.0);
    EXPECT_EQ (slider->getTextValueSuffix(), " ms");
    EXPECT_DOUBLE_EQ (slider->getValue(), 0.0);

    slider->setMode (QxSlider::Decibel, -100.0, 0.0);
    EXPECT_DOUBLE_EQ (slider->getValue(), -12.0);
}

} // namespace

namespace
{

struct HoldRecorder : public TouchAndHoldComponent
{
    void touchAndHold (juce::Point<int> p) override { held.add (p); }
    juce::Array<juce::Point<int>> held;
};

TEST (TouchAndHold, AHeldPressInPlaceFiresOnceAndAMovedOneNever)
{
    struct Case
    {
        int movement;
        bool enabled;
        int expectedHolds;
    };

    // The two middle cases mark the limit: a press that moved 7 still counts as held in place, one
    // that moved 8 does not.
    for (auto c : { Case { 0, true, 1 }, Case { 7, true, 1 }, Case { 8, true, 0 }, Case { 0, false, 0 } })
    {
        HoldRecorder r;
        r.setTouchEnabled (c.enabled);
        r.startTouch ({ 3, 4 });
        // A disabled component refuses at the start, so nothing is pending that could fire later.
        EXPECT_EQ (r.isTouchPending(), c.enabled);
        r.setDragDistance (c.movement);

        // Calls the timer's handler directly, so the test need not wait for the hold time. The
        // condition mirrors a real timer, which would not fire once the touch was dropped.
        if (r.isTouchPending())
            r.holdTimerFired();

        EXPECT_FALSE (r.isTouchPending());
        EXPECT_EQ (r.held.size(), c.expectedHolds) << c.movement;

        if (c.expectedHolds == 1)
        {
            // The hold reports the point where the press began.
            EXPECT_EQ (r.held[0], juce::Point<int> (3, 4));
        }
    }

    // Releasing stops the timer: nothing fires.
    HoldRecorder released;
    released.startTouch ({ 1, 1 });
    released.abortTouch();
    EXPECT_FALSE (released.isTouchPending());
}

//==============================================================================
/** The fixture with a scripted dialog answerer for the MIDI-learn menus. */
struct MidiLearnFixture : public WidgetFixture
{
    // The base fixture is built first, so the controller and its dialog service exist when the
    // answerer is installed.
    MidiLearnFixture() : answers (test::ScriptedDialogAnswerer::install (mc.getDialogService())) {}

    // Runs before the base fixture takes down the module and the controller, so no learn is left
    // waiting for an attribute of a module that is going.
    ~MidiLearnFixture() override { handler().cancelLearning(); }

    MidiControllerAutomationHandler& handler() { return mc.getMidiControllerAutomationHandler(); }

    /** A right click on the widget, answered with the item id (0: dismissed). */
    void rightClickAndChoose (juce::Component& c, int itemId)
    {
        // The answer is queued before the press, so that it is ready when the menu asks. The press
        // alone opens the menu and no release is sent; the pump then delivers the reply.
        answers->answers.push_back (test::ScriptedDialogAnswerer::choose (itemId));
        const juce::Point<float> at (5.0f, 5.0f);
        c.mouseDown (mouseEventAt (c, at, at, juce::ModifierKeys::rightButtonModifier));
        test::pumpMessages();
    }

    /** The texts of the last menu's items, sub-menu items after a ">". */
    juce::StringArray lastMenuTexts()
    {
        juce::StringArray texts;

        // Nothing was asked yet, and back() on an empty list would be undefined.
        if (answers->asked.empty())
            return texts;

        // Held in a std::function so that it can call itself for sub-menus. A ticked entry in a
        // sub-menu reads, for example, "Hardware>CC 74 [x]".
        std::function<void (const juce::PopupMenu&, const juce::String&)> collect = [&] (const juce::PopupMenu& m, const juce::String& prefix)
        {
            for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            {
                const auto& item = it.getItem();

                if (item.isSectionHeader)
                    continue;

                texts.add (prefix + item.text + (item.isTicked ? " [x]" : ""));

                if (item.subMenu != nullptr)
                    collect (*item.subMenu, prefix + item.text + ">");
            }
        };

        collect (answers->asked.back().menu, {});
        return texts;
    }

    void sendController (int number, int value)
    {
        // Passes the event straight to the handler, with no audio or message thread between.
        // Number and value are cut to 8 bits, so callers should stay within 0 to 127.
        handler().applyControllerEvent (TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) number, (uint8_t) value));
    }

    std::shared_ptr<test::ScriptedDialogAnswerer::Shared> answers;
};

TEST_F (MidiLearnFixture, LearnTakesTheNextControllerAndRemoveDropsIt)
{
    auto slider = makeSlider (1);

    // Learning takes two steps. The next controller event ends the waiting, and finishLearning
    // then makes the assignment and returns true once; before a controller came, and after it was
    // assigned, it returns false.
    rightClickAndChoose (*slider, MacroControlledObject::learnMidiId);
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].kind, DialogService::Kind::Menu);
    EXPECT_EQ (lastMenuTexts().joinIntoString ("|"), "Learn MIDI CC");
    EXPECT_TRUE (handler().isLearning (&module, 1));
    EXPECT_FALSE (handler().finishLearning()) << "no controller yet";

    sendController (7, 64);
    EXPECT_FALSE (handler().isLearning (&module, 1));
    ASSERT_TRUE (handler().finishLearning());
    EXPECT_EQ (handler().getControllersFor (&module, 1), juce::Array<int> ({ 7 }));
    EXPECT_FALSE (handler().finishLearning()) << "one controller, one assignment";

    // The learned controller now drives the attribute over the widget's range.
    sendController (7, 127);
    // Controller value 127 is the top of its scale and maps to the top of the slider's range, 1.0.
    EXPECT_FLOAT_EQ (module.values[1], 1.0f);

    rightClickAndChoose (*slider, MacroControlledObject::removeMidiId);
    // The texts come from the menu as it was shown, so "Remove CC 7" is still listed although the
    // choice has removed it by now.
    EXPECT_EQ (lastMenuTexts().joinIntoString ("|"), "Learn MIDI CC|Remove CC 7");
    EXPECT_TRUE (handler().getControllersFor (&module, 1).isEmpty());
}

TEST_F (MidiLearnFixture, PickingLearnAgainStopsWaitingAndANewLearnReplacesTheOldController)
{
    QxToggleButton button ("B");
    button.setup (&module, 2, "C");
    button.setSize (50, 20);

    rightClickAndChoose (button, MacroControlledObject::learnMidiId);
    // The second pick cancels the first. The menu was built before that answer, so it still shows
    // the tick, while the handler has stopped learning.
    rightClickAndChoose (button, MacroControlledObject::learnMidiId);
    EXPECT_EQ (lastMenuTexts().joinIntoString ("|"), "Learn MIDI CC [x]") << "shown ticked while waiting";
    EXPECT_FALSE (handler().isLearning (&module, 2));

    // Nobody is learning now, so this controller must leave neither a pending assignment nor a
    // finished one.
    sendController (3, 10);
    EXPECT_FALSE (handler().finishLearning());
    EXPECT_TRUE (handler().getControllersFor (&module, 2).isEmpty());

    rightClickAndChoose (button, MacroControlledObject::learnMidiId);
    sendController (3, 10);
    ASSERT_TRUE (handler().finishLearning());

    // Learning again while controller 3 is assigned: 9 must take its place and not join it.
    rightClickAndChoose (button, MacroControlledObject::learnMidiId);
    sendController (9, 10);
    ASSERT_TRUE (handler().finishLearning());
    EXPECT_EQ (handler().getControllersFor (&module, 2), juce::Array<int> ({ 9 }));
    EXPECT_FALSE (button.getToggleState()) << "a right click never toggles";
}

TEST_F (MidiLearnFixture, OfferedControllersAreAssignedDirectlyByTheirNames)
{
    juce::BigInteger offered;
    // The bit positions are the controller numbers to offer, here 1 and 74.
    offered.setBit (1);
    offered.setBit (74);
    handler().setControllerNumbersInPopup (offered);
    juce::StringArray names;
    // Names go by position: "Bank" is controller 0 and "Modulation Wheel" controller 1. "Bank"
    // does not show, as bit 0 is not set, and 74 lies beyond the list and falls back to "CC 74".
    names.add ("Bank");
    names.add ("Modulation Wheel");
    handler().setControllerNumberNames ("Hardware", names);

    QxComboBox box ("Box");
    box.setup (&module, 3, "D");
    box.setSize (100, 20);

    // The item id is the offset plus the controller number, so the handler can get the number back
    // from the choice.
    rightClickAndChoose (box, MacroControlledObject::assignControllerOffset + 74);
    EXPECT_EQ (lastMenuTexts().joinIntoString ("|"),
               "Learn MIDI CC|Hardware|Hardware>Modulation Wheel|Hardware>CC 74");
    EXPECT_EQ (handler().getControllersFor (&module, 3), juce::Array<int> ({ 74 }));

    rightClickAndChoose (box, MacroControlledObject::assignControllerOffset + 1);
    // Shows the state before this choice: 74 is still ticked and removable here, and becomes 1
    // once the answer arrives.
    EXPECT_EQ (lastMenuTexts().joinIntoString ("|"),
               "Learn MIDI CC|Remove CC 74|Hardware|Hardware>Modulation Wheel|Hardware>CC 74 [x]");
    EXPECT_EQ (handler().getControllersFor (&module, 3), juce::Array<int> ({ 1 })) << "one controller per attribute";

    // A dismissed menu changes nothing.
    rightClickAndChoose (box, 0);
    EXPECT_EQ (handler().getControllersFor (&module, 3), juce::Array<int> ({ 1 }));
}

TEST_F (MidiLearnFixture, NoMenuWhenMidiLearnIsOffOrTheWidgetIsUnbound)
{
    auto slider = makeSlider();
    slider->setCanBeMidiLearned (false);
    rightClickAndChoose (*slider, MacroControlledObject::learnMidiId);

    // Without setup this slider has no module and no attribute that could be learned.
    QxSlider unbound ("U");
    unbound.setSize (100, 20);
    rightClickAndChoose (unbound, MacroControlledObject::learnMidiId);

    EXPECT_TRUE (answers->asked.empty());
    EXPECT_FALSE (handler().isLearning (&module, 0));
}

TEST_F (MidiLearnFixture, AnAnswerAfterTheWidgetWentDoesNothing)
{
    // The answerer holds the reply until the test releases it.
    const auto held = test::HeldDialogAnswerer::install (mc.getDialogService());

    auto slider = makeSlider();
    const juce::Point<float> at (5.0f, 5.0f);
    slider->mouseDown (mouseEventAt (*slider, at, at, juce::ModifierKeys::rightButtonModifier));
    test::pumpMessages();
    ASSERT_TRUE ((bool) held->held);

    // The widget goes while its menu is still open. The late reply must find that out and neither
    // touch the widget nor start learning.
    slider = nullptr;
    held->held (test::ScriptedDialogAnswerer::choose (MacroControlledObject::learnMidiId));
    test::pumpMessages();
    EXPECT_FALSE (handler().isLearning (&module, 0));
}

//==============================================================================
TEST_F (WidgetFixture, AGlobalModulatorConnectionSwallowsTheSliderPress)
{
    // The first container of the tree is the one consulted.
    GlobalModulatorContainer container (&mc, "Global", 1);
    mc.root = &container;

    auto slider = makeSlider();
    auto source = std::make_unique<AttributeModule> (&mc);
    // Ties attribute 0 of the module to the source. The slider asks for this on each check, so it
    // need not be set up again when the connection changes.
    container.addParameterConnection (source.get(), &module, 0);
    EXPECT_TRUE (slider->isControlledByGlobalModulator());

    drag (*slider, 20.0f, 180.0f);
    // The same kind of drag passes 0.5 on a free slider, so a value still at 0 means that the
    // press was ignored.
    EXPECT_FLOAT_EQ (module.values[0], 0.0f) << "the press was swallowed";

    // Another attribute of the same module is free.
    auto other = makeSlider (1);
    EXPECT_FALSE (other->isControlledByGlobalModulator());

    // A source that is gone no longer holds the attribute.
    source = nullptr;
    EXPECT_FALSE (slider->isControlledByGlobalModulator());
    drag (*slider, 20.0f, 180.0f);
    EXPECT_GT (module.values[0], 0.5f);

    container.removeParameterConnection (&module, 0);
    EXPECT_EQ (container.getModulatorForControlledParameter (&module, 0), nullptr);
    // The container is local to this test, while the controller lives on and pumps messages in the
    // fixture's destructor. It must not be left with a root that is gone.
    mc.root = &module;
}

//==============================================================================
/** The items "Item 1" ... "Item n". */
juce::StringArray numberedItems (int n)
{
    juce::StringArray items;

    for (int i = 1; i <= n; ++i)
        items.add ("Item " + juce::String (i));

    return items;
}

// The arrow keys step a combo box to the item before or after the chosen one,
// wherever it lies in its list, and stop at either end; the step reaches the
// attribute.
TEST_F (WidgetFixture, TheArrowKeysStepAComboBoxToTheNeighbouringItem)
{
    const auto few = juce::StringArray { "A", "B", "C" };
    const auto many = numberedItems (5000);

    // The cases hold references to the two lists, so both must stay alive as long as the table
    // does.
    const struct
    {
        const char* what;
        const juce::StringArray& items;
        int value, key, expected;
    } cases[] = {
        { "down from the middle", few, 2, juce::KeyPress::downKey, 3 },
        { "up from the middle", few, 2, juce::KeyPress::upKey, 1 },
        { "right, far down a long list", many, 4500, juce::KeyPress::rightKey, 4501 },
        { "left, far down a long list", many, 4500, juce::KeyPress::leftKey, 4499 },
        { "down from the last", many, 5000, juce::KeyPress::downKey, 5000 },
        { "up from the first", few, 1, juce::KeyPress::upKey, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QxComboBox box ("C");
        box.setup (&module, 2, "C");
        box.setItemList (c.items);
        module.values[2] = (float) c.value;
        box.updateValue (juce::dontSendNotification);
        ASSERT_EQ (box.getSelectedId(), c.value);

        // The key counts as handled even at either end, where the choice stays put: down from 5000
        // stays at 5000 and up from 1 stays at 1, with no wrapping round.
        EXPECT_TRUE (box.keyPressed (juce::KeyPress (c.key)));
        test::pumpMessages();
        EXPECT_EQ (box.getSelectedId(), c.expected);
        EXPECT_EQ (module.values[2], (float) c.expected);
    }
}

// The page a popup turns to after the list changed under it offers items of
// the list the box now holds: a turn leads to something to pick.
TEST_F (MidiLearnFixture, AComboPopupPageTurnedToAfterTheItemsChangedOffersTheirItems)
{
    QxComboBox box ("C");
    box.setup (&module, 2, "C");
    box.setSize (128, 32);
    // Long enough for the popup to be split into pages.
    box.setItemList (numberedItems (5000));
    module.values[2] = 1.0f;
    box.updateValue (juce::dontSendNotification);

    // The first page is answered with a turn to the next one, and that page is then dismissed, so
    // nothing is chosen.
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (DialogService::nextPageId));
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (0));
    box.showPopup();

    // The script sets new items while the first page shows.
    box.setItemList (juce::StringArray { "X", "Y", "Z" });

    // Turning a page takes more than one message. The limit of 20 rounds makes a dialog that never
    // finishes fail the checks below instead of hanging the test.
    for (int i = 0; i < 20 && mc.getDialogService().getNumPending() > 0; ++i)
        test::pumpMessages();

    ASSERT_EQ (answers->asked.size(), 2u);
    std::vector<int> ids;

    // The second argument makes the iterator go into sub-menus as well. Entries without a positive
    // id cannot be picked and are left out.
    for (juce::PopupMenu::MenuItemIterator it (answers->asked[1].menu, true); it.next();)
        if (it.getItem().itemID > 0)
            ids.push_back (it.getItem().itemID);

    EXPECT_FALSE (ids.empty()) << "the page turned to holds no item at all";

    for (auto id : ids)
        EXPECT_TRUE (box.getItemList().hasLine (id - 1)) << "id " << id << " names no item of the box";
}

// A combo box that goes while a page of its popup shows hears nothing more,
// and no later page is built for it.
TEST_F (MidiLearnFixture, AComboBoxGoneWhileItsPopupShowsGetsNoLaterPage)
{
    const auto held = test::HeldDialogAnswerer::install (mc.getDialogService());

    auto box = std::make_unique<QxComboBox> ("C");
    box->setup (&module, 2, "C");
    box->setSize (128, 32);
    box->setItemList (numberedItems (5000));
    box->showPopup();
    // Lets the first page reach the answerer, which keeps the reply. The box can then be destroyed
    // while the page is open.
    test::pumpMessages();
    ASSERT_TRUE ((bool) held->held);
    ASSERT_EQ (held->asked, 1);

    const auto writes = module.numWrites;
    box = nullptr;
    // Asks for a further page on behalf of a box that is gone. The count of questions must stay at
    // 1, and no dialog may be left pending.
    held->held (test::ScriptedDialogAnswerer::choose (DialogService::nextPageId));
    test::pumpMessages();

    EXPECT_EQ (held->asked, 1);
    EXPECT_EQ (module.numWrites, writes);
    EXPECT_EQ (mc.getDialogService().getNumPending(), 0);
}

} // namespace

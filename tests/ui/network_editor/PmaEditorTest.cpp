/*
 * Checks the dial of the "pma" and "pma_unscaled" nodes, first its arithmetic through the static
 * PmaDial functions and then its drawing. DialHost creates the editor through the node's own
 * component factory and puts it into a node component. The tests set parameters on the node, paint
 * the editor into an image and compare single pixels, found by radius and angle, with the expected
 * arc colours. Because the image is a snapshot, each parameter has to be set before painting.
 */
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/ModulationAmountEditors.h"
#include "ui/network_editor/NodeComponent.h"

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::control;
using namespace scriptnode::test;

namespace
{
/** A "pma" or "pma_unscaled" node with its dial inside a node component. */
template <typename Logic> struct DialHost : public ControlSourceHarness
{
    explicit DialHost (const juce::String& id) : ControlSourceHarness (id), nodeComponent (node())
    {
        // The editor factories are registered before the factory on the wrapper is called in the
        // next lines.
        registerNodeEditors();
        auto* w = dynamic_cast<WrapperNode*> (node());
        // The cast yields nullptr when the factory makes another kind of component, so the tests
        // assert the editor before they use it.
        editor.reset (dynamic_cast<pma_editor<Logic>*> (w->extraComponentFactory (w->getObjectPtr(), nullptr)));

        if (editor != nullptr)
        {
            nodeComponent.setSize (editor->getWidth(), editor->getHeight());
            nodeComponent.addAndMakeVisible (*editor);
        }
    }

    // The editor goes first, while its parent component and the node still exist. Pumping then
    // lets messages that are already queued run before the members are destroyed.
    ~DialHost()
    {
        editor.reset();
        taiv::test::pumpMessages();
    }

    /** The pixel on an arc of that radius at that angle. */
    juce::Colour at (const juce::Image& image, float radius, float angle) const
    {
        // Angle 0 is 12 o'clock and positive angles run clockwise, hence the sine for x and the
        // subtracted cosine for y. With the centre at (150, 65), radius 42.5 and angle 0 give
        // pixel (150, 22).
        const auto c = editor->getCentre();
        return image.getPixelAt ((int) std::floor (c.x + radius * std::sin (angle)), (int) std::floor (c.y - radius * std::cos (angle)));
    }

    NodeComponent nodeComponent;
    std::unique_ptr<pma_editor<Logic>> editor;
};
} // namespace

TEST (PmaDial, AnglesDecimalsAndProportions)
{
    // The proportion 0..1 maps to -2.5..2.5 radians, so 0.75 gives -2.5 + 5 * 0.75 = 1.25. A
    // proportion above 1 stops at the end: 3.0 gives 2.5.
    EXPECT_FLOAT_EQ (PmaDial::getAngle (0.0), -2.5f);
    EXPECT_FLOAT_EQ (PmaDial::getAngle (0.5), 0.0f);
    EXPECT_FLOAT_EQ (PmaDial::getAngle (0.75), 1.25f);
    EXPECT_FLOAT_EQ (PmaDial::getAngle (3.0), 2.5f);

    struct Step { double step; int decimals; };
    // The expected counts agree with -log10 (step) rounded to the nearest whole number and never
    // below 1: 0.05 gives 1.3 and so 1, 0.02 gives 1.7 and so 2. Zero and negative steps, which
    // have no logarithm, give 1.
    const Step steps[] = { { 0.0, 1 }, { 0.1, 1 }, { 0.01, 2 }, { 0.05, 1 }, { 0.02, 2 }, { 0.001, 3 }, { 10.0, 1 }, { -1.0, 1 } };

    for (auto s : steps)
        EXPECT_EQ (PmaDial::getNumDecimals (s.step), s.decimals) << s.step;

    struct Case { double start, end, value, multiply, add; bool limit; double in, mul, out; };
    // The results are proportions of the range. In the 0..1000 row, 250 becomes 0.25, times 2 is
    // 0.5, and the offset of 100 adds 0.1 for an output of 0.6. The limited rows stop at the ends:
    // 0.8 + 0.5 becomes 1.0, and 0.5 * -1 becomes 0.0 before the offset is added.
    const Case cases[] = {
        { 0.0, 1.0, 0.0, 1.0, 0.0, true, 0.0, 0.0, 0.0 },
        { 0.0, 1.0, 0.5, 1.0, 0.25, true, 0.5, 0.5, 0.75 },
        { 0.0, 1.0, 0.8, 1.0, 0.5, true, 0.8, 0.8, 1.0 },
        { 0.0, 1000.0, 250.0, 2.0, 100.0, false, 0.25, 0.5, 0.6 },
        { 0.0, 1.0, 0.5, -1.0, 0.0, true, 0.5, 0.0, 0.0 },
    };

    for (auto& c : cases)
    {
        const auto d = PmaDial::compute ({ c.start, c.end }, c.value, c.multiply, c.add, c.limit);
        EXPECT_NEAR (d.pIn, c.in, 1e-9);
        EXPECT_NEAR (d.pMul, c.mul, 1e-9);
        EXPECT_NEAR (d.pOut, c.out, 1e-9);
    }

    EXPECT_EQ (PmaDial::getTrackColour (false, false), juce::Colour (0xff4f4f4f));
    EXPECT_GT (PmaDial::getTrackColour (true, false).getBrightness(), PmaDial::getTrackColour (false, false).getBrightness());
    EXPECT_GT (PmaDial::getTrackColour (true, true).getBrightness(), PmaDial::getTrackColour (true, false).getBrightness());
}

TEST (PmaEditor, SizeOffsetAndAFreshNode)
{
    DialHost<multilogic::pma> h ("pma");
    ASSERT_NE (h.editor, nullptr);
    EXPECT_EQ (h.editor->getBounds(), juce::Rectangle<int> (0, 0, 300, 120));
    EXPECT_EQ ((double) h.editor->getProperties()["circleOffsetY"], -58.0);
    EXPECT_EQ (h.editor->icon.getBounds().getCentre(), juce::Point<float> (150.0f, 65.0f));

    auto image = taiv::test::paintComponent (*h.editor);
    // Three concentric rings are sampled in these tests: radius 42.5 for the offset, 37.5 for the
    // output and 32.5 for the multiplied input.
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 42.5f, -1.0f), juce::Colour (0xff4f4f4f))) << "outer track";
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 37.5f, 1.0f), juce::Colour (0xff4f4f4f))) << "no output arc";
    // The dots at x = 150 and x = 250 belong to Multiply and Add. Alpha 41 is the dim state and
    // 204 the lit one.
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (150, 117), juce::Colour (0xb2ffff).withAlpha ((juce::uint8) 41), 4));
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (250, 117), juce::Colour (0xf0ffb2).withAlpha ((juce::uint8) 41), 4));
    EXPECT_FALSE (taiv::test::anyPainted (image, { 0, 110, 90, 10 })) << "the left third stays empty";
}

TEST (PmaEditor, OutputAndOffsetArcsFollowTheState)
{
    DialHost<multilogic::pma> h ("pma");
    ASSERT_NE (h.editor, nullptr);
    h.set ("Value", 0.5);
    h.set ("Add", 0.25);

    auto image = taiv::test::paintComponent (*h.editor);
    // The output is 0.5 * 1 + 0.25 = 0.75, which ends at angle 1.25, so 1.0 lies on the arc and
    // 1.5 beyond it.
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 37.5f, 1.0f), juce::Colour (0xffd7d7d7))) << "output arc up to 1.25";
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 37.5f, 1.5f), juce::Colour (0xff4f4f4f))) << "past its end";
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 37.5f, -2.0f), juce::Colour (0xffd7d7d7))) << "from the start of the range";
    // The order of the overlays matters, since each translucent colour is blended over the result
    // of the one before. The arc ends at angle 0, as the multiplied input is 0.5.
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 32.5f, -0.3f), juce::Colour (0xff4f4f4f).overlaidWith (juce::Colour (0x52b2ffff)).overlaidWith (juce::Colour (0xccb2ffff)), 4)) << "multiplied input up to 12 o'clock";
    EXPECT_FALSE (taiv::test::closeTo (h.at (image, 32.5f, 0.3f), juce::Colour (0xff4f4f4f).overlaidWith (juce::Colour (0xccb2ffff)), 4));
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 42.5f, 0.6f), juce::Colour (0xff4f4f4f).overlaidWith (juce::Colour (0xccf0ffb2)), 4)) << "the offset from 0 to 1.25";
    EXPECT_FALSE (taiv::test::closeTo (h.at (image, 42.5f, -0.6f), juce::Colour (0xff4f4f4f).overlaidWith (juce::Colour (0xccf0ffb2)), 4));
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (250, 117), juce::Colour (0xf0ffb2).withAlpha ((juce::uint8) 204), 4))
        << "the offset dot is lit";
    // Multiply was not set in this test, so its dot stays dim while the Add dot is lit.
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (150, 117), juce::Colour (0xb2ffff).withAlpha ((juce::uint8) 41), 4));
}

TEST (PmaEditor, UnscaledDialReadsTheValueRange)
{
    DialHost<multilogic::pma_unscaled> h ("pma_unscaled");
    ASSERT_NE (h.editor, nullptr);
    // The range is stored before any value is set, because the unscaled dial turns values into
    // proportions with it.
    RangeHelpers::storeDoubleRange (h.parameter ("Value")->data, ParameterRange (0.0, 1000.0, 0.01), nullptr);

    juce::NormalisableRange<double> r;
    ASSERT_TRUE (h.editor->getValueRange (r));
    EXPECT_EQ (r.end, 1000.0);

    h.set ("Value", 250.0);
    h.set ("Multiply", 2.0);
    h.set ("Add", 100.0);
    auto image = taiv::test::paintComponent (*h.editor);
    // 250 * 2 + 100 = 600 of 1000 is a proportion of 0.6 and so angle 0.5: 0.3 lies on the output
    // arc, 0.8 past it.
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 37.5f, 0.3f), juce::Colour (0xffd7d7d7))) << "output ends at 0.5";
    EXPECT_TRUE (taiv::test::closeTo (h.at (image, 37.5f, 0.8f), juce::Colour (0xff4f4f4f)));
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (150, 117), juce::Colour (0xb2ffff).withAlpha ((juce::uint8) 204), 4));
}

TEST (PmaEditor, WithoutANodeObjectOnlyTheTracksAreDrawn)
{
    pma_editor<multilogic::pma> e (nullptr, nullptr);
    auto image = taiv::test::paintComponent (e);
    // The y expression comes to 117, the row in which the dots are drawn when there is a node
    // object.
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (150, 117 - 120 + 120), juce::Colours::transparentBlack)) << "no dots";
    EXPECT_FALSE (taiv::test::anyPainted (image, { 0, 110, 300, 10 }));
    EXPECT_TRUE (taiv::test::anyPainted (image, { 100, 0, 100, 60 })) << "the tracks";
}

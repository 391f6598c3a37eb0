/*
 * Pins down how script calls on a Graphics object turn into recorded draw actions: which methods
 * exist, how loose script values are converted, and which calls record nothing. Most tests make a
 * series of calls and then read the recorded list by index, so a call that records nothing shifts
 * the indexes of those after it. Layers nest further lists inside an action, and post effects
 * attach to the innermost open layer. A few tests also flush and replay, to check pixels or the
 * moment when fonts are made.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "core/util/ImageEffects.h"

namespace taiv::test
{
namespace
{
namespace SDA = ScriptedDrawActions;
namespace SPDA = ScriptedPostDrawActions;

using Recording = GraphicsFixture;

// A base class rather than a member because bases are constructed before members, in the order
// they are listed. With this one first, the holder exists when its address goes to
// GraphicsFixture, and it is destroyed after the Graphics object.
struct HolderFirst
{
    ImageHolder holder;
};

// The holder is made before the Graphics object that looks images up in it.
struct ImageRecording : public HolderFirst,
                        public GraphicsFixture
{
    ImageRecording() : GraphicsFixture (&holder) {}
};
} // namespace

TEST_F (Recording, MethodTableInOrder)
{
    // Names and counts are parallel arrays: drawLine is entry 7, and counts[7] is 5. A new method
    // needs an entry at the same position in both.
    const char* methods[] = { "fillAll", "setColour", "setOpacity", "drawRect", "fillRect", "drawRoundedRectangle",
                              "fillRoundedRectangle", "drawLine", "drawHorizontalLine", "setFont", "setFontWithSpacing",
                              "drawText", "drawAlignedText", "drawFittedText", "drawMultiLineText", "drawMarkdownText",
                              "setGradientFill", "drawEllipse", "fillEllipse", "drawImage", "drawDropShadow",
                              "drawDropShadowFromPath", "addDropShadowFromAlpha", "drawTriangle", "fillTriangle", "fillPath",
                              "drawPath", "rotate", "beginLayer", "gaussianBlur", "boxBlur", "desaturate", "addNoise",
                              "applyMask", "flip", "applyHSL", "applyGamma", "applyGradientMap", "applySharpness",
                              "applySepia", "applyVignette", "applyShader", "endLayer", "beginBlendLayer", "getStringWidth" };
    const int counts[] = { 1, 1, 1, 2, 1, 3, 2, 5, 3, 2, 3, 2, 3, 5, 5, 1, 1, 2, 1, 4, 3, 5, 2, 3, 2, 2, 3, 2, 1,
                           1, 1, 0, 1, 3, 2, 3, 1, 2, 1, 0, 3, 2, 0, 2, 1 };

    // Catches an entry added to one array but not the other at compile time, before the loops
    // below could read past the shorter one.
    static_assert (std::size (methods) == 45 && std::size (counts) == 45);
    EXPECT_EQ (graphics->getObjectName().toString(), "Graphics");

    // One list for each argument count from 0 to 5, filled in table order. expected[0] becomes
    // desaturate, applySepia, endLayer, so moving a method matters when it changes places with
    // another of the same count.
    juce::StringArray expected[6];

    for (size_t i = 0; i < std::size (methods); ++i)
    {
        int slot = -1, n = -1;
        EXPECT_TRUE (graphics->findFunction (methods[i], slot, n)) << methods[i];
        EXPECT_EQ (n, counts[i]) << methods[i];
        expected[counts[i]].add (methods[i]);
    }

    for (int n = 0; n <= 5; ++n)
    {
        juce::StringArray names;

        // Slots are numbered separately for each argument count, so a slot means something only
        // together with n. Unused slots have a null name and are skipped.
        for (int slot = 0; slot < ApiClass::NumSlots; ++slot)
            if (auto id = graphics->getFunctionName (n, slot); ! id.isNull())
                names.add (id.toString());

        EXPECT_EQ (names, expected[n]) << "registration order, " << n << " arguments";
    }

    // Any arguments at all: only two methods answer, the others give undefined, and none fails.
    for (size_t i = 0; i < std::size (methods); ++i)
    {
        int slot = -1, n = -1;
        graphics->findFunction (methods[i], slot, n);
        // Five void values are enough for the longest argument list; each call is told to read
        // just the first counts[i] of them.
        const juce::var none[5];
        const auto result = graphics->callFunction (slot, none, counts[i]);
        const juce::String name (methods[i]);

        if (name == "applyShader")
            EXPECT_TRUE (result.isBool() && ! (bool) result);
        else if (name == "getStringWidth")
            EXPECT_TRUE (result.isDouble());
        else
            EXPECT_TRUE (result.isUndefined()) << methods[i] << ": a script's typeof gives \"undefined\"";
    }
}

TEST_F (Recording, ArgumentConversionsOfSimpleActions)
{
    // The order is x1, x2, y1, y2, not point by point: 0, 10, 0, 20 is the line from (0, 0) to
    // (10, 20).
    g ("drawLine", { 0, 10, 0, 20, 1 });
    g ("drawRect", { array ({ 1, 2, 3 }), 2.0 });
    g ("drawAlignedText", { "x", array ({ 0, 0, 10, 10 }), "middle" });
    g ("drawAlignedText", { "x", array ({ 0, 0, 10, 10 }), "bottomRight" });
    g ("drawText", { "x", array ({ 0, 0, 10, 10 }) });
    g ("drawHorizontalLine", { 4.7, 1, 9 });
    g ("setOpacity", { 3.0 });
    g ("drawRoundedRectangle", { array ({ 1, 2, 3, 4 }), std::numeric_limits<double>::infinity(), 2 });

    ASSERT_EQ (recorded().size(), 8);

    const auto line = recordedAs<SDA::drawLine> (0)->line;
    EXPECT_EQ (line.getStart(), juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (line.getEnd(), juce::Point<float> (10.0f, 20.0f));
    EXPECT_EQ (recordedAs<SDA::drawLine> (0)->thickness, 1.0f);

    // An array of three numbers is not a rectangle. The area becomes empty, but the action is
    // still recorded with its thickness.
    EXPECT_EQ (recordedAs<SDA::drawRect> (1)->area, juce::Rectangle<float>());
    EXPECT_EQ (recordedAs<SDA::drawRect> (1)->thickness, 2.0f);
    // The value is JUCE's justification flags: 36 is 4 + 32, centred both ways, and 18 below is 2
    // + 16, right and bottom. drawText takes no alignment and records the same action type with
    // 36.
    EXPECT_EQ (recordedAs<SDA::drawText> (2)->justification, 36);
    EXPECT_EQ (recordedAs<SDA::drawText> (3)->justification, 18);
    EXPECT_EQ (recordedAs<SDA::drawText> (4)->justification, 36);
    // 4.7 is cut to 4, not rounded to 5.
    EXPECT_EQ (recordedAs<SDA::drawHorizontalLine> (5)->y, 4);
    EXPECT_EQ (recordedAs<SDA::setOpacity> (6)->opacity, 3.0f); // not clamped
    // An infinite corner size is replaced by 0, so it never reaches the recorded action.
    EXPECT_EQ (recordedAs<SDA::drawRoundedRectangle> (7)->cornerSize, 0.0f);
}

TEST_F (Recording, ColourValues)
{
    struct Case
    {
        juce::var value;
        juce::uint32 expected;
    };

    // Integers keep their low 32 bits: -1 becomes 0xFFFFFFFF and 0x1FF00FF00 loses its leading 1.
    // Strings may be hexadecimal or decimal, so "255" is 0x000000FF, a blue with zero alpha.
    // Doubles, bools, void and arrays give 0 instead of being converted.
    const Case cases[] = {
        { (juce::int64) 0xFF00FF00, 0xFF00FF00 }, { "0xFF00FF00", 0xFF00FF00 }, { "255", 0x000000FF },
        { 1.5, 0 }, { true, 0 }, { juce::var(), 0 }, { array ({ 1, 2 }), 0 }, { -1, 0xFFFFFFFFu },
        { (juce::int64) 0x1FF00FF00, 0xFF00FF00 },
    };

    for (const auto& c : cases)
        g ("fillAll", { c.value });

    // Even a value that reads as 0 records a fillAll, which keeps action i in step with case i.
    ASSERT_EQ (recorded().size(), (int) std::size (cases));

    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (recordedAs<SDA::fillAll> (i)->colour, cases[i].expected) << cases[i].value.toString();
}

TEST_F (Recording, GradientFill)
{
    // The layout is colour, x, y, colour, x, y, and either colour may be a string. A seventh
    // element that is true makes the gradient radial, as in the next call.
    g ("setGradientFill", { array ({ c32 (0xFF000000), 0, 0, "0xFFFFFFFF", 10, 0 }) });
    g ("setGradientFill", { array ({ c32 (0xFF000000), 0, 0, c32 (0xFFFFFFFF), 10, 0, true }) });
    g ("setGradientFill", { array ({ c32 (0xFF000000), 0, 0, c32 (0xFFFFFFFF), 10 }) });
    g ("setGradientFill", { 5 });

    // The array of five and the plain number are reported and record nothing, so the earlier fill
    // stays in force for whatever is drawn next.
    ASSERT_EQ (recorded().size(), 2);
    const auto& linear = recordedAs<SDA::setGradientFill> (0)->gradient;
    EXPECT_FALSE (linear.isRadial);
    EXPECT_EQ (linear.point2, juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (linear.getColour (1), juce::Colours::white);
    EXPECT_TRUE (recordedAs<SDA::setGradientFill> (1)->gradient.isRadial);

    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "Gradient Data must have six elements", "Gradient Data is not sufficient" }));
}

TEST_F (Recording, TransformsAndTriangles)
{
    g ("flip", { true, array ({ 5, 5, 100, 50 }) });
    g ("flip", { false, array ({ 5, 5, 100, 50 }) });
    g ("rotate", { juce::MathConstants<double>::halfPi, array ({ 10, 0 }) });
    g ("drawTriangle", { array ({ 10, 10, 40, 20 }), 0.0, 2.0 });
    g ("fillTriangle", { array ({ 10, 10, 40, 20 }), juce::MathConstants<double>::pi });

    ASSERT_EQ (recorded().size(), 5);

    const auto h = recordedAs<SDA::addTransform> (0)->transform;
    // Maps x to 100 - x: the mirror uses the area's width and ignores its position, so x = 5 goes
    // to 95 although the area itself starts at 5.
    EXPECT_EQ (h, juce::AffineTransform (-1, 0, 100, 0, 1, 0));
    // The vertical flip does the same with the height, mapping y to 50 - y.
    EXPECT_EQ (recordedAs<SDA::addTransform> (1)->transform, juce::AffineTransform (1, 0, 0, 0, -1, 50));

    // A quarter turn about (10, 0) takes (20, 0) to (10, 10).
    auto p = juce::Point<float> (20.0f, 0.0f).transformedBy (recordedAs<SDA::addTransform> (2)->transform);
    EXPECT_NEAR (p.x, 10.0f, 1.0e-4f);
    EXPECT_NEAR (p.y, 10.0f, 1.0e-4f);

    // There is no triangle action: the outline is recorded as a stroked path and the filled one as
    // a path fill, already rotated and fitted to the area.
    auto* stroke = recordedAs<SDA::drawPath> (3);
    EXPECT_EQ (stroke->path.getBounds(), juce::Rectangle<float> (10, 10, 40, 20));
    EXPECT_EQ (stroke->stroke.getStrokeThickness(), 2.0f);
    EXPECT_EQ (stroke->stroke.getJointStyle(), juce::PathStrokeType::mitered);
    EXPECT_EQ (stroke->stroke.getEndStyle(), juce::PathStrokeType::butt);

    // Half a turn about the area's centre (30, 20) leaves the bounds where they were, with the
    // bottom at 10 + 20 = 30. The comparison allows a small error because the rotation is done in
    // floating point.
    const auto filled = recordedAs<SDA::fillPath> (4)->path.getBounds();
    EXPECT_NEAR (filled.getX(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (filled.getBottom(), 30.0f, 1.0e-3f);
}

TEST_F (Recording, PathsAreCopiedAndFitted)
{
    auto path = makePath ({ { 0, 0 }, { 10, 5 } });

    // Fitting stretches each axis on its own: the 10 x 5 path fills the whole 20 x 20 square.
    // Without a usable area, as in the next call, the path keeps its own coordinates.
    g ("fillPath", { path, array ({ 100, 100, 20, 20 }) });
    g ("fillPath", { path, "no area" });
    g ("fillPath", { 5, array ({ 0, 0, 1, 1 }) });
    g ("fillPath", { makePath ({ { 0, 0 }, { 10, 0 } }), juce::var() }); // no height
    g ("drawPath", { path, array ({ 0, 0, 0, 10 }), 1 });                // zero area
    // The same flat path that fillPath dropped is recorded here: a line has no inside to fill but
    // can still be stroked.
    g ("drawPath", { makePath ({ { 0, 0 }, { 10, 0 } }), juce::var(), 1 }); // unchecked without area
    g ("drawPath", { path, array ({ 0, 0, 30, 30 }), 2 });
    g ("drawDropShadowFromPath", { path, array ({ 1, 2, 30, 40 }), c32 (0xFF000000), 4, array ({ 5, 6 }) });
    g ("drawDropShadowFromPath", { juce::var(), array ({ 1, 2, 30, 40 }), c32 (0xFF000000), 4, array ({ 5, 6 }) });

    // Of nine calls, the first, second, sixth, seventh and eighth record something; the indexes
    // below follow that order.
    ASSERT_EQ (recorded().size(), 5);
    EXPECT_EQ (recordedAs<SDA::fillPath> (0)->path.getBounds(), juce::Rectangle<float> (100, 100, 20, 20));
    EXPECT_EQ (recordedAs<SDA::fillPath> (1)->path.getBounds(), juce::Rectangle<float> (0, 0, 10, 5));
    EXPECT_EQ (recordedAs<SDA::drawPath> (2)->path.getBounds(), juce::Rectangle<float> (0, 0, 10, 0));
    EXPECT_EQ (recordedAs<SDA::drawPath> (3)->path.getBounds(), juce::Rectangle<float> (0, 0, 30, 30));

    auto* shadow = recordedAs<SDA::drawDropShadowFromPath> (4);
    // The offset is applied while recording: (1, 2) moved by (5, 6) is (6, 8), with the size
    // unchanged.
    EXPECT_EQ (shadow->target, juce::Rectangle<float> (6, 8, 30, 40));
    EXPECT_EQ (shadow->radius, 4);

    // Changing the script path later leaves the recordings alone.
    dynamic_cast<PathObject*> (path.getObject())->getPath().lineTo (500, 500);
    // The fill without an area is the telling one to check, since it took the path's coordinates
    // as they were: a shared path would now reach to 500.
    EXPECT_EQ (recordedAs<SDA::fillPath> (1)->path.getBounds(), juce::Rectangle<float> (0, 0, 10, 5));
}

TEST_F (Recording, TextActionsReadMissingNumbersAsZero)
{
    g ("drawMultiLineText", { "a", 7, 100, "left", 0 });
    g ("drawMultiLineText", { "a", array ({ 3 }), 100, "left", 0 });
    g ("drawFittedText", { "a", "not an area", "left", 2, 1.0 });
    g ("drawFittedText", { "a", array ({ 1, 2 }), "left", 2, 1.0 });

    ASSERT_EQ (recorded().size(), 4);
    // A plain 7 is not a position, so x is 0 rather than 7. The array { 3 } in the next call
    // supplies x, and its missing y reads as 0.
    EXPECT_EQ (recordedAs<SDA::drawMultiLineText> (0)->x, 0);
    EXPECT_EQ (recordedAs<SDA::drawMultiLineText> (1)->x, 3);
    EXPECT_EQ (recordedAs<SDA::drawMultiLineText> (1)->y, 0);
    EXPECT_EQ (recordedAs<SDA::drawFittedText> (2)->getArea(), juce::Rectangle<int>());
    // A short array keeps the numbers it has here, giving position (1, 2) with no size, whereas
    // drawRect turns a short array into an empty rectangle at the origin.
    EXPECT_EQ (recordedAs<SDA::drawFittedText> (3)->getArea(), juce::Rectangle<int> (1, 2, 0, 0));

    // The replay of all four draws without failing.
    graphics->getDrawHandler().flush();
    ReplayTarget target;
    target.render (graphics->getDrawHandler(), 1.0f);
}

TEST_F (Recording, FontsAndStringWidth)
{
    // Measuring works before a script has set a font, and an empty text has no width.
    EXPECT_EQ ((double) g ("getStringWidth", { "" }), 0.0);

    g ("setFont", { "Default", 20 });
    const auto width = (double) g ("getStringWidth", { "Hello" });
    EXPECT_GT (width, 0.0);
    EXPECT_EQ (graphics->getCurrentFont().getHeight(), 20.0f);

    g ("setFontWithSpacing", { "Default", 20, 0.5 });
    EXPECT_EQ (graphics->getCurrentFont().getExtraKerningFactor(), 0.5f);
    // JUCE takes the spacing as a proportion of the font height, so 0.5 at height 20 adds about 10
    // units per character and the same text must come out wider.
    EXPECT_GT ((double) g ("getStringWidth", { "Hello" }), width);

    // The width queries record nothing; the list holds just the two font changes.
    ASSERT_EQ (recorded().size(), 2);
    EXPECT_EQ (recordedAs<SDA::setFont> (1)->getFont().getExtraKerningFactor(), 0.5f);
}

// Making a font may make the process's first typeface, which has JUCE scan the
// system's fonts: a routine that only records leaves that to the drawing.
TEST_F (Recording, AFontIsMadeWhenAReplayDrawsOrTheScriptMeasuresNotWhenItIsSet)
{
    g ("setFontWithSpacing", { "Default", 20, 0.25 });
    g ("drawAlignedText", { "x", array ({ 0, 0, 20, 20 }), "left" });
    g ("drawImage", { "missing.png", array ({ 0, 0, 20, 20 }), 0, 0 });

    // One action each for the font and the text, then six for the placeholder of the missing
    // image. The placeholder occupies 2 to 7 and sets its font in its fifth step, at index 6.
    ASSERT_EQ (recorded().size(), 8);
    // These pointers are read again after the flush. That relies on the published list holding the
    // same action objects, not copies of them.
    const auto* named = recordedAs<SDA::setFont> (0);
    const auto* placeholder = recordedAs<SDA::setFont> (6);
    EXPECT_FALSE (named->font.isMade());
    EXPECT_FALSE (placeholder->font.isMade());

    // Measuring makes the script's current font, not the recorded copy.
    EXPECT_GT ((double) g ("getStringWidth", { "Hello" }), 0.0);
    EXPECT_FALSE (named->font.isMade());

    graphics->getDrawHandler().flush();
    ReplayTarget target;
    // Without this replay nothing would make the two recorded fonts, as neither the flush nor the
    // measuring above does.
    target.render (graphics->getDrawHandler(), 1.0f);

    EXPECT_TRUE (named->font.isMade());
    EXPECT_TRUE (placeholder->font.isMade());
    EXPECT_EQ (named->getFont().getHeight(), 20.0f);
    EXPECT_EQ (named->getFont().getExtraKerningFactor(), 0.25f);
}

TEST_F (Recording, OtherKindsOfObjects)
{
    // A value that is not a shader makes the call answer false, so a script can tell that nothing
    // will be drawn.
    EXPECT_FALSE ((bool) g ("applyShader", { 5, array ({ 0, 0, 10, 10 }) }));
    g ("drawMarkdownText", { 5 });
    EXPECT_EQ (recorded().size(), 0);
    EXPECT_TRUE (reports.getReports().contains ("not a markdown renderer"));
}

TEST_F (Recording, ImagePlaceholderWithoutAPainterThatLoadsImages)
{
    g ("setFont", { "Default", 20 });
    // Flushing moves the setFont out of the recorded list, so the placeholder's steps start at
    // index 0; clearing the reports leaves just the one from drawImage.
    graphics->getDrawHandler().flush();
    reports.clear();

    g ("drawImage", { "missing.png", array ({ 1, 2, 30, 40 }), 0, 0 });

    // A grey fill, a black outline one unit thick, and a centred text in its own font, each
    // setting its state before drawing. Adding or moving a step breaks the indexes here and in the
    // font test above.
    ASSERT_EQ (recorded().size(), 6);
    const juce::Rectangle<float> area (1, 2, 30, 40);
    EXPECT_EQ (recordedAs<SDA::setColour> (0)->colour, 0xFF808080u);
    EXPECT_EQ (recordedAs<SDA::fillRect> (1)->area, area);
    EXPECT_EQ (recordedAs<SDA::setColour> (2)->colour, 0xFF000000u);
    EXPECT_EQ (recordedAs<SDA::drawRect> (3)->area, area);
    EXPECT_EQ (recordedAs<SDA::drawRect> (3)->thickness, 1.0f);
    EXPECT_EQ (recordedAs<SDA::setFont> (4)->getFont().getHeight(), 14.0f);
    // The typeface depends on what the machine running the test provides, so either a bold font or
    // one with the expected name will do.
    EXPECT_TRUE (recordedAs<SDA::setFont> (4)->getFont().isBold() || recordedAs<SDA::setFont> (4)->getFont().getTypefaceName().contains ("Oxygen"));
    EXPECT_EQ (recordedAs<SDA::drawText> (5)->text, "XXX");
    EXPECT_EQ (recordedAs<SDA::drawText> (5)->justification, 36);

    // Only recorded, the placeholder font does not become the current one.
    EXPECT_EQ (graphics->getCurrentFont().getHeight(), 20.0f);
    EXPECT_EQ (reports.getReports(), juce::StringArray ("drawImage is only allowed in a panel's paint routine"));
}

TEST_F (ImageRecording, LoadedImagesByExactName)
{
    holder.images["strip.png"] = juce::Image (juce::Image::ARGB, 200, 800, true);

    g ("drawImage", { "strip.png", array ({ 0, 0, 100, 50 }), 99, 300 });
    g ("drawImage", { "strip.png", array ({ 0, 0, 0, 50 }), 0, 0 }); // no width: nothing
    g ("drawImage", { "Strip.png", array ({ 0, 0, 100, 50 }), 0, 0 });

    // One action for the image, none for the area without width, and six for the placeholder,
    // because "Strip.png" differs from the stored name in case.
    ASSERT_EQ (recorded().size(), 7);
    auto* image = recordedAs<SDA::drawImage> (0);
    // Image width over area width: 200 / 100 = 2 image pixels for each unit drawn. An area without
    // width would make this a division by zero.
    EXPECT_EQ (image->sourceScale, 2.0f);
    EXPECT_EQ (image->yOffset, 300);
    EXPECT_EQ (image->image, holder.images["strip.png"]); // shared, not copied
    EXPECT_NE (dynamic_cast<SDA::setColour*> (recorded()[1].get()), nullptr);
    // With a painter that can load images, a missing name gets a report of its own, different from
    // the one given when there is no such painter.
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Image Strip.png not found"));
}

TEST_F (ImageRecording, FilmstripReplayShowsTheFrameAtTheOffset)
{
    // Four frames of 10 x 10, each a colour of its own; the area is half as wide.
    juce::Image strip (juce::Image::ARGB, 10, 40, true);
    const juce::Colour frames[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::white };

    for (int i = 0; i < 4; ++i)
        strip.clear ({ 0, i * 10, 10, 10 }, frames[i]);

    holder.images["strip"] = strip;

    // The scale is 10 / 5 = 2, so the area's 5 rows show 10 rows of the strip. From offset 20
    // these are rows 20 to 29, exactly the blue frame.
    g ("drawImage", { "strip", array ({ 0, 0, 5, 5 }), 0, 20 });
    // From row 35 only 5 rows remain, which fill 2.5 rows of the area: y 5 and 6 are white, y 7 is
    // half covered and left out of the checks, and y 8 and 9 stay empty.
    g ("drawImage", { "strip", array ({ 5, 5, 5, 5 }), 0, 35 }); // reaches past the bottom
    graphics->getDrawHandler().flush();

    ReplayTarget target (10, 10);
    const auto image = target.render (graphics->getDrawHandler(), 1.0f);
    EXPECT_TRUE (areaIs (image, { 0, 0, 5, 5 }, juce::Colours::blue));
    EXPECT_TRUE (areaIs (image, { 5, 5, 5, 2 }, juce::Colours::white, 4)); // resampled edges
    EXPECT_TRUE (areaIs (image, { 5, 8, 5, 2 }, juce::Colours::transparentBlack));
}

TEST_F (Recording, LayersAndBlendModes)
{
    g ("beginBlendLayer", { "Multiply", 0.5 });
    g ("endLayer");
    // Mode names are case-sensitive. Since no layer opens, the next fillAll lands in the top-level
    // list at index 1.
    g ("beginBlendLayer", { "multiply", 0.5 }); // opens nothing
    g ("fillAll", { c32 (0xFF000000) });
    g ("beginBlendLayer", { "Normal", 2.0 });
    g ("beginLayer", { false });
    g ("fillAll", { c32 (0xFF000000) });
    g ("endLayer");
    g ("fillAll", { c32 (0xFF000000) });
    g ("endLayer");
    // An extra endLayer must not push the count of open layers below zero, which the check of
    // getNumOpenLayers() below confirms.
    g ("endLayer"); // none open: nothing

    ASSERT_EQ (recorded().size(), 3);

    auto* multiply = recordedAs<DrawActions::BlendingLayer> (0);
    EXPECT_EQ (multiply->getBlendMode(), 3);
    EXPECT_EQ (multiply->getAlpha(), 0.5f);
    EXPECT_TRUE (multiply->drawsIntoParentImage());
    EXPECT_TRUE (multiply->needsOwnImage());

    EXPECT_NE (dynamic_cast<SDA::fillAll*> (recorded()[1].get()), nullptr);

    auto* normal = recordedAs<DrawActions::BlendingLayer> (2);
    // The layer's alpha is recorded as given, not limited to 1.
    EXPECT_EQ (normal->getAlpha(), 2.0f);
    // The inner layer and the fillAll that follows its endLayer: closing a layer makes its parent
    // the target again.
    ASSERT_EQ (normal->getChildren().size(), 2);
    auto* inner = dynamic_cast<DrawActions::ActionLayer*> (normal->getChildren()[0].get());
    ASSERT_NE (inner, nullptr);
    EXPECT_FALSE (inner->drawsIntoParentImage());
    EXPECT_EQ (inner->getChildren().size(), 1);
    // A plain layer without post effects has nothing to work on as a separate image, while the
    // Multiply layer above needs one even though it has no children.
    EXPECT_FALSE (inner->needsOwnImage());
    EXPECT_EQ (graphics->getDrawHandler().getNumOpenLayers(), 0);

    // The count and the two ends are checked because a recorded mode is a number: an entry added
    // or removed here is noticed.
    const auto& names = ImageEffects::getBlendModeNames();
    ASSERT_EQ (names.size(), 25);
    EXPECT_EQ (names[0], "Normal");
    EXPECT_EQ (names[24], "Phoenix");
}

TEST_F (Recording, PostEffectsGoToTheInnermostLayer)
{
    // Effects work on a layer's image, so outside a layer this call and the next are dropped, not
    // kept for a layer opened later.
    g ("gaussianBlur", { 5 }); // no layer: nothing
    g ("desaturate");
    g ("beginLayer", { true });
    g ("beginLayer", { false });
    // The two blur amounts are limited, 250 to 100 and -5 to 0, and the sharpness 3.9 is cut to 3.
    // The HSL saturation of 200 passes unchanged.
    g ("gaussianBlur", { 250 });
    g ("boxBlur", { -5 });
    g ("applySharpness", { 3.9 });
    g ("applyHSL", { 10, 200, -5 });
    g ("applyGradientMap", { "0xFF000000", c32 (0xFFFF0000) });
    g ("applyMask", { makePath ({ { 0, 0 }, { 10, 10 } }), array ({ 0, 0, 5, 5 }), 1 });
    g ("applyMask", { 5, array ({ 0, 0, 5, 5 }), 1 }); // not a path: nothing
    g ("applyVignette", { 1, 2, 3 });
    g ("endLayer");
    // With the inner layer closed, the sepia effect goes to the outer one.
    g ("applySepia");

    // The outer layer is still open and already in the list: a layer is added when it begins, not
    // when it ends.
    ASSERT_EQ (recorded().size(), 1);
    auto* outer = recordedAs<DrawActions::ActionLayer> (0);
    ASSERT_EQ (outer->getNumPostActions(), 1);
    EXPECT_NE (dynamic_cast<SPDA::applySepia*> (outer->getPostAction (0)), nullptr);

    auto* inner = dynamic_cast<DrawActions::ActionLayer*> (outer->getChildren()[0].get());
    ASSERT_NE (inner, nullptr);
    // Eight effect calls were made inside the inner layer, but the mask given 5 instead of a path
    // adds nothing. The others keep their call order, because each effect works on the result of
    // the one before.
    ASSERT_EQ (inner->getNumPostActions(), 7);
    EXPECT_EQ (dynamic_cast<SPDA::guassianBlur*> (inner->getPostAction (0))->blur, 100);
    EXPECT_EQ (dynamic_cast<SPDA::boxBlur*> (inner->getPostAction (1))->blur, 0);
    EXPECT_EQ (dynamic_cast<SPDA::applySharpness*> (inner->getPostAction (2))->delta, 3);
    EXPECT_EQ (dynamic_cast<SPDA::applyHSL*> (inner->getPostAction (3))->saturation, 200.0f);
    EXPECT_EQ (dynamic_cast<SPDA::applyGradientMap*> (inner->getPostAction (4))->colour2, 0xFFFF0000u);

    auto* mask = dynamic_cast<SPDA::applyMask*> (inner->getPostAction (5));
    ASSERT_NE (mask, nullptr);
    EXPECT_TRUE (mask->invert);
    EXPECT_TRUE (mask->needsStackData());
    // The mask path is fitted to its area when recorded, from 10 x 10 down to 5 x 5.
    EXPECT_EQ (mask->path.getBounds(), juce::Rectangle<float> (0, 0, 5, 5));
    EXPECT_NE (dynamic_cast<SPDA::applyVignette*> (inner->getPostAction (6)), nullptr);
    EXPECT_TRUE (outer->needsOwnImage());
}

TEST_F (Recording, NoiseArguments)
{
    g ("addNoise", { 1 });                                  // an integer: nothing
    // A bare number gives the alpha but no area, and this fixture has no panel to take one from,
    // so there is nothing to cover with noise.
    g ("addNoise", { 0.5 });                                // no panel: no default area
    g ("addNoise", { "0.5" });
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty ("alpha", 1.5);
    o->setProperty ("monochromatic", true);
    o->setProperty ("scaleFactor", 10);
    o->setProperty ("area", array ({ 1, 2, 200, 100 }));
    g ("addNoise", { o.get() });

    // A scale factor of -1 stands for the handler's display scale, which is set before the call so
    // that 1.5 is what gets recorded. The object is the one used above; the first action must keep
    // the values it read then.
    o->setProperty ("scaleFactor", -1);
    graphics->getDrawHandler().displayScale = 1.5f;
    g ("addNoise", { o.get() });

    // An area without width records nothing, which leaves two actions in the list.
    o->setProperty ("area", array ({ 0, 0, 0, 100 }));
    g ("addNoise", { o.get() });

    ASSERT_EQ (recorded().size(), 2);
    // Unlike the blurs, noise is recorded without an open layer, as an entry of the top-level
    // list.
    auto* noise = recordedAs<SPDA::addNoise> (0);
    EXPECT_EQ (noise->alpha, 1.0f);
    EXPECT_TRUE (noise->monochromatic);
    // The requested 10 comes out as 2, just as the alpha of 1.5 comes out as 1.
    EXPECT_EQ (noise->scaleFactor, 2.0f);
    EXPECT_EQ (noise->area, juce::Rectangle<int> (1, 2, 200, 100));
    // The map is the area's size times the scale, 200 x 2 by 100 x 2, and starts at the origin
    // whatever the area's position.
    EXPECT_EQ (noise->getMapSize(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (recordedAs<SPDA::addNoise> (1)->scaleFactor, 1.5f);
    EXPECT_FALSE (noise->needsOwnImage());
}

} // namespace taiv::test

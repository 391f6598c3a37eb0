/*
 * Lets tests call a Graphics object as a script would, inspect the actions it records, and paint
 * the published list into an image. Calls go through the fixture's g(), which looks the method up
 * by name and runs it; the resulting actions wait in the draw handler, where recordedAs() reads
 * them. After a flush, ReplayTarget renders what was published and areaIs() compares pixels.
 * ImageHolder stands in for a painter with loaded images, and problems the script would see are
 * collected in the fixture's reports.
 */
#pragma once

#include "scripting/api/ScriptErrorReport.h"
#include "scripting/graphics/GraphicsObject.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/graphics/PostDrawActions.h"
#include "scripting/graphics/ScriptedDrawActions.h"

#include <gtest/gtest.h>

#include <map>

namespace taiv::test
{

/** A painter that loaded images by name, as a panel or a look-and-feel object does. */
struct ImageHolder : public ConstScriptingObject,
                     public ScriptingObjects::GraphicsObject::ImageProvider
{
    ImageHolder() : ConstScriptingObject (0) {}
    juce::Identifier getObjectName() const override { return "ImageHolder"; }

    juce::Image getLoadedImage (const juce::String& name) const override
    {
        // The lookup is by exact, case-sensitive name. find() adds no entry for an unknown name,
        // which operator[] would do and a const method could not; the caller gets a null image
        // instead.
        auto it = images.find (name);
        return it != images.end() ? it->second : juce::Image();
    }

    std::map<juce::String, juce::Image> images;
};

/** Records whether (and on which graphics) the replay performed it. */
struct ProbeAction : public DrawActions::ActionBase
{
    void perform (juce::Graphics& g) override
    {
        // Kept for comparing addresses. ReplayTarget::render() makes its Graphics on the stack, so
        // the pointer must not be dereferenced once the replay has returned.
        lastGraphics = &g;
        ++numPerforms;
    }

    juce::Graphics* lastGraphics = nullptr;
    int numPerforms = 0;
};

/** A Graphics object without a processor; methods are called as a script calls them. */
struct GraphicsFixture : public ::testing::Test
{
    using GraphicsObject = ScriptingObjects::GraphicsObject;
    using PathObject = ScriptingObjects::PathObject;

    // The null default lets TEST_F build the fixture without arguments; a derived fixture passes a
    // parent that can supply images.
    explicit GraphicsFixture (ConstScriptingObject* parent = nullptr) : graphics (new GraphicsObject (nullptr, parent)) {}

    static juce::var call (ApiClass& o, const char* method, std::initializer_list<juce::var> list = {})
    {
        const juce::Array<juce::var> args (list);
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
        // The argument count has to match the registered one exactly, since the slot found by name
        // is then called with this many arguments.
        EXPECT_EQ (numArgs, args.size()) << method;
        return o.callFunction (slot, args.begin(), args.size());
    }

    juce::var g (const char* method, std::initializer_list<juce::var> args = {}) { return call (*graphics, method, args); }

    /** A colour as scripts write it: a 64-bit integer literal. */
    static juce::var c32 (juce::uint32 argb) { return (juce::int64) argb; }

    // A live reference, not a copy: further calls add to this list and a flush empties it.
    const DrawActions::ActionBase::List& recorded() const { return graphics->getDrawHandler().getRecordedActions(); }

    template <typename T>
    T* recordedAs (int index) const
    {
        // The index is not checked here, so a test asserts the size of the list first.
        auto* a = dynamic_cast<T*> (recorded()[index].get());
        EXPECT_NE (a, nullptr) << "action " << index << " has another type";
        return a;
    }

    static juce::var array (std::initializer_list<juce::var> values) { return juce::Array<juce::var> (values); }

    static juce::var makePath (std::initializer_list<juce::Point<float>> points)
    {
        // The var returned below takes a reference and becomes the owner, so the path lives as
        // long as some var or pointer holds it.
        auto* p = new PathObject (nullptr);
        bool first = true;

        for (auto pt : points)
        {
            if (first)
                p->getPath().startNewSubPath (pt);
            else
                p->getPath().lineTo (pt);

            first = false;
        }

        return juce::var (p);
    }

    juce::ReferenceCountedObjectPtr<GraphicsObject> graphics;
    ScriptingApi::ScopedSoftReportRecorder reports;
};

/** A component off the desktop, painted into images at a chosen scale. */
struct ReplayTarget
{
    explicit ReplayTarget (int w = 20, int h = 20) { component.setSize (w, h); }

    /** Replays the handler's published list into a new image at the scale. */
    juce::Image render (DrawActions::Handler& handler, float scale, juce::Colour background = juce::Colours::transparentBlack)
    {
        // The image has physical pixels: a 20 x 20 component at scale 2 gives 40 x 40, while the
        // actions keep drawing in component units through the transform added below.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                           juce::roundToInt ((float) component.getHeight() * scale), true);
        image.clear (image.getBounds(), background);

        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        DrawActions::Handler::Iterator it (&handler);
        it.render (g, &component);
        return image;
    }

    juce::Component component;
};

/** True when every pixel of the area (in image pixels) has the colour. */
inline ::testing::AssertionResult areaIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected, int tolerance = 0)
{
    // The right and bottom edges are exclusive: { 5, 8, 5, 2 } covers x 5 to 9 and y 8 to 9. An
    // empty area succeeds without looking at a pixel.
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Alpha is compared like the colour channels, and each may differ by the tolerance on
            // its own: with 4, an expected 255 accepts 251 to 255.
            const bool near = std::abs ((int) c.getAlpha() - (int) expected.getAlpha()) <= tolerance
                              && std::abs ((int) c.getRed() - (int) expected.getRed()) <= tolerance
                              && std::abs ((int) c.getGreen() - (int) expected.getGreen()) <= tolerance
                              && std::abs ((int) c.getBlue() - (int) expected.getBlue()) <= tolerance;

            if (! near)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.toDisplayString (true)
                                                     << ", expected " << expected.toDisplayString (true);
        }
    }

    return ::testing::AssertionSuccess();
}

} // namespace taiv::test

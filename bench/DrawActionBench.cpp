// A script panel's paint of 200 actions (fills, rounded rectangles, paths,
// lines and text) on a 400 x 300 panel. The replay of the published list
// straight onto the component's graphics is measured against the same drawing
// made directly on juce::Graphics (target: at most 1.3 times). Also reported:
// recording, publishing and replaying together, and the offscreen replay that
// a blend layer forces.

#include "scripting/graphics/GraphicsObject.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/graphics/ScriptedDrawActions.h"

#include <benchmark/benchmark.h>

namespace
{
// Draws one scene in two ways onto the same kind of 400 x 300 image: directly with juce::Graphics,
// and through a GraphicsObject whose methods are called by name, as a script would. Recorded
// actions go to the object's draw handler, flush publishes them, and an Iterator replays them onto
// a Graphics. The benchmarks differ in which of these steps lie inside the loop. recordRoutine and
// drawDirectly must stay in step action by action, or the comparison loses its meaning.
constexpr int width = 400, height = 300, numGroups = 25; // 8 actions a group

juce::var area (float x, float y, float w, float h) { return juce::Array<juce::var> { x, y, w, h }; }

juce::Rectangle<float> cell (int i, float inset = 0.0f)
{
    // Five columns of 80 and five rows of 60 fill the panel exactly. Index 7 is column 2, row 1,
    // so its cell starts at (160, 60).
    return juce::Rectangle<float> ((float) (i % 5) * 80.0f, (float) (i / 5) * 60.0f, 80.0f, 60.0f).reduced (inset);
}

// Drawn in the unit square, as the path is later fitted into a target area that sets its real
// size.
juce::Path triangle()
{
    juce::Path p;
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.0f, 1.0f);
    p.closeSubPath();
    return p;
}

// Looks the method up by name, then calls it through the slot found, with the argument count taken
// from the list. The lookup happens per action, so it counts in recordFlushAndReplay but not in
// replayPublishedList, which records before its loop.
juce::var call (taiv::ApiClass& o, const char* method, std::initializer_list<juce::var> list)
{
    int slot = -1, n = -1;
    o.findFunction (method, slot, n);
    const juce::Array<juce::var> args (list);
    return o.callFunction (slot, args.begin(), args.size());
}

/** The paint routine as a script runs it. */
void recordRoutine (taiv::ScriptingObjects::GraphicsObject& g, const juce::var& path, bool inBlendLayer)
{
    if (inBlendLayer)
        call (g, "beginBlendLayer", { "Multiply", 1.0 });

    // Set once for the whole scene and not among the eight actions of a group, so it is left out
    // of the item counts.
    call (g, "setFont", { "Default", 13.0 });

    for (int i = 0; i < numGroups; ++i)
    {
        const auto r = cell (i);
        // The colour exceeds the range of a 32-bit int, so it travels as a 64-bit integer and
        // stays positive. Adding i changes only the blue byte: 0x40 + 24 is 0x58, with no carry.
        call (g, "setColour", { (juce::int64) 0xff203040 + i });
        call (g, "fillRect", { area (r.getX(), r.getY(), r.getWidth(), r.getHeight()) });
        call (g, "fillRoundedRectangle", { area (r.getX() + 4, r.getY() + 4, 72, 52), 6.0 });
        call (g, "setColour", { (juce::int64) 0xffe0c080 });
        call (g, "fillPath", { path, area (r.getX() + 10, r.getY() + 10, 20, 20) });
        call (g, "drawPath", { path, area (r.getX() + 40, r.getY() + 10, 20, 20), 1.5 });
        call (g, "drawText", { "Gain " + juce::String (i), area (r.getX(), r.getY() + 36, 80, 20) });
        // The script method takes both x values first and then both y values, whereas
        // juce::Graphics::drawLine takes x and y point by point.
        call (g, "drawLine", { r.getX(), r.getRight(), r.getBottom() - 1, r.getBottom() - 1, 1.0 });
    }

    // Closes the layer opened above under the same condition; the two must stay paired.
    if (inBlendLayer)
        call (g, "endLayer", {});
}

/** The paths of the routine, fitted into their cells once (the recording fits them). */
struct FittedPaths
{
    FittedPaths()
    {
        for (int i = 0; i < numGroups; ++i)
        {
            const auto r = cell (i);
            // Two copies per cell, because fitting changes a path in place and the filled and
            // stroked triangles sit 30 pixels apart.
            filled[i] = stroked[i] = triangle();
            taiv::ScriptedDrawActions::mapPathOntoArea (filled[i], { r.getX() + 10, r.getY() + 10, 20, 20 });
            taiv::ScriptedDrawActions::mapPathOntoArea (stroked[i], { r.getX() + 40, r.getY() + 10, 20, 20 });
        }
    }

    juce::Path filled[numGroups], stroked[numGroups];
};

/** The same drawing made directly. */
void drawDirectly (juce::Graphics& g, const FittedPaths& paths)
{
    g.setFont (juce::Font (13.0f));

    for (int i = 0; i < numGroups; ++i)
    {
        const auto r = cell (i);
        // The same colour sum as in the recording, here as the unsigned 32-bit value that
        // juce::Colour takes.
        g.setColour (juce::Colour ((juce::uint32) (0xff203040 + i)));
        g.fillRect (r);
        g.fillRoundedRectangle ({ r.getX() + 4, r.getY() + 4, 72, 52 }, 6.0f);
        g.setColour (juce::Colour (0xffe0c080));
        g.fillPath (paths.filled[i]);
        g.strokePath (paths.stroked[i], juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.drawText ("Gain " + juce::String (i), juce::Rectangle<float> (r.getX(), r.getY() + 36, 80, 20), juce::Justification::centred, true);
        g.drawLine (r.getX(), r.getBottom() - 1, r.getRight(), r.getBottom() - 1, 1.0f);
    }
}

struct Panel
{
    Panel() { component.setSize (width, height); }

    juce::var makePath() const
    {
        // The var takes shared ownership of the reference-counted object, so no delete is needed
        // and the path lives as long as a var refers to it.
        auto* p = new taiv::ScriptingObjects::PathObject (nullptr);
        p->getPath() = triangle();
        return juce::var (p);
    }

    // First member, so JUCE is initialised before the component and the image are made and shut
    // down after they are gone.
    const juce::ScopedJuceInitialiser_GUI runtime;
    juce::Component component;
    juce::Image image { juce::Image::ARGB, width, height, true };
};

void directDrawingBaseline (benchmark::State& state)
{
    Panel panel;
    const FittedPaths paths;

    for (auto _ : state)
    {
        // A fresh Graphics per pass starts with default font and colour, as a real paint call
        // does. The image is not cleared, since the 25 opaque cell fills cover it completely.
        juce::Graphics g (panel.image);
        drawDirectly (g, paths);
    }

    // 25 groups of 8 actions make 200 items per pass, the same count as in the replay benchmarks,
    // so items per second can be compared directly.
    state.SetItemsProcessed (state.iterations() * numGroups * 8);
}

void replayPublishedList (benchmark::State& state, bool inBlendLayer)
{
    Panel panel;
    taiv::ScriptingObjects::GraphicsObject::Ptr g = new taiv::ScriptingObjects::GraphicsObject (nullptr, nullptr);
    recordRoutine (*g, panel.makePath(), inBlendLayer);
    // Publishes the recorded list before the loop. The loop then replays this one list again and
    // again, so rendering must leave it intact.
    g->getDrawHandler().flush();

    for (auto _ : state)
    {
        juce::Graphics target (panel.image);
        taiv::DrawActions::Handler::Iterator (&g->getDrawHandler()).render (target, &panel.component);
    }

    state.SetItemsProcessed (state.iterations() * numGroups * 8);
}

void recordFlushAndReplay (benchmark::State& state)
{
    Panel panel;
    taiv::ScriptingObjects::GraphicsObject::Ptr g = new taiv::ScriptingObjects::GraphicsObject (nullptr, nullptr);
    // Made once outside the loop, so creating the path object is not counted as recording.
    const auto path = panel.makePath();

    for (auto _ : state)
    {
        // Records the full scene again on each pass; the flush must follow before the replay, or
        // the Iterator would not get this pass's actions.
        recordRoutine (*g, path, false);
        g->getDrawHandler().flush();
        juce::Graphics target (panel.image);
        taiv::DrawActions::Handler::Iterator (&g->getDrawHandler()).render (target, &panel.component);
    }

    state.SetItemsProcessed (state.iterations() * numGroups * 8);
}
} // namespace

BENCHMARK (directDrawingBaseline)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (replayPublishedList, direct, false)->Unit (benchmark::kMicrosecond);
// The same function with the scene wrapped in a blend layer. Set against the direct variant, the
// difference is the cost of the layer.
BENCHMARK_CAPTURE (replayPublishedList, offscreenBlendLayer, true)->Unit (benchmark::kMicrosecond);
BENCHMARK (recordFlushAndReplay)->Unit (benchmark::kMicrosecond);

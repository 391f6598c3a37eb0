/*
 * Checks what the canvas paints for signal levels, for a compiled version of the network and for
 * marked parameters. Most checks compare snapshots: one is taken in a known state, the state
 * changes, and the pixels that differ must lie in the expected area or be absent. Signal peaks are
 * either set on the nodes by hand or measured by running a block through the network. The compiled
 * cases need the project library in place before build(), because the network looks for its
 * compiled node while it is being built.
 */
#include "tests/ui/network_canvas/CanvasFixture.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Pixels that differ between two paints of the same canvas. */
juce::Array<juce::Point<int>> changedPixels (const juce::Image& a, const juce::Image& b)
{
    // The scan covers the size of a, so both images should come from a canvas of unchanged size. A
    // layout change between two paints would show up as many differing pixels.
    juce::Array<juce::Point<int>> list;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                list.add ({ x, y });

    return list;
}

int countBrightPixels (const juce::Image& img, juce::Rectangle<int> area)
{
    // A pixel counts when each of its three colour channels is above 0xe0. This catches the core
    // of white text but not its darker smoothed edges.
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = img.getPixelAt (x, y);
            n += (c.getRed() > 0xe0 && c.getGreen() > 0xe0 && c.getBlue() > 0xe0) ? 1 : 0;
        }

    return n;
}

juce::ValueTree macroParameter (const juce::String& id)
{
    // The range is 0 to 1 and the connection list is empty, so the parameter exists on the root
    // without driving anything.
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::MinValue, 0.0, nullptr);
    p.setProperty (ids::MaxValue, 1.0, nullptr);
    p.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
    return p;
}

/** A compiled "n" for the canvas fixture's network; unset again on leaving. */
struct ScopedFrozenNetwork
{
    ScopedFrozenNetwork()
    {
        // The id has to equal the network id that build() uses, which is "n". Create this object
        // before build(), as a network built earlier would not find the compiled node.
        library->ids = { "n" };
        DspNetwork::setProjectLibrary (library);
    }

    // The library is a static setting of DspNetwork, so leaving it set would freeze the networks
    // of later tests as well.
    ~ScopedFrozenNetwork() { DspNetwork::setProjectLibrary (nullptr); }

    juce::ReferenceCountedObjectPtr<TestProjectLibrary> library { new TestProjectLibrary() };
};
} // namespace

TEST_F (CanvasFixture, TheSignalDisplaySizesArrowsByThePeak)
{
    build ({ gain ("a") });
    auto& g = show();
    // getArrowSize() is called on the container type, hence the cast.
    auto* root = dynamic_cast<ContainerComponent*> (g.getRootComponent());
    ASSERT_NE (root, nullptr);
    EXPECT_FALSE (network->isSignalDisplayEnabled());

    struct Case
    {
        // From 0.001 upwards the expected factor is 0.25 + 0.75 * peak, capped at 1: a peak of 0.5
        // gives 0.625 and so a size of 2.5, and a peak of 3 gives the full 4. Below 0.001 the
        // factor is the peak itself, and a negative peak gives 0.
        float peak, size;
    };

    // The serial column's base size is 4.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.0005f, 4.0f * 0.0005f }, { 0.001f, 4.0f * 0.25075f },
                           { 0.5f, 4.0f * 0.625f }, { 3.0f, 4.0f }, { -1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        // Switching off and on for each case shows that the size depends on the switch at the time
        // of the call, whatever the peak.
        network->setSignalDisplayEnabled (false);
        EXPECT_EQ (root->getArrowSize (c.peak), 0.0f) << c.peak;
        network->setSignalDisplayEnabled (true);
        EXPECT_NEAR (root->getArrowSize (c.peak), c.size, 1.0e-6f) << c.peak;
    }

    // The container's pooled timer runs from construction on.
    EXPECT_TRUE (root->isRunning());
}

TEST_F (CanvasFixture, ArrowsShowOnTheCablesOnlyWhileTheSignalDisplayIsOn)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    auto* root = g.getRootComponent();
    // A component's bounds are relative to its parent. They are converted to canvas coordinates
    // here because the snapshots use those.
    const auto rootArea = g.getLocalArea (root->getParentComponent(), root->getBounds());

    const auto plain = paint();

    // Switched on without any signal: the arrows have no size.
    network->setSignalDisplayEnabled (true);
    EXPECT_TRUE (changedPixels (plain, paint()).isEmpty());

    // The network has two channels by default, and each of them gets a peak on the root and on
    // both children.
    for (int c = 0; c < 2; ++c)
    {
        network->getRootNode()->setSignalPeaks (c, 0.8f, 0.8f);
        node ("a")->setSignalPeaks (c, 0.8f, 0.8f);
        node ("b")->setSignalPeaks (c, 0.8f, 0.8f);
    }

    const auto changed = changedPixels (plain, paint());
    EXPECT_GT (changed.size(), 20);

    // The arrows stay on the root column's cables, outside the boxes of the children.
    const auto boxA = g.getLocalArea (box ("a")->getParentComponent(), box ("a")->getBounds());
    const auto boxB = g.getLocalArea (box ("b")->getParentComponent(), box ("b")->getBounds());

    for (auto p : changed)
    {
        // The children's boxes are shrunk by 2 px for the test, so an arrow may touch a box's
        // border but not reach into it.
        EXPECT_TRUE (rootArea.contains (p)) << p.toString();
        EXPECT_FALSE (boxA.reduced (2).contains (p)) << p.toString();
        EXPECT_FALSE (boxB.reduced (2).contains (p)) << p.toString();
    }

    // Off again: the plain cables come back, whatever the peaks.
    network->setSignalDisplayEnabled (false);
    EXPECT_TRUE (changedPixels (plain, paint()).isEmpty());
}

TEST_F (CanvasFixture, SplitLinesCarryArrowsWhileTheSignalDisplayIsOn)
{
    build ({ container ("s", "split", { gain ("a"), gain ("b") }) });
    auto& g = show();
    const auto plain = paint();

    network->setSignalDisplayEnabled (true);

    for (int c = 0; c < 2; ++c)
    {
        // The split and both of its branches get the full peak of 1, the value at which an arrow
        // reaches its full size.
        node ("s")->setSignalPeaks (c, 1.0f, 1.0f);
        node ("a")->setSignalPeaks (c, 1.0f, 1.0f);
        node ("b")->setSignalPeaks (c, 1.0f, 1.0f);
    }

    const auto changed = changedPixels (plain, paint());
    auto* split = box ("s");
    const auto splitArea = g.getLocalArea (split->getParentComponent(), split->getBounds());
    int insideSplit = 0;

    // Changes outside the split are allowed here, since the root's own cables may carry arrows
    // too. The check is that enough of them fall inside the split.
    for (auto p : changed)
        insideSplit += splitArea.contains (p) ? 1 : 0;

    EXPECT_GT (insideSplit, 20);
}

TEST_F (CanvasFixture, ProcessedBlocksSizeTheArrowsByTheirPeaks)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    auto* root = g.getRootComponent();
    const auto rootArea = g.getLocalArea (root->getParentComponent(), root->getBounds());
    const auto boxA = g.getLocalArea (box ("a")->getParentComponent(), box ("a")->getBounds());

    network->setSignalDisplayEnabled (true);
    // Taken with the display already on but before any block has run, so later differences come
    // from the measured peaks alone.
    const auto atRest = paint();

    // A constant block of that level through the network, then a paint.
    auto arrowPixels = [&] (float level)
    {
        juce::AudioBuffer<float> b (2, 512);

        // The second channel gets the negative level. Its peak is still expected as a positive 0.1
        // below, so the measurement has to use absolute values.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), c == 0 ? level : -level, 512);

        // The 512 samples and 2 channels match what build() prepared the network for.
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 512, 0, 2 };
        network->process (d);
        return changedPixels (atRest, paint());
    };

    const auto quiet = arrowPixels (0.1f);
    // Read before the loud block runs, because that block changes the peaks.
    EXPECT_NEAR (node ("b")->getOutputPeak (1), 0.1f, 1.0e-6f);
    const auto loud = arrowPixels (1.0f);
    EXPECT_EQ (network->getRootNode()->getInputPeak (0), 1.0f);

    EXPECT_GT (quiet.size(), 20);
    // By the size rule of the first test, a peak of 0.1 gives 4 * 0.325 = 1.3 and a peak of 1
    // gives 4. The margin of 20 pixels keeps a tiny difference from passing.
    EXPECT_GT (loud.size(), quiet.size() + 20) << "louder blocks draw larger arrows";

    for (auto p : loud)
    {
        EXPECT_TRUE (rootArea.contains (p)) << p.toString();
        EXPECT_FALSE (boxA.reduced (2).contains (p)) << p.toString();
    }

    // Switched off, the measured peaks no longer draw anything.
    network->setSignalDisplayEnabled (false);
    EXPECT_TRUE (changedPixels (atRest, paint()).isEmpty());
}

TEST_F (CanvasFixture, PeaksOutsideTheChannelRangeReadZero)
{
    build ({ gain ("a") });
    auto* a = node ("a");
    // Channels -1 and MaxPeakChannels lie just outside the valid range at either end. Such a write
    // must be dropped and not moved to the nearest channel, which is why channel 0 is read back as
    // zero below.
    a->setSignalPeaks (-1, 1.0f, 1.0f);
    a->setSignalPeaks (NodeBase::MaxPeakChannels, 1.0f, 1.0f);
    a->setSignalPeaks (15, 0.25f, 0.5f);

    EXPECT_EQ (a->getInputPeak (-1), 0.0f);
    EXPECT_EQ (a->getOutputPeak (NodeBase::MaxPeakChannels), 0.0f);
    EXPECT_EQ (a->getInputPeak (0), 0.0f);
    // Channel 15 is inside the range and keeps its input and output peaks apart.
    EXPECT_EQ (a->getInputPeak (15), 0.25f);
    EXPECT_EQ (a->getOutputPeak (15), 0.5f);
}

TEST_F (CanvasFixture, TheCompiledNodeMatchesWhenItHasTheRootsParameters)
{
    ScopedFrozenNetwork frozen;
    build ({ gain ("a") });
    // This local name hides the fixture's holder member inside the test. It refers to the
    // compiled-node holder of the current network, so the test asks the network again after the
    // second build().
    auto& holder = network->getProjectNodeHolder();
    ASSERT_TRUE (holder.isLoaded());

    // The compiled gain has "Gain"; the root has no parameter yet.
    EXPECT_FALSE (holder.matchesGraph());

    auto rootTree = network->getRootNode()->getValueTree();
    // The root node follows its value tree: adding the child here creates the live parameter that
    // the next line counts.
    rootTree.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macroParameter ("Gain"), -1, nullptr);
    ASSERT_EQ (network->getRootNode()->getNumParameters(), 1);
    EXPECT_TRUE (holder.matchesGraph());

    // Same count, another id.
    rootTree.getChildWithName (ids::Parameters).getChild (0).setProperty (ids::ID, "Drive", nullptr);
    EXPECT_FALSE (holder.matchesGraph());

    // A compiled node's record leaves an id longer than 31 characters empty;
    // the graph's long id counts as that.
    const juce::String longId ("ThisParameterIdIsLongerThanThirtyOneCharacters");
    rootTree.getChildWithName (ids::Parameters).getChild (0).setProperty (ids::ID, longId, nullptr);
    // The compiled side is given the same long id. Its record drops the name, so the match relies
    // on the graph's id being treated in the same way.
    holder.getFrozenNode().fillParameterList ({ ParameterSpec (0, longId, 0.0f, 1.0f, 0.0f) });
    EXPECT_TRUE (holder.matchesGraph());

    // Nothing loaded: nothing to contradict the graph.
    DspNetwork::setProjectLibrary (nullptr);
    // The library is looked up during the build, so the network is built again after the library
    // has been unset.
    build ({ gain ("a") });
    EXPECT_FALSE (network->getProjectNodeHolder().isLoaded());
    EXPECT_TRUE (network->getProjectNodeHolder().matchesGraph());
}

TEST_F (CanvasFixture, TheFrozenOverlayWarnsOnlyWhenTheCompiledNodeDoesNotMatch)
{
    ScopedFrozenNetwork frozen;
    build ({ gain ("a") });
    ASSERT_TRUE (network->getProjectNodeHolder().isEnabled());
    auto& g = show();
    auto* root = dynamic_cast<NodeComponent*> (g.getRootComponent());
    ASSERT_NE (root, nullptr);

    // The overlay area below the header, in canvas coordinates.
    const auto rootArea = g.getLocalArea (root->getParentComponent(), root->getBounds());
    // Leaves out the header with one more row, and one pixel at the sides and the bottom, so that
    // the box's outline and title do not count as overlay pixels.
    const auto overlay = rootArea.withTrimmedTop (root->getHeader().getHeight() + 1).reduced (1, 0).withTrimmedBottom (1);

    ASSERT_FALSE (network->getProjectNodeHolder().matchesGraph());
    // Painted before the root gets its parameter, while the graph still lacks the compiled node's
    // "Gain".
    const auto stale = paint();

    network->getRootNode()->getValueTree().getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macroParameter ("Gain"), -1, nullptr);
    // Keeps the new parameter's knob row hidden. A visible row would change the layout, and the
    // two snapshots could no longer be compared at the same positions.
    network->getRootNode()->getValueTree().setProperty (ids::ShowParameters, false, nullptr);
    taiv::test::pumpMessages();
    ASSERT_TRUE (network->getProjectNodeHolder().matchesGraph());
    const auto matching = paint();

    // White warning text only on the stale overlay; the two fills differ.
    EXPECT_GT (countBrightPixels (stale, overlay), 20);
    EXPECT_EQ (countBrightPixels (matching, overlay), 0);

    // Two pixels in from the corner, to sample the overlay's fill and not its text.
    const auto corner = overlay.getTopLeft() + juce::Point<int> (2, 2);
    EXPECT_NE (stale.getPixelAt (corner.x, corner.y), matching.getPixelAt (corner.x, corner.y));
    // The stale fill leans towards red, which sets the warning apart from the normal overlay.
    EXPECT_GT (stale.getPixelAt (corner.x, corner.y).getRed(), stale.getPixelAt (corner.x, corner.y).getBlue());
}

TEST_F (CanvasFixture, AMarkedParameterGetsAFlaskInItsKnobsCorner)
{
    build ({ gain ("a") });
    auto& g = show();

    juce::Array<ParameterSlider*> knobs;
    DspNetworkGraph::fillChildComponentList (knobs, &g);
    ParameterSlider* knob = nullptr;

    // The list holds the knobs of the whole canvas, so the right one is picked by its node.
    for (auto* k : knobs)
        if (k->node.get() == node ("a"))
            knob = k;

    ASSERT_NE (knob, nullptr);
    auto* p = knob->parameter.get();
    ASSERT_NE (p, nullptr);
    EXPECT_FALSE (p->isMarked());

    const auto plain = paint();

    // Parameter data from a script marks the parameter; the value itself stays.
    auto* data = new juce::DynamicObject();
    // The key is the node id and the parameter id joined by a dot. Passing the current value keeps
    // the knob's position, so the flask is the only expected change in the picture.
    data->setProperty ("a." + p->getId(), p->getValue());
    network->setParameterDataFromJSON (juce::var (data));
    taiv::test::pumpMessages();
    EXPECT_TRUE (p->isMarked());

    const auto marked = paint();
    const auto changed = changedPixels (plain, marked);
    EXPECT_GT (changed.size(), 10);

    // Everything that changed lies in the knob's top-right square of at most 17 px.
    const auto b = g.getLocalArea (knob->getParentComponent(), knob->getBounds()).reduced (1);
    // A knob narrower or lower than 17 px limits the square to its own size: a width of 12 gives a
    // square 12 px wide.
    const int m = juce::jmin (b.getWidth(), 17);
    const juce::Rectangle<int> corner (b.getRight() - m, b.getY(), m, juce::jmin (b.getHeight(), 17));

    for (auto q : changed)
        EXPECT_TRUE (corner.contains (q)) << q.toString();
}

TEST_F (CanvasFixture, AFrozenNetworkDrawsNoMarks)
{
    ScopedFrozenNetwork frozen;
    build ({ gain ("a") });
    auto& g = show();
    const auto plain = paint();

    // Set directly on the parameter, with no message to pump. The snapshot paints the canvas
    // afresh, so a drawn mark would show.
    node ("a")->getParameterFromIndex (0)->highlighted = true;

    EXPECT_TRUE (changedPixels (plain, paint()).isEmpty());
    juce::ignoreUnused (g);
}

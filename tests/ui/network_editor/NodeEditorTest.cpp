#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "ui/network_editor/ControlNodeEditors.h"

#include <set>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A control node in a harness with the editors registered and the range
    presets in a folder of the test. */
struct EditorHarness : public ControlSourceHarness
{
    explicit EditorHarness (const juce::String& id) : ControlSourceHarness (id)
    {
        RangePresets::setDefaultFolder (folder.get());
        registerNodeEditors();
    }

    ~EditorHarness()
    {
        taiv::test::pumpMessages();
        RangePresets::setDefaultFolder ({});
    }

    template <typename Editor> std::unique_ptr<Editor> makeEditor()
    {
        auto* w = dynamic_cast<WrapperNode*> (node());
        std::unique_ptr<juce::Component> c (w->extraComponentFactory (w->getObjectPtr(), nullptr));
        auto* e = dynamic_cast<Editor*> (c.get());

        if (e != nullptr)
            c.release();

        return std::unique_ptr<Editor> (e);
    }

    taiv::test::PrivateTempFolder folder { "taiv_nodeeditors" };
};

std::set<float> levelsOf (const juce::Path& p)
{
    std::set<float> ys;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            ys.insert (std::round (it.y1 * 100.0f) / 100.0f);

    return ys;
}
} // namespace

TEST (NodeEditors, TheExtraSizeIsTheEditorsSizePlusTen)
{
    struct Case { const char* id; juce::Point<int> size; };
    const Case cases[] = { { "xfader", { 256, 194 } }, { "smoothed_parameter", { 200, 68 } }, { "minmax", { 256, 138 } } };

    for (const auto& c : cases)
    {
        EditorHarness h (c.id);
        auto* w = dynamic_cast<WrapperNode*> (h.node());
        ASSERT_NE (w, nullptr) << c.id;
        EXPECT_EQ (w->getExtraComponentSize(), c.size) << c.id;
    }
}

TEST (NodeEditors, TheFaderGraphDrawsAtMostEightCurves)
{
    EditorHarness h ("xfader");
    h.node()->setNodeProperty ("NumParameters", 10);
    taiv::test::pumpMessages();

    auto e = h.makeEditor<faders::dynamic_editor>();
    ASSERT_NE (e, nullptr);
    e->graph.rebuildFaders();
    EXPECT_EQ (e->graph.paths.size(), 8);
    EXPECT_EQ (e->graph.getBounds(), juce::Rectangle<int> (0, 34, 256, 70));
    EXPECT_EQ (e->outputList.getBounds(), juce::Rectangle<int> (0, 104, 256, 80));
    EXPECT_NEAR (MultiOutputDragSource::getOutputColour (7, 8).getHue(), 0.725f, 0.01f);

    h.node()->setNodeProperty ("NumParameters", 2);
    taiv::test::pumpMessages();
    taiv::test::pumpMessages();
    EXPECT_EQ (e->graph.paths.size(), 2) << "a new number of outputs rebuilds the curves";

    h.set ("Value", 0.25);
    e->graph.timerCallback();
    EXPECT_DOUBLE_EQ (e->graph.inputValue, 0.25);

    juce::Image image (juce::Image::ARGB, 256, 70, true);
    juce::Graphics g (image);
    e->graph.paint (g);
    EXPECT_EQ (image.getPixelAt (0, 35), juce::Colour (0xff060609)) << "the outline";
    EXPECT_EQ (image.getPixelAt (200, 5), juce::Colour (0xff262626)) << "the background above the curves";
}

TEST (NodeEditors, TheSmootherDotLightsWhileTheOutputMoves)
{
    EditorHarness h ("smoothed_parameter");
    auto e = h.makeEditor<smoothers::dynamic_editor>();
    ASSERT_NE (e, nullptr);

    EXPECT_EQ (e->getDotArea(), juce::Rectangle<float> (181.0f, 39.0f, 14.0f, 14.0f));
    EXPECT_EQ (e->dragger.getBounds(), juce::Rectangle<int> (0, 34, 200, 24));
    EXPECT_TRUE (e->dotColour.isTransparent()) << "before the first tick";

    e->timerCallback();
    EXPECT_EQ (e->dotColour, juce::Colour (0xff808080));

    e->object->changed.store (1);
    e->timerCallback();
    EXPECT_EQ (e->dotColour, juce::Colour (0xff90ffb1));
    e->timerCallback();
    EXPECT_EQ (e->dotColour, juce::Colour (0xff808080));
}

TEST (NodeEditors, TheMinMaxCurveAndItsPresets)
{
    EditorHarness h ("minmax");
    NodeComponent nc (h.node());
    auto e = h.makeEditor<control::minmax_editor>();
    ASSERT_NE (e, nullptr);
    nc.addAndMakeVisible (*e);

    EXPECT_EQ (e->presetSelector.getNumItems(), 10);
    EXPECT_EQ (e->presetSelector.getItemId (0), 2) << "index + 1";

    h.set ("Step", 0.25);
    e->timerCallback();
    EXPECT_EQ (levelsOf (e->fullPath).size(), 5u) << "a staircase of five levels";
    EXPECT_TRUE (levelsOf (e->valuePath).empty()) << "input 0: no solid part";

    h.set ("Value", 1.0);
    e->timerCallback();
    EXPECT_NEAR (e->valuePath.getBounds().getRight(), e->fullPath.getBounds().getRight(), 0.01f);

    struct Case { const char* preset; double minimum, maximum, polarity; };
    const Case cases[] = { { "Inverted 0-1", 1.0, 0.0, 1.0 }, { "Osc Freq", 20.0, 20000.0, 0.0 } };

    for (const auto& c : cases)
    {
        e->applyPreset (c.preset);
        EXPECT_DOUBLE_EQ ((double) h.parameter ("Minimum")->data[NetworkTreeIds::Value], c.minimum) << c.preset;
        EXPECT_DOUBLE_EQ ((double) h.parameter ("Maximum")->data[NetworkTreeIds::Value], c.maximum) << c.preset;
        EXPECT_DOUBLE_EQ ((double) h.parameter ("Polarity")->data[NetworkTreeIds::Value], c.polarity) << c.preset;
    }

    EXPECT_DOUBLE_EQ ((double) h.parameter ("Minimum")->data[NetworkTreeIds::MaxValue], 20000.0);
}

TEST (NodeEditors, AnEditorWithoutItsObjectKeepsTicking)
{
    EditorHarness h ("smoothed_parameter");
    smoothers::dynamic_editor e (nullptr, nullptr);
    e.timerCallback();
    EXPECT_TRUE (e.dotColour.isTransparent());
}

TEST (NodeEditors, TheLogicEditorShowsInputsOperatorAndResult)
{
    EditorHarness h ("logic_op");
    auto e = h.makeEditor<control::logic_op_editor>();
    ASSERT_NE (e, nullptr);
    e->resized();

    EXPECT_EQ (e->dragger.getBounds(), juce::Rectangle<int> (185, 16, 56, 28));
    EXPECT_EQ (e->getCircle (0), juce::Rectangle<float> (34.5f, 22.0f, 16.0f, 16.0f));
    EXPECT_EQ (e->getCircle (1), juce::Rectangle<float> (119.5f, 22.0f, 16.0f, 16.0f));
    EXPECT_EQ (e->getCircle (2), juce::Rectangle<float> (219.0f, 22.0f, 16.0f, 16.0f));

    struct Step { double left, right, op; bool result; };
    const Step steps[] = { { 1.0, 0.0, 0.0, false }, { 1.0, 0.0, 1.0, true }, { 1.0, 0.0, 2.0, true }, { 1.0, 1.0, 2.0, false } };

    for (const auto& s : steps)
    {
        h.set ("Left", s.left);
        h.set ("Right", s.right);
        h.set ("Operator", s.op);
        e->timerCallback();
        EXPECT_EQ (control::logic_op_editor::isResultOn (e->lastData), s.result) << s.left << s.right << s.op;
    }

    {
        control::multilogic::logic_op d;
        d.leftState = d.rightState = control::multilogic::logic_op::True;
        d.operation = 7;
        EXPECT_FALSE (control::logic_op_editor::isResultOn (d)) << "an unknown operator never lights the result";
    }
}

TEST (NodeEditors, IntensityAndBipolarCurves)
{
    {
        EditorHarness h ("intensity");
        auto e = h.makeEditor<control::intensity_editor>();
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->graphArea, juce::Rectangle<float> (24.0f, 10.0f, 208.0f, 208.0f));
        EXPECT_EQ (e->dragger.getBounds(), juce::Rectangle<int> (0, 228, 256, 28));

        h.set ("Intensity", 0.5);
        h.set ("Value", 1.0);
        e->timerCallback();
        const auto inner = e->graphArea.reduced (10.0f);
        EXPECT_EQ (e->valuePath.getCurrentPosition(), juce::Point<float> (inner.getRight(), inner.getY())) << "ends top right";
    }

    {
        EditorHarness h ("bipolar");
        auto e = h.makeEditor<control::bipolar_editor>();
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->graphArea, juce::Rectangle<float> (19.0f, 0.0f, 218.0f, 218.0f));

        h.set ("Value", 0.5);
        h.set ("Scale", 1.0);
        e->timerCallback();
        EXPECT_EQ (levelsOf (e->valuePath).size(), 0u) << "value 0.5: no active part";

        h.set ("Value", 0.9);
        e->timerCallback();
        EXPECT_GT (levelsOf (e->valuePath).size(), 10u);
    }
}

namespace
{
void collectModeBoxes (juce::Component& c, juce::Array<ComboBoxWithModeProperty*>& list)
{
    if (auto* box = dynamic_cast<ComboBoxWithModeProperty*> (&c))
        list.add (box);

    for (auto* child : c.getChildren())
        collectModeBoxes (*child, list);
}
} // namespace

TEST (NodeEditors, ModeSelectorsDrawAsNodeComboBoxes)
{
    for (auto* id : { "xfader", "smoothed_parameter", "clone_cable", "converter", "file_analyser" })
    {
        EditorHarness h (id);
        auto editor = h.makeEditor<juce::Component>();
        ASSERT_NE (editor, nullptr) << id;

        juce::Array<ComboBoxWithModeProperty*> boxes;
        collectModeBoxes (*editor, boxes);
        ASSERT_EQ (boxes.size(), 1) << id;
        auto* box = boxes.getFirst();
        EXPECT_NE (dynamic_cast<taiv::ScriptnodeComboBoxLookAndFeel*> (&box->getLookAndFeel()), nullptr) << id;

        // The dark pill, whatever the box's own size.
        box->setSize (120, 24);
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        box->paintEntireComponent (g, true);
        EXPECT_EQ (image.getPixelAt (4, 12), juce::Colour (0xff262626)) << id;
    }
}

TEST (NodeEditors, SourcesWithoutAnEditorGetThePlainHandle)
{
    for (auto* id : { "normaliser", "voice_bang", "bang", "timer", "midi" })
    {
        EditorHarness h (id);
        EXPECT_NE (h.makeEditor<ModulationSourceBaseComponent>(), nullptr) << id;
        EXPECT_EQ (dynamic_cast<WrapperNode*> (h.node())->getExtraComponentSize(), juce::Point<int> (256, 38)) << id;
    }
}

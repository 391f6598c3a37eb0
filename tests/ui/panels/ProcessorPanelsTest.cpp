/*
 * Builds floating tiles from JSON over modules that the tests add to a root chain, then checks
 * what the panels show, save, paint and do to their module. Tests add a module before they build
 * the panel that names it, because the panel looks it up by id. Panels and graphs are driven by
 * direct calls to their callbacks, so no test waits for a timer; message pumping and pending
 * notifications are run by hand where work is deferred. The second fixture puts a MIDI player in
 * the root chain and builds the overlays that work on it.
 */
#include "tests/ui/panels/PanelFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"

#include "modules/MidiPlayer.h"
#include "modules/effects/CurveEq.h"
#include "modules/effects/PolyFilterEffect.h"
#include "modules/generators/WavetableSynth.h"
#include "sampler/ModulatorSampler.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/JSONEditor.h"
#include "ui/floating_tiles/PanelTypes.h"
#include "widgets/data_editors/AhdsrGraph.h"
#include "widgets/data_editors/Plotter.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"
#include "widgets/data_editors/WaveformDisplayComponent.h"

#include <limits>

namespace taiv::test
{
namespace
{

using CH = FloatingTileContent::ColourHolder;

// Adds data modules to the plain fixture, so that a test can choose how many tables, slider packs
// and display buffers a panel finds, and under which type id.
struct ProcessorPanels : public PanelFixture
{
    // The raw pointer goes to the effect chain's handler, so tests must not delete it themselves;
    // removal goes through deleteEffect. The type id only matters to panels that select modules by
    // type, such as the analyser.
    DataEffect* addData (const juce::String& id, int tables, int packs, int displays = 0, const juce::Identifier& type = "DataFX")
    {
        return addEffect (new DataEffect (&mc, id, type, tables, packs, displays));
    }
};

//==============================================================================
TEST_F (ProcessorPanels, ABoundPanelRestoresItsModuleAndIndexAndWritesThemBack)
{
    // Three packs make index 2 the last valid one, so an index that is off by one in either
    // direction shows up in the checks below.
    addData ("Data", 0, 3);
    auto* p = build<SliderPackPanel> (R"({"Type": "SliderPackEditor", "ProcessorId": "Data", "Index": 2})");
    ASSERT_NE (p, nullptr);

    // Pins the number of properties with defaults. Adding or dropping one in the panel or its base
    // classes changes the count, and with it what saved layouts contain.
    EXPECT_EQ (p->getNumDefaultableProperties(), 10);
    EXPECT_NE (dynamic_cast<SliderPack*> (p->getContent()), nullptr);
    EXPECT_EQ (p->getCurrentIndex(), 2);
    EXPECT_EQ (p->getCustomTitle(), "SliderPackEditor: Data");
    // With the module selector and the workspace button both hidden, no strip is kept free for
    // them and the content covers the whole panel.
    EXPECT_EQ (p->getContent()->getBounds(), p->getLocalBounds());
    EXPECT_FALSE (p->getModuleSelector().isVisible());
    EXPECT_FALSE (p->getWorkspaceButton().isVisible());

    // "Disconnected" is id 1, the names follow from id 2; index n is id n + 2.
    auto& index = p->getIndexSelector();
    // One entry for "Disconnected" plus one for each of the three packs. This has to hold before
    // the entries are read by position, up to position 3.
    ASSERT_EQ (index.getNumItems(), 4);
    EXPECT_EQ (index.getItemText (0), "Disconnected");
    EXPECT_EQ (index.getItemId (0), 1);
    EXPECT_EQ (index.getItemText (1), "SliderPack1");
    EXPECT_EQ (index.getItemText (3), "SliderPack3");
    EXPECT_EQ (index.getSelectedId(), 4);

    // FollowWorkspace was not in the JSON, yet it must be written with its value false: saving
    // writes defaults too, not just what was loaded.
    const auto saved = p->toDynamicObject();
    EXPECT_EQ (saved["ProcessorId"].toString(), "Data");
    EXPECT_EQ ((int) saved["Index"], 2);
    ASSERT_TRUE (saved.hasProperty ("FollowWorkspace"));
    EXPECT_FALSE ((bool) saved["FollowWorkspace"]);

    // And back again through a fresh tile.
    auto* again = build<SliderPackPanel> (juce::JSON::toString (saved));
    ASSERT_NE (again, nullptr);
    // Compares pointers, so both panels must be bound to the very same module and not just to one
    // with an equal id. The first tile is still alive in the fixture's list, which keeps p valid
    // here.
    EXPECT_EQ (again->getConnectedProcessor(), p->getConnectedProcessor());
    EXPECT_EQ (again->getCurrentIndex(), 2);
}

TEST_F (ProcessorPanels, AnUnknownIdLeavesTheDefaultsWhichAreStillWritten)
{
    struct Case
    {
        const char* json;
    };

    // Covers an unknown id with an index, no id at all, and an unknown id without an index. The
    // panels are built through their common base class, so one loop serves table editor and
    // plotter alike.
    for (auto c : { Case { R"({"Type": "TableEditor", "ProcessorId": "Nowhere", "Index": 2})" },
                    Case { R"({"Type": "TableEditor"})" },
                    Case { R"({"Type": "Plotter", "ProcessorId": "Nowhere"})" } })
    {
        auto* p = build<PanelWithProcessorConnection> (c.json);
        ASSERT_NE (p, nullptr) << c.json;
        EXPECT_EQ (p->getConnectedProcessor(), nullptr);
        EXPECT_EQ (p->getContent(), nullptr);

        const auto saved = p->toDynamicObject();
        // The unresolved id is not carried over: "Nowhere" comes back as an empty string, and the
        // index 2 of the first case comes back as -1.
        EXPECT_EQ (saved["ProcessorId"].toString(), "") << c.json;
        EXPECT_EQ ((int) saved["Index"], -1) << c.json;
        EXPECT_TRUE (saved.hasProperty ("FollowWorkspace")) << c.json;
    }
}

TEST_F (ProcessorPanels, ADeletedModuleDisconnectsThePanel)
{
    auto* data = addData ("Tables", 2, 0);
    auto* p = build<TableEditorPanel> (R"({"Type": "TableEditor", "ProcessorId": "Tables", "Index": 1})");
    ASSERT_NE (p, nullptr);
    ASSERT_NE (dynamic_cast<TableEditor*> (p->getContent()), nullptr);
    EXPECT_EQ (p->getCustomTitle(), "TableEditor: Tables");

    // The delete listeners run before the handler removes the module, so the panel can let go of
    // it while it still exists. The data pointer must not be used after this call. Pumping then
    // runs whatever the disconnection has posted before the state is checked.
    deleteEffect (data);
    pumpMessages();

    EXPECT_EQ (p->getConnectedProcessor(), nullptr);
    EXPECT_EQ (p->getContent(), nullptr);
    // Without a module the generated title drops its ": Tables" part and falls back to the bare
    // type name.
    EXPECT_EQ (p->getCustomTitle(), "TableEditor");
    EXPECT_EQ (p->toDynamicObject()["ProcessorId"].toString(), "");
}

TEST_F (ProcessorPanels, IndexesOutsideTheDataOrUnsetGiveAConnectedEmptyPanel)
{
    addData ("Tables", 2, 0);

    // Two tables mean valid indexes 0 and 1. Index 5 costs the panel its content but not its
    // connection, so a later valid index can still bring the editor up.
    auto* outside = build<TableEditorPanel> (R"({"Type": "TableEditor", "ProcessorId": "Tables", "Index": 5})");
    ASSERT_NE (outside, nullptr);
    EXPECT_NE (outside->getConnectedProcessor(), nullptr);
    EXPECT_EQ (outside->getContent(), nullptr);

    // usesIndex with no index shows nothing; connectTo with -1 from code.
    outside->connectTo (outside->getConnectedProcessor(), -1);
    EXPECT_NE (outside->getConnectedProcessor(), nullptr);
    EXPECT_EQ (outside->getContent(), nullptr);

    // The module is the same as before and only the index differs. A connectTo that returned early
    // for an unchanged module would leave the panel empty here.
    outside->connectTo (outside->getConnectedProcessor(), 0);
    EXPECT_NE (dynamic_cast<TableEditor*> (outside->getContent()), nullptr);
}

TEST_F (ProcessorPanels, AnIndexThatIsNoIntConnectsWithoutContent)
{
    addData ("Tables", 2, 0);

    // NaN, both infinities and negative values end as -1, the unset index. Finite values too large
    // for an int saturate: 2147483648 is one above the maximum and becomes 2147483647. Fractions
    // are cut, so 1.9 selects table 1. The range has to be checked before the conversion, since
    // casting an out-of-range double to int is undefined in C++.
    const struct { double index; int expected; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { std::numeric_limits<double>::infinity(), -1 },
        { -std::numeric_limits<double>::infinity(), -1 },
        { 1.0e300, std::numeric_limits<int>::max() },
        { -1.0e300, -1 },
        { 2147483648.0, std::numeric_limits<int>::max() },
        { -2147483649.0, -1 },
        { 1.9, 1 },
    };

    for (const auto& c : cases)
    {
        // The tile data is built as an object and not as text, because JSON has no number literals
        // for NaN or infinity. The var made from it below takes a counted reference, so the object
        // needs no delete.
        auto* o = new juce::DynamicObject();
        o->setProperty ("Type", "TableEditor");
        o->setProperty ("ProcessorId", "Tables");
        o->setProperty ("Index", c.index);

        auto* tile = tiles.add (new FloatingTile (&mc, nullptr, juce::var (o)));
        tile->setSize (400, 300);
        auto* p = dynamic_cast<TableEditorPanel*> (tile->getCurrentFloatingPanel());
        ASSERT_NE (p, nullptr);

        EXPECT_NE (p->getConnectedProcessor(), nullptr) << c.index;
        EXPECT_EQ (p->getCurrentIndex(), c.expected) << c.index;
        // Only the last case lands on an existing table (0 or 1). The saturated maximum is a set
        // index, but it lies outside the data and so gives no content, just as -1 does.
        EXPECT_EQ (p->getContent() != nullptr, c.expected == 1) << c.index;
        // Painting is part of the check: a connected panel without content must get through a
        // paint at every one of these indexes.
        paintComponent (*tile);
    }
}

TEST_F (ProcessorPanels, ATitlePropertyIsKeptExactly)
{
    addData ("Tables", 1, 0);
    // A given title replaces the generated one completely: the result is "Curve", with no module
    // name appended as in "TableEditor: Tables".
    auto* p = build<TableEditorPanel> (R"({"Type": "TableEditor", "Title": "Curve", "ProcessorId": "Tables", "Index": 0})");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getCustomTitle(), "Curve");
}

TEST_F (ProcessorPanels, EditorPanelsListTheModulesTheyCanShow)
{
    // All three modules have the same type id, so only the data they hold can tell them apart.
    // "Both" must appear in both lists.
    addData ("Tables", 2, 0);
    addData ("Packs", 0, 1);
    addData ("Both", 1, 1);

    auto* tables = build<TableEditorPanel> (R"({"Type": "TableEditor"})");
    auto* packs = build<SliderPackPanel> (R"({"Type": "SliderPackEditor"})");
    ASSERT_NE (tables, nullptr);
    ASSERT_NE (packs, nullptr);

    juce::StringArray t, s;
    tables->listConnectableModules (t);
    packs->listConnectableModules (s);
    // The order counts as well: modules are listed in the order in which they were added to the
    // chain.
    EXPECT_EQ (t, juce::StringArray ({ "Tables", "Both" }));
    EXPECT_EQ (s, juce::StringArray ({ "Packs", "Both" }));
    EXPECT_EQ (tables->getAcceptedTypeId(), juce::Identifier ("unsupported"));

    // The module selector follows a tree change.
    tables->moduleListChanged (nullptr, ProcessorChangeHandler::EventType::Nothing);
    // Two modules give three items, and the first module sits at position 1, behind one leading
    // entry.
    EXPECT_EQ (tables->getModuleSelector().getNumItems(), 3);
    EXPECT_EQ (tables->getModuleSelector().getItemText (1), "Tables");
}

TEST_F (ProcessorPanels, APlotterFeedsFromTheModulationItShows)
{
    auto* gain = chain->getGainChain();
    ASSERT_NE (gain, nullptr);

    auto* p = build<PlotterPanel> ("{\"Type\": \"Plotter\", \"ProcessorId\": \"" + gain->getId() + "\"}");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getAcceptedTypeId(), juce::Identifier ("LFO"));

    auto* plotter = dynamic_cast<Plotter*> (p->getContent());
    ASSERT_NE (plotter, nullptr);
    // Connecting hands the modulation chain the address of the plotter's queue. That is a bare
    // pointer from the engine into the user interface, which is why the test detaches it at the
    // end.
    EXPECT_EQ (gain->getPlotter(), &plotter->getQueue());

    juce::StringArray ids;
    p->listConnectableModules (ids);
    EXPECT_TRUE (ids.contains (gain->getId()));
    // The root chain is a sound generator and not a modulation source, so the plotter must not
    // offer it.
    EXPECT_FALSE (ids.contains ("Master Chain"));

    // Detaches the queue while the plotter still exists. The fixture deletes its tiles before the
    // chain, so a pointer left behind could outlive the queue it points to.
    gain->setPlotter (nullptr);
}

TEST_F (ProcessorPanels, TheSamplerConnectorIsAThinBarWithoutTitle)
{
    auto* p = build<GlobalConnectorPanel<ModulatorSampler>> (R"({"Type": "GlobalConnectorStreamingSampler"})");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getFixedHeight(), 18);
    EXPECT_FALSE (p->showTitleInPresentationMode());
    EXPECT_EQ (p->getAcceptedTypeId(), juce::Identifier ("Skip"));

    // No sampler in the tree: a preset load leaves it as it was.
    p->presetLoaded();
    EXPECT_EQ (p->getConnectedProcessor(), nullptr);
}

TEST_F (ProcessorPanels, TheSamplerConnectorConnectsTheSamplerPanelsOfItsLayout)
{
    /** A panel that follows samplers, as the sample editors do. */
    struct SamplerPanel : public PanelWithProcessorConnection
    {
        using PanelWithProcessorConnection::PanelWithProcessorConnection;
        juce::Identifier getTypeId() const override { return "TestSamplerPanel"; }
        juce::Identifier getAcceptedTypeId() const override { return "StreamingSampler"; }
        // Gives content for whatever index arrives, so the test depends only on whether the
        // connector reaches the panel and which module and index it passes.
        juce::Component* createContentForIndex (int) override { return new juce::Component(); }
        void listConnectableModules (juce::StringArray&) override {}
    };

    auto* sampler = new ModulatorSampler (&mc, "Sampler", 4);
    chain->getHandler()->add (sampler, nullptr);

    // The outer container holds the connector, a note and a second container with a note of its
    // own. The two notes are placeholders whose tiles receive a SamplerPanel below.
    auto* root = tiles.add (new FloatingTile (&mc, nullptr, juce::JSON::parse (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "GlobalConnectorStreamingSampler"}, {"Type": "Note"}, {"Type": "VerticalTile", "Content": [{"Type": "Note"}]}]})")));
    root->setSize (400, 400);

    auto* container = dynamic_cast<FloatingTileContainer*> (root->getCurrentContent());
    ASSERT_NE (container, nullptr);
    auto* connector = dynamic_cast<GlobalConnectorPanel<ModulatorSampler>*> (container->getComponent (0)->getCurrentContent());
    ASSERT_NE (connector, nullptr);

    auto* first = container->getComponent (1);
    first->setContentComponent (new SamplerPanel (first));
    auto* inner = dynamic_cast<FloatingTileContainer*> (container->getComponent (2)->getCurrentContent());
    ASSERT_NE (inner, nullptr);
    // This panel sits one container deeper than the connector. A connector that looked only at its
    // direct neighbours would miss it.
    auto* nested = inner->getComponent (0);
    nested->setContentComponent (new SamplerPanel (nested));

    // A preset load makes the connector find the sampler in the module tree, connect itself and
    // pass the sampler on to the panels of its layout that accept its type.
    connector->presetLoaded();
    EXPECT_EQ (connector->getConnectedProcessor(), sampler);

    for (auto* tile : { first, nested })
    {
        auto* panel = dynamic_cast<SamplerPanel*> (tile->getCurrentContent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getConnectedProcessor(), sampler);
        // The panels are connected with index 0 and not with the unset -1, under which an indexed
        // panel would stay empty.
        EXPECT_EQ (panel->getCurrentIndex(), 0);
    }
}

//==============================================================================
TEST_F (ProcessorPanels, DisplayPanelsCarryTheirColourTables)
{
    struct Case
    {
        const char* type;
        juce::uint32 colours[5]; // bg, text, item1, item2, item3
    };

    // base: the tile content's own default is kept.
    constexpr juce::uint32 base = 0x12345678;

    // The order of the columns is the order of the colour indexes used in the loop below. An entry
    // equal to base is never compared as a colour; it selects the default of a fresh colour
    // holder.
    const Case cases[] = {
        { "AHDSRGraph", { 0x00000000, base, 0x1affffff, 0x80ffffff, 0x0dffffff } },
        { "DraggableFilterPanel", { 0x00000000, 0xffffffff, 0x80ffffff, 0x33000000, base } },
        { "FilterDisplay", { 0xff333333, 0xffffffff, 0xffffffff, 0x80ffffff, 0x33ffffff } },
        { "Waveform", { 0x00000000, base, 0xffffffff, 0x80ffffff, base } },
        { "AudioAnalyser", { 0xff333333, base, 0xff888888, 0xff444444, base } },
        { "MidiOverlayPanel", { 0x25000000, 0xffffffff, 0xff888888, 0xff444444, 0xffffffff } },
    };

    const FloatingTileContent::ColourHolder plain;

    for (const auto& c : cases)
    {
        auto* p = build<FloatingTileContent> ("{\"Type\": \"" + juce::String (c.type) + "\"}");
        ASSERT_NE (p, nullptr) << c.type;
        EXPECT_EQ (p->getTypeId().toString(), c.type);

        for (int i = 0; i < 5; ++i)
        {
            // For "AHDSRGraph", index 1 is base, so the fresh holder's default 1 is expected,
            // while index 2 expects 0x1affffff as written.
            const auto expected = c.colours[i] == base ? plain.getDefaultColour (i).getARGB() : c.colours[i];
            // The JSON has no ColourData, so the colour in use and the default in the panel's own
            // holder must both equal the table entry.
            EXPECT_EQ (p->getStyleColour (i).getARGB(), expected) << c.type << " colour " << i;
            EXPECT_EQ (p->getColourHolder().getDefaultColour (i).getARGB(), expected) << c.type << " default " << i;
        }
    }
}

TEST_F (ProcessorPanels, AFilterDisplayIsOpaqueExactlyWithAnOpaqueBackground)
{
    addEffect (new PolyFilterEffect (&mc, "Filter", 4));

    auto* opaque = build<FilterGraph::Panel> (R"({"Type": "FilterDisplay", "ProcessorId": "Filter"})");
    ASSERT_NE (opaque, nullptr);
    ASSERT_NE (opaque->getGraph(), nullptr);
    // The default background has alpha 0xff. JUCE does not paint what lies behind an opaque
    // component, so the flag may be set only when the background really covers everything.
    EXPECT_TRUE (opaque->getGraph()->isOpaque());
    EXPECT_EQ (opaque->getGraph()->findColour (FilterGraph::bgColour), juce::Colour (0xff333333));

    // Alpha 0x80 lets the parent show through, so the graph must give up its opaque flag or the
    // area behind it would not be drawn.
    auto* clear = build<FilterGraph::Panel> (R"({"Type": "FilterDisplay", "ProcessorId": "Filter", "ColourData": {"bgColour": "0x80333333"}})");
    ASSERT_NE (clear, nullptr);
    ASSERT_NE (clear->getGraph(), nullptr);
    EXPECT_FALSE (clear->getGraph()->isOpaque());
    EXPECT_EQ (clear->getGraph()->findColour (FilterGraph::bgColour), juce::Colour (0x80333333));

    // The flat background fills the whole display.
    clear->setSize (200, 100);
    opaque->setSize (200, 100);
    EXPECT_TRUE (areaIs (paintComponent (*opaque->getGraph()), { 0, 0, 4, 4 }, juce::Colour (0xff333333)));
}

TEST_F (ProcessorPanels, AFilterEffectStartsAsALowPassAndFollowsItsCoefficients)
{
    auto* filter = addEffect (new PolyFilterEffect (&mc, "Filter", 4));
    auto* p = build<FilterGraph::Panel> (R"({"Type": "FilterDisplay", "ProcessorId": "Filter"})");
    ASSERT_NE (p, nullptr);
    auto* graph = p->getGraph();
    ASSERT_NE (graph, nullptr);
    // A filter effect is drawn as one curve, and it is polled by the panel's timer every 30
    // milliseconds. The EQ differs: it has one curve per band and updates on change messages.
    ASSERT_EQ (graph->getNumFilters(), 1);
    EXPECT_TRUE (p->isTimerRunning());
    EXPECT_EQ (p->getTimerInterval(), 30);

    // 100 Hz low-pass: flat below, -3 dB at the corner, falling above.
    auto* band = graph->getFilterInfo (0);
    EXPECT_NEAR (band->getMagnitude (10.0), 1.0, 0.01);
    EXPECT_NEAR (band->getMagnitude (100.0), 1.0 / std::sqrt (2.0), 0.01);
    // One decade above the corner a two-pole low-pass has dropped by about 40 dB, a gain near
    // 0.01, which passes. A single pole would still give about 0.1 and fail.
    EXPECT_LT (band->getMagnitude (1000.0), 0.02);

    p->timerCallback();
    const auto c = filter->getCurrentCoefficients();
    // The reference is a separate FilterInfo loaded with the effect's current coefficients. The
    // tight tolerance shows that the graph draws those coefficients and not an approximation. The
    // band pointer was fetched before the timer call, so the update must keep that object alive.
    EXPECT_NEAR (band->getMagnitude (5000.0), std::abs (FilterGraph::FilterInfo ([&] { FilterGraph::FilterInfo i; i.setCoefficients (c); return i; }()).getMagnitude (5000.0)), 1.0e-9);

    filter->setBypassed (true);
    // The graph learns of the bypass only on a timer tick, so the callback has to run between
    // setting the flag and checking it.
    p->timerCallback();
    EXPECT_TRUE (graph->isBypassed());
    filter->setBypassed (false);
}

TEST_F (ProcessorPanels, TheFilterAxisIsLogarithmicFrom20HzTo20kHz)
{
    FilterGraph graph;
    // Width 505 leaves 500 pixels for the axis after the margins. 632.455 Hz is 20 times the
    // square root of 1000, the logarithmic middle, so it lands at 2.5 + 250 = 252.5.
    graph.setSize (505, 100);

    // x = 2.5 + (w - 5) * ln (f / 20) / ln 1000
    for (auto [f, x] : { std::pair<float, float> { 20.0f, 2.5f }, { 20000.0f, 502.5f }, { 632.455f, 252.5f } })
        EXPECT_NEAR (graph.freqToX (f), x, 0.05f) << f;
}

TEST_F (ProcessorPanels, AnEqDisplayRebuildsItsBandsOnlyWhenTheirNumberChanges)
{
    auto* eq = addEffect (new CurveEq (&mc, "EQ"));
    eq->addFilterBand (1000.0, 6.0);

    auto* p = build<FilterGraph::Panel> (R"({"Type": "FilterDisplay", "ProcessorId": "EQ"})");
    ASSERT_NE (p, nullptr);
    auto* graph = p->getGraph();
    ASSERT_NE (graph, nullptr);
    EXPECT_FALSE (p->isTimerRunning());
    ASSERT_EQ (graph->getNumFilters(), 1);
    // A band of 6 dB at 1000 Hz must peak at about 6 dB there. The graph returns a linear gain, so
    // it is converted before comparing.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (graph->getFilterInfo (0)->getMagnitude (1000.0)), 6.0, 0.2);

    auto* first = graph->getFilterInfo (0);
    eq->addFilterBand (5000.0, -6.0);
    // Calls the listener directly in place of waiting for the change message. The count goes from
    // one band to two, so the graph rebuilds, and FilterInfo pointers taken earlier must be
    // fetched again.
    p->changeListenerCallback (eq);
    ASSERT_EQ (graph->getNumFilters(), 2);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (graph->getFilterInfo (1)->getMagnitude (5000.0)), -6.0, 0.2);

    // Same number of bands: updated in place.
    first = graph->getFilterInfo (0);
    // Switching a band off leaves the number of bands at two, so this change must take the
    // in-place path.
    eq->getFilterBand (1)->enabled = false;
    p->changeListenerCallback (eq);
    // An unchanged address shows that the bands were not rebuilt, while the check after it shows
    // that the new state still arrived.
    EXPECT_EQ (graph->getFilterInfo (0), first);
    EXPECT_FALSE (graph->getFilterInfo (1)->enabled);

    // The overlay shares its panel's colours out to its parts: the graph's fill is the default
    // first item colour, 0x80ffffff, and the spectrum's fill is the third item colour, overridden
    // here to tell them apart.
    auto* overlay = build<FilterDragOverlay::Panel> (R"({"Type": "DraggableFilterPanel", "ProcessorId": "EQ", "ColourData": {"itemColour3": "0xff00ff00"}})");
    ASSERT_NE (overlay, nullptr);
    auto* content = dynamic_cast<FilterDragOverlay*> (overlay->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->findColour (FilterDragOverlay::dragComponentColour), juce::Colours::white);
    EXPECT_EQ (content->getFilterGraph().findColour (FilterGraph::fillColour), juce::Colour (0x80ffffff));
    EXPECT_EQ (content->getSpectrumDisplay().findColour (RingBufferComponentBase::fillColour), juce::Colour (0xff00ff00));
    EXPECT_FALSE (content->isOpaque());
}

TEST_F (ProcessorPanels, TheAnalyserShowsOneOfThreeViewsByIndex)
{
    // Both modules hold one display buffer and differ only in type id, so the checks below show
    // that the type decides.
    addData ("Scope", 0, 0, 1, "Analyser");
    addData ("NotOne", 0, 0, 1, "SomethingElse");

    struct Case
    {
        int index;
        bool hasContent;
    };

    // The index selects the view and not a display buffer: the module has a single buffer, yet 0,
    // 1 and 2 all give content. 3 is past the last view and -1 is unset; both stay connected but
    // empty.
    for (auto c : { Case { 0, true }, Case { 1, true }, Case { 2, true }, Case { 3, false }, Case { -1, false } })
    {
        auto* p = build<AudioAnalyserComponent::Panel> ("{\"Type\": \"AudioAnalyser\", \"ProcessorId\": \"Scope\", \"Index\": "
                                                        + juce::String (c.index) + "}");
        ASSERT_NE (p, nullptr);
        EXPECT_NE (p->getConnectedProcessor(), nullptr);
        auto* content = dynamic_cast<AudioAnalyserComponent*> (p->getContent());
        EXPECT_EQ (content != nullptr, c.hasContent) << c.index;

        if (content != nullptr)
        {
            const bool rightKind = c.index == 0   ? dynamic_cast<Goniometer*> (content) != nullptr
                                   : c.index == 1 ? dynamic_cast<Oscilloscope*> (content) != nullptr
                                                  : dynamic_cast<FFTDisplay*> (content) != nullptr;
            EXPECT_TRUE (rightKind) << c.index;
            auto* display = dynamic_cast<RingBufferComponentBase*> (content);
            ASSERT_NE (display, nullptr);
            EXPECT_NE (display->getRingBuffer(), nullptr);
            EXPECT_TRUE (content->isOpaque());
            EXPECT_EQ (content->getAnalyserColour (12), p->getAnalyserPanelColour (12));
        }
    }

    // This panel names no module. The view names and the list of modules must be available without
    // a connection, since they are what a user picks from.
    auto* p = build<AudioAnalyserComponent::Panel> (R"({"Type": "AudioAnalyser"})");
    juce::StringArray names, modules;
    p->listIndexNames (names);
    p->listConnectableModules (modules);
    EXPECT_EQ (names, juce::StringArray ({ "Goniometer", "Oscilloscope", "Spectral Analyser" }));
    EXPECT_EQ (modules, juce::StringArray ({ "Scope" }));

    // A module of another type gives an empty panel.
    auto* other = build<AudioAnalyserComponent::Panel> (R"({"Type": "AudioAnalyser", "ProcessorId": "NotOne", "Index": 0})");
    EXPECT_EQ (other->getContent(), nullptr);
}

TEST_F (ProcessorPanels, AnEnvelopeGraphNeedsADisplayBuffer)
{
    // Two modules of the same type, one with a display buffer and one without, so the buffer alone
    // decides whether a graph appears.
    addData ("WithBuffer", 0, 0, 1, "AHDSR");
    addData ("WithoutBuffer", 0, 0, 0, "AHDSR");

    auto* shown = build<AhdsrEnvelope::Panel> (R"({"Type": "AHDSRGraph", "ProcessorId": "WithBuffer"})");
    auto* graph = dynamic_cast<AhdsrGraph*> (shown->getContent());
    ASSERT_NE (graph, nullptr);
    // The graph's fill is the panel's first item colour and its outline the third, with the
    // defaults from the colour table test.
    EXPECT_EQ (graph->findColour (AhdsrGraph::fillColour), juce::Colour (0x1affffff));
    EXPECT_EQ (graph->findColour (AhdsrGraph::outlineColour), juce::Colour (0x0dffffff));
    EXPECT_FALSE (graph->isOpaque());

    auto* empty = build<AhdsrEnvelope::Panel> (R"({"Type": "AHDSRGraph", "ProcessorId": "WithoutBuffer"})");
    EXPECT_NE (empty->getConnectedProcessor(), nullptr);
    EXPECT_EQ (empty->getContent(), nullptr);
}

TEST_F (ProcessorPanels, AWaveformPanelWithoutIndexShowsTableZero)
{
    chain->getHandler()->add (new WavetableSynth (&mc, "Wave", 4), nullptr);

    // No index is given, yet there is content: this panel turns an unset index into 0, whereas a
    // table editor would stay empty.
    auto* p = build<WaveformComponent::Panel> (R"({"Type": "Waveform", "ProcessorId": "Wave"})");
    ASSERT_NE (p, nullptr);
    auto* display = dynamic_cast<WaveformDisplayComponent*> (p->getContent());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->waveformIndex, 0);
    EXPECT_EQ (display->findColour (RingBufferComponentBase::fillColour), juce::Colours::white);

    juce::StringArray modules;
    p->listConnectableModules (modules);
    EXPECT_EQ (modules, juce::StringArray ({ "Wave" }));
}

//==============================================================================
struct MidiOverlays : public PanelFixture
{
    // The base constructor has already built the root chain when this body runs. The player goes
    // into the chain's MIDI processors and not among its effects.
    MidiOverlays()
    {
        player = new MidiPlayer (&mc, "Player");
        chain->getMidiProcessorChain()->getHandler()->add (player, nullptr);
    }

    // An index of -1 is passed on as it is, so a test can ask for the state without an overlay.
    MidiOverlayPanel* overlayPanel (int index, int w = 400, int h = 100)
    {
        return build<MidiOverlayPanel> ("{\"Type\": \"MidiOverlayPanel\", \"ProcessorId\": \"Player\", \"Index\": "
                                            + juce::String (index) + "}",
                                        w, h);
    }

    // Not owned here: the pointer was handed to the handler, so tests use it but never delete it.
    MidiPlayer* player = nullptr;
};

TEST_F (MidiOverlays, TheIndexPicksTheOverlayAndItsHeight)
{
    struct Case
    {
        int index;
        int height;
    };

    // Height 0 goes together with having no content. That covers the unset index -1 as well as 3,
    // which is one past the last overlay.
    for (auto c : { Case { -1, 0 }, Case { 0, 40 }, Case { 1, 80 }, Case { 2, 92 }, Case { 3, 0 } })
    {
        auto* p = overlayPanel (c.index);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getFixedHeight(), c.height) << c.index;
        EXPECT_EQ (p->getContent() != nullptr, c.height > 0) << c.index;
    }

    auto* p = overlayPanel (0);
    juce::StringArray names, modules;
    p->listIndexNames (names);
    p->listConnectableModules (modules);
    EXPECT_EQ (names, juce::StringArray ({ "Drag 'n Drop", "Midi Viewer", "Looper" }));
    EXPECT_EQ (modules, juce::StringArray ({ "Player" }));
    EXPECT_EQ (p->getAcceptedTypeId(), juce::Identifier ("MidiPlayer"));
}

TEST_F (MidiOverlays, OverlaysTakeThePanelsColoursNotTheirOwn)
{
    auto* p = overlayPanel (0, 300, 40);
    auto* dropper = dynamic_cast<MidiFileDragAndDropper*> (p->getContent());
    ASSERT_NE (dropper, nullptr);
    // The expected values are the MidiOverlayPanel row of the colour table test: background, text
    // and first item colour. They must be set on the overlay when the panel creates it.
    EXPECT_EQ (dropper->findColour (MidiPlayerBaseType::bgColourId), juce::Colour (0x25000000));
    EXPECT_EQ (dropper->findColour (MidiPlayerBaseType::textColourId), juce::Colours::white);
    EXPECT_EQ (dropper->findColour (MidiPlayerBaseType::itemColour1Id), juce::Colour (0xff888888));
    EXPECT_EQ (dropper->getText(), "Drop MIDI file here");

    // The background fills the drop area; the hover outline is the third item colour.
    EXPECT_TRUE (areaIs (paintComponent (*dropper), { 0, 0, 5, 5 }, juce::Colour (0x25000000)));
    // An empty file list still sets the hover state; whether files are acceptable is decided
    // separately in isInterestedInFileDrag.
    dropper->fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (dropper->isHovered());
    EXPECT_TRUE (areaIs (paintComponent (*dropper), { 0, 0, 3, 3 }, juce::Colours::white));
    dropper->fileDragExit ({});
    EXPECT_FALSE (dropper->isHovered());
}

TEST_F (MidiOverlays, OnlyOneFileWithMidInItsExtensionMayBeDropped)
{
    auto* p = overlayPanel (0);
    auto* dropper = dynamic_cast<MidiFileDragAndDropper*> (p->getContent());
    ASSERT_NE (dropper, nullptr);

    struct Case
    {
        juce::StringArray files;
        bool accepted;
    };

    // The extension has to contain "mid" in lower case: ".midi" passes, ".MID" does not.
    // "/tmp/mid" has the letters in its name but no extension. Two files are refused although each
    // would pass alone, and an empty list is refused too.
    const Case cases[] = {
        { { "/tmp/a.mid" }, true },
        { { "/tmp/a.midi" }, true },
        { { "/tmp/a.MID" }, false },
        { { "/tmp/a.wav" }, false },
        { { "/tmp/mid" }, false },
        { { "/tmp/a.mid", "/tmp/b.mid" }, false },
        { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dropper->isInterestedInFileDrag (c.files), c.accepted) << c.files.joinIntoString (",");
}

TEST_F (MidiOverlays, TheLooperLaysOutItsRowAndAddsNumberedLoops)
{
    auto* p = overlayPanel (2, 400, 92);
    auto* looper = dynamic_cast<MidiLooper*> (p->getContent());
    ASSERT_NE (looper, nullptr);

    auto& box = looper->getLengthSelector();
    EXPECT_EQ (box.getName(), "Loop Length");
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "1 Bar");
    // The item id is the number of bars, not the position: the third entry, "4 Bars", has id 4.
    // Selecting by id therefore gives the loop length directly.
    EXPECT_EQ (box.getItemId (1), 2);
    EXPECT_EQ (box.getItemText (2), "4 Bars");
    EXPECT_EQ (box.getItemId (2), 4);
    EXPECT_EQ (box.getSelectedId(), 1);

    // The row is filled from the left: 128 pixels for the box, then three buttons of 70, starting
    // at 128, 198 and 268 and ending at 338 of 400.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 128, 32));
    EXPECT_EQ (looper->getAddButton().getBounds(), juce::Rectangle<int> (128, 0, 70, 32));
    EXPECT_EQ (looper->getClearButton().getBounds(), juce::Rectangle<int> (198, 0, 70, 32));
    EXPECT_EQ (looper->getUndoButton().getBounds(), juce::Rectangle<int> (268, 0, 70, 32));

    // At width 100 the box wants 128 and takes all there is, so nothing is left for the buttons.
    // Their width must come out as 0 and never negative.
    looper->setSize (100, 40);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 100, 32));

    for (auto* b : { &looper->getAddButton(), &looper->getClearButton(), &looper->getUndoButton() })
        EXPECT_EQ (b->getWidth(), 0);

    // No notification is needed, because the selected length is read when the add button is
    // clicked.
    box.setSelectedId (2, juce::dontSendNotification);

    for (int i = 1; i <= 3; ++i)
    {
        looper->buttonClicked (&looper->getAddButton());
        auto s = player->getCurrentSequence();
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->getId().toString(), "Loop " + juce::String (i));
        EXPECT_DOUBLE_EQ (s->getTimeSignature().numBars, 2.0);
        // Two bars of four quarters each make 8 quarters. Each click adds a new loop, numbered
        // from 1, and makes it the current sequence.
        EXPECT_DOUBLE_EQ (s->getLengthInQuarters(), 8.0);
    }

    EXPECT_EQ (player->getNumSequences(), 3);

    // Undo without an undo manager does nothing; Clear empties the current track.
    looper->buttonClicked (&looper->getUndoButton());
    looper->buttonClicked (&looper->getClearButton());
    // Clear removes the events of the current track and not the sequence itself, so all three
    // loops remain.
    EXPECT_EQ (player->getNumSequences(), 3);
}

TEST_F (MidiOverlays, TheLoopersClearEmptiesTheRunningRecordingToo)
{
    auto* p = overlayPanel (2, 400, 92);
    auto* looper = dynamic_cast<MidiLooper*> (p->getContent());
    ASSERT_NE (looper, nullptr);
    // The player gets its sample rate and block size before it records.
    player->prepareToPlay (44100.0, 512);
    looper->buttonClicked (&looper->getAddButton());
    ASSERT_NE (player->getCurrentSequence(), nullptr);
    player->record (0);

    // A held note and a controller wait in the running pass.
    TaivEvent on (TaivEvent::Type::NoteOn, 1, 60, 100);
    TaivEvent cc (TaivEvent::Type::Controller, 1, 1, 64);
    on.setTimestamp (100);
    cc.setTimestamp (200);
    player->processEvent (on);
    player->processEvent (cc);
    // The note counts as a recorded pair although its note-off has not arrived yet, so Clear has
    // to deal with half-finished pairs.
    ASSERT_EQ (player->getNumRecordedNotePairs(), 1);
    ASSERT_EQ (player->getNumRecordedSingleEvents(), 1);

    looper->buttonClicked (&looper->getClearButton());
    EXPECT_EQ (player->getNumRecordedNotePairs(), 0);
    EXPECT_EQ (player->getNumRecordedSingleEvents(), 0);

    // Their note-off and the next merge bring nothing back.
    TaivEvent off (TaivEvent::Type::NoteOff, 1, 60, 0);
    // The note-off takes the event id of the note-on, making it the true partner of the cleared
    // note. It must neither revive that note nor leave an event for the merge to write.
    off.setEventId (on.getEventId());
    off.setTimestamp (300);
    player->processEvent (off);
    player->mergeRecordedEvents();
    EXPECT_EQ (player->getCurrentSequence()->getTrackCopy().getNumEvents(), 0);
}

TEST_F (MidiOverlays, TheViewerSeeksOnlyWhileThePlayerPlays)
{
    auto* p = overlayPanel (1, 200, 80);
    auto* viewer = dynamic_cast<SimpleMidiViewer*> (p->getContent());
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->getTimerInterval(), 50);

    TaivMidiSequence::Ptr s = new TaivMidiSequence();
    s->createEmptyTrack();
    player->addSequence (s, true);

    const auto before = player->getAttribute (MidiPlayer::CurrentPosition);
    viewer->mouseDown (mouseEventAt (*viewer, { 100.0f, 10.0f }));
    // The position is the mouse x divided by the width of 200: 100 gives 0.5, and the drag to 150
    // gives 0.75.
    EXPECT_DOUBLE_EQ (viewer->getDragPosition(), 0.5);
    viewer->mouseDrag (mouseEventAt (*viewer, { 150.0f, 10.0f }, leftButton, { 100.0f, 10.0f }));
    EXPECT_DOUBLE_EQ (viewer->getDragPosition(), 0.75);
    viewer->mouseUp (mouseEventAt (*viewer, { 150.0f, 10.0f }, leftButton, { 100.0f, 10.0f }));

    // A drag position of -1 means that no drag is under way. With the player stopped the marker
    // follows the mouse, but the release changes neither position nor play state.
    EXPECT_DOUBLE_EQ (viewer->getDragPosition(), -1.0);
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentPosition), before);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop);
}

TEST_F (MidiOverlays, TheViewerSeeksWhereTheMouseIsReleasedWhilePlaying)
{
    auto* p = overlayPanel (1, 200, 80);
    auto* viewer = dynamic_cast<SimpleMidiViewer*> (p->getContent());
    ASSERT_NE (viewer, nullptr);

    TaivMidiSequence::Ptr s = new TaivMidiSequence();
    s->createEmptyTrack();
    s->setLengthInQuarters (4.0);
    player->addSequence (s, true);
    ASSERT_TRUE (player->play (0));

    viewer->mouseDown (mouseEventAt (*viewer, { 20.0f, 10.0f }));
    // Pressing the mouse halts a running player for the length of the drag; the release starts it
    // again at the new position.
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop);
    viewer->mouseUp (mouseEventAt (*viewer, { 150.0f, 10.0f }, leftButton, { 20.0f, 10.0f }));

    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Play);
    // The release point counts: 150 of 200 is 0.75, whereas the press at 20 would have given 0.1.
    // The tolerance allows for float rounding.
    EXPECT_NEAR (player->getAttribute (MidiPlayer::CurrentPosition), 0.75f, 1.0e-4f);
    EXPECT_DOUBLE_EQ (viewer->getDragPosition(), -1.0);
    player->stop (0);
}

TEST_F (MidiOverlays, ADroppedFileBecomesThePlayersSequence)
{
    auto* p = overlayPanel (0);
    auto* dropper = dynamic_cast<MidiFileDragAndDropper*> (p->getContent());
    ASSERT_NE (dropper, nullptr);

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    // At 960 ticks per quarter the note from 0 to 960 is exactly one quarter long. It is the
    // file's only note, hence the single rectangle expected below.
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);

    juce::TemporaryFile temp (".mid");
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // dropper reads it.
        juce::FileOutputStream out (temp.getFile());
        ASSERT_TRUE (midi.writeTo (out));
    }

    dropper->fileDragEnter ({ temp.getFile().getFullPathName() }, 0, 0);
    dropper->filesDropped ({ temp.getFile().getFullPathName() }, 0, 0);
    // The dropper takes over the new sequence through the player's notification, so its held
    // sequence and text are checked only after delivery.
    player->deliverPendingNotification();

    EXPECT_FALSE (dropper->isHovered());
    ASSERT_NE (player->getCurrentSequence(), nullptr);
    EXPECT_EQ (dropper->getHeldSequence(), player->getCurrentSequence());
    EXPECT_EQ (dropper->getText(), "Drop MIDI file or Drag to external target");
    EXPECT_EQ (player->getCurrentSequence()->getRectangleList().getNumRectangles(), 1);

    // The right button asks for a file through the dialog service.
    dropper->mouseDown (mouseEventAt (*dropper, { 5.0f, 5.0f }, rightButton));
    pumpMessages();
}

TEST_F (MidiOverlays, DraggingOutWritesALegalTempFileThatGoesTwoSecondsLater)
{
    auto* p = overlayPanel (0);
    auto* dropper = dynamic_cast<MidiFileDragAndDropper*> (p->getContent());
    ASSERT_NE (dropper, nullptr);
    // With no sequence held there is nothing to write, and the result is an empty File.
    EXPECT_EQ (dropper->writeDragFile(), juce::File());

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    struct Case
    {
        const char* id;
        const char* expectedStart;
    };

    // Path parts must not survive in the file name: "../../escape" is reduced to "escape". When
    // nothing usable remains, as with ".." or a missing id, the name falls back to "temp".
    for (auto c : { Case { "", "temp" }, Case { "Groove", "Groove" }, Case { "../../escape", "escape" }, Case { "..", "temp" } })
    {
        TaivMidiSequence::Ptr s = new TaivMidiSequence();

        // A juce::Identifier must not be empty, so the case without a name leaves the id unset.
        if (juce::String (c.id).isNotEmpty())
            s->setId (juce::Identifier (c.id));

        s->createEmptyTrack();
        player->addSequence (s, true);
        player->deliverPendingNotification();
        ASSERT_NE (dropper->getHeldSequence(), nullptr) << c.id;

        const auto f = dropper->writeDragFile();
        ASSERT_TRUE (f.existsAsFile()) << c.id;
        // The parent must be the temp directory itself, so an id cannot move the file elsewhere.
        // Only the start of the name is compared below, which leaves room for a suffix.
        EXPECT_EQ (f.getParentDirectory(), temp) << c.id;
        EXPECT_EQ (f.getFileExtension(), ".mid");
        EXPECT_TRUE (f.getFileNameWithoutExtension().startsWith (c.expectedStart)) << f.getFullPathName();

        auto* caller = dropper->externalDragEnded (f);
        ASSERT_NE (caller, nullptr);
        // The file outlives the end of the drag by 2000 milliseconds, which gives the drop target
        // time to read it. Calling the timer by hand then stands for the delay, and the file must
        // be gone.
        EXPECT_EQ (caller->getTimerInterval(), 2000);
        EXPECT_TRUE (f.existsAsFile());
        caller->timerCallback();
        EXPECT_FALSE (f.existsAsFile()) << c.id;
    }
}

} // namespace
} // namespace taiv::test

/*
 * Checks the layout function and the slot menu on their own, then editors made for the analyser
 * displays: their sizes, the outline of an external slot and the index a menu result leads to.
 * Layout and menu items are computed from plain numbers, so those tests need no node. The other
 * tests build an editorT on the slot of a NodeHarness and read the index back from the editor.
 */
#include "ui/network_editor/DisplayBufferEditor.h"

#include "dsp_network/analyse/AnalyseNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/data_editors/AnalyserDisplays.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::data::ui::pimpl;
using namespace scriptnode::test;

TEST (DisplayBufferEditor, LayoutOfEachKind)
{
    struct Case { int w, h; bool drag; juce::Rectangle<int> display, button, handle; };
    const Case cases[] = {
        { 512, 256, false, { 0, 3, 456, 253 }, { 487, 231, 22, 22 }, {} },
        { 256, 256, false, { 0, 3, 200, 253 }, { 231, 231, 22, 22 }, {} },
        { 512, 130, true, { 0, 3, 512, 89 }, { 487, 105, 22, 22 }, { 30, 104, 452, 24 } },
        { 10, 2, false, { 0, 2, 0, 0 }, { 13, 3, 0, 0 }, {} },
    };

    for (auto& c : cases)
    {
        // Without a handle the display leaves 56 pixels of width to the button, so 256 gives 200.
        // With one it keeps all 512 and gives up height instead. At 10 by 2 the sizes stop at 0
        // and never turn negative.
        const auto l = getEditorLayout (c.w, c.h, c.drag);
        EXPECT_EQ (l.button, c.button) << c.w << "x" << c.h;
        EXPECT_EQ (l.dragHandle, c.handle) << c.w << "x" << c.h;
        EXPECT_EQ (l.display, c.display) << c.w << "x" << c.h;
    }
}

TEST (DisplayBufferEditor, SlotMenuItems)
{
    auto items = getSlotMenuItems (3, -1);
    ASSERT_EQ (items.size(), 6);
    // Index i has the id i + 2, so three slots take 2 to 4 and "Add new" follows with 5. The id
    // 9000 does not move with the number of slots.
    const int ids[] = { 1, 2, 3, 4, 5, 9000 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (items[i].id, ids[i]);

    EXPECT_EQ (items[0].text, "Embedded");
    EXPECT_EQ (items[1].text, "External DisplayBuffer Slot #1");
    EXPECT_EQ (items[4].text, "Add new external DisplayBuffer");
    EXPECT_EQ (items[5].text, "Edit Properties");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_FALSE (items[1].ticked);

    // Index 1 is the second slot, which is item 2 because "Embedded" comes first.
    auto second = getSlotMenuItems (3, 1);
    EXPECT_TRUE (second[2].ticked);
    EXPECT_FALSE (second[0].ticked);

    // With a count of -1 both the slots and the "Add new" entry are left out.
    auto alone = getSlotMenuItems (-1, -1);
    ASSERT_EQ (alone.size(), 2);
    EXPECT_EQ (alone[0].text, "Embedded");
    EXPECT_EQ (alone[1].id, 9000);
}

TEST (DisplayBufferEditor, AnalyserEditorsSizeAndMarker)
{
    NodeHarness h ("analyse.fft");
    h.prepare (44100.0, 512, 2);
    editorT<analyse::ui::simple_fft_display> spectrum (h.slot(), nullptr);
    EXPECT_EQ (spectrum.getWidth(), 512);
    EXPECT_EQ (spectrum.getHeight(), 256);
    ASSERT_NE (spectrum.getDisplay(), nullptr);
    EXPECT_EQ (spectrum.getDisplay()->getBounds(), juce::Rectangle<int> (0, 3, 456, 253));
    EXPECT_EQ (spectrum.getExternalButton().getBounds(), juce::Rectangle<int> (487, 231, 22, 22));
    EXPECT_EQ (spectrum.getExternalButton().getName(), "displaybuffer");
    EXPECT_FALSE (spectrum.getExternalButton().getToggleState());

    // Embedded: no frame, no mark; the display in the node editors' look.
    auto plain = taiv::test::paintComponent (spectrum);
    // Dark pixels in the display's top left corner show that an embedded slot has no frame.
    EXPECT_TRUE (taiv::test::areaIs (plain, { 0, 3, 3, 1 }, juce::Colour (0xff060609)));
    EXPECT_TRUE (taiv::test::areaIs (plain, { 4, 8, 3, 3 }, juce::Colour (0xff262626)));

    // "Index" 2: a dashed white frame around the display.
    h.slot()->getSlotTree().setProperty ("Index", 2, nullptr);
    // Set on the slot's tree and not through the menu, yet the editor reports the new index
    // without a message pump.
    EXPECT_EQ (spectrum.getSlotIndex(), 2);
    auto marked = taiv::test::paintComponent (spectrum);
    // Along the top edge: lit dashes with gaps between them.
    auto litAlongTop = [] (const juce::Image& img)
    {
        int lit = 0;
        // Looks at 380 columns, in the last row above the display and its first row. Three in five
        // would be 228, so the limits of 150 and 300 rule out both no line and a solid one.
        for (int x = 20; x < 400; ++x)
            if (juce::jmax (img.getPixelAt (x, 2).getBrightness(), img.getPixelAt (x, 3).getBrightness()) > 0.5f)
                ++lit;
        return lit;
    };

    EXPECT_LT (litAlongTop (plain), 10); // the grid lines only
    const int lit = litAlongTop (marked);
    EXPECT_GT (lit, 150) << lit; // 3 of every 5 pixels
    EXPECT_LT (lit, 300) << lit;
    EXPECT_FALSE (spectrum.getOutline().isEmpty());

    NodeHarness g ("analyse.goniometer");
    editorT<analyse::ui::simple_gon_display> gonio (g.slot(), nullptr);
    EXPECT_EQ (gonio.getBounds(), juce::Rectangle<int> (0, 0, 256, 256));
    // The width follows the same rule as for the spectrum: 256 - 56 = 200.
    EXPECT_EQ (gonio.getDisplay()->getBounds(), juce::Rectangle<int> (0, 3, 200, 253));

    NodeHarness o ("analyse.oscilloscope");
    editorT<analyse::ui::simple_osc_display> osc (o.slot(), nullptr);
    EXPECT_EQ (osc.getBounds(), juce::Rectangle<int> (0, 0, 512, 200));
}

TEST (DisplayBufferEditor, MenuChoicesSetTheIndex)
{
    NodeHarness h ("analyse.oscilloscope");
    h.prepare (44100.0, 512, 2);
    editorT<analyse::ui::simple_osc_display> e (h.slot(), nullptr);

    e.handleMenuResult (0);
    EXPECT_EQ (e.getSlotIndex(), -1);
    // Result 4 gives index 4 - 2 = 2.
    e.handleMenuResult (4);
    EXPECT_EQ (e.getSlotIndex(), 2);
    e.handleMenuResult (1);
    EXPECT_EQ (e.getSlotIndex(), -1);
    // Needs a case of its own, since the rule for slots would turn it into index 8998.
    e.handleMenuResult (9000); // no tile to show it in: nothing happens
    EXPECT_EQ (e.getSlotIndex(), -1);
}

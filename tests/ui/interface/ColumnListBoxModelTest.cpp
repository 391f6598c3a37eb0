/*
 * Drives the list model of a script viewport directly and checks the value, the script callback,
 * item replacement and the painted rows. A click or return key sets the viewport's value, and the
 * callback runs at the next dispatcher tick, so the tests call tick() before they read the
 * script's global counters. The list box is never put on the desktop; it is laid out and painted
 * in memory.
 */
#include "tests/scripting/api/ViewportFixture.h"
#include "ui/interface/ColumnListBoxModel.h"

namespace taiv::test
{
namespace
{

using ScriptCreatedComponentWrappers::ColumnListBoxModel;

/** A list viewport "V" of three lines whose onControl counts its calls; its
    rows in a juce::ListBox off the desktop. */
struct ColumnListFixture : public ViewportFixture
{
    void SetUp() override
    {
        setCallback (JMP::onControl, "function onControl(number, value)\n{\nGlobals.calls++;\nGlobals.last = value;\n}\n");
        runInit ("Content.makeFrontInterface(600, 400);\n"
                 "const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"useList\", true);\nv.set(\"items\", \"a\\nb\\nc\");");
        // Set after the init script has run, so the count starts at zero whatever happened before,
        // and onControl has a number to increment.
        mc.getGlobalVariableObject()->setProperty ("calls", 0);

        listModel = std::make_unique<ColumnListBoxModel> (viewport());
        listModel->setItems (viewport()->getItemLines());
        list.setModel (listModel.get());
        list.setRowHeight (30);
        // Three rows of 30 pixels fill the height of 90 exactly, so no row is cut off and the
        // pixel positions below can be worked out.
        list.setBounds (0, 0, 100, 90);
        list.updateContent();
    }

    // listModel is declared after list and is therefore destroyed before it; without this the list
    // would still point to a deleted model.
    void TearDown() override { list.setModel (nullptr); }

    void tick() { content().getUpdateDispatcher().timerCallback(); }
    int calls() const { return (int) global ("calls"); }

    static juce::MouseEvent click()
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 nullptr, nullptr, juce::Time(), {}, juce::Time(), 1, false);
    }

    juce::ListBox list;
    std::unique_ptr<ColumnListBoxModel> listModel;
};

TEST_F (ColumnListFixture, ClickingARowSetsTheValueAndRunsTheCallback)
{
    EXPECT_EQ (list.getModel()->getNumRows(), 3);

    listModel->listBoxItemClicked (1, click());
    EXPECT_TRUE (sameValue (viewport()->getValue(), 1));
    tick();
    EXPECT_EQ (calls(), 1);
    EXPECT_EQ ((int) global ("last"), 1);

    listModel->listBoxItemClicked (1, click());
    tick();
    EXPECT_EQ (calls(), 2) << "the selected row again runs the callback again";

    listModel->returnKeyPressed (2);
    tick();
    EXPECT_EQ (calls(), 3);
    EXPECT_EQ ((int) global ("last"), 2);

    // This goes through the list box and not through a click or key, the way a value set elsewhere
    // updates the selection. It must not report back to the script.
    list.selectRow (0);
    tick();
    EXPECT_EQ (calls(), 3) << "a selection made for the value runs nothing";
}

TEST_F (ColumnListFixture, ItemsAreReplacedOnlyWhenTheyDiffer)
{
    EXPECT_FALSE (listModel->setItems ({ "a", "b", "c" }));
    EXPECT_TRUE (listModel->setItems ({ "a", "b" }));
    EXPECT_EQ (listModel->getNumRows(), 2);

    // Both results fit the font height plus 15 with the fraction dropped: 14.7 + 15 is 29.7, which
    // gives 29.
    EXPECT_EQ (ColumnListBoxModel::getRowHeightForFont (juce::Font (13.0f)), 28);
    EXPECT_EQ (ColumnListBoxModel::getRowHeightForFont (juce::Font (14.7f)), 29);
}

TEST_F (ColumnListFixture, RowsAreDrawnInTheirColours)
{
    listModel->bgColour = juce::Colour (0xffff0000);
    listModel->itemColour = juce::Colour (0xff00ff00);
    listModel->itemColour2 = juce::Colour (0xff0000ff);
    // Transparent text keeps the glyphs out of the sampled pixels.
    listModel->textColour = juce::Colour (0x00000000);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    list.selectRow (1);

    juce::Image image (juce::Image::ARGB, 100, 90, true);
    {
        juce::Graphics g (image);
        list.paintEntireComponent (g, false);
    }

    // Row 0 covers y 0 to 29 and row 1 covers 30 to 59, so 15 and 45 lie in the middle of each.
    // The top pixel of a row stays list background, which puts the selected row's outline at 31
    // and not at 30.
    EXPECT_EQ (image.getPixelAt (50, 15), juce::Colour (0xffff0000)) << "a plain row";
    EXPECT_EQ (image.getPixelAt (50, 45), juce::Colour (0xff00ff00)) << "the selected row";
    EXPECT_EQ (image.getPixelAt (50, 31), juce::Colour (0xff0000ff)) << "its outline";
    EXPECT_EQ (image.getPixelAt (50, 0), juce::Colour (0xff000000)) << "one pixel of list background above a row";
}

} // namespace
} // namespace taiv::test

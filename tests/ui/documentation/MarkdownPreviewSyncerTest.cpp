/*
 * Checks the link between a text editor and a markdown viewer that show the same text: edits reach
 * the viewer after a pause, and scrolling one side moves the other. The position mapping goes
 * through the elements of the rendered page, each of which knows the line it starts on. The
 * fixture loads the text into both sides and stops the timer this started, so each test begins at
 * rest. Tests call the timer callback and synchronise() directly instead of waiting for events.
 */
#include "ui/documentation/MarkdownPreviewSyncer.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

// Gives the viewer no resolver and no folders, so what it shows comes from setNewText() alone.
struct EmptyHolder : public MarkdownDatabaseHolder
{
    void registerContentProcessor (MarkdownContentProcessor*) override {}
    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return {}; }
    juce::File getDatabaseRootDirectory() const override { return {}; }
};

struct SyncerFixture : public ::testing::Test
{
    SyncerFixture()
    {
        code.replaceAllContent ("# Title\n\nFirst paragraph\n\nSecond paragraph\n\nThird paragraph\n");
        viewer.setSize (900, 100);
        viewer.setVisible (true);
        viewer.internalComponent.setNewText (code.getAllContent(), true);
        editor.setSize (400, 40);
        editor.setVisible (true);
        editor.updateRows();
        pumpMessages();
        syncer.stopTimer(); // the text above was typed before the test
    }

    ~SyncerFixture() override { pumpMessages(); }

    EmptyHolder holder;
    MarkdownPreview viewer { holder };
    juce::CodeDocument code;
    mcl::TextEditor editor { code };
    mcl::MarkdownPreviewSyncer syncer { viewer, editor };
};

} // namespace

TEST_F (SyncerFixture, EveryKeyRestartsTheHalfSecondWaitAndTheUpdateStopsIt)
{
    EXPECT_FALSE (syncer.isTimerRunning());
    code.insertText (0, "x");
    EXPECT_TRUE (syncer.isTimerRunning());
    EXPECT_EQ (syncer.getTimerInterval(), 500);
    // Removing text counts as an edit just like inserting it.
    code.deleteSection (0, 1);
    EXPECT_TRUE (syncer.isTimerRunning());

    syncer.timerCallback();
    EXPECT_FALSE (syncer.isTimerRunning());
    EXPECT_EQ (syncer.numTextUpdates, 0) << "a viewer that is not on screen gets no text";
    // The callback holds back the viewer's scrolling while it works. The flag has to be restored
    // even when no text was passed on, or the viewer would stay stuck.
    EXPECT_FALSE (viewer.renderer.suspendScrolling) << "put back";
}

TEST_F (SyncerFixture, EditorLinesAndPagePositionsMapThroughTheElementsStartLines)
{
    const auto& r = viewer.renderer;
    ASSERT_GE (r.getNumElements(), 3);

    EXPECT_EQ (mcl::MarkdownPreviewSyncer::getPagePositionForLine (r, 0), 0);

    int last = -1;

    for (int i = 0; i < r.getNumElements() - 1; ++i)
    {
        const auto line = r.getElement (i)->getLineNumber();
        const auto y = mcl::MarkdownPreviewSyncer::getPagePositionForLine (r, line);
        // Positions must grow strictly from element to element. If two were equal, the way back
        // from a position to a line would be ambiguous.
        EXPECT_GT (y, last) << "element " << i;
        EXPECT_EQ (mcl::MarkdownPreviewSyncer::getLineForPagePosition (r, y), line) << "element " << i;
        last = y;
    }

    // A line that no element covers falls back to the top of the page, not to its end.
    EXPECT_EQ (mcl::MarkdownPreviewSyncer::getPagePositionForLine (r, 1000), 0) << "past every element";
}

TEST_F (SyncerFixture, TheEditorFollowsThePageAndThePageTheEditor)
{
    const auto& r = viewer.renderer;
    const auto thirdLine = r.getElement (2)->getLineNumber();
    const auto y = mcl::MarkdownPreviewSyncer::getPagePositionForLine (r, thirdLine);

    viewer.viewport.setViewPosition (0, y);
    // The argument gives the direction: false moves the editor to the page, true moves the page to
    // the editor.
    syncer.synchronise (false);
    EXPECT_FLOAT_EQ (editor.verticalScroll, -editor.getTextDocument().rowPositions[thirdLine] * editor.zoom);

    // The editor's top is the top of the third element's line, so the line before it
    // still counts as shown: the page goes there.
    ASSERT_EQ (editor.getVisibleLineRange().getStart(), thirdLine - 1);
    const auto before = mcl::MarkdownPreviewSyncer::getPagePositionForLine (r, thirdLine - 1);
    viewer.viewport.setViewPosition (0, 0);
    syncer.synchronise (true);
    EXPECT_EQ (viewer.viewport.getViewPositionY(), juce::jmin (before, viewer.viewport.getViewedComponent()->getHeight()
                                                                              - viewer.viewport.getViewHeight()));

    editor.setVisible (false);
    viewer.viewport.setViewPosition (0, 0);
    // The editor is still scrolled down, so the page would move if a hidden editor were followed.
    syncer.synchronise (true);
    EXPECT_EQ (viewer.viewport.getViewPositionY(), 0) << "a hidden side does not sync";
}

} // namespace taiv::test

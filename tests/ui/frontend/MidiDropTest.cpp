/*
 * Drops MIDI files on a player's drop area, drags them out again and checks that the bytes moved
 * in memory stay in line with the number of events. Each shape is written to a private folder,
 * dropped, counted in the player's sequence, written out as a drag file and then cleared from the
 * player. Two shapes are used because notes alone and notes mixed with texts fill a track
 * differently.
 */
#include "modules/MidiPlayer.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MidiFileShapes.h"
#include "tests/support/PrivateTempFolder.h"
#include "ui/frontend/MidiOverlayPanel.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{
/** A player of a controller's project and its drop area. */
struct MidiDrop : public ::testing::Test
{
    MidiDrop()
    {
        player = std::make_unique<MidiPlayer> (&mc, "Player");
        dropper = std::make_unique<MidiFileDragAndDropper> (player.get());
        dropper->setSize (200, 40);
    }

    // The drop area was built on the raw player pointer, so it goes first, then the player. The
    // pump comes last to let messages still waiting run while the controller is alive.
    ~MidiDrop() override
    {
        dropper = nullptr;
        player = nullptr;
        pumpMessages();
    }

    RootController mc;
    std::unique_ptr<MidiPlayer> player;
    std::unique_ptr<MidiFileDragAndDropper> dropper;
    PrivateTempFolder folder { "taiv_midi_drop" };
};
} // namespace

TEST_F (MidiDrop, AFileDroppedAndDraggedOutAgainTakesWorkInLineWithItsEvents)
{
    TAIV_SKIP_UNLESS_MOVES_ARE_COUNTED();

    struct Shape
    {
        const char* name;
        juce::MemoryBlock bytes;
        int numEvents, numNotes;
    };

    constexpr int n = midiShapes::numEvents;
    // The last two numbers are events and notes. In the second shape each note accounts for three
    // events: if n were 4000, it would hold 3000 events and 1000 notes.
    const Shape shapes[] = { { "struck.mid", midiShapes::oneNoteStruck (n), n, n },
                             { "texts.mid", midiShapes::textBeforeNotes (n / 4), 3 * (n / 4), n / 4 } };

    for (const auto& shape : shapes)
    {
        const auto f = folder.get().getChildFile (shape.name);
        ASSERT_TRUE (f.replaceWithData (shape.bytes.getData(), shape.bytes.getSize()));
        ASSERT_TRUE (dropper->isInterestedInFileDrag ({ f.getFullPathName() }));

        {
            // The inner block limits the count to the drop itself, leaving out the file written
            // before it and the checks after it.
            ScopedMoveCounter moves;
            dropper->filesDropped ({ f.getFullPathName() }, 10, 10);
            midiShapes::expectMovesInLineWithEvents (moves.getBytesMoved(), shape.numEvents, juce::String ("the drop of ") + shape.name);
        }

        // The loop does not pump messages, so the pending notification is delivered by hand before
        // the sequence is read.
        player->deliverPendingNotification();
        auto s = player->getCurrentSequence();
        ASSERT_NE (s, nullptr) << shape.name;
        EXPECT_EQ (midiShapes::countNoteOns (s->getTrackCopy()), shape.numNotes) << shape.name;

        juce::File out;

        {
            ScopedMoveCounter moves;
            out = dropper->writeDragFile();
            midiShapes::expectMovesInLineWithEvents (moves.getBytesMoved(), shape.numEvents, juce::String ("the drag of ") + shape.name);
        }

        EXPECT_TRUE (out.existsAsFile()) << shape.name;
        out.deleteFile();
        // Empties the player, so the next round's note count belongs to its own file alone.
        player->clearSequences();
    }
}

} // namespace taiv::test

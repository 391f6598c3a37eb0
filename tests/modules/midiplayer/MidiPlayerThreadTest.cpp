/*
 * Runs 200 edits in a cycle of eight kinds on the test's thread while a second thread pushes
 * blocks, each with one note-on, through the processor chain that holds the player. The two
 * threads share the player and two atomics: one stops the audio loop, the other counts finished
 * blocks. The edits must end before the audio thread is stopped and joined, and only then is the
 * player's final state checked.
 */
#include "MidiPlayerTestHelpers.h"

#include "modules/MidiPlayer.h"
#include "modules/MidiProcessorChain.h"
#include "tests/modules/synth/TestGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

// Edits on the message thread while a stand-in audio thread plays and
// records: run under ThreadSanitizer, this shows the two sides only meet
// through the player's locks and atomics.
TEST (MidiPlayerThreads, EditsOnTheMessageThreadWhileTheAudioThreadPlays)
{
    RootController mc;
    TestGenerator gen (&mc);
    auto* player = new MidiPlayer (&mc, "Player");
    gen.getMidiProcessorChain()->getHandler()->add (player, nullptr);
    gen.prepareToPlay (48000.0, 512);

    player->addSequence (makeSequence ({ { 60, 0.0, 480.0 }, { 62, 960.0, 1900.0 }, { 64, 1920.0, 3800.0 } }, 1.0), true);
    player->setUseGlobalUndoManager (true);
    player->play (0);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // The lambda captures locals by reference, so the thread must be joined before the test
    // returns. An ASSERT that returns between here and the join would destroy a joinable thread,
    // which terminates the process.
    std::thread audio ([&]
    {
        auto* chain = gen.getMidiProcessorChain();
        const int sizes[] = { 512, 37, 300, 1 };
        int i = 0;

        while (running.load())
        {
            TaivEventBuffer buffer;
            TaivEvent e (TaivEvent::Type::NoteOn, 1, (uint8_t) (48 + i % 24), 90);
            e.setEventId ((uint16_t) (1000 + i));
            e.setTimestamp (0);
            buffer.addEvent (e);
            // The index moves on only here, so the note and the event id above use the same i as
            // the block size.
            chain->processEventBuffer (buffer, sizes[i++ % 4]);
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        switch (i % 8)
        {
            case 0: player->setAttribute (MidiPlayer::LoopStart, 0.25f, juce::dontSendNotification); break;
            case 1: player->setAttribute (MidiPlayer::LoopEnd, 0.75f, juce::dontSendNotification); break;
            case 2: player->record (0); break;
            case 3: player->mergeRecordedEvents(); break;
            case 4:
                if (auto s = player->getCurrentSequence())
                    player->flushEdit (s->getEventList (TaivMidiSequence::Ticks, 48000.0, 120.0), TaivMidiSequence::Ticks);
                break;
            case 5: player->getUndoManager()->undo(); break;
            // Here i % 16 is 6 or 14, so the flag alternates: true at i = 6, false at i = 14.
            case 6: player->addSequence (makeSequence ({ { 67, 0.0, 960.0 } }, 1.0), i % 16 == 6); break;
            case 7:
                player->clearSequences();
                player->addSequence (makeSequence ({ { 60, 0.0, 480.0 }, { 65, 100.0, 3000.0 } }, 1.0), true);
                player->setAttribute (MidiPlayer::CurrentTrack, 1.0f, juce::dontSendNotification);
                player->play (0);
                break;
            default: break;
        }

        mc.getGlobalUIUpdater()->timerCallback();
    }

    // Let the audio side see the last edit before it stops.
    const auto target = blocks.load() + 8;

    // The first of the eight blocks may have begun before the last edit; the rest start after it.
    while (blocks.load() < target)
        std::this_thread::yield();

    running.store (false);
    audio.join();

    // The last pass is i = 199, and 199 % 8 = 7, so the cycle ends by clearing the player and
    // adding one sequence.
    EXPECT_GE (player->getNumSequences(), 1);
    EXPECT_NE (player->getCurrentSequence(), nullptr);
    pumpMessages();
}

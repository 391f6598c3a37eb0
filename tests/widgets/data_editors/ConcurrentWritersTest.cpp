// Audio-thread writers of every shared data object while their editors repaint
// and take the posted events on the message thread. Run under ThreadSanitizer
// this proves the displays share nothing with the writers unguarded; the
// counting allocator proves the writers never touch the heap meanwhile.

#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/Plotter.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"

#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

// The audio thread goes 3000 rounds through one table lookup and four writes, while this thread
// delivers events, pumps messages and paints until done is set.
TEST (ConcurrentWritersTest, EditorsRepaintWhileTheAudioThreadWrites)
{
    SampleLookupTable::Ptr table (new SampleLookupTable());
    SliderPackData::Ptr pack (new SliderPackData());
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new ModPlotterPropertyObject());
    FilterDataObject::Ptr filters (new FilterDataObject());
    FilterDataObject::Broadcaster band;
    filters->addBroadcaster (&band);
    filters->setSampleRate (44100.0);

    TableEditor tableEditor (nullptr, table.get());
    SliderPack packEditor (pack.get());
    ModPlotter plotter;
    FilterGraph graph;
    Plotter modPlotter;

    tableEditor.setSize (200, 100);
    packEditor.setSize (160, 50);
    plotter.setSize (260, 84);
    plotter.setComplexDataUIBase (rb.get());
    graph.setSize (200, 100);
    graph.setComplexDataUIBase (filters.get());
    // With its own timer stopped, the plotter is advanced by the timerCallback call in the loop
    // below, at a known point before each paint.
    modPlotter.stopTimer();

    std::atomic<bool> done { false };
    // Starts at 1000, so the final check for 0 can pass only if the thread has stored its own
    // count.
    std::atomic<size_t> heapCalls { 1000 };

    std::thread audio ([&]
    {
        float block[64] = {};
        const float* channels[] = { block };
        float sum = 0.0f;
        // Created inside the thread and after its local data, so starting the thread is not part
        // of the count.
        test::ScopedAllocationCounter counter;

        for (int i = 0; i < 3000; ++i)
        {
            block[i % 64] = (float) (i % 100) / 100.0f;
            sum += table->getInterpolatedValue ((double) (i % 512) / 512.0);
            pack->setValue (i % 16, (float) (i % 10) / 10.0f, juce::sendNotificationAsync);
            rb->write (channels, 1, 64);
            filters->setCoefficients (&band, { 1.0f, 0.1f * (float) (i % 3), 0.0f, 0.0f, 0.0f });
            modPlotter.addValues (block, 64);
        }

        heapCalls = counter.getNumHeapCalls();
        done = true;
        juce::ignoreUnused (sum);
    });

    while (! done)
    {
        // Delivering by hand gives the editors their changes in every pass, without waiting for
        // the message loop to get to them.
        for (auto* hub : { &table->getUpdater(), &pack->getUpdater(), &rb->getUpdater(), &filters->getUpdater() })
            hub->deliverPendingEvent();

        test::pumpMessages();
        modPlotter.timerCallback();

        for (juce::Component* c : std::initializer_list<juce::Component*> { &tableEditor, &packEditor, &plotter, &graph, &modPlotter })
            test::paintComponent (*c);
    }

    // The thread ends before the objects it writes to are destroyed; messages left from the last
    // rounds are then pumped while the editors still exist.
    audio.join();
    test::pumpMessages();
    EXPECT_EQ (heapCalls.load(), 0u);
}

} // namespace
} // namespace taiv

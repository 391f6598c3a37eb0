// A host that gives the product its state inside its audio callback, before
// it ever asked for one: the block fits what the plug-in holds for it from
// the start, so that thread takes nothing from the heap, and the state is
// restored on the road after.
#include "core/threads/HostAudioCallback.h"
#include "plugin/AudioCallbackStates.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <thread>

// Named: the product's test files share one unity build.
namespace taiv::test::state_inside_an_audio_callback
{
TEST (StateInsideAnAudioCallback, TheProductsStateFitsTheSlotsItHoldsFromTheStart)
{
    juce::MemoryBlock state;

    {
        ProductEngine source;
        source.prepare (48000.0, 512);
        source.getInterface()->getScriptingContent()->getComponentWithName ("Release")->setValue (250.0);
        source.processor->getStateInformation (state);
    }

    ASSERT_LT (state.getSize(), AudioCallbackStates::smallestSlotBytes);

    ProductEngine engine;
    engine.prepare (48000.0, 512);
    size_t heapCalls = 0;

    std::thread host ([&]
    {
        const ScopedHostAudioCallback inCallback;
        ScopedAllocationCounter counter;
        engine.processor->setStateInformation (state.getData(), (int) state.getSize());
        heapCalls = counter.getNumHeapCalls();
    });

    host.join();
    EXPECT_EQ (heapCalls, 0u);

    auto& knob = *engine.getInterface()->getScriptingContent()->getComponentWithName ("Release");

    {
        const Watchdog watchdog ("the restored value on the knob", 60);

        while ((double) knob.getValue() != 250.0)
        {
            pumpMessages();
            std::this_thread::yield();
        }
    }

    EXPECT_EQ ((double) knob.getValue(), 250.0);
}
} // namespace taiv::test::state_inside_an_audio_callback

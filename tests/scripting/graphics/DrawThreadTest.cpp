#include "tests/scripting/graphics/GraphicsFixture.h"

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace taiv::test
{

// A script thread records and publishes runs while the message thread replays
// snapshots of what was published: the handler's lock is all they share.
TEST_F (GraphicsFixture, RecordingThreadAndReplaysRunSideBySide)
{
    std::atomic<bool> done { false };
    std::atomic<int> runs { 0 };

    std::thread scriptThread ([&]
    {
        juce::DynamicObject::Ptr noise = new juce::DynamicObject();
        noise->setProperty ("alpha", 0.2);
        noise->setProperty ("scaleFactor", -1);
        noise->setProperty ("area", array ({ 0, 0, 20, 20 }));

        for (int i = 0; i < 300; ++i)
        {
            g ("fillAll", { c32 (0xff000000u | (juce::uint32) i) });
            g ("beginLayer", { i % 2 == 0 });
            g ("setColour", { c32 (0xffff0000) });
            g ("fillRect", { array ({ 0, 0, 10, 10 }) });
            g ("desaturate");
            g ("applyMask", { makePath ({ { 0, 0 }, { 10, 10 } }), array ({ 0, 0, 10, 10 }), false });
            g ("endLayer");
            g ("beginBlendLayer", { "Multiply", 0.5 });
            g ("fillAll", { c32 (0x80808080) });
            g ("addNoise", { noise.get() });
            // The last layer is left open: the flush closes it.
            graphics->getDrawHandler().flush();
            ++runs;
        }

        done = true;
    });

    ReplayTarget target;
    int replays = 0;

    while (! done || replays == 0)
    {
        const auto image = target.render (graphics->getDrawHandler(), replays % 2 == 0 ? 1.0f : 2.0f);
        EXPECT_TRUE (image.isValid());
        ++replays;
    }

    scriptThread.join();
    pumpMessages();

    EXPECT_EQ (runs.load(), 300);
    EXPECT_GT (replays, 0);

    // The last published run replays as a whole.
    const auto image = target.render (graphics->getDrawHandler(), 1.0f);
    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 255);
}

} // namespace taiv::test

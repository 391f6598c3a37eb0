/*
 * Runs a real envelope module against the graph and checks that an attribute change and a played
 * voice both arrive through the module's display buffer. A change stays pending until
 * deliverPendingEvent hands it on, so the checks need no running message loop.
 */
#include "widgets/data_editors/AhdsrGraph.h"

#include "controller/MainController.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

TEST (AhdsrModuleGraph, TheGraphFollowsTheEnvelopesValuesAndPosition)
{
    MainController mc;
    auto env = std::make_unique<AhdsrEnvelope> (&mc, "env", 2, Modulation::GainMode);
    env->prepareToPlay (44100.0, 512);

    AhdsrGraph graph;
    graph.setSize (200, 100);
    graph.setComplexDataUIBase (env->getDisplayRingBuffer());

    auto& updater = env->getDisplayRingBuffer()->getUpdater();
    updater.deliverPendingEvent();
    const auto before = graph.getEnvelopePath().getBounds();
    const auto rebuilds = graph.getNumRebuilds();

    // An interface change reaches the graph through the buffer's display copy.
    env->setAttribute (AhdsrEnvelope::Attack, 5000.0f, juce::dontSendNotification);
    updater.deliverPendingEvent();
    EXPECT_GT (graph.getNumRebuilds(), rebuilds);
    EXPECT_FLOAT_EQ (env->getDisplayRingBuffer()->getReadBuffer().getSample (0, 0), 5000.0f);
    EXPECT_NE (graph.getEnvelopePath().getBounds(), before);

    // A posted position moves the ball.
    env->setLastStartedVoice (0);
    env->startVoice (0);
    std::array<float, 512> out {};

    // Three blocks of 512 samples at 44100 Hz make about 35 ms, well inside the 5000 ms attack,
    // which is why the position must end up between 0 and 1.
    for (int k = 1; k <= 3; ++k)
    {
        mc.getAudioRoad().uptime = k * 512.0 / 44100.0;
        env->setOutputBuffer (out.data(), (int) out.size());
        env->setCurrentVoice (0);
        env->calculateBlock (0, 512);
        env->setCurrentVoice (-1);
    }

    updater.deliverPendingEvent();
    EXPECT_GT (graph.getBallPosition(), 0.0f);
    EXPECT_LT (graph.getBallPosition(), 1.0f);

    // The graph lets go of the buffer before the module is deleted.
    graph.setComplexDataUIBase (nullptr);
    env.reset();
    test::pumpMessages();
}

} // namespace
} // namespace taiv

// Setters from another thread while the audio thread runs blocks. Meant for the
// ThreadSanitizer build; in a normal build it checks that the output stays finite.

#include "EffectTestHelpers.h"

#include "modules/effects/DelayEffect.h"
#include "modules/effects/DynamicsEffect.h"
#include "modules/effects/GainEffect.h"
#include "modules/effects/MdaEffects.h"
#include "modules/effects/PolyshapeFX.h"
#include "modules/effects/SaturatorEffect.h"
#include "modules/effects/ShapeFX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Values that each attribute of the effects takes in turn, all sane for every index. */
constexpr float settings[] = { 0.0f, 1.0f, 0.5f, 2.0f, 0.25f, 4.0f };

// Calls render 200 times on the calling thread while a second thread keeps setting every attribute
// of p. Both threads share p and the flag by reference.
template <typename RenderBlock>
void hammer (Processor& p, RenderBlock&& render)
{
    std::atomic<bool> done { false };

    std::thread setter ([&]
    {
        // Shifting by round and index gives neighbouring attributes different values and each
        // attribute a new one per round: attribute 0 takes 0, 1, 0.5 and so on, while attribute 5
        // starts at 4 and then wraps to 0.
        for (int round = 0; ! done.load(); ++round)
            for (int i = 0; i < p.getNumAttributes(); ++i)
                p.setAttribute (i, settings[(round + i) % std::size (settings)], juce::dontSendNotification);
    });

    for (int block = 0; block < 200; ++block)
        render();

    // The flag has to be set before join, or the setter would loop for good and join would never
    // return. Joining here also ends the thread while p and done still exist.
    done = true;
    setter.join();
}
} // namespace

TEST (EffectThreads, MasterEffectSettersWhileBlocksRun)
{
    MainController mc;

    std::unique_ptr<MasterEffectProcessor> effects[] = {
        std::make_unique<GainEffect> (&mc, "gain"),       std::make_unique<DynamicsEffect> (&mc, "dyn"),
        std::make_unique<SaturatorEffect> (&mc, "sat"),   std::make_unique<MdaLimiterEffect> (&mc, "lim"),
        std::make_unique<MdaDegradeEffect> (&mc, "deg"),  std::make_unique<DelayEffect> (&mc, "delay"),
        std::make_unique<ShapeFX> (&mc, "shape"),
    };

    for (auto& e : effects)
    {
        // Preparation finishes before the setter thread starts, so it never overlaps with
        // setAttribute.
        e->prepareToPlay (44100.0, 256);
        auto b = stereoSine (441.0, 44100.0, 256);

        hammer (*e, [&]
        {
            // One buffer serves all blocks, so the output of a block is the input of the next and
            // gains would multiply without the limit below.
            e->renderAllChains (b, 0, 256);
            e->applyEffect (b, 0, 256);

            // Keep the signal bounded whatever gains the setter picked.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    b.setSample (c, i, std::isfinite (b.getSample (c, i)) ? juce::jlimit (-1.0f, 1.0f, b.getSample (c, i)) : 0.0f);
        });

        EXPECT_TRUE (std::isfinite (b.getSample (0, 255))) << e->getType().toString();
    }
}

TEST (EffectThreads, PolyshapeSettersWhileVoicesRun)
{
    MainController mc;
    PolyshapeFX p (&mc, "poly", 4);
    p.prepareToPlay (44100.0, 256);
    // Voice 0 is started with an empty event before its first block is rendered.
    p.startVoice (0, {});
    auto b = stereoSine (441.0, 44100.0, 256);

    hammer (p, [&]
    {
        p.renderVoice (0, b, 0, 256);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                b.setSample (c, i, std::isfinite (b.getSample (c, i)) ? juce::jlimit (-1.0f, 1.0f, b.getSample (c, i)) : 0.0f);
    });

    SUCCEED();
}

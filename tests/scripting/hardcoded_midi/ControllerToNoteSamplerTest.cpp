/*
 * Plays a two-group sampler through rendered audio blocks and checks that control changes choose
 * the group that sounds. The fixture loads a quiet and a loud sample, puts the controller-to-note
 * processor into the sampler's MIDI chain and selects controller 4. The test then queues events in
 * pending, renders blocks and compares the measured peak with the group the sampler reports. The
 * sample map must be loaded before the controller is chosen, because that choice reads the group
 * count.
 */
#include "scripting/processors/HardcodedScriptProcessors.h"
#include "tests/sampler/module/SamplerFixture.h"

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A sampler with one sample per group, told apart by level, and the
    controller-to-note generator in its MIDI chain. */
struct ControllerToNoteSampler : public SamplerFixture
{
    ControllerToNoteSampler()
    {
        HardcodedScriptProcessor::registerModuleCreators();

        juce::ValueTree map ("samplemap");
        map.appendChild (sample (writeWav ("quiet.wav", 40000, [] (int) { return 0.2f; }), 1), nullptr);
        map.appendChild (sample (writeWav ("loud.wav", 40000, [] (int) { return 0.6f; }), 2), nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);

        toNote = new CCToNoteProcessor (mc.get(), "toNote", sampler.get());
        sampler->getMidiProcessorChain()->getHandler()->add (toNote, nullptr);

        // A control change reads the group count from the sampler.
        const auto index = toNote->getScriptingContent()->getComponentIndex ("ccSelector");
        toNote->setControlValue (index, 4.0f);
    }

    void controller (int number, int value)
    {
        TaivEvent e (TaivEvent::Type::Controller, 1, (uint8_t) number, (uint8_t) value);
        pending.addEvent (e);
    }

    /** The loudest left sample of the next blocks. */
    float level (int numBlocks)
    {
        // Starting at zero lets silent blocks return exactly 0.0, which the test compares for
        // equality.
        float peak = 0.0f;

        for (int i = 0; i < numBlocks; ++i)
            peak = juce::jmax (peak, renderBlock().getMagnitude (0, 0, blockSize));

        return peak;
    }

    CCToNoteProcessor* toNote = nullptr;
};

TEST_F (ControllerToNoteSampler, TheChosenGroupIsTheOneHeard)
{
    ASSERT_EQ (sampler->getRRGroupAmount(), 2);
    EXPECT_FALSE (sampler->isRoundRobinEnabled()) << "the generator chooses the groups";
    EXPECT_EQ (toNote->getGroupCount(), 2);

    // No note-off follows, so key 60 stays held and gives each controller below a note to play.
    noteOn (60);
    EXPECT_EQ (level (1), 0.0f) << "the key itself plays nothing";

    // With two groups the controller alternates 2, 1, 2, ...
    const int expectedGroups[] = { 2, 1, 2 };
    float levels[3] = {};

    for (int i = 0; i < 3; ++i)
    {
        controller (4, 100);
        levels[i] = level (3);
        EXPECT_EQ (sampler->getCurrentRRGroup(), expectedGroups[i]) << i;
        // Ending the voices and rendering two more blocks keeps a loud tail of group 2 out of the
        // next peak.
        sampler->killAllVoices();
        level (2);
    }

    EXPECT_GT (levels[0], 0.0f);
    // The levels 0.6 and 0.2 give a ratio of 3. The lower bound on the divisor avoids a division
    // by zero if group 1 stays silent.
    EXPECT_NEAR (levels[0] / juce::jmax (1.0e-6f, levels[1]), 3.0f, 0.3f) << "group 2 is the loud sample";
    EXPECT_NEAR (levels[2], levels[0], 0.01f);
}
} // namespace

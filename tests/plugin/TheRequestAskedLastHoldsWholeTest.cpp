// Every road that sets the whole face at once, round after round: host
// restores from a host thread, from inside audio callbacks and within a hold
// of the script lock, a key switch in a note's callback, the user's load of a
// preset file, a host's parameter moves (on its thread and as automation
// inside its process call) and its saves. Each request sets every knob to
// values of its own and names a preset of its own. Once the road is idle, the
// face, the live face, the host's parameters, the script's last callbacks
// and the next save hold the values of one request of the last wave, never a
// mix of two (and that request's preset is the one named: the disabled test),
// and no audio block touched the heap.
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/plugin/WavesOfWholeRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taiv::test::theRequestAskedLastHoldsWhole
{
namespace
{
using namespace wholeRequests;
using FaceComponent = ScriptingApi::Content::ScriptComponent;
using Request = WholeRequest<KnobsOfARequest>;

const char* byTheHost (double v)
{
    if (! isAHostValue ((float) v))
        return "not the host's";

    return v < 0.5 ? "the host thread's" : "the host's automation";
}

/** Everything the wave's requests set agrees with one of them: the
    component, the live face, the host's parameter, the script's last
    callback, the preset named, and the save. Message thread, the road idle. */
void expectOneRequestWhole (FacePlugin& p, HostCopy& host, const std::vector<Request>& wave, const Roads& roads, const juce::File& folder,
                            bool theNameToo)
{
    const auto save = p.state();
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    const auto a = (double) p.component<FaceComponent> ("A").getValue();
    juce::String asked;
    const auto* held = theRequestHeld (a, wave, roads, asked);

    if (held == nullptr)
    {
        FAIL() << "A at " << a << " (" << byTheHost (a) << ") is the value of none of the last wave's requests: " << asked
               << "; everywhere: " << whatEveryKnobHolds (p, host, save);
    }

    SCOPED_TRACE ("the request held: " + std::string (nameOf (roads[(size_t) (held - wave.data())])));

    expectTheKnobsOf (p, host, held->values, save, true);

    if (! theNameToo)
        return;

    EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), held->preset.getFileName()) << "the preset named";
    EXPECT_EQ (save.getProperty ("UserPreset").toString(), UserPresetFiles::toStateReference (held->preset, folder))
        << "the preset the save names";
}

void runTheWaves (bool theNameToo)
{
    // 40 rounds; the automation's seed 71, the roads' order's 73; 60 host moves, seeded 79 + the round.
    WavesOfRequests waves ("every road that sets the whole face at once", 40, 71, 73);
    waves.hostMoves = 60;
    waves.hostMovesSeed = 79;

    wholeRequests::runTheWaves<KnobsOfARequest> (
        waves, [] (juce::MidiBuffer&, juce::Random&) {},
        [theNameToo] (FacePlugin& p, HostCopy& host, const std::vector<Request>& last, const Roads& roads, const juce::File& folder)
        { expectOneRequestWhole (p, host, last, roads, folder, theNameToo); });
}
} // namespace

TEST (TheRequestAskedLastHoldsWhole, OfEveryRoadAtOnceOneRequestOfTheLastWaveHoldsEverywhere)
{
    runTheWaves (false);
}

// The preset named too: a restore whose thread reached the road only after a
// newer load ran once left its values beside the load's name.
TEST (TheRequestAskedLastHoldsWhole, OfEveryRoadAtOnceTheRequestHeldIsTheOneNamed)
{
    runTheWaves (true);
}

} // namespace taiv::test::theRequestAskedLastHoldsWhole

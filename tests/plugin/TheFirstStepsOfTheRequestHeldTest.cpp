// Every road that sets the whole face at once, round after round, each
// request with a program, a tempo and a MIDI assignment of its own beside its
// knobs: host restores from a host thread, from inside audio callbacks and
// within a hold of the script lock, a key switch in a note's callback, the
// user's load of a preset file, the host's automation inside its process
// call, controller input the assignments do not take, and saves on a thread
// of their own. Once the road is idle the save's program, tempo and
// assignment are those of the request whose knobs the face holds (a preset
// carries no program nor tempo: those of one restore, never a mix), and no
// audio block touched the heap.
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/plugin/WavesOfWholeRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taiv::test::theFirstStepsOfTheRequestHeld
{
namespace
{
using namespace wholeRequests;
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** The controller no assignment ever takes, played in every block. */
constexpr int unassignedController = 110;

/** What request k sets beside its knobs: a program and a tempo that name
    k, and one assignment of controller 1 + k % 100 to C, in its state and
    (the assignment only) in its preset. */
struct Values : KnobsOfARequest
{
    explicit Values (int k) : KnobsOfARequest (k), program (programOf (k)), tempo (tempoOf (k)), controller (1 + k % 100) {}

    static int programOf (int k) { return 1000 + k; }
    static double tempoOf (int k) { return 40.0 + k % 200; }

    void alsoSetInTheState (juce::ValueTree state) const;
    void alsoSetInThePreset (juce::ValueTree tree) const;

    int program;
    double tempo;
    int controller;
};

/** Replaces the assignments a state or a preset holds with the one of v. */
void setTheAssignment (juce::ValueTree tree, const Values& v)
{
    auto midi = tree.getOrCreateChildWithName ("MidiAutomation", nullptr);
    midi.removeAllChildren (nullptr);

    juce::ValueTree entry ("Controller");
    entry.setProperty ("Controller", v.controller, nullptr);
    entry.setProperty ("Processor", "Face", nullptr);
    entry.setProperty ("MacroIndex", -1, nullptr);
    entry.setProperty ("Start", 0.0, nullptr);
    entry.setProperty ("End", 1.0, nullptr);
    entry.setProperty ("FullStart", 0.0, nullptr);
    entry.setProperty ("FullEnd", 1.0, nullptr);
    entry.setProperty ("Attribute", 2, nullptr);
    entry.setProperty ("Inverted", false, nullptr);
    midi.appendChild (entry, nullptr);
}

void Values::alsoSetInTheState (juce::ValueTree state) const
{
    setTheAssignment (state, *this);
    state.setProperty ("Program", program, nullptr);
    state.setProperty ("HostTempo", tempo, nullptr);
}

void Values::alsoSetInThePreset (juce::ValueTree tree) const
{
    setTheAssignment (tree, *this);
}

using Request = WholeRequest<Values>;

bool isARestore (Road r) { return r != Road::keySwitch && r != Road::usersLoad; }

/** The controllers of the assignments a save holds. */
std::vector<int> controllersIn (const juce::ValueTree& state)
{
    std::vector<int> numbers;

    for (const auto& entry : state.getChildWithName ("MidiAutomation"))
        numbers.push_back ((int) entry.getProperty ("Controller", -1));

    return numbers;
}

/** The face holds one request of the wave, whose knobs, assignment and (for
    a restore) program and tempo the save holds; after a preset's load the
    save's program and tempo are one request's. Message thread, road idle. */
void expectTheFirstStepsOfTheOneHeld (FacePlugin& p, HostCopy& host, const std::vector<Request>& wave, const Roads& roads)
{
    const auto save = p.state();
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    const auto a = (double) p.component<FaceComponent> ("A").getValue();
    juce::String asked;
    const auto* held = theRequestHeld (a, wave, roads, asked);

    ASSERT_NE (held, nullptr) << "A at " << a << " is the value of none of the last wave's requests: " << asked;

    const auto road = roads[(size_t) (held - wave.data())];
    SCOPED_TRACE ("the request held: " + std::string (nameOf (road)));

    expectTheKnobsOf (p, host, held->values, save, false);

    EXPECT_EQ (controllersIn (save), std::vector<int> { held->values.controller }) << "the save's assignments";

    const auto program = (int) save.getProperty ("Program", -1);
    const auto tempo = (double) save.getProperty ("HostTempo", -1.0);

    if (isARestore (road))
    {
        EXPECT_EQ (program, held->values.program) << "the save's program";
        EXPECT_EQ (tempo, held->values.tempo) << "the save's tempo";
    }
    else
    {
        EXPECT_EQ (tempo, Values::tempoOf (program - Values::programOf (0)))
            << "the save's program " << program << " and tempo " << tempo << " of one restore";
    }
}

void runTheWaves()
{
    // 30 rounds; the automation's seed 83, the roads' order's 89; the note after the controller.
    WavesOfRequests waves ("every road that sets the first steps at once", 30, 83, 89);
    waves.noteAt = 1;

    wholeRequests::runTheWaves<Values> (
        waves,
        [] (juce::MidiBuffer& midi, juce::Random& automationValues)
        { midi.addEvent (juce::MidiMessage::controllerEvent (1, unassignedController, automationValues.nextInt (128)), 0); },
        [] (FacePlugin& p, HostCopy& host, const std::vector<Request>& last, const Roads& roads, const juce::File&)
        { expectTheFirstStepsOfTheOneHeld (p, host, last, roads); });
}
} // namespace

TEST (TheFirstStepsOfTheRequestHeld, OfEveryRoadAtOnceTheSaveHoldsTheProgramTempoAndAssignmentOfTheFaceHeld)
{
    runTheWaves();
}

} // namespace taiv::test::theFirstStepsOfTheRequestHeld

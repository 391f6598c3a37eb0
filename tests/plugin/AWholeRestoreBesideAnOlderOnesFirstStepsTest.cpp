#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A whole restore within a hold of the script lock, asked once an older one
// the road runs passed the preset listeners' filter, runs beside the older
// one's first steps (program, tempo, MIDI assignments) which take no lock:
// once the road is idle the save holds one of the two restores, never the
// program and tempo of one with the face of the other. The same of an older
// user preset's load, whose MIDI assignments a newer restore meets.

using namespace taiv;

namespace wholeRestoreBesideFirstSteps
{
using taiv::test::FacePlugin;
using taiv::test::Watchdog;

/** At the older restore's filter, asks the newer one from a thread of its own
    that takes the script lock as soon as the filter lets it go. */
struct AskerAtTheFilter : public MainController::UserPresetHandler::Listener
{
    AskerAtTheFilter (FacePlugin& p, juce::MemoryBlock b) : plugin (p), newer (std::move (b)) {}

    ~AskerAtTheFilter() override
    {
        if (asker.joinable())
            asker.join();
    }

    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
    {
        if (! asked.exchange (true))
            asker = std::thread ([this]
            {
                newersThread.store (std::this_thread::get_id());
                const LockHelpers::ScopedLockByType sl (plugin.plugin.get(), LockHelpers::Type::ScriptLock);
                plugin.plugin->setStateInformation (newer.getData(), (int) newer.getSize());
                newerEnded.store (true);
            });

        return preset;
    }

    FacePlugin& plugin;
    const juce::MemoryBlock newer;
    std::atomic<bool> asked { false }, newerEnded { false }, newerPastItsFirstSteps { false }, olderEnded { false };
    std::atomic<std::thread::id> newersThread {};
    std::thread asker;
};

std::atomic<AskerAtTheFilter*> theAsker { nullptr };
std::atomic<int> firstStepsBegun { 0 };

/** Holds the older restore before its first steps until the newer one,
    asked at its filter, ran to its end (which may reach its own first steps
    before the older does, and goes on). */
void untilTheNewerEnded()
{
    if (auto* a = theAsker.load(); a != nullptr && a->newersThread.load() == std::this_thread::get_id())
        return;

    if (firstStepsBegun.fetch_add (1) != 0)
        return;

    const Watchdog watchdog ("the newer restore, asked at the older one's filter, to its end", 60);

    while (auto* a = theAsker.load())
        if (a->newerEnded.load())
            return;
        else
            std::this_thread::yield();
}

/** Holds the older restore before its first steps until the newer one
    passed its own: that one holds the script lock until its end. */
void untilTheNewerPassedItsFirstSteps()
{
    auto* a = theAsker.load();

    if (a == nullptr || a->newersThread.load() == std::this_thread::get_id())
        return;

    const Watchdog watchdog ("the newer restore, asked at the older one's filter, past its first steps", 60);

    while (! a->newerPastItsFirstSteps.load())
        std::this_thread::yield();
}

/** Holds the newer restore once its first steps and module states are set,
    until the older one set its tempo (its last first step) or ended. */
void untilTheOlderSetItsTempoOrEnded()
{
    auto* a = theAsker.load();

    if (a == nullptr || a->newersThread.load() != std::this_thread::get_id())
        return;

    a->newerPastItsFirstSteps.store (true);
    const Watchdog watchdog ("the older restore's tempo or its end", 60);

    while (a->plugin.plugin->globalBPM.load() != 100.0 && ! a->olderEnded.load())
        std::this_thread::yield();
}

/** Where the older restore is held. */
enum class Hold { none, untilTheNewerEnded, untilTheNewerPassedItsFirstSteps };

juce::ValueTree withRestore (const juce::ValueTree& base, double knob, int program, double tempo)
{
    auto v = FacePlugin::withKnobAt (base, knob);
    v.setProperty ("Program", program, nullptr);
    v.setProperty ("HostTempo", tempo, nullptr);
    return v;
}
/** On a face shown and played once: the older restore (knob 0.25, program 1,
    tempo 100) on a host thread, the newer one (0.75, 2, 140) asked at its
    filter within a hold of the script lock, the older one held before its
    first steps until the newer one ended where asked; the save once the road
    is idle. */
juce::ValueTree theSaveAfterTheTwo (FacePlugin& p, Hold hold)
{
    p.playOnceInCallbacks();
    const auto base = p.state();

    const auto older = withRestore (base, 0.25, 1, 100.0);
    auto asker = std::make_unique<AskerAtTheFilter> (p, FacePlugin::blockOf (withRestore (base, 0.75, 2, 140.0)));
    p.plugin->getUserPresetHandler().addListener (asker.get());
    theAsker.store (asker.get());
    firstStepsBegun.store (0);

    if (hold == Hold::untilTheNewerEnded)
        FrontendProcessor::beforeARestoresFirstSteps.store (&untilTheNewerEnded);

    if (hold == Hold::untilTheNewerPassedItsFirstSteps)
    {
        FrontendProcessor::beforeARestoresFirstSteps.store (&untilTheNewerPassedItsFirstSteps);
        MainController::UserPresetHandler::afterModuleStatesRestored.store (&untilTheOlderSetItsTempoOrEnded);
    }

    {
        const Watchdog watchdog ("the older restore, the newer one asked at its filter, and the road's idle", 60);
        std::thread ([&]
        {
            p.restore (older);
            asker->olderEnded.store (true);
        }).join();
        FrontendProcessor::beforeARestoresFirstSteps.store (nullptr);
        MainController::UserPresetHandler::afterModuleStatesRestored.store (nullptr);
        p.plugin->getUserPresetHandler().removeListener (asker.get());
        EXPECT_TRUE (asker->asked.load()) << "the newer restore, asked at the older one's filter";
        theAsker.store (nullptr);
        asker.reset();
        p.settle();
    }

    return p.state();
}

/** A state's or a preset's MIDI assignments: the controllers given, each
    moving the face's knob. */
void setTheAssignments (juce::ValueTree tree, const std::vector<int>& controllers)
{
    auto midi = tree.getOrCreateChildWithName ("MidiAutomation", nullptr);
    midi.removeAllChildren (nullptr);

    for (const auto controller : controllers)
    {
        juce::ValueTree entry ("Controller");
        entry.setProperty ("Controller", controller, nullptr);
        entry.setProperty ("Processor", "Face", nullptr);
        entry.setProperty ("MacroIndex", -1, nullptr);
        entry.setProperty ("Start", 0.0, nullptr);
        entry.setProperty ("End", 1.0, nullptr);
        entry.setProperty ("Attribute", 0, nullptr);
        midi.appendChild (entry, nullptr);
    }
}

std::vector<int> controllersIn (const juce::ValueTree& state)
{
    std::vector<int> numbers;

    for (const auto& entry : state.getChildWithName ("MidiAutomation"))
        numbers.push_back ((int) entry.getProperty ("Controller", -1));

    return numbers;
}

/** A controller no MIDI message carries: its entry is dropped with a line
    in the log, which the load's MIDI step writes as it reads its entries. */
constexpr int unusableController = 200;

/** At the log line of the older load's MIDI step, asks the newer restore
    within a hold of the script lock on a thread of its own and waits until
    it ended, or until it is seen about to wait for the load's step: that
    step logs holding the lock of the steps without the script lock, which
    the restore's first steps take, and it goes no further meanwhile. */
struct AskerAtTheAssignments : public juce::Logger
{
    AskerAtTheAssignments (FacePlugin& p, juce::MemoryBlock b)
        : plugin (p), newer (std::move (b)), before (juce::Logger::getCurrentLogger())
    {
        newerAtItsFirstSteps.store (false);
        juce::Logger::setCurrentLogger (this);
    }

    ~AskerAtTheAssignments() override
    {
        if (asker.joinable())
            asker.join();

        FrontendProcessor::beforeARestoresFirstSteps.store (nullptr);
        juce::Logger::setCurrentLogger (before);
    }

    void logMessage (const juce::String& m) override
    {
        if (! m.startsWith ("MIDI automation entry ignored: controller " + juce::String (unusableController)) || asked.exchange (true))
            return;

        FrontendProcessor::beforeARestoresFirstSteps.store (&atTheFirstSteps);
        asker = std::thread ([this]
        {
            newersThread.store (std::this_thread::get_id());

            {
                const LockHelpers::ScopedLockByType sl (plugin.plugin.get(), LockHelpers::Type::ScriptLock);
                plugin.plugin->setStateInformation (newer.getData(), (int) newer.getSize());
            }

            newerEnded.store (true);
        });

        const Watchdog watchdog ("the newer restore asked at the load's assignments", 120);

        while (! newerEnded.load() && ! newerAtItsFirstSteps.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    static void atTheFirstSteps()
    {
        if (std::this_thread::get_id() == newersThread.load())
            newerAtItsFirstSteps.store (true);
    }

    FacePlugin& plugin;
    const juce::MemoryBlock newer;
    juce::Logger* before;
    std::atomic<bool> asked { false }, newerEnded { false };
    std::thread asker;
    static inline std::atomic<std::thread::id> newersThread {};
    static inline std::atomic<bool> newerAtItsFirstSteps { false };
};
} // namespace wholeRestoreBesideFirstSteps

TEST (AWholeRestoreBesideAnOlderOnesFirstSteps, TheSaveHoldsOneOfTheTwo)
{
    namespace here = wholeRestoreBesideFirstSteps;
    using here::FacePlugin;

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        const auto saved = here::theSaveAfterTheTwo (p, here::Hold::none);
        const auto knob = FacePlugin::knobIn (saved);
        const auto program = (int) saved.getProperty ("Program");
        const auto tempo = (double) saved.getProperty ("HostTempo");
        const bool theOlder = std::abs (knob - 0.25) < FacePlugin::knobTolerance && program == 1 && tempo == 100.0;
        const bool theNewer = std::abs (knob - 0.75) < FacePlugin::knobTolerance && program == 2 && tempo == 140.0;

        EXPECT_TRUE (theOlder || theNewer) << "knob " << knob << ", program " << program << ", tempo " << tempo;
        EXPECT_NEAR (p.knobOnTheFace(), knob, FacePlugin::knobTolerance) << "the face and the save";
    }
}

// The same, the older restore held after its filter until the newer one ran
// to its end: its first steps then find it overtaken and set nothing.
TEST (AWholeRestoreBesideAnOlderOnesFirstSteps, ANewerOneThatEndedBeforeThemLeavesThemUnset)
{
    namespace here = wholeRestoreBesideFirstSteps;
    using here::FacePlugin;

    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto saved = here::theSaveAfterTheTwo (p, here::Hold::untilTheNewerEnded);

    EXPECT_NEAR (FacePlugin::knobIn (saved), 0.75, FacePlugin::knobTolerance) << "the knob";
    EXPECT_EQ ((int) saved.getProperty ("Program"), 2) << "the program";
    EXPECT_EQ ((double) saved.getProperty ("HostTempo"), 140.0) << "the tempo";
    EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the face";
}

// The same, the older restore held before its first steps until the newer
// one passed its own and set its module states, the newer one held there
// until the older one set its tempo or ended: the older one's first steps
// find the newer one on its way to its end, which sets the rest, and set
// nothing.
TEST (AWholeRestoreBesideAnOlderOnesFirstSteps, ANewerOneOnItsWayPastThemLeavesThemUnset)
{
    namespace here = wholeRestoreBesideFirstSteps;
    using here::FacePlugin;

    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto saved = here::theSaveAfterTheTwo (p, here::Hold::untilTheNewerPassedItsFirstSteps);

    EXPECT_NEAR (FacePlugin::knobIn (saved), 0.75, FacePlugin::knobTolerance) << "the knob";
    EXPECT_EQ ((int) saved.getProperty ("Program"), 2) << "the program";
    EXPECT_EQ ((double) saved.getProperty ("HostTempo"), 140.0) << "the tempo";
    EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the face";
}

// An older user preset's load on the road, the newer restore asked within a
// hold of the script lock as the load reads its MIDI assignments: once the
// road is idle the save and the face hold one of the two, never the load's
// assignments beside the restore's face.
TEST (AWholeRestoreBesideAnOlderOnesFirstSteps, APresetsAssignmentsNeverStayBesideTheNewerFace)
{
    namespace here = wholeRestoreBesideFirstSteps;
    using here::FacePlugin;

    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnceInCallbacks();
    const auto base = p.state();

    auto preset = p.presetWithKnob (0.25);
    here::setTheAssignments (preset, { here::unusableController, 11 });
    auto newer = here::withRestore (base, 0.75, 2, 140.0);
    here::setTheAssignments (newer, { 22 });

    {
        const here::Watchdog watchdog ("the older load, the newer restore asked at its assignments, and the road's idle", 60);
        here::AskerAtTheAssignments asker (p, FacePlugin::blockOf (newer));
        p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
        p.settle();
        EXPECT_TRUE (asker.asked.load()) << "the newer restore, asked at the load's assignments";
    }

    p.settle();
    const auto saved = p.state();
    const auto knob = FacePlugin::knobIn (saved);
    const auto controllers = here::controllersIn (saved);
    const bool theLoad = std::abs (knob - 0.25) < FacePlugin::knobTolerance && controllers == std::vector<int> { 11 };
    const bool theRestore = std::abs (knob - 0.75) < FacePlugin::knobTolerance && controllers == std::vector<int> { 22 }
                            && (int) saved.getProperty ("Program") == 2;

    EXPECT_TRUE (theLoad || theRestore) << "knob " << knob << ", controllers " << (controllers.empty() ? -1 : controllers.front())
                                        << " of " << controllers.size() << ", program " << (int) saved.getProperty ("Program");
    EXPECT_NEAR (p.knobOnTheFace(), knob, FacePlugin::knobTolerance) << "the face and the save";
}

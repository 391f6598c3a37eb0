#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A whole restore within a hold of the script lock, asked once an older one
// the road runs passed the preset listeners' filter, runs beside the older
// one's first steps (program, tempo, MIDI assignments) which take no lock:
// once the road is idle the save holds one of the two restores, never the
// program and tempo of one with the face of the other.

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
                const LockHelpers::ScopedLockByType sl (plugin.plugin.get(), LockHelpers::Type::ScriptLock);
                plugin.plugin->setStateInformation (newer.getData(), (int) newer.getSize());
                newerEnded.store (true);
            });

        return preset;
    }

    FacePlugin& plugin;
    const juce::MemoryBlock newer;
    std::atomic<bool> asked { false }, newerEnded { false };
    std::thread asker;
};

std::atomic<AskerAtTheFilter*> theAsker { nullptr };
std::atomic<int> firstStepsBegun { 0 };

/** Holds the first restore to reach its first steps (the older) until the
    newer one, asked at its filter, ran to its end. */
void untilTheNewerEnded()
{
    if (firstStepsBegun.fetch_add (1) != 0)
        return;

    const Watchdog watchdog ("the newer restore, asked at the older one's filter, to its end", 60);

    while (auto* a = theAsker.load())
        if (a->newerEnded.load())
            return;
        else
            std::this_thread::yield();
}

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
juce::ValueTree theSaveAfterTheTwo (FacePlugin& p, bool holdTheOlderUntilTheNewerEnded)
{
    p.playOnceInCallbacks();
    const auto base = p.state();

    const auto older = withRestore (base, 0.25, 1, 100.0);
    auto asker = std::make_unique<AskerAtTheFilter> (p, FacePlugin::blockOf (withRestore (base, 0.75, 2, 140.0)));
    p.plugin->getUserPresetHandler().addListener (asker.get());
    theAsker.store (asker.get());
    firstStepsBegun.store (0);

    if (holdTheOlderUntilTheNewerEnded)
        FrontendProcessor::beforeARestoresFirstSteps.store (&untilTheNewerEnded);

    {
        const Watchdog watchdog ("the older restore, the newer one asked at its filter, and the road's idle", 60);
        std::thread ([&] { p.restore (older); }).join();
        FrontendProcessor::beforeARestoresFirstSteps.store (nullptr);
        p.plugin->getUserPresetHandler().removeListener (asker.get());
        EXPECT_TRUE (asker->asked.load()) << "the newer restore, asked at the older one's filter";
        theAsker.store (nullptr);
        asker.reset();
        p.settle();
    }

    return p.state();
}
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
        const auto saved = here::theSaveAfterTheTwo (p, false);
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
    const auto saved = here::theSaveAfterTheTwo (p, true);

    EXPECT_NEAR (FacePlugin::knobIn (saved), 0.75, FacePlugin::knobTolerance) << "the knob";
    EXPECT_EQ ((int) saved.getProperty ("Program"), 2) << "the program";
    EXPECT_EQ ((double) saved.getProperty ("HostTempo"), 140.0) << "the tempo";
    EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the face";
}

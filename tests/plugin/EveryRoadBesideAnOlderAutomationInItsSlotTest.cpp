// The host plays. Its automation of B inside its process call hands 0.99
// over, held once stamped; its restore on another thread is asked after it,
// held at its set of A while the automation finds it on its way, and ends.
// The automation then takes B's slot and is held there, still counted on
// its way, before it sees the restore ended and gives way. In that window
// the host sets B on two of its threads, one stamped before the other and
// ending before it or after it (held once stamped, or as its knob is about
// to take it), the script sets B and C after them (with changed() or
// setValue() alone), and the host reads B. Beside them, every road at once
// around the same window: the host's sets on two threads with its reads and
// read backs, the script's sets with and without changed(), the user's
// drags, the host's saves and a new task asked. Once idle every knob agrees,
// the value asked last holds, and the host is told none of its own values.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tests/plugin/AHostsValueHeldOnItsWay.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test::everyRoadBesideAnOlderAutomationInItsSlot
{
using namespace aHostsValueHeldOnItsWay;

namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** The script's own sets of B and of C in a task on the road, asking for
    their callbacks or not (setValue() alone); returns once they ran. */
void theScriptsSetsOfBAndC (FacePlugin& p, float b, float c, bool askingForTheirCallbacks)
{
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, b, c, askingForTheirCallbacks]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

        for (const auto& [name, value] : { std::pair { "B", b }, std::pair { "C", c } })
        {
            auto& knob = p.component<FaceComponent> (name);
            knob.setValue (value);

            if (askingForTheirCallbacks)
                knob.changed();
        }
    });
}

/** Each traffic knob on the face at the value it should hold, once idle. */
template <typename Values>
void expectTheKnobsOnTheFaceAt (FacePlugin& p, const Values& values, const char* what)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (int i = 0; i < trafficKnobs().size(); ++i)
        EXPECT_NEAR ((double) p.component<FaceComponent> (trafficKnobs()[i].toRawUTF8()).getValue(), values[(size_t) i], 1.0e-5)
            << "knob " << trafficKnobs()[i] << ", " << what;
}

/** Removes the ear from the plug-in as it goes. */
struct Listening
{
    Listening (FacePlugin& face, HostEar& e) : p (face), ear (e) { p.plugin->addListener (&ear); }
    ~Listening() { p.plugin->removeListener (&ear); }

    FacePlugin& p;
    HostEar& ear;
};

/** Where the host's earlier set of its two is held until its later one ended. */
enum class EarlierSetHeld { notAtAll, onceStamped, asTheKnobIsAboutToTakeIt };

const char* nameOf (EarlierSetHeld h)
{
    switch (h)
    {
        case EarlierSetHeld::notAtAll:                 return "the earlier set ending before the later one is stamped";
        case EarlierSetHeld::onceStamped:              return "the earlier set held once stamped until the later one ended";
        case EarlierSetHeld::asTheKnobIsAboutToTakeIt:
        default:                                       return "the earlier set held as the knob is about to take it until the later one ended";
    }
}

/** The face settled, the host playing, its automation of B held in B's slot
    after its restore ended; what the tests of that window share. */
struct AnAutomationHeldInItsSlot
{
    explicit AnAutomationHeldInItsSlot (int round)
        : basePreset (UserPresetFiles::createPresetTree (*face.p.plugin, face.p.plugin->getRootContainer())),
          task (round, face.start.restored, basePreset, folder.get()),
          indexOfA (face.p.content().getComponentWithName ("A")->getIndexInContent()),
          indexOfB (face.p.content().getComponentWithName ("B")->getIndexInContent())
    {
    }

    /** Until the automation holds B's slot, its restore ended and returned. */
    void holdTheAutomationInItsSlot()
    {
        auto& p = face.p;
        playing.emplace (p);
        stamped.emplace (*face.host.parameters[1], heldValue, true);
        automation = theHostsSet (face.host, 1, heldValue, true, heapCalls);
        stamped->waitUntilStamped();

        {
            const ASetHeldBeforeTheComponentTakesIt taskHeld (indexOfA, (float) task.values[0]);
            std::thread restoring ([&p, this] { p.plugin->setStateInformation (task.block.getData(), (int) task.block.getSize()); });
            taskHeld.waitUntilHeld ("the restore's set of A");

            const AKeptValueHeldAsItIsSet automationHeld (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTakesItsSlot);
            stamped->letGo();
            automationHeld.waitUntilHeld ("the host's automation as it takes its slot");
            taskHeld.letGo();
            joined (restoring, "the restore");
            face.host.readBack();

            tookItsSlot.emplace (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTookItsSlot);
            automationHeld.letGo();
            tookItsSlot->waitUntilHeld ("the host's automation once it took its slot");
        }

        // Its hold is let go: another hand-over may be held once stamped.
        stamped.reset();
    }

    /** The automation let go: it sees the restore ended and gives way. */
    void letTheAutomationGo()
    {
        tookItsSlot.reset();
        joined (automation, "the host's automation");
        playing.reset();
    }

    SettledBurstFace face;
    const PrivateTempFolder folder;
    const juce::ValueTree basePreset;
    const TheRoundsTask task;
    const int indexOfA, indexOfB;
    std::atomic<size_t> heapCalls { 0 };
    std::optional<PlayingHost> playing;
    std::optional<OnceStamped> stamped;
    std::thread automation;
    std::optional<AKeptValueHeldAsItIsSetOfKind<1>> tookItsSlot;
};
} // namespace

// The host's two sets of B on two of its threads (0.07 stamped before
// 0.13), the earlier one ending before the later is stamped, or held once
// stamped or as the knob is about to take it until the later one ended (it
// gives way then, and is counted off last), beside the older automation
// still counted in B's slot; then the script sets B to 0.18 and C to 0.36,
// with changed() or setValue() alone. A read of B in that window gives
// what the knob holds, the script's 0.18, never the host's 0.13 it handed
// over before; once idle every knob agrees on the script's values, and the
// host hears none of its own values back.
TEST (TheHostsSetsOnTwoThreadsBesideAnOlderAutomationInItsSlot, LeaveTheHostReadingWhatTheKnobHolds)
{
    constexpr float earlier = 0.07f, later = 0.13f, scriptsB = 0.18f, scriptsC = 0.36f;

    for (const auto held : { EarlierSetHeld::notAtAll, EarlierSetHeld::onceStamped, EarlierSetHeld::asTheKnobIsAboutToTakeIt })
        for (const auto askingForTheCallbacks : { true, false })
        {
            SCOPED_TRACE (std::string (nameOf (held))
                          + (askingForTheCallbacks ? ", the script's set with changed()" : ", the script's set with setValue() alone"));
            AnAutomationHeldInItsSlot window (56);
            auto& p = window.face.p;
            auto& host = window.face.host;
            HostEar ear;
            const Listening listening (p, ear);
            auto expected = window.task.values;
            expected[1] = scriptsB;
            expected[2] = scriptsC;
            juce::var callbackOfBBefore, callbackOfCBefore;

            window.holdTheAutomationInItsSlot();

            {
                std::optional<OnceStamped> earlierStamped;
                std::optional<ASetHeldBeforeTheComponentTakesIt> earlierAboutToBeTaken;

                if (held == EarlierSetHeld::onceStamped)
                    earlierStamped.emplace (*host.parameters[1], earlier, true);
                else if (held == EarlierSetHeld::asTheKnobIsAboutToTakeIt)
                    earlierAboutToBeTaken.emplace (window.indexOfB, earlier);

                auto earlierSet = theHostsSet (host, 1, earlier, false, window.heapCalls);

                if (earlierStamped.has_value())
                    earlierStamped->waitUntilStamped (false);
                else if (earlierAboutToBeTaken.has_value())
                    earlierAboutToBeTaken->waitUntilHeld ("the host's earlier set as the knob is about to take it");
                else
                    joined (earlierSet, "the host's earlier set");

                auto laterSet = theHostsSet (host, 1, later, false, window.heapCalls);
                joined (laterSet, "the host's later set");

                if (earlierStamped.has_value())
                    earlierStamped->letGo();

                if (earlierAboutToBeTaken.has_value())
                    earlierAboutToBeTaken->letGo();

                if (earlierSet.joinable())
                    joined (earlierSet, "the host's earlier set");
            }

            callbackOfBBefore = scriptGlobal (p, "B");
            callbackOfCBefore = scriptGlobal (p, "C");
            theScriptsSetsOfBAndC (p, scriptsB, scriptsC, askingForTheCallbacks);

            EXPECT_NEAR ((double) host.parameters[1]->getValue(), (double) scriptsB, 1.0e-5) << "B read while the automation is held";
            host.readBack();
            pumpMessages();
            host.parameters[1]->deliverPendingReport();

            window.letTheAutomationGo();
            untilTheRoadIsIdle (p, host, "the script's set", trafficKnobs());
            EXPECT_EQ (window.heapCalls.load(), 0u) << "heap calls inside the process call";

            if (askingForTheCallbacks)
            {
                expectEveryTrafficKnobAgrees (p, host);
            }
            else
            {
                expectEveryTrafficKnobAgrees (p, host, { "B", "C" });
                EXPECT_EQ (scriptGlobal (p, "B"), callbackOfBBefore) << "B's last callback, none asked by the script's set";
                EXPECT_EQ (scriptGlobal (p, "C"), callbackOfCBefore) << "C's last callback, none asked by the script's set";
            }

            expectTheKnobsOnTheFaceAt (p, expected, "the script's set asked last");
            expectNothingOfItsOwnTold (host, ear, { "B" });
        }
}

} // namespace taiv::test::everyRoadBesideAnOlderAutomationInItsSlot

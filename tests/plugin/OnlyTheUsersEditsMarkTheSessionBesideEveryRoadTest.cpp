// The host's session is marked as changed (the state beside the host's
// parameters changed) for the user's edits on the face of the controls the
// state saves and no host parameter holds, and for the user's preset loads,
// and for nothing else, while every other road runs at once on the same
// controls: the host's restores on its threads, within a hold of the script
// lock and inside its process call, its automation, compiles, the script's
// timers, the loader's script tasks, a key switch's loads, the user's drags
// of host parameters and the script's follower of one of them. In rounds
// with fixed seeds, once the road is idle, the host was told such a change
// if and only if the user edited or loaded in the round, at most once per
// edit, on the message thread with no lock held. No audio block touches the
// heap.
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "widgets/QxComboBox.h"
#include "widgets/QxToggleButton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace taiv::test::onlyTheUsersEditsMarkTheSession
{
namespace
{
/** The burst face and, beside its host parameters, controls the state saves
    that no host parameter holds: a knob, a button, a combo box and a label,
    which a second script timer (ticked by hand) sets, asking for their
    callbacks; and Echo, which A's callback sets to A's value, asking for its
    callback (a follower of a host parameter). */
FacePlugin::Callbacks savedControlsBesideTheBurstFace()
{
    auto callbacks = burstTrafficFace();
    callbacks.front().second
        << "if (Globals.storing != 1)\n{\n    Globals.storing = 1;\n    Globals.storedTicks = 0;\n}\n"
           "const var Stored = Content.addKnob(\"Stored\", 300, 0);\n"
           "Stored.set(\"saveInPreset\", true);\n"
           "inline function onStored(c, v) { Globals.stored = v; }\n"
           "Stored.setControlCallback(onStored);\n"
           "const var Echo = Content.addKnob(\"Echo\", 360, 0);\n"
           "Echo.set(\"saveInPreset\", true);\n"
           "const var Toggle = Content.addButton(\"Toggle\", 450, 0);\n"
           "Toggle.set(\"saveInPreset\", true);\n"
           "const var Choice = Content.addComboBox(\"Choice\", 0, 60);\n"
           "Choice.set(\"items\", \"A\\nB\\nC\");\n"
           "Choice.set(\"saveInPreset\", true);\n"
           "const var Name = Content.addLabel(\"Name\", 150, 60);\n"
           "Name.set(\"saveInPreset\", true);\n"
           "inline function onEchoedA(c, v) { Globals.A = v; Follower.setValue(1.0 - v); Follower.changed(); Echo.setValue(v); Echo.changed(); }\n"
           "A.setControlCallback(onEchoedA);\n"
           "Globals.storedTimer = Engine.createTimerObject();\n"
           "Globals.storedTimer.setTimerCallback(function()\n{\n"
           "    Globals.storedTicks = Globals.storedTicks + 1;\n"
           "    Stored.setValue(0.02 * (1 + (Globals.storedTicks * 3) % 49));\n"
           "    Stored.changed();\n"
           "    Toggle.setValue(Globals.storedTicks % 2);\n"
           "    Toggle.changed();\n"
           "    Choice.setValue(1 + Globals.storedTicks % 3);\n"
           "    Choice.changed();\n"
           "    Name.setValue(\"tick \" + Globals.storedTicks);\n"
           "    Name.changed();\n"
           "});\n";
    return callbacks;
}

/** The second timer's tick, by hand on the message thread. */
void tickTheStoredTimer (FacePlugin& p)
{
    // A compile makes the timer anew; the reference keeps this one through its tick.
    const auto timerObject = scriptGlobal (p, "storedTimer");

    if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
        timer->timerCallback();
}

/** The host's ear for its session's "changed" mark: each call that says the
    state beside the parameters changed, and each that came off the message
    thread or with one of the plug-in's locks held. */
struct HostSession : public juce::AudioProcessorListener
{
    explicit HostSession (FrontendProcessor& p) : plugin (p) { plugin.addListener (this); }
    ~HostSession() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.nonParameterStateChanged)
            return;

        ++marked;

        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offTheMessageThread;

        for (const auto lock : { LockHelpers::Type::ScriptLock, LockHelpers::Type::SampleLock, LockHelpers::Type::IteratorLock,
                                 LockHelpers::Type::AudioLock })
            if (LockHelpers::ownsLockOfType (&plugin, lock))
                ++withALockHeld;
    }

    /** How often it was told since the last look, once what waits for the
        plug-in's tick is told. Message thread. */
    int timesMarkedSinceLastLook()
    {
        plugin.tellTheHostOfAStateChangeWaiting();
        const auto now = marked.load();
        return now - std::exchange (lastLook, now);
    }

    FrontendProcessor& plugin;
    std::atomic<int> marked { 0 }, offTheMessageThread { 0 }, withALockHeld { 0 };
    int lastLook = 0;
};

/** What the user does in a round at its known move. */
enum class UsersPart
{
    nothing,
    aMissingPresetPicked, // refused: nothing is loaded
    anEditOfASavedControl,
    aPresetPicked
};

/** One round of eight in turn; the host plays in the even ones. The user's
    loads come in rounds the host is stopped in, once its restore returned:
    a restore or a key switch's load asked after it may overtake it, and the
    state is then not the user's. */
constexpr UsersPart usersParts[] = { UsersPart::nothing, UsersPart::aMissingPresetPicked, UsersPart::anEditOfASavedControl,
                                     UsersPart::aPresetPicked, UsersPart::nothing, UsersPart::anEditOfASavedControl,
                                     UsersPart::anEditOfASavedControl, UsersPart::nothing };

const char* nameOf (UsersPart u)
{
    switch (u)
    {
        case UsersPart::nothing:               return "the user edits nothing saved";
        case UsersPart::aMissingPresetPicked:  return "the user picks a missing preset";
        case UsersPart::anEditOfASavedControl: return "the user edits a saved control";
        case UsersPart::aPresetPicked:         return "the user picks a preset";
    }

    return "";
}

/** The user's drag of Stored on the live face, down (up from its lowest)
    in two moves, the second timer ticked between them and its callbacks
    run: the script sets the knob while the user holds it. The moves that
    changed the knob. Message thread. */
int dragStoredWhileTheScriptSetsIt (FacePlugin& p, juce::Slider& knob)
{
    const auto pixels = knob.getValue() <= knob.getMinimum() ? -20.0f : 20.0f;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    int moves = 0;

    knob.mouseDown (mouseEventAt (knob, centre));

    for (int step = 1; step <= 2; ++step)
    {
        const auto before = knob.getValue();
        knob.mouseDrag (mouseEventAt (knob, centre + juce::Point<float> (0.0f, pixels * (float) step), leftButton, centre));
        moves += knob.getValue() != before ? 1 : 0;

        if (step == 1)
        {
            tickTheStoredTimer (p);
            p.plugin->getGlobalUIUpdater()->timerCallback();
            pumpMessages();
        }
    }

    knob.mouseUp (mouseEventAt (knob, centre + juce::Point<float> (0.0f, 2.0f * pixels), leftButton, centre));
    return moves;
}

/** The user's edits on the live face of saved control k (a set of Stored, a
    drag of it while the script sets it, Toggle, Choice, Name), each to a
    value it does not show: how many changed it (none where a compile's
    rebuild left the face without it). Message thread. */
int editASavedControl (FacePlugin& p, int k, int r, juce::Random& values)
{
    switch (k % 5)
    {
        case 0:
            if (auto* knob = onTheFace<juce::Slider> (p, "Stored"))
            {
                auto v = plugInValue (values);

                while (std::abs ((double) v - knob->getValue()) < 1.0e-3)
                    v = plugInValue (values);

                knob->setValue (v, juce::sendNotificationSync);
                return 1;
            }

            return 0;

        case 1:
            if (auto* knob = onTheFace<juce::Slider> (p, "Stored"))
                return dragStoredWhileTheScriptSetsIt (p, *knob);

            return 0;

        case 2:
            if (auto* button = onTheFace<QxToggleButton> (p, "Toggle"))
            {
                button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
                return 1;
            }

            return 0;

        case 3:
            if (auto* box = onTheFace<QxComboBox> (p, "Choice"))
            {
                box->selectItem (box->getSelectedId() % 3 + 1, juce::sendNotificationSync);
                return 1;
            }

            return 0;

        default:
            if (auto* label = onTheFace<juce::Label> (p, "Name"))
            {
                label->setText ("typed in round " + juce::String (r), juce::sendNotificationSync);
                return 1;
            }

            return 0;
    }
}

/** The host's calls of a round on its one thread: its moves of the knobs its
    automation leaves alone, its restore (on its thread, or within a hold of
    the script lock), noted once returned, and its read of the parameters
    back once the restore inside its process call ran too. */
void theHostsCalls (BurstRounds& b, int r, int hostMoves, std::atomic<bool>& restored)
{
    b.onAThreadOfItsOwn ([&b, &restored, hostMoves, seed = 200 + r, withinItsHold = r % 4 >= 2]
    {
        auto values = roundsRandom (seed);
        b.waitForTheWord();

        for (int i = 0; i < hostMoves; ++i)
        {
            if (const auto knob = values.nextInt (3); knob != b.automatedKnob.load())
                b.host.set (knob, hostValue (values));

            std::this_thread::yield();
        }

        if (withinItsHold)
        {
            const LockHelpers::ScopedLockByType sl (b.plugin.plugin.get(), LockHelpers::Type::ScriptLock);
            b.plugin.plugin->setStateInformation (b.start.restoredBytes.getData(), (int) b.start.restoredBytes.getSize());
        }
        else
            b.plugin.restore (b.start.restored);

        restored.store (true);

        b.readBackOnceTheAudiosRestoreRan();
    });
}

/** The loader's tasks: each moves A (whose callback moves Echo and the
    follower) or, where told, Stored to a value of the plug-in's own.
    Message thread, as it reads the content. */
LoadersScriptTasks::NextTask plugInValuesOfAOrStored (FacePlugin& p, bool movingStored)
{
    return [a = p.content().getComponentWithName ("A")->getIndexInContent(),
            stored = p.content().getComponentWithName ("Stored")->getIndexInContent(), movingStored] (juce::Random& values)
    {
        const auto index = values.nextBool() && movingStored ? stored : a;
        return std::pair { index, plugInValue (values) };
    };
}
} // namespace

TEST (OnlyTheUsersEditsMarkTheSession, BesideEveryOtherRoadOnTheSavedControlsAndTheHostsParameters)
{
    constexpr int rounds = 40, messageMoves = 8, hostMoves = 8, loaderTasks = 4;
    FacePlugin p (savedControlsBesideTheBurstFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    BurstRounds bursts (p, 61);
    ASSERT_NO_FATAL_FAILURE (bursts.listenAndPlayWithEveryKnob());

    // The start picked a preset: told before the host's ear is on.
    untilTheRoadIsIdle (p, bursts.host, "the start", trafficKnobs());
    p.plugin->tellTheHostOfAStateChangeWaiting();
    HostSession session (*p.plugin);
    const auto missing = bursts.start.picked->folder.get().getChildFile ("Missing.preset");
    int roundsTheUserEdited = 0;

    for (int r = 0; r < rounds; ++r)
    {
        const auto hostPlays = r % 2 == 0;
        const auto part = usersParts[r % 8];
        const auto usersMove = (3 * r) % messageMoves;
        const auto savedControl = r / 8 + r;
        SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing, " : ", the host stopped, ") + nameOf (part)
                      + " at move " + std::to_string (usersMove));
        const Watchdog watchdog ("a round of the session's mark beside every road", 300, [&bursts] { return bursts.describe(); });
        bursts.beginRound (r, hostPlays);

        std::atomic<bool> hostRestored { false };
        // A user's move gives way to a set asked after it, which the loader
        // makes at once on its thread: it moves Stored only where the user
        // does not, or the user's edit may not hold.
        const auto usersStored = part == UsersPart::anEditOfASavedControl && savedControl % 5 <= 1;
        LoadersScriptTasks loader (p, 100 + r, loaderTasks, plugInValuesOfAOrStored (p, ! usersStored));
        theHostsCalls (bursts, r, hostMoves, hostRestored);
        bursts.theLoadersTasks (loader);

        // The audio's traffic (a restore inside the process call, the key
        // switch's loads) while the host plays; no pick of the user's.
        bursts.phase.store (2);

        if (hostPlays)
            bursts.letTheAudiosTrafficIn();

        auto values = roundsRandom (300 + r);
        int usersEdits = 0;

        bursts.letGo (messageMoves, hostPlays, [&] (int i)
        {
            // The user's drags of the host's knobs, the script's two timers.
            switch ((i + r) % 4)
            {
                case 0: tickTheTrafficTimer (p); break;
                case 1: tickTheStoredTimer (p); break;
                default:
                    if (auto* knob = onTheFace<juce::Slider> (p, trafficKnobs()[values.nextInt (3)]))
                        knob->setValue (plugInValue (values), juce::sendNotificationSync);
            }

            if (i == usersMove)
            {
                switch (part)
                {
                    case UsersPart::nothing: break;
                    case UsersPart::aMissingPresetPicked:
                        EXPECT_FALSE (p.plugin->getUserPresetHandler().loadUserPreset (missing));
                        break;
                    case UsersPart::anEditOfASavedControl:
                        usersEdits += editASavedControl (p, savedControl, r, values);
                        break;
                    case UsersPart::aPresetPicked:
                        while (! hostRestored.load())
                        {
                            pumpMessages();
                            std::this_thread::yield();
                        }

                        if (p.plugin->getUserPresetHandler().loadUserPreset (bursts.start.picked->file))
                            ++usersEdits;

                        break;
                }
            }

            if (i == r % messageMoves && r % 5 == 2)
                bursts.askACompile();

            p.plugin->getGlobalUIUpdater()->timerCallback();
        });

        bursts.endRound (r, hostPlays, loader);
        bursts.phase.store (7);

        const auto marks = session.timesMarkedSinceLastLook();

        if (usersEdits == 0)
            EXPECT_EQ (marks, 0) << "the host's session marked with no edit or load of the user's";
        else
        {
            EXPECT_GE (marks, 1) << "the user's edit or load left the host's session unmarked";
            EXPECT_LE (marks, usersEdits) << "the host's session marked more often than the user edited";
            ++roundsTheUserEdited;
        }
    }

    EXPECT_GT (roundsTheUserEdited, 0);
    EXPECT_EQ (session.offTheMessageThread.load(), 0) << "the host told off the message thread";
    EXPECT_EQ (session.withALockHeld.load(), 0) << "the host told with a lock of the plug-in's held";

    if (! ::testing::Test::HasFatalFailure())
        bursts.end();
}

} // namespace taiv::test::onlyTheUsersEditsMarkTheSession

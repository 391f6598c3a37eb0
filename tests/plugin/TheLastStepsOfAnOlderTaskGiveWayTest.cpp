// A host's restore or a user preset's load that a newer whole restore
// overtakes between its interface values or its MIDI assignments and its
// last steps (the newer one run at once within a hold of the script lock,
// as it set all that was left) sets neither its MPE settings nor its macro
// values over the newer one's: the face, the MPE settings, the macros and
// the save end with the newer restore.
#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/plugin/TrafficFixtures.h"

#include <thread>

namespace taiv::test::theLastStepsOfAnOlderTask
{
namespace
{
/** The tree with MPE on or without MPE settings, and the first macro at the value. */
juce::ValueTree withMpeAndMacro (const juce::ValueTree& tree, const juce::ValueTree& macros, bool mpeOn, double macro)
{
    auto t = tree.createCopy();
    t.removeChild (t.getChildWithName ("MPEData"), nullptr);
    t.removeChild (t.getChildWithName ("macro_controls"), nullptr);

    if (mpeOn)
    {
        juce::ValueTree mpe ("MPEData");
        mpe.setProperty ("Enabled", true, nullptr);
        t.appendChild (mpe, nullptr);
    }

    auto m = macros.createCopy();
    m.getChild (0).setProperty ("value", macro, nullptr);
    t.appendChild (m, nullptr);
    return t;
}

bool mpeOn (FacePlugin& p)
{
    return p.plugin->getMidiControllerAutomationHandler().getMPEData().isMpeEnabled();
}

double firstMacro (FacePlugin& p)
{
    return (double) p.plugin->getRootContainer()->getMacroControlData (0)->value;
}

enum class Older { aPresetPicked, aKeySwitchsLoad, aRestoreOnAHostThread, aRestoreInAnAudioCallback };
} // namespace

// The knob at 0.25, MPE off, the first macro at 0. The older task (MPE on,
// the macro at 100, the knob at 0.6) is held before its last steps; a newer
// restore (no MPE settings, the macro at 20, the knob at 0.9) runs at once
// within a hold of the script lock; the older one goes on. The knob at 0.9,
// MPE off and the macro at 20 hold, also in the save.
TEST (TheLastStepsOfAnOlderTask, GiveWayToANewerRestoreRunMeanwhile)
{
    const std::pair<const char*, Older> olders[] = { { "a preset picked on the face", Older::aPresetPicked },
                                                     { "a key switch's load", Older::aKeySwitchsLoad },
                                                     { "a host's restore on a host thread", Older::aRestoreOnAHostThread },
                                                     { "a host's restore inside an audio callback", Older::aRestoreInAnAudioCallback } };

    for (const auto& [name, older] : olders)
    {
        SCOPED_TRACE (name);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.plugin->getMacroLearnState().frontendMacrosEnabled = true;
        p.playOnceInCallbacks();

        const auto base = FacePlugin::withKnobAt (p.state(), 0.25);
        p.restore (base);
        p.settle();
        const auto macros = base.getChildWithName ("macro_controls");
        ASSERT_TRUE (macros.isValid() && macros.getNumChildren() > 0) << "the state holds the macros";
        ASSERT_FALSE (mpeOn (p));

        const auto olderState = withMpeAndMacro (FacePlugin::withKnobAt (base, 0.6), macros, true, 100.0);
        const auto olderPreset = withMpeAndMacro (p.presetWithKnob (0.6), macros, true, 100.0);
        const auto newer = FacePlugin::blockOf (withMpeAndMacro (FacePlugin::withKnobAt (base, 0.9), macros, false, 20.0));

        const RestoreHeldBetweenItsSteps held (MainController::UserPresetHandler::beforeTheLastSteps);
        std::thread host;

        switch (older)
        {
            case Older::aPresetPicked:
                p.plugin->getUserPresetHandler().loadUserPreset (olderPreset, false);
                break;
            case Older::aKeySwitchsLoad:
                EXPECT_EQ (p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (olderPreset, false); }), 0u)
                    << "heap calls on the audio thread";
                break;
            case Older::aRestoreOnAHostThread:
                host = askForTheOlderRestore (p, OlderRestore::onAHostThread, olderState);
                break;
            case Older::aRestoreInAnAudioCallback:
                host = askForTheOlderRestore (p, OlderRestore::inAnAudioCallback, olderState);
                break;
        }

        held.waitUntilHeld ("the older task before its last steps");
        restoreWithinTheScriptLock (p, newer);
        EXPECT_FALSE (mpeOn (p)) << "MPE once the newer restore ran";
        EXPECT_NEAR (firstMacro (p), 20.0, 1.0e-4) << "the macro once the newer restore ran";

        held.letGo();
        untilTheOlderRestoreEnded (p, host);
        p.waitForTheLoadingThread();
        p.settle();

        EXPECT_NEAR (p.knobOnTheFace(), 0.9, FacePlugin::knobTolerance) << "the face";
        EXPECT_FALSE (mpeOn (p)) << "MPE";
        EXPECT_NEAR (firstMacro (p), 20.0, 1.0e-4) << "the macro";

        const auto saved = p.state();
        EXPECT_FALSE ((bool) saved.getChildWithName ("MPEData").getProperty ("Enabled", false)) << "MPE in the save";
        EXPECT_NEAR ((double) saved.getChildWithName ("macro_controls").getChild (0).getProperty ("value", -1.0), 20.0, 1.0e-4)
            << "the macro in the save";
        EXPECT_NEAR (FacePlugin::knobIn (saved), 0.9, FacePlugin::knobTolerance) << "the knob in the save";
    }
}
} // namespace taiv::test::theLastStepsOfAnOlderTask

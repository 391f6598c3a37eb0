/*
 * Feeds setting changes straight into a settings object and checks what each one does to the
 * controller, the autosave timer, the disk or the messages shown. A fixture holds the controller
 * and the settings built on it, and its replacement message window collects messages as text
 * instead of opening anything. The table test runs its rows in order on one shared fixture, so a
 * row can see the effects of the rows above it. The other tests cover the dialog service route,
 * the expansion link file and the static helpers for channel names, output pairs and version
 * texts.
 */
#include "controller/MainController.h"
#include "core/ids/SettingIds.h"
#include "core/platform/Platform.h"
#include "controller/settings/TaivSettings.h"
#include "core/threads/KillStateHandler.h"
#include "pools/ExpansionHandler.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;

namespace
{
struct FontSizeListener
{
    // Starts at a value no row applies, so the check for 21 can pass only if the callback ran.
    float last = 0.0f;
    JUCE_DECLARE_WEAK_REFERENCEABLE (FontSizeListener)
};

// Member order matters: the home is built before the controller and outlives it, and the settings
// take the controller's address, so they come after it. The constructor's body runs once all
// members exist, so its lambda may capture this.
struct SettingReactions : public ::testing::Test
{
    SettingReactions()
    {
        settings.setMessageWindow ([this] (const juce::String& title, const juce::String& message, int icon)
        {
            // Joined as title|message|icon, so one string comparison covers all three arguments.
            shown.add (title + "|" + message + "|" + juce::String (icon));
        });
    }

    test::TemporaryHome home;
    MainController mc;
    TaivSettings::Data settings { &mc };
    juce::StringArray shown;
};

TEST_F (SettingReactions, ReactionsAsATable)
{
    FontSizeListener fonts;
    mc.getFontSizeChangeBroadcaster().addListener (fonts, [] (FontSizeListener& l, float size) { l.last = size; }, false);

    struct Case
    {
        juce::Identifier id;
        juce::var value;
        std::function<void()> check;
    };

    auto& saver = settings.getAutoSaver();

    // Intervals of 0 and 31 minutes fall back to 5, while 30 is accepted; switching autosave on
    // again expects 5 minutes, not the 30 applied earlier. In the channel mask, bit 0 means all
    // channels and bit n channel n, so channel 16 gives 1 << 16, and the unknown channel 17 gives
    // 0. The message counts are cumulative: the two graphics rows bring them to 2, and the later
    // rows expecting 2 prove that they add none. Moving or inserting a row can therefore break
    // others.
    const Case cases[] = {
        { OtherSettingIds::AutosaveInterval, 0, [&] { EXPECT_EQ (saver.getTimerInterval(), 5 * 60000); } },
        { OtherSettingIds::AutosaveInterval, 31, [&] { EXPECT_EQ (saver.getTimerInterval(), 5 * 60000); } },
        { OtherSettingIds::AutosaveInterval, 30, [&] { EXPECT_EQ (saver.getTimerInterval(), 30 * 60000); } },
        { OtherSettingIds::EnableAutosave, "No", [&] { EXPECT_FALSE (saver.isTimerRunning()); } },
        { OtherSettingIds::EnableAutosave, "Yes", [&] { EXPECT_EQ (saver.getTimerInterval(), 5 * 60000); } },
        { MidiSettingIds::MidiChannels, "Channel 16", [&] { EXPECT_EQ (mc.getMidiChannelFilter(), 1 << 16); } },
        { MidiSettingIds::MidiChannels, "All channels", [&] { EXPECT_EQ (mc.getMidiChannelFilter(), 1); } },
        { MidiSettingIds::MidiChannels, "Channel 17", [&] { EXPECT_EQ (mc.getMidiChannelFilter(), 0); } },
        { OtherSettingIds::UseOpenGL, "Yes", [&] {
              EXPECT_EQ (shown, juce::StringArray ("Reopen TAIV window|Restart TAIV (or reopen this window) in order to apply the new Graphics setting|0"));
          } },
        { OtherSettingIds::GlassEffect, "No", [&] { EXPECT_EQ (shown.size(), 2); } },
        { OtherSettingIds::AudioThreadGuardEnabled, "No", [&] { EXPECT_FALSE (mc.getKillStateHandler().shouldReportIllegalCalls()); } },
        { OtherSettingIds::AudioThreadGuardEnabled, "Yes", [&] { EXPECT_TRUE (mc.getKillStateHandler().shouldReportIllegalCalls()); } },
        { ScriptingSettingIds::CodeFontSize, 21.0, [&] { EXPECT_EQ (fonts.last, 21.0f); } },
        { ScriptingSettingIds::EnableDebugMode, "Yes", [&] { EXPECT_TRUE (mc.getDebugLogger().isLogActive()); } },
        { ScriptingSettingIds::EnableDebugMode, "No", [&] { EXPECT_FALSE (mc.getDebugLogger().isLogActive()); } },
        { DocSettingIds::DocRepository, "/somewhere", [&] { EXPECT_EQ (shown.size(), 2); } },
        { AudioSettingIds::Samplerate, "48000", [&] { EXPECT_EQ (shown.size(), 2) << "no device manager in a plug-in"; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString() + " = " + c.value.toString());
        settings.applySettingChange (c.id, c.value);
        c.check();
    }
}

TEST_F (SettingReactions, WithoutItsOwnWindowTheGraphicsMessageGoesThroughTheDialogService)
{
    auto answers = test::ScriptedDialogAnswerer::install (mc.getDialogService());
    // Has no message window set, unlike the fixture's settings, so its messages must reach the
    // scripted answerer installed above.
    TaivSettings::Data plain { &mc };

    for (const auto& id : { OtherSettingIds::UseOpenGL, OtherSettingIds::GlassEffect })
        plain.applySettingChange (id, "Yes");

    // The requests are counted only after the message loop has run.
    test::pumpMessages();
    ASSERT_EQ (answers->asked.size(), 2u);

    for (const auto& r : answers->asked)
    {
        EXPECT_EQ (r.kind, DialogService::Kind::Message);
        EXPECT_EQ (r.title, "Reopen TAIV window");
        EXPECT_EQ (r.message, "Restart TAIV (or reopen this window) in order to apply the new Graphics setting");
        EXPECT_EQ (r.icon, DialogService::Info);
    }
}

TEST_F (SettingReactions, LinkExpansionsToProjectWritesOrRemovesTheLink)
{
    ExpansionHandler eh (&mc);
    const auto link = platform::getProductDataFolder().getChildFile ("Expansions/LinkOSX");

    settings.applySettingChange (ProjectSettingIds::LinkExpansionsToProject, "Yes");
    // Asserted, because reading the link's content means nothing without the file.
    ASSERT_TRUE (link.existsAsFile());
    EXPECT_EQ (link.loadFileAsString(), eh.getExpansionRootFolder().getFullPathName());

    settings.applySettingChange (ProjectSettingIds::LinkExpansionsToProject, "No");
    EXPECT_FALSE (link.exists());
}

TEST_F (SettingReactions, ChannelNamesAndOutputPairs)
{
    // With "All channels" at index 0, a name's index equals its channel number, and also its bit
    // in the filter mask tested above.
    const auto names = TaivSettings::Data::getMidiChannelNames();
    ASSERT_EQ (names.size(), 17);
    EXPECT_EQ (names[0], "All channels");
    EXPECT_EQ (names[16], "Channel 16");

    struct Case { juce::StringArray outputs; juce::StringArray pairs; };

    // A pair's second name loses the leading words it shares with the first. The cut falls at a
    // space, not at the first differing character: "Input 11" and "Input 12" share "Input 1", yet
    // give "11 + 12", not "11 + 2". Names sharing no word stay whole, and an odd last output
    // stands alone.
    const Case cases[] = {
        { juce::StringArray ("Output 1", "Output 2"), juce::StringArray ("Output 1 + 2") },
        { juce::StringArray ("Out L", "Out R"), juce::StringArray ("Out L + R") },
        { juce::StringArray ("Input 11", "Input 12"), juce::StringArray ("Input 11 + 12") },
        { juce::StringArray ("Left", "Right", "Solo"), juce::StringArray ("Left + Right", "Solo") },
        { juce::StringArray(), juce::StringArray() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TaivSettings::Data::getOutputPairNames (c.outputs), c.pairs) << c.outputs.joinIntoString (",");
}

TEST_F (SettingReactions, VersionTexts)
{
    // Exactly three parts are needed, with an optional v in either case in front.
    const std::pair<const char*, bool> cases[] = {
        { "1.0.0", true }, { "v1.0.0", true }, { "V2.3.4", true }, { "1.0", false }, { "1.0.0.0", false }, { "", false },
    };

    for (const auto& [text, valid] : cases)
        EXPECT_EQ (SemanticVersion (text).isValid(), valid) << text;

    EXPECT_TRUE (SemanticVersion ("0.9.9").isOlderThan (SemanticVersion ("1.0.0")));
    // Equal versions are not older than each other, and the leading v plays no part in comparing.
    EXPECT_FALSE (SemanticVersion ("v1.0.0").isOlderThan (SemanticVersion ("1.0.0")));
    EXPECT_EQ (SemanticVersion ("1.12.3").minorVersion, 12);

    // Parts beyond the int range saturate instead of wrapping.
    const SemanticVersion huge ("99999999999.4294967297.-99999999999");
    EXPECT_EQ (huge.majorVersion, std::numeric_limits<int>::max());
    // 4294967297 is 2^32 + 1, which would wrap to a plausible 1 in 32 bits.
    EXPECT_EQ (huge.minorVersion, std::numeric_limits<int>::max());
    EXPECT_EQ (huge.patchVersion, std::numeric_limits<int>::min());
}

} // namespace

/*
 * Checks the tables behind the settings: the keys and file name of each category, the default of
 * each key, and the limits put on stored values before they are used. A settings tree has
 * categories as children and keys below them, with the value in the valueId property.
 * createPluginSettingsTree builds such a tree, addMissingKeys completes one that was loaded, and
 * lookUpValue reads a key or falls back to its default. The remaining tests cover defaults that
 * depend on the machine: the output pair and the script folder.
 */
#include "core/ids/SettingIds.h"
#include "core/util/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;

TEST (SettingTables, ProjectKeyListOrder)
{
    const auto keys = SettingTables::getKeyList (SettingCategoryIds::ProjectSettings);
    ASSERT_EQ (keys.size(), 27);
    // getKeyList has its own order, separate from getAll, so both orders are checked and neither
    // can be derived from the other.
    EXPECT_LT (keys.indexOf (ProjectSettingIds::EnableMidiInputFX), keys.indexOf (ProjectSettingIds::EnableSoundGeneratorsFX));
    EXPECT_LT (keys.indexOf (ProjectSettingIds::VST3Support), keys.indexOf (ProjectSettingIds::UseRawFrontend));

    // Declaration order differs there, and only there.
    const auto declared = ProjectSettingIds::getAll();
    EXPECT_GT (declared.indexOf (ProjectSettingIds::EnableMidiInputFX), declared.indexOf (ProjectSettingIds::EnableSoundGeneratorsFX));
}

// Three categories have a file name but no keys, and audio and MIDI share one file. An empty name
// means that the table has no file for that category.
TEST (SettingTables, KeyListsAndFiles)
{
    struct Case
    {
        juce::Identifier category;
        int numKeys;
        const char* file;
    };

    const Case cases[] = {
        { SettingCategoryIds::ProjectSettings, 27, "" },
        { SettingCategoryIds::UserSettings, 5, "" },
        { SettingCategoryIds::CompilerSettings, 7, "" },
        { SettingCategoryIds::GeneralSettings, 0, "GeneralSettings.xml" },
        { SettingCategoryIds::AudioSettings, 0, "DeviceSettings.xml" },
        { SettingCategoryIds::MidiSettings, 0, "DeviceSettings.xml" },
        { SettingCategoryIds::ScriptingSettings, 7, "" },
        { SettingCategoryIds::OtherSettings, 9, "" },
        { SettingCategoryIds::DocSettings, 2, "DocSettings.xml" },
        { SettingCategoryIds::SnexWorkbenchSettings, 2, "" },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (SettingTables::getKeyList (c.category).size(), c.numKeys) << c.category.toString();
        EXPECT_EQ (SettingTables::getFileName (c.category), c.file) << c.category.toString();
    }

    // Key-list order of the scripting and other keys differs from their declaration.
    EXPECT_EQ (SettingTables::getKeyList (SettingCategoryIds::ScriptingSettings)[1], ScriptingSettingIds::EnableOptimizations);
    // UseOpenGL is declared second, after GlobalSamplePath, yet it leads the key list.
    EXPECT_EQ (SettingTables::getKeyList (SettingCategoryIds::OtherSettings)[0], OtherSettingIds::UseOpenGL);
}

TEST (SettingTables, Defaults)
{
    struct Case
    {
        juce::Identifier key;
        juce::var expected;
    };

    // Switches have the texts Yes and No as defaults, while timeouts, sizes and intervals are
    // numbers. An empty var, as for Name, means that the key has no default, which is different
    // from the empty text of GlobalSamplePath.
    const Case cases[] = {
        { ProjectSettingIds::Version, "1.0.0" }, { ProjectSettingIds::PluginCode, "Abcd" },
        { ProjectSettingIds::EmbedAudioFiles, "Yes" }, { ProjectSettingIds::ExpansionType, "Disabled" },
        { ProjectSettingIds::AAXCategoryFX, "AAX_ePlugInCategory_Modulation" },
        { ProjectSettingIds::Name, {} }, { CompilerSettingIds::VisualStudioVersion, "Visual Studio 2017" },
        { CompilerSettingIds::Support32BitMacOS, "Yes" }, { UserSettingIds::Company, "My Company" },
        { ScriptingSettingIds::CompileTimeout, 5.0 }, { ScriptingSettingIds::CodeFontSize, 17.0 },
        { ScriptingSettingIds::EnableCallstack, "No" }, { OtherSettingIds::AutosaveInterval, 5 },
        { OtherSettingIds::GlobalSamplePath, "" }, { OtherSettingIds::EnableShaderLineNumbers, {} },
        { DocSettingIds::RefreshOnStartup, "Yes" }, { SnexWorkbenchSettingIds::AddFade, "Yes" },
    };

    for (auto& c : cases)
        EXPECT_EQ (SettingTables::getDefaultValue (c.key), c.expected) << c.key.toString();

    // This default depends on a flag from the caller, so it has a function of its own beside the
    // table.
    EXPECT_EQ (SettingTables::getDefaultDebugMode (true), "Yes");
    EXPECT_EQ (SettingTables::getDefaultDebugMode (false), "No");
}

TEST (SettingTables, FreshPluginTree)
{
    const auto tree = SettingTables::createPluginSettingsTree();

    ASSERT_EQ (tree.getType(), SettingTables::rootId);
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType(), SettingCategoryIds::OtherSettings);
    EXPECT_EQ (tree.getChild (1).getType(), SettingCategoryIds::AudioSettings);
    EXPECT_EQ (tree.getChild (2).getType(), SettingCategoryIds::MidiSettings);
    // Audio and MIDI have no keys in the tables, so their nodes exist but stay empty.
    EXPECT_EQ (tree.getChild (1).getNumChildren(), 0);
    EXPECT_EQ (tree.getChild (2).getNumChildren(), 0);

    const auto other = tree.getChild (0);
    ASSERT_EQ (other.getNumChildren(), 9);
    EXPECT_EQ (other.getChild (0).getType(), OtherSettingIds::UseOpenGL);
    EXPECT_EQ (other.getChild (0)[SettingTables::valueId], juce::var ("No"));
    // A key without a default still gets its node; just the value property is left out.
    EXPECT_FALSE (other.getChildWithName (OtherSettingIds::EnableShaderLineNumbers).hasProperty (SettingTables::valueId));

    // The fresh tree has no scripting category, so these three values come from the defaults.
    EXPECT_EQ (SettingTables::lookUpValue (tree, ScriptingSettingIds::CodeFontSize), juce::var (17.0));
    EXPECT_EQ (SettingTables::lookUpValue (tree, ScriptingSettingIds::CompileTimeout), juce::var (5.0));
    EXPECT_EQ (SettingTables::lookUpValue (tree, ScriptingSettingIds::EnableCallstack), juce::var ("No"));
    // The tree holds the text No for this key, and lookUpValue turns it into a bool.
    EXPECT_EQ (SettingTables::lookUpValue (tree, OtherSettingIds::UseOpenGL), juce::var (false));
    EXPECT_EQ (SettingTables::lookUpValue (tree, OtherSettingIds::EnableAutosave), juce::var (true));
}

// The stored key keeps its value 12 instead of the default 5, and also its place as first child.
// The eight missing keys are appended behind it in key-list order, beginning with UseOpenGL.
TEST (SettingTables, LoadedCategoryKeepsItsValues)
{
    juce::ValueTree other (SettingCategoryIds::OtherSettings);
    juce::ValueTree stored (OtherSettingIds::AutosaveInterval);
    stored.setProperty (SettingTables::valueId, 12, nullptr);
    other.appendChild (stored, nullptr);

    SettingTables::addMissingKeys (other);

    EXPECT_EQ (other.getNumChildren(), 9);
    EXPECT_EQ (other.getChild (0).getType(), OtherSettingIds::AutosaveInterval);
    EXPECT_EQ (other.getChild (0)[SettingTables::valueId], juce::var (12));
    EXPECT_EQ (other.getChild (1).getType(), OtherSettingIds::UseOpenGL);
}

// An autosave interval outside 1 .. 30 falls back to 5 and is not limited, so 45 gives 5 and not
// 30. Font size and timeout are raised to their minimum instead: 10 becomes 14 and 0.5 becomes 2.
// Numbers stored as text are accepted.
TEST (SettingTables, ValuesAsTheEngineTakesThem)
{
    struct Case
    {
        juce::var stored;
        int minutes;
    };

    for (auto c : { Case { 0, 5 }, Case { 45, 5 }, Case { 10, 10 }, Case { 1, 1 }, Case { 30, 30 }, Case { -2, 5 } })
        EXPECT_EQ (SettingTables::getAutosaveIntervalMinutes (c.stored), c.minutes) << c.stored.toString();

    EXPECT_EQ (SettingTables::getCodeFontSize (10), 14.0f);
    EXPECT_EQ (SettingTables::getCodeFontSize (17.0), 17.0f);
    EXPECT_EQ (SettingTables::getCompileTimeoutSeconds (0.5), 2.0);
    EXPECT_EQ (SettingTables::getCompileTimeoutSeconds ("8"), 8.0);
}

TEST (SettingTables, StoredNumbersThatAreNoNumbersTakeTheirDefaultsOrAreClamped)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const auto top = std::numeric_limits<float>::max();

    // NaN and both infinities give the minimum for font size and timeout, so plus infinity does
    // not end at the top. Large finite numbers do: 1.0e300 gives the largest float and a timeout
    // of 1.0e6. 2147483648 is one more than an int can hold and must not wrap to a negative size.
    // The interval drops its fraction, so 20.5 gives 20.
    const struct { juce::var stored; int minutes; float fontSize; double timeout; } cases[] = {
        { nan, 5, 14.0f, 2.0 },
        { inf, 5, 14.0f, 2.0 },
        { -inf, 5, 14.0f, 2.0 },
        { 1.0e300, 5, top, 1.0e6 },
        { -1.0e300, 5, 14.0f, 2.0 },
        { 2147483648.0, 5, 2147483648.0f, 1.0e6 },
        { -2147483649.0, 5, 14.0f, 2.0 },
        { "1e99999", 5, 14.0f, 2.0 },
        { 20.5, 20, 20.5f, 20.5 },
    };

    for (const auto& c : cases)
    {
        const auto text = numberText::toText (c.stored);
        EXPECT_EQ (SettingTables::getAutosaveIntervalMinutes (c.stored), c.minutes) << text;
        EXPECT_EQ (SettingTables::getCodeFontSize (c.stored), c.fontSize) << text;
        EXPECT_EQ (SettingTables::getCompileTimeoutSeconds (c.stored), c.timeout) << text;
    }
}

// Channels are grouped in pairs, and the highest active one selects the pair: channel 3 gives (3 -
// 1) / 2 = 1, the second pair. With no active channel the result is empty.
TEST (SettingTables, OutputPairOfTheHighestActiveChannel)
{
    const juce::StringArray names { "Out 1", "Out 2", "Out 3", "Out 4" };

    struct Case
    {
        std::initializer_list<int> active;
        const char* expected;
    };

    const Case cases[] = {
        { {}, "" },
        { { 0, 1 }, "Out 1 + Out 2" },
        { { 2, 3 }, "Out 3 + Out 4" },
        { { 0 }, "Out 1 + Out 2" }, // (0 - 1) / 2 rounds toward zero
    };

    for (auto& c : cases)
    {
        juce::BigInteger bits;

        for (int b : c.active)
            bits.setBit (b);

        EXPECT_EQ (SettingTables::getDefaultOutput (names, bits), c.expected);
    }
}

TEST (SettingTables, GlobalScriptPathIsCreated)
{
    // TemporaryFile supplies an unused path without creating anything, so the test makes a folder
    // there itself.
    juce::TemporaryFile tmp;
    const auto folder = tmp.getFile();
    ASSERT_TRUE (folder.createDirectory());

    // Asking for the path also creates the scripts folder, which the test had not made.
    const auto path = SettingTables::getDefaultGlobalScriptPath (folder);
    EXPECT_EQ (path, folder.getChildFile ("scripts").getFullPathName());
    EXPECT_TRUE (folder.getChildFile ("scripts").isDirectory());
    // The folder is no longer empty, and the plain delete in TemporaryFile's destructor does not
    // remove a folder with content.
    folder.deleteRecursively();
}

// DEVICESETUP is the root tag of the state that JUCE's AudioDeviceManager writes. It has to be
// told apart from a category tree, and an invalid tree is no category either.
TEST (SettingTables, DeviceManagerFilesAreNoCategories)
{
    EXPECT_FALSE (SettingTables::isCategoryTree (juce::ValueTree ("DEVICESETUP")));
    EXPECT_FALSE (SettingTables::isCategoryTree (juce::ValueTree()));
    EXPECT_TRUE (SettingTables::isCategoryTree (juce::ValueTree (SettingCategoryIds::AudioSettings)));
}

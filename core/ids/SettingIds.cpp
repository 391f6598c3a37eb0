/*
 * Keeps the keys and defaults of each settings category in constant tables and builds, completes
 * and reads settings trees from them. A tree has category children below its root; each category
 * has one child per key, whose "value" property holds the setting. Missing keys are filled in from
 * the tables, and lookups search the tree first and the tables second. A void default marks a key
 * that has no fixed one.
 */
#include "core/ids/SettingIds.h"

#include "core/util/CheckedNumber.h"

namespace taiv
{

// getDefaultValue searches the categories in this order.
juce::Array<juce::Identifier> SettingCategoryIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_SETTING_CATEGORY_IDS); }
juce::Array<juce::Identifier> ProjectSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_PROJECT_SETTING_IDS); }
juce::Array<juce::Identifier> CompilerSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_COMPILER_SETTING_IDS); }
juce::Array<juce::Identifier> UserSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_USER_SETTING_IDS); }
juce::Array<juce::Identifier> ScriptingSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_SCRIPTING_SETTING_IDS); }
juce::Array<juce::Identifier> OtherSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_OTHER_SETTING_IDS); }
juce::Array<juce::Identifier> DocSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_DOC_SETTING_IDS); }
juce::Array<juce::Identifier> AudioSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_AUDIO_SETTING_IDS); }
juce::Array<juce::Identifier> MidiSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_MIDI_SETTING_IDS); }
juce::Array<juce::Identifier> SnexWorkbenchSettingIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_SNEX_WORKBENCH_SETTING_IDS); }

namespace SettingTables
{

namespace
{
// One row of a category table: a key and the value a new entry starts with.
struct KeyDefault
{
    // Only a reference, so a row must name a constant that outlives the table; a temporary
    // Identifier would leave it dangling.
    const juce::Identifier& key;
    juce::var value;
};

// Key lists in the order keys are added to a category, with their fixed defaults.
const std::vector<KeyDefault>& projectKeys()
{
    using namespace ProjectSettingIds;
    // Built on the first call and shared afterwards. This order, not that of the identifier list,
    // decides how new entries are laid out: EnableMidiInputFX comes before EnableSoundGeneratorsFX
    // here. An entry with {} is added without a value.
    static const std::vector<KeyDefault> keys {
        { Name, {} }, { Version, "1.0.0" }, { Description, {} },
        { BundleIdentifier, "com.myCompany.product" }, { PluginCode, "Abcd" },
        { EmbedAudioFiles, "Yes" }, { EmbedImageFiles, "Yes" }, { SupportFullDynamicsBRIK, "No" },
        { AdditionalDspLibraries, {} }, { OSXStaticLibs, {} }, { WindowsStaticLibFolder, {} },
        { ExtraDefinitionsWindows, {} }, { ExtraDefinitionsOSX, {} }, { ExtraDefinitionsIOS, {} },
        { ExtraDefinitionsLinux, {} }, { AppGroupID, {} }, { RedirectSampleFolder, {} },
        { AAXCategoryFX, "AAX_ePlugInCategory_Modulation" }, { SupportMonoFX, "No" },
        { EnableMidiInputFX, "No" }, { EnableSoundGeneratorsFX, "No" }, { VST3Support, "No" },
        { UseRawFrontend, "No" }, { ExpansionType, "Disabled" }, { LinkExpansionsToProject, "No" },
        { ReadOnlyFactoryPresets, "No" }, { ForceStereoOutput, "No" }
    };
    return keys;
}

const std::vector<KeyDefault>& compilerKeys()
{
    using namespace CompilerSettingIds;
    static const std::vector<KeyDefault> keys {
        { TaivPath, {} }, { VisualStudioVersion, "Visual Studio 2017" }, { UseIPP, "Yes" },
        { LegacyCPUSupport, "No" }, { RebuildPoolFiles, "Yes" }, { Support32BitMacOS, "Yes" },
        { CustomNodePath, {} }
    };
    return keys;
}

const std::vector<KeyDefault>& userKeys()
{
    using namespace UserSettingIds;
    static const std::vector<KeyDefault> keys {
        { Company, "My Company" }, { CompanyCode, "Abcd" }, { CompanyURL, "http://www.mycompany.com" },
        { CompanyCopyright, "(c)2017, Company" }, { TeamDevelopmentID, {} }
    };
    return keys;
}

// GlobalScriptPath and EnableDebugMode depend on the running plug-in: their
// entries here are void, see getDefaultGlobalScriptPath and getDefaultDebugMode.
const std::vector<KeyDefault>& scriptingKeys()
{
    using namespace ScriptingSettingIds;
    // The two void entries must stay in the list, as it also decides which children addMissingKeys
    // creates.
    static const std::vector<KeyDefault> keys {
        { EnableCallstack, "No" }, { EnableOptimizations, "No" }, { GlobalScriptPath, {} },
        { CompileTimeout, 5.0 }, { CodeFontSize, 17.0 }, { EnableDebugMode, {} },
        { SaveConnectedFilesOnCompile, "No" }
    };
    return keys;
}

const std::vector<KeyDefault>& otherKeys()
{
    using namespace OtherSettingIds;
    // "" and {} differ: GlobalSamplePath is created with an empty text as its value,
    // EnableShaderLineNumbers with no value property at all.
    static const std::vector<KeyDefault> keys {
        { UseOpenGL, "No" }, { GlassEffect, "No" }, { GlobalSamplePath, "" }, { EnableAutosave, "Yes" },
        { AutosaveInterval, 5 }, { AudioThreadGuardEnabled, "Yes" }, { ExternalEditorPath, "" },
        { AutoShowWorkspace, "Yes" }, { EnableShaderLineNumbers, {} }
    };
    return keys;
}

const std::vector<KeyDefault>& docKeys()
{
    using namespace DocSettingIds;
    static const std::vector<KeyDefault> keys { { DocRepository, "" }, { RefreshOnStartup, "Yes" } };
    return keys;
}

const std::vector<KeyDefault>& workbenchKeys()
{
    using namespace SnexWorkbenchSettingIds;
    static const std::vector<KeyDefault> keys { { PlayOnRecompile, "Yes" }, { AddFade, "Yes" } };
    return keys;
}

// Links a category to its table. A new category needs a line here, or its keys are neither added
// nor given defaults. The null result for categories without a table is checked by each caller.
const std::vector<KeyDefault>* getKeyDefaults (const juce::Identifier& category)
{
    using namespace SettingCategoryIds;

    if (category == ProjectSettings) return &projectKeys();
    if (category == UserSettings) return &userKeys();
    if (category == CompilerSettings) return &compilerKeys();
    if (category == ScriptingSettings) return &scriptingKeys();
    if (category == OtherSettings) return &otherKeys();
    if (category == DocSettings) return &docKeys();
    if (category == SnexWorkbenchSettings) return &workbenchKeys();
    return nullptr;
}
} // namespace

juce::Array<juce::Identifier> getKeyList (const juce::Identifier& category)
{
    juce::Array<juce::Identifier> list;

    if (auto* keys = getKeyDefaults (category))
        for (auto& k : *keys)
            list.add (k.key);

    return list;
}

juce::String getFileName (const juce::Identifier& category)
{
    if (category == SettingCategoryIds::GeneralSettings)
        return "GeneralSettings.xml";

    // Audio and MIDI settings share one file, so a category cannot be told from the file name
    // alone.
    if (category == SettingCategoryIds::AudioSettings || category == SettingCategoryIds::MidiSettings)
        return "DeviceSettings.xml";

    // Without a file of its own the documentation repository was written nowhere.
    if (category == SettingCategoryIds::DocSettings)
        return "DocSettings.xml";

    return {};
}

juce::var getDefaultValue (const juce::Identifier& key)
{
    // The first match wins, so a key name has to be unique across all categories. A void result
    // can mean an unknown key as well as one listed without a default.
    for (auto& category : SettingCategoryIds::getAll())
        if (auto* keys = getKeyDefaults (category))
            for (auto& k : *keys)
                if (k.key == key)
                    return k.value;

    return {};
}

juce::String getDefaultGlobalScriptPath (const juce::File& productDataFolder)
{
    auto folder = productDataFolder.getChildFile ("scripts");

    // Asking for the default has a side effect on disk: the folder is created on first use. The
    // path is returned whatever the outcome of that creation.
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getFullPathName();
}

juce::String getDefaultDebugMode (bool debugLogActive)
{
    return debugLogActive ? "Yes" : "No";
}

juce::String getDefaultOutput (const juce::StringArray& outputChannelNames, const juce::BigInteger& activeOutputs)
{
    // getHighestBit gives -1 when no bit is set, which the next check turns into an empty name.
    const int highest = activeOutputs.getHighestBit();

    if (highest < 0)
        return {};

    juce::StringArray pairs;

    // Names are joined two by two, so five channels give two pairs and the unpaired fifth is left
    // out.
    for (int i = 0; i + 1 < outputChannelNames.size(); i += 2)
        pairs.add (outputChannelNames[i] + " + " + outputChannelNames[i + 1]);

    return pairs[(highest - 1) / 2];
}

bool isCategoryTree (const juce::ValueTree& tree)
{
    return tree.isValid() && tree.getType() != juce::Identifier ("DEVICESETUP");
}

// Works on the caller's tree, since the by-value ValueTree refers to the same data. Categories
// without a table are left as they are.
void addMissingKeys (juce::ValueTree category)
{
    if (auto* keys = getKeyDefaults (category.getType()))
    {
        for (auto& k : *keys)
        {
            // Presence of the child decides, not its value, so loaded settings are kept, even
            // blank ones. Calling this again adds nothing.
            if (category.getChildWithName (k.key).isValid())
                continue;

            juce::ValueTree child (k.key);

            // With a void default the child gets no value property, and lookUpValue then answers
            // void for that key.
            if (! k.value.isVoid())
                child.setProperty (valueId, k.value, nullptr);

            // New keys go behind those already present, so list order holds among the added ones
            // but not for a partly filled category as a whole.
            category.appendChild (child, nullptr);
        }
    }
}

juce::ValueTree createPluginSettingsTree()
{
    juce::ValueTree root (rootId);

    for (auto* category : { &SettingCategoryIds::OtherSettings, &SettingCategoryIds::AudioSettings,
                            &SettingCategoryIds::MidiSettings })
    {
        juce::ValueTree c (*category);
        // Fills c through its shared data; for the audio and MIDI categories there is no table, so
        // they stay empty.
        addMissingKeys (c);
        root.appendChild (c, nullptr);
    }

    return root;
}

// Looks two levels deep, category then key, and stops at the first category that has the key.
juce::var lookUpValue (const juce::ValueTree& settingsTree, const juce::Identifier& key)
{
    for (auto category : settingsTree)
    {
        auto child = category.getChildWithName (key);

        if (! child.isValid())
            continue;

        auto v = child[valueId];

        // The comparison is exact: "yes" in lower case is returned as text, not as true.
        if (v.toString() == "Yes")
            return true;

        if (v.toString() == "No")
            return false;

        // A child without a value ends the search too, giving void instead of the table's default.
        return v;
    }

    // Table values skip the conversion above: UseOpenGL gives false when stored as "No", but the
    // text "No" when the tree lacks it. Callers have to cope with both forms.
    return getDefaultValue (key);
}

int getAutosaveIntervalMinutes (const juce::var& storedValue)
{
    const int minutes = checkedInt (storedValue, 5);
    // Out of range values fall back to 5 instead of the nearest limit, so 45 gives 5, not 30.
    return minutes >= 1 && minutes <= 30 ? minutes : 5;
}

float getCodeFontSize (const juce::var& storedValue)
{
    // 14 is both the fallback and the lower limit, while a newly added CodeFontSize entry starts
    // at 17 from the table.
    return checkedFloat (storedValue, 14.0f, 14.0f);
}

// The fallback of 2 seconds differs from the 5 that a new CompileTimeout entry gets. The upper
// limit makes 1,000,000,000 milliseconds, below the int maximum of 2,147,483,647.
double getCompileTimeoutSeconds (const juce::var& storedValue)
{
    // Within a million seconds its milliseconds still fit an int.
    return checkedDouble (storedValue, 2.0, 2.0, 1.0e6);
}

} // namespace SettingTables

} // namespace taiv

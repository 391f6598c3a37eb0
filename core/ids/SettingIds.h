#pragma once

#include "core/ids/IdentifierTable.h"

#include <juce_data_structures/juce_data_structures.h>

/** The vocabulary of the settings tree: category names, key names, key lists and
    defaults. Built at load time, read from any thread without a lock. */
namespace taiv
{

namespace SettingCategoryIds
{
#define TAIV_SETTING_CATEGORY_IDS(X) \
    X (ProjectSettings) X (UserSettings) X (CompilerSettings) X (GeneralSettings) X (AudioSettings) \
    X (MidiSettings) X (ScriptingSettings) X (OtherSettings) X (DocSettings) X (SnexWorkbenchSettings)

TAIV_DECLARE_IDENTIFIERS (TAIV_SETTING_CATEGORY_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace SettingCategoryIds

namespace ProjectSettingIds
{
#define TAIV_PROJECT_SETTING_IDS(X) \
    X (Name) X (Version) X (Description) X (BundleIdentifier) X (PluginCode) X (EmbedAudioFiles) \
    X (EmbedImageFiles) X (SupportFullDynamicsBRIK) X (AdditionalDspLibraries) X (OSXStaticLibs) \
    X (WindowsStaticLibFolder) X (ExtraDefinitionsWindows) X (ExtraDefinitionsOSX) X (ExtraDefinitionsIOS) \
    X (ExtraDefinitionsLinux) X (AppGroupID) X (RedirectSampleFolder) X (AAXCategoryFX) X (SupportMonoFX) \
    X (EnableSoundGeneratorsFX) X (EnableMidiInputFX) X (UseRawFrontend) X (VST3Support) X (ExpansionType) \
    X (LinkExpansionsToProject) X (ReadOnlyFactoryPresets) X (ForceStereoOutput)

TAIV_DECLARE_IDENTIFIERS (TAIV_PROJECT_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace ProjectSettingIds

namespace CompilerSettingIds
{
#define TAIV_COMPILER_SETTING_IDS(X) \
    X (TaivPath) X (VisualStudioVersion) X (UseIPP) X (LegacyCPUSupport) X (RebuildPoolFiles) \
    X (Support32BitMacOS) X (CustomNodePath)

TAIV_DECLARE_IDENTIFIERS (TAIV_COMPILER_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace CompilerSettingIds

namespace UserSettingIds
{
#define TAIV_USER_SETTING_IDS(X) X (Company) X (CompanyCode) X (CompanyURL) X (CompanyCopyright) X (TeamDevelopmentID)

TAIV_DECLARE_IDENTIFIERS (TAIV_USER_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace UserSettingIds

namespace ScriptingSettingIds
{
#define TAIV_SCRIPTING_SETTING_IDS(X) \
    X (EnableCallstack) X (GlobalScriptPath) X (CompileTimeout) X (CodeFontSize) X (EnableOptimizations) \
    X (EnableDebugMode) X (SaveConnectedFilesOnCompile)

TAIV_DECLARE_IDENTIFIERS (TAIV_SCRIPTING_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace ScriptingSettingIds

namespace OtherSettingIds
{
#define TAIV_OTHER_SETTING_IDS(X) \
    X (GlobalSamplePath) X (UseOpenGL) X (EnableShaderLineNumbers) X (GlassEffect) X (EnableAutosave) \
    X (AutosaveInterval) X (AudioThreadGuardEnabled) X (ExternalEditorPath) X (AutoShowWorkspace)

TAIV_DECLARE_IDENTIFIERS (TAIV_OTHER_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace OtherSettingIds

namespace DocSettingIds
{
#define TAIV_DOC_SETTING_IDS(X) X (DocRepository) X (RefreshOnStartup)

TAIV_DECLARE_IDENTIFIERS (TAIV_DOC_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace DocSettingIds

namespace AudioSettingIds
{
#define TAIV_AUDIO_SETTING_IDS(X) X (Driver) X (Device) X (Output) X (Samplerate) X (BufferSize)

TAIV_DECLARE_IDENTIFIERS (TAIV_AUDIO_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace AudioSettingIds

namespace MidiSettingIds
{
#define TAIV_MIDI_SETTING_IDS(X) X (MidiInput) X (MidiChannels)

TAIV_DECLARE_IDENTIFIERS (TAIV_MIDI_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace MidiSettingIds

namespace SnexWorkbenchSettingIds
{
#define TAIV_SNEX_WORKBENCH_SETTING_IDS(X) X (PlayOnRecompile) X (AddFade)

TAIV_DECLARE_IDENTIFIERS (TAIV_SNEX_WORKBENCH_SETTING_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace SnexWorkbenchSettingIds

/** Key lists, defaults and the layout of the settings tree. The settings manager
    builds, loads and reads the tree through these; they keep no state. */
namespace SettingTables
{

inline const juce::Identifier rootId { "SettingRoot" };
inline const juce::Identifier valueId { "value" };

/** The keys that a category holds, in the order they are added; empty for the
    general, audio and MIDI categories. */
juce::Array<juce::Identifier> getKeyList (const juce::Identifier& category);

/** "GeneralSettings.xml", "DeviceSettings.xml" or empty (no file). */
juce::String getFileName (const juce::Identifier& category);

/** The default of a key that has a fixed one; void for keys without a default and
    for those whose default depends on the running plug-in (see below). */
juce::var getDefaultValue (const juce::Identifier& key);

/** Default of GlobalScriptPath: "scripts" in the product data folder, created when missing. */
juce::String getDefaultGlobalScriptPath (const juce::File& productDataFolder);

/** Default of EnableDebugMode, from whether the debug log is active. */
juce::String getDefaultDebugMode (bool debugLogActive);

/** Default of Output: the name of the channel pair that holds the highest active
    output channel ("Left + Right"), empty when none is active. */
juce::String getDefaultOutput (const juce::StringArray& outputChannelNames, const juce::BigInteger& activeOutputs);

/** Whether a tree read from a settings file is a category tree; the device manager's
    own "DEVICESETUP" file is not. */
bool isCategoryTree (const juce::ValueTree& tree);

/** Adds each key of the category's list that it lacks, with its default, in list order. */
void addMissingKeys (juce::ValueTree category);

/** The plug-in's settings tree without files: OtherSettings with its keys, then empty
    AudioSettings and MidiSettings. */
juce::ValueTree createPluginSettingsTree();

/** Searches every category for the key: a stored "Yes" gives true, "No" false, any
    other value as stored; a key no category holds gives its default, unconverted. */
juce::var lookUpValue (const juce::ValueTree& settingsTree, const juce::Identifier& key);

/** AutosaveInterval in minutes: 1 to 30 as given, anything else 5. */
int getAutosaveIntervalMinutes (const juce::var& storedValue);

/** CodeFontSize as script processors take it, never below 14. */
float getCodeFontSize (const juce::var& storedValue);

/** CompileTimeout in seconds as script processors take it, never below 2. */
double getCompileTimeoutSeconds (const juce::var& storedValue);

} // namespace SettingTables

} // namespace taiv

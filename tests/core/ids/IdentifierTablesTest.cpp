/*
 * Fixes the text and order of the identifier tables and checks the small functions that live next
 * to them. The first test joins each table into one string and compares it with a literal list;
 * the names are keys of value trees and property sets, so a changed spelling would no longer find
 * data stored under the old one. The other tests feed the helpers with case tables: defaults for
 * absent properties, clamping and display text of sample values, monolith data, display buffer
 * limits, expansion info and loop ranges. Many cases separate a missing property from one stored
 * as 0 or false, and finite numbers from NaN and infinity.
 */
#include "core/ids/DocumentIds.h"
#include "core/ids/ExpansionIds.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/ids/SampleIds.h"
#include "core/ids/SettingIds.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct Table
{
    const char* name;
    juce::Array<juce::Identifier> ids;
    const char* expected; // the names in declaration order, separated by spaces
};

// One string carries spelling, order and number of the names at once, so a single comparison
// covers all three. A space works as separator because the names contain none.
juce::String joined (const juce::Array<juce::Identifier>& ids)
{
    juce::StringArray s;

    for (auto& id : ids)
        s.add (id.toString());

    return s.joinIntoString (" ");
}
} // namespace

// The expected text is compared literally, including spellings such as Coallescated or Nominator.
// Adding, renaming or moving an identifier means changing the matching list here too.
TEST (IdentifierTables, NamesInDeclarationOrder)
{
    using namespace taiv;

    const Table tables[] = {
        { "NetworkTreeIds", scriptnode::NetworkTreeIds::getAll(),
          "Network Node Nodes NodeColour Comment Parameter Parameters Connections Connection Properties "
          "Property StepSize MidPoint Inverted Bookmark Bookmarks MinValue MaxValue UpperLimit SkewFactor "
          "ShowParameters ShowClones DisplayedClones Bypassed SoulPatch Debug NumParameters Value ID Index "
          "NodeId NumClones ParameterId Type Folded FactoryPath Frozen EmbeddedData SwitchTargets SwitchTarget "
          "ModulationTargets ModulationTarget Automated ModulationChain SplitSignal ValueTarget Expression "
          "Callback undefined FillMode AddToSignal UseFreqDomain IsVertical ResetValue UseResetValue "
          "RoutingMatrix SampleIndex File PublicComponent Code ComplexData Table SliderPack AudioFile "
          "CodeLibrary ClassId AllowSubBlocks Mode BlockSize IsPolyphonic UseRingBuffer IsProcessingTaivEvent "
          "IsControlNode HasModeTemplateArgument ModeNamespaces IsOptionalSnexNode TemplateArgumentIsPolyphonic "
          "IsCloneCableNode IsRoutingNode IsPublicMod UseUnnormalisedModulation AllowPolyphonic AllowCompilation "
          "UncompileableNode CompileChannelAmount HasTail" },
        { "SampleEntryIds", SampleEntryIds::getAll(),
          "Unused ID FileName Root HiKey LoKey LoVel HiVel RRGroup Volume Pan Normalized NormalizedPeak Pitch "
          "SampleStart SampleEnd SampleStartMod LoopStart LoopEnd LoopXFade LoopEnabled LowerVelocityXFade "
          "UpperVelocityXFade SampleState Reversed GainTable PitchTable LowPassTable" },
        { "MonolithInfoIds", MonolithInfoIds::getAll(),
          "MonolithSplitAmount MonolithSplitIndex MonolithReference MonolitSplitParts MonolithLength "
          "MonolithOffset FileName SampleRate" },
        { "MarkdownStyleIds", MarkdownStyleIds::getAll(),
          "Font BoldFont FontSize bgColour codeBgColour linkBgColour textColour codeColour linkColour "
          "headlineColour tableBgColour tableHeaderBgColour tableLineColour UseSpecialBoldFont" },
        { "MarkdownDatabaseIds", MarkdownDatabaseIds::getAll(), "URL LinkType Content Data FilePath" },
        { "DisplayBufferIds", DisplayBufferIds::getAll(), "BufferLength NumChannels Active" },
        { "ListenerIds", valuetree::ListenerIds::getAll(), "wr one multi bypass Coallescated" },
        { "TransportInfoIds", TransportInfoIds::getAll(), "ppqPosition isPlaying" },
        { "TimeSignatureIds", TimeSignatureIds::getAll(), "Nominator Denominator NumBars LoopStart LoopEnd" },
        { "SettingCategoryIds", SettingCategoryIds::getAll(),
          "ProjectSettings UserSettings CompilerSettings GeneralSettings AudioSettings MidiSettings "
          "ScriptingSettings OtherSettings DocSettings SnexWorkbenchSettings" },
        { "ProjectSettingIds", ProjectSettingIds::getAll(),
          "Name Version Description BundleIdentifier PluginCode EmbedAudioFiles EmbedImageFiles "
          "SupportFullDynamicsBRIK AdditionalDspLibraries OSXStaticLibs WindowsStaticLibFolder "
          "ExtraDefinitionsWindows ExtraDefinitionsOSX ExtraDefinitionsIOS ExtraDefinitionsLinux AppGroupID "
          "RedirectSampleFolder AAXCategoryFX SupportMonoFX EnableSoundGeneratorsFX EnableMidiInputFX "
          "UseRawFrontend VST3Support ExpansionType LinkExpansionsToProject ReadOnlyFactoryPresets ForceStereoOutput" },
        { "CompilerSettingIds", CompilerSettingIds::getAll(),
          "TaivPath VisualStudioVersion UseIPP LegacyCPUSupport RebuildPoolFiles Support32BitMacOS CustomNodePath" },
        { "UserSettingIds", UserSettingIds::getAll(), "Company CompanyCode CompanyURL CompanyCopyright TeamDevelopmentID" },
        { "ScriptingSettingIds", ScriptingSettingIds::getAll(),
          "EnableCallstack GlobalScriptPath CompileTimeout CodeFontSize EnableOptimizations EnableDebugMode "
          "SaveConnectedFilesOnCompile" },
        { "OtherSettingIds", OtherSettingIds::getAll(),
          "GlobalSamplePath UseOpenGL EnableShaderLineNumbers GlassEffect EnableAutosave AutosaveInterval "
          "AudioThreadGuardEnabled ExternalEditorPath AutoShowWorkspace" },
        { "DocSettingIds", DocSettingIds::getAll(), "DocRepository RefreshOnStartup" },
        { "AudioSettingIds", AudioSettingIds::getAll(), "Driver Device Output Samplerate BufferSize" },
        { "MidiSettingIds", MidiSettingIds::getAll(), "MidiInput MidiChannels" },
        { "SnexWorkbenchSettingIds", SnexWorkbenchSettingIds::getAll(), "PlayOnRecompile AddFade" },
        { "AudioFileMetadataIds", AudioFileMetadataIds::getAll(), "SampleRate LoopEnabled LoopStart LoopEnd" },
        { "ExpansionInfoIds", ExpansionInfoIds::getAll(),
          "ExpansionInfo FullData Preset Scripts Script HeaderData Fonts Icon TaivVersion Name ProjectName "
          "ProjectVersion Version Tags Data URL UUID" },
    };

    for (auto& t : tables)
        EXPECT_EQ (joined (t.ids), juce::String (t.expected)) << t.name;

    // The counts catch a name that was added to or dropped from both the table and the expected
    // text.
    EXPECT_EQ (scriptnode::NetworkTreeIds::getAll().size(), 86);
    EXPECT_EQ (SampleEntryIds::getAll().size(), 28);
    EXPECT_EQ (ScriptLengthId::length.toString(), "length");
}

// juce::Identifier keeps its text in a shared pool and compares by address, so equal text from
// different namespaces is one identifier. SampleEntryIds::FileName and MonolithInfoIds::FileName
// therefore name the same property when both are used on one tree.
TEST (IdentifierTables, SameTextIsTheSameIdentifier)
{
    using namespace taiv;

    EXPECT_EQ (juce::Identifier ("Node"), scriptnode::NetworkTreeIds::Node);
    EXPECT_EQ (juce::Identifier ("FileName").getCharPointer().getAddress(),
               SampleEntryIds::FileName.getCharPointer().getAddress());
    EXPECT_EQ (SampleEntryIds::FileName, MonolithInfoIds::FileName);
    EXPECT_EQ (SampleEntryIds::ID, scriptnode::NetworkTreeIds::ID);
    EXPECT_EQ (juce::Identifier ("Coallescated"), valuetree::ListenerIds::Coallescated);
    EXPECT_EQ (ExpansionInfoIds::Version, ProjectSettingIds::Version);
}

TEST (NetworkTreeIds, DefaultsOfMissingProperties)
{
    using namespace scriptnode::NetworkTreeIds;

    struct Case
    {
        juce::Identifier id;
        juce::var expected;
    };

    const Case cases[] = {
        { Comment, juce::String() }, { Expression, juce::String() }, { NodeColour, 0 },
        { Folded, false }, { SkewFactor, 1.0 }, { MinValue, 0.0 }, { Value, 0.0 },
    };

    for (auto& c : cases)
    {
        const auto v = getDefaultValue (c.id);
        EXPECT_TRUE (v.hasSameTypeAs (c.expected)) << c.id.toString();
        EXPECT_EQ (v, c.expected) << c.id.toString();
    }

    // A stored tree without the property reads as the table's default.
    juce::ValueTree parameter (Parameter);
    parameter.setProperty (MinValue, 1.0, nullptr);
    parameter.setProperty (MaxValue, 0.0, nullptr); // inverted ranges are stored as such
    // SkewFactor was not set on this tree, so getProperty returns its second argument, the default
    // 1.0.
    EXPECT_EQ ((double) parameter.getProperty (SkewFactor, getDefaultValue (SkewFactor)), 1.0);
    EXPECT_LT ((double) parameter[MaxValue], (double) parameter[MinValue]);
}

// The flag passed in becomes AllowPolyphonic when the tree has no such property; the other options
// have fixed defaults. Options already stored are left alone.
TEST (NetworkTreeIds, MissingNetworkOptionsGetTheirDefaults)
{
    using namespace scriptnode::NetworkTreeIds;

    juce::ValueTree bare (Network);
    addMissingNetworkOptions (bare, true);
    EXPECT_EQ (bare["Version"], juce::var ("0.0.0"));
    EXPECT_EQ (bare[AllowPolyphonic], juce::var (true));
    EXPECT_EQ (bare[AllowCompilation], juce::var (false));
    EXPECT_EQ (bare[CompileChannelAmount], juce::var (2));
    EXPECT_EQ (bare[HasTail], juce::var (true));

    juce::ValueTree stored (Network);
    // HasTail is stored as false while its default is true. Filling in must look at whether the
    // property exists, not at its value, or this false would be overwritten.
    stored.setProperty (HasTail, false, nullptr);
    stored.setProperty ("Version", "1.2.0", nullptr);
    addMissingNetworkOptions (stored, false);
    EXPECT_EQ (stored[HasTail], juce::var (false));
    EXPECT_EQ (stored["Version"], juce::var ("1.2.0"));
    EXPECT_EQ (stored[AllowPolyphonic], juce::var (false));
}

// Script numbers differ from the positions in getAll. Counting from 0, FileName, Pitch and
// Reversed are declared at 2, 13 and 24 but have the numbers 1, 11 and 22: one less at first, two
// less behind NormalizedPeak, which has no number.
TEST (SampleEntryIds, ScriptNumbers)
{
    using namespace taiv::SampleEntryIds;

    EXPECT_EQ (getScriptIndex (FileName), 1);
    EXPECT_EQ (getScriptIndex (Pitch), 11);
    EXPECT_EQ (getScriptIndex (Reversed), 22);

    // -1 marks the identifiers that have no script number.
    for (auto id : { ID, Unused, NormalizedPeak, GainTable, PitchTable, LowPassTable })
        EXPECT_EQ (getScriptIndex (id), -1) << id.toString();
}

// Values are limited to the range of their property and returned as int. The last argument of the
// clamp call, 4, is the upper limit for RRGroup, whose range starts at 1.
TEST (SampleEntryIds, ClampingAndNoteNames)
{
    using namespace taiv::SampleEntryIds;

    struct Case
    {
        juce::Identifier id;
        double value;
        int expected;
    };

    // NaN and infinity turn into 0 before the range is applied: Volume at minus infinity gives 0
    // and not -100, while NaN for RRGroup goes from 0 up to its minimum 1. 1.0e300 is finite, so
    // it ends at the upper limit. -2147483649 is one below the smallest int and has to be limited
    // before the conversion.
    const Case cases[] = {
        { Volume, 30.0, 18 }, { Volume, -200.0, -100 }, { Pan, -150.0, -100 }, { Pitch, 101.0, 100 },
        { Root, 130.0, 127 }, { SampleState, 5.0, 2 }, { LoopEnabled, 3.0, 1 }, { RRGroup, 0.0, 1 },
        { RRGroup, 9.0, 4 }, { SampleStart, 123456.4, 123456 },
        // Numbers from a sample map that are no ints: 0 for what is no finite number, clamped otherwise.
        { Root, std::numeric_limits<double>::quiet_NaN(), 0 }, { Root, 1.0e300, 127 },
        { Volume, -std::numeric_limits<double>::infinity(), 0 }, { SampleStart, 1.0e300, std::numeric_limits<int>::max() },
        { SampleStart, -2147483649.0, std::numeric_limits<int>::min() }, { RRGroup, std::numeric_limits<double>::quiet_NaN(), 1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (clampToFixedRange (c.id, c.value, 4), c.expected) << c.id.toString() << " " << c.value;

    // The octave is the note divided by 12, minus 2: 60 / 12 - 2 = 3 and 0 / 12 - 2 = -2. Notes
    // outside 0 .. 127 have an empty name.
    EXPECT_EQ (getNoteName (60), "C3");
    EXPECT_EQ (getNoteName (0), "C-2");
    EXPECT_EQ (getNoteName (61), "C#3");
    EXPECT_EQ (getNoteName (128), "");
    EXPECT_EQ (getNoteName (-1), "");
}

// The texts do not simply show the clamped value. Root 128 gives an empty text although clamping
// would make it 127, and SampleState 3 has a name of its own although clamping stops at 2.
TEST (SampleEntryIds, DisplayTexts)
{
    using namespace taiv::SampleEntryIds;

    struct Case
    {
        juce::Identifier id;
        juce::var value;
        const char* expected;
    };

    // Pan shows its size followed by a side letter, with neither sign nor letter at 0. Numbers out
    // of range are limited for Pan, so 1.0e300 reads 100 R, and non-finite ones count as 0 for
    // Volume and Pitch. SampleState and SampleStart write them out as nan or -inf.
    const Case cases[] = {
        { Root, 60, "C3" }, { Root, 128, "" }, { Volume, -6.0, "-6.0 dB" }, { Pan, 30, "30 R" },
        { Pan, -100, "100 L" }, { Pan, 0, "0" }, { Pitch, -12, "-12 ct" }, { Normalized, 1, "Enabled" },
        { LoopEnabled, 0, "Disabled" }, { SampleState, 0, "Normal" }, { SampleState, 3, "Purged+Missing" },
        { SampleStart, 1024, "1024" },
        { Root, std::numeric_limits<double>::quiet_NaN(), "" }, { Root, 1.0e300, "" },
        { Volume, std::numeric_limits<double>::quiet_NaN(), "0.0 dB" }, { Pan, 1.0e300, "100 R" },
        { Pan, -2147483649.0, "100 L" }, { Pitch, std::numeric_limits<double>::infinity(), "0 ct" },
        { SampleState, std::numeric_limits<double>::quiet_NaN(), "nan" }, { SampleStart, -std::numeric_limits<double>::infinity(), "-inf" },
    };

    for (auto& c : cases)
        EXPECT_EQ (getDisplayText (c.id, c.value), c.expected) << c.id.toString();
}

TEST (MonolithInfoIds, MapLayout)
{
    using namespace taiv;

    juce::ValueTree map ("samplemap");
    // Without a MonolithReference the map's own ID serves as the monolith name, and a missing
    // split amount reads as 0.
    map.setProperty (SampleEntryIds::ID, "Piano", nullptr);
    EXPECT_EQ (MonolithInfoIds::getMonolithName (map), "Piano");
    EXPECT_EQ (MonolithInfoIds::getSplitAmount (map), 0);

    // The ID is still there, so this shows that the reference takes precedence over it.
    map.setProperty (MonolithInfoIds::MonolithReference, "Shared", nullptr);
    // The amount is stored as text here and must still be read as the number 3.
    map.setProperty (MonolithInfoIds::MonolithSplitAmount, "3", nullptr);
    EXPECT_EQ (MonolithInfoIds::getMonolithName (map), "Shared");
    EXPECT_EQ (MonolithInfoIds::getSplitAmount (map), 3);

    juce::ValueTree sound ("sample");
    // An offset alone does not count as monolith metadata; the length has to be there too. The
    // offset 0 is a stored value, not a missing one.
    sound.setProperty (MonolithInfoIds::MonolithOffset, 0, nullptr);
    EXPECT_FALSE (MonolithInfoIds::hasMonolithMetadata (sound));
    // 5000000000 is larger than a 32-bit int can hold, so the length is stored as a 64-bit value.
    sound.setProperty (MonolithInfoIds::MonolithLength, (juce::int64) 5000000000, nullptr);
    EXPECT_TRUE (MonolithInfoIds::hasMonolithMetadata (sound));
}

// A requested length or channel count is turned into one the display can use. For fft, 3000 goes
// up to the next power of two, 4096, while 10 rises to the minimum 1024 and 40000 drops to the
// maximum 32768. ahdsr ends at 9, so the result is not a power of two for every display.
// gonioMeter turns one requested channel into two.
TEST (DisplayBufferIds, LimitsOfEachDisplay)
{
    using namespace taiv::DisplayBufferIds;

    struct Case
    {
        const char* name;
        Limits limits;
        int requestedLength, expectedLength, requestedChannels, expectedChannels;
    };

    const Case cases[] = {
        { "default", defaultRingBuffer, 100, 512, 0, 1 },
        { "default", defaultRingBuffer, 100000, 65536, 8, 2 },
        { "oscilloscope", oscilloscope, 100, 128, -3, 1 },
        { "gonio", gonioMeter, 40000, 32768, 1, 2 },
        { "fft", fft, 3000, 4096, 2, 1 },
        { "fft", fft, 10, 1024, 2, 1 },
        { "fft", fft, 40000, 32768, 2, 1 },
        { "waveform", waveformBroadcaster, 4000, 128, 2, 1 },
        { "oscillator", oscillatorDisplay, 1, 256, 2, 1 },
        { "modplotter", modPlotter, 1, 65536, 2, 1 },
        { "ahdsr", ahdsrDisplay, 512, 9, 2, 1 },
        { "ar", simpleArDisplay, 512, 1024, 2, 1 },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (c.limits.constrainLength (c.requestedLength), c.expectedLength) << c.name;
        EXPECT_EQ (c.limits.constrainChannels (c.requestedChannels), c.expectedChannels) << c.name;
    }
}

TEST (ExpansionInfoIds, DefaultsOfAnEmptyInfoTree)
{
    using namespace taiv::ExpansionInfoIds;

    const juce::ValueTree info (ExpansionInfo);
    // getChildFile just builds a path, so the folder need not exist; its name alone is used.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Strings Pack");

    // An unnamed expansion is called after its folder. The other fields do not depend on the
    // folder: both versions start at 1.0.0 and Tags is empty.
    EXPECT_EQ (getInfo (info, Name, folder), "Strings Pack");
    EXPECT_EQ (getInfo (info, ProjectName, folder), "Quandrel ZARN");
    EXPECT_EQ (getInfo (info, Version, folder), "1.0.0");
    EXPECT_EQ (getInfo (info, ProjectVersion, folder), "1.0.0");
    EXPECT_EQ (getInfo (info, Tags, folder), "");

    juce::ValueTree named (ExpansionInfo);
    named.setProperty (Name, "Brass", nullptr);
    // A stored name wins over the folder name.
    EXPECT_EQ (getInfo (named, Name, folder), "Brass");
}

// LoopEnd in the metadata is the last sample of the loop, while the end of a juce::Range is
// exclusive, so 100 and 199 become [100, 200) with 100 samples.
TEST (AudioFileMetadataIds, LoopRange)
{
    using namespace taiv::AudioFileMetadataIds;

    auto metadata = [] (bool enabled, int start, int end)
    {
        juce::NamedValueSet m;
        m.set (SampleRate, 44100.0);
        m.set (LoopEnabled, enabled);
        m.set (LoopStart, start);
        m.set (LoopEnd, end);
        return m;
    };

    EXPECT_EQ (getLoopRange (metadata (true, 100, 199)), juce::Range<int> (100, 200));
    // Start and end of 0 would make a loop of one sample, [0, 1), if the enabled flag were
    // ignored.
    EXPECT_TRUE (getLoopRange (metadata (false, 0, 0)).isEmpty());
    // An end before the start gives an empty range at the start, so its length is never negative.
    EXPECT_EQ (getLoopRange (metadata (true, 300, 10)), juce::Range<int> (300, 300));
    EXPECT_TRUE (getLoopRange (juce::NamedValueSet()).isEmpty());
}

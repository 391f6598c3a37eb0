/*
 * Drives the built plug-in through the headless host and checks what a real host would meet: its
 * description, audio, saved state, files on disk and parameters. Helpers open the host's XML
 * wrapper to reach the plug-in's own block, so that tests can edit a state tree, wrap it again,
 * restore it and compare what is saved next. Tests that run in one process share a temporary home
 * folder and the loaded library, so files and process-wide settings outlast a single test. Some
 * effects arrive from another thread, or only once the host has been destroyed, and the tests wait
 * for them.
 */
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ForeignNames.h"
#include "tools/headless_host/AudioFiles.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tools/headless_host/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>
#include <sys/resource.h>


using namespace taiv::host;

namespace
{
    const juce::File bundle (TAIV_TEST_BUNDLE);

    // The plug-in writes below the product data folder of HOME: give the
    // whole run a home of its own.
    struct PluginHome : public taiv::test::TemporaryHome
    {
        juce::File getProductFolder() const
        {
            return home.getChildFile (".config/Trelm Audio/Quandrel ZARN");
        }
    };

    // Built at namespace scope, so the new home is in place before the first test loads the
    // plug-in.
    const PluginHome temporaryHome;

    // The host keeps the component's block base64-encoded in its own XML;
    // JUCE's wrapper appends its private data (bypass) after "ControlData".
    juce::MemoryBlock getComponentBlock (const juce::MemoryBlock& hostState)
    {
        // Stays empty when the state is no readable wrapper or has no IComponent element.
        juce::MemoryBlock block;

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (const auto* component = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText());

        return block;
    }

    // Swaps only the component's text and keeps the rest of the wrapper. The given state must be a
    // readable wrapper, since its XML is used without a further check; tests pass a fresh
    // saveState() for this.
    juce::MemoryBlock withComponentBlock (const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        jassert (xml != nullptr);

        if (auto* component = xml->getChildByName ("IComponent"))
        {
            // Adding text appends to what is there, so without this the old and the new base64
            // would run together.
            component->deleteAllChildElements();
            component->addTextElement (block.toBase64Encoding());
        }

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // Reading stops at the end of the tree, so the private data that the wrapper appends is
    // dropped. That is why the tests compare trees written out again and not the raw component
    // blocks.
    juce::ValueTree readControlData (const juce::MemoryBlock& hostState)
    {
        const auto block = getComponentBlock (hostState);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    juce::MemoryBlock writeControlData (const juce::ValueTree& v)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        v.writeToStream (out);
        // The stream is still alive when the block is returned, and only a flush or its
        // destruction cuts the block to the bytes written.
        out.flush();
        return block;
    }

    /** The names of every program in the plug-in's program lists, read as a
        validator reads them: through the component's unit interface. */
    juce::StringArray programListNames (juce::AudioPluginInstance& instance)
    {
        // getExtensions calls back into the visitor, which keeps the pointer for use after the
        // call. The pointer is borrowed from the instance and is not released here.
        struct ComponentFinder : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        ComponentFinder finder;
        instance.getExtensions (finder);
        juce::StringArray names;
        void* object = nullptr;

        // A successful query adds a reference, which the release at the end gives back. On failure
        // there is nothing to release and the list of names is empty.
        if (finder.component == nullptr
            || finder.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, &object) != Steinberg::kResultOk)
            return names;

        auto* units = static_cast<Steinberg::Vst::IUnitInfo*> (object);

        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info {};

            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;

            for (Steinberg::int32 i = 0; i < info.programCount; ++i)
            {
                // Zeroed first, so a program whose name cannot be fetched shows up as an empty
                // entry instead of leftover characters.
                Steinberg::Vst::String128 name {};
                units->getProgramName (info.id, i, name);
                names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
            }
        }

        units->release();
        return names;
    }

    std::unique_ptr<HeadlessHost> loadPlugin (double rate = 44100.0, int block = 512)
    {
        juce::String error;
        auto host = HeadlessHost::load (bundle, rate, block, error);
        // This function returns a value and so cannot use ASSERT; each caller has to check for
        // null before it uses the host.
        EXPECT_NE (host, nullptr) << error;
        return host;
    }
}

TEST (PluginBundle, AnnouncesTheProduct)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    const auto info = host->getInfo();
    EXPECT_EQ (info.name, "Quandrel ZARN");
    EXPECT_EQ (info.vendor, "Trelm Audio");
    EXPECT_EQ (info.category, "Fx");
    EXPECT_EQ (info.format, "VST3");
    EXPECT_TRUE (info.acceptsMidi);
    EXPECT_FALSE (info.producesMidi);

    // The bus counts are asserted because the lines below index the first entry.
    ASSERT_EQ (info.inputs.size(), 1);
    ASSERT_EQ (info.outputs.size(), 1);
    EXPECT_EQ (info.inputs[0].name, "Input");
    EXPECT_EQ (info.inputs[0].numChannels, 2);
    EXPECT_EQ (info.outputs[0].name, "Output");
    EXPECT_EQ (info.outputs[0].numChannels, 2);

    // Creation and preparation are timed, for the command line's report.
    EXPECT_GT (host->getLoadSeconds(), 0.0);
}

TEST (PluginBundle, LoadingRaisesTheOpenFileLimit)
{
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/Quandrel ZARN.so");

    // The limit is raised once, when the library is first loaded into a process.
    if (void* loaded = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (loaded);
        GTEST_SKIP() << "the plug-in is loaded already";
    }

    rlimit limits {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &limits), 0);
    // Only the soft limit is lowered, to 256 or to the hard limit if that is smaller still. The
    // hard limit stays, so the plug-in can raise the soft one again without privileges.
    const auto low = limits.rlim_max == RLIM_INFINITY ? (rlim_t) 256 : juce::jmin ((rlim_t) 256, limits.rlim_max);
    limits.rlim_cur = low;
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &limits), 0);

    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &limits), 0);
    // 200000, or the hard limit when that is lower.
    const auto expected = limits.rlim_max == RLIM_INFINITY ? (rlim_t) 200000 : juce::jmin ((rlim_t) 200000, limits.rlim_max);
    // With a hard limit of 4096 the plug-in should reach 4096; with one of 1048576, or none, it
    // should stop at 200000.
    EXPECT_EQ (limits.rlim_cur, juce::jmax (low, expected));
}

TEST (PluginBundle, RefusesAMissingBundle)
{
    juce::String error;
    auto host = HeadlessHost::load (bundle.getSiblingFile ("Missing.vst3"), 44100.0, 512, error);
    EXPECT_EQ (host, nullptr);
    // The message has to name the bundle, so that a user can see which path was wrong.
    EXPECT_TRUE (error.contains ("Missing.vst3"));
}

namespace
{
    // One case of the block size comparison. wholeLoop selects the host's other way of timing a
    // render, which must not change the audio.
    struct BlockCase { double rate; int block; bool wholeLoop = false; };

    void expectSameAsWholeChunks (const BlockCase& c)
    {
        // A little over a tenth of a second: enough for several 513-sample blocks.
        const auto input = ProgramMaterial::generate (c.rate, 0.12);

        // The same material in blocks of the engine's own chunk size.
        auto reference = loadPlugin (c.rate, 512);
        // A failed ASSERT leaves only this function, so the caller's loop still goes on to its
        // next case.
        ASSERT_NE (reference, nullptr);
        juce::AudioBuffer<float> expected;
        reference->render (input, expected);
        // The reference is destroyed before the second instance is loaded, so the two never exist
        // at the same time in this check.
        reference.reset();

        auto host = loadPlugin (c.rate, c.block);
        ASSERT_NE (host, nullptr);
        host->setClockWholeLoop (c.wholeLoop);
        juce::AudioBuffer<float> output;
        const auto stats = host->render (input, output);

        ASSERT_EQ (output.getNumChannels(), 2);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

        // At 44100 Hz the input has 5292 samples: ten blocks of 513 and a rest of 162. A sample
        // dropped, repeated or delayed where a block meets a chunk would show here as a shift.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f)
                    << "rate " << c.rate << ", block " << c.block << ", channel " << ch << ", sample " << i;

        // The length reported is that of the material, however it was cut: 5292 samples at 44100
        // Hz are 0.12 s.
        EXPECT_NEAR (stats.audioSeconds, input.getNumSamples() / c.rate, 1.0e-9);
        EXPECT_GT (stats.cpuSeconds, 0.0) << "block " << c.block << (c.wholeLoop ? ", whole-loop clock" : "");
    }
}

// The peers benchmark takes the empty plug-in's cost per block for what JUCE's
// VST3 layers cost the product: it holds only if the two meet the host alike.
TEST (EmptyPlugin, MeetsTheHostAsTheProductDoesAndLeavesTheAudioAsItCame)
{
    juce::String error;
    auto empty = HeadlessHost::load (juce::File (TAIV_TEST_EMPTY_BUNDLE), 48000.0, 16, error);
    ASSERT_NE (empty, nullptr) << error;
    auto product = loadPlugin (48000.0, 16);
    ASSERT_NE (product, nullptr);

    // The two are compared with each other and not with fixed values, so a change to the product's
    // buses or MIDI flags fails here until the empty plug-in follows.
    const auto e = empty->getInfo(), p = product->getInfo();
    EXPECT_EQ (e.format, p.format);
    EXPECT_EQ (e.acceptsMidi, p.acceptsMidi);
    EXPECT_EQ (e.producesMidi, p.producesMidi);
    ASSERT_EQ (e.inputs.size(), p.inputs.size());
    ASSERT_EQ (e.outputs.size(), p.outputs.size());

    for (int i = 0; i < p.inputs.size(); ++i)
        EXPECT_EQ (e.inputs[i].numChannels, p.inputs[i].numChannels);

    for (int i = 0; i < p.outputs.size(); ++i)
        EXPECT_EQ (e.outputs[i].numChannels, p.outputs[i].numChannels);

    // Validators scan the program lists: every program has a name.
    EXPECT_EQ (programListNames (product->getInstance()).joinIntoString ("|"), "Default");
    // The names are joined, so this also fixes their number: a second program would give
    // "Default|Default".
    EXPECT_EQ (programListNames (empty->getInstance()).joinIntoString ("|"), "Default");

    const auto input = ProgramMaterial::generate (48000.0, 0.25);
    juce::AudioBuffer<float> output;
    empty->render (input, output, nullptr);

    ASSERT_EQ (output.getNumChannels(), input.getNumChannels());
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

    // Compared exactly, without the small tolerance used for the product, because this plug-in
    // must hand every sample through untouched.
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (PluginBundle, RendersTheSameAtOddBlockSizesAsInWholeChunks)
{
    // 1, 2 and 7 stay below the 512-sample chunk and 513 passes it by one sample. The higher rate
    // repeats two of these sizes, and the last case checks that timing the whole loop leaves the
    // audio alone.
    for (const auto& c : { BlockCase { 44100.0, 1 }, BlockCase { 44100.0, 2 }, BlockCase { 44100.0, 7 },
                           BlockCase { 44100.0, 513 }, BlockCase { 96000.0, 7 }, BlockCase { 96000.0, 513 },
                           BlockCase { 48000.0, 64, true } })
        expectSameAsWholeChunks (c);
}

TEST (PluginBundle, CompressesAtItsDefaults)
{
    auto host = loadPlugin (48000.0, 512);
    ASSERT_NE (host, nullptr);

    // Gives the level that comes out for a sine of the given peak. Only the second half second is
    // measured, when the compressor has had time to settle, also from the call before on the same
    // instance.
    auto levelOut = [&host] (float peakDb)
    {
        juce::AudioBuffer<float> in (2, 48000);

        for (int i = 0; i < in.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, juce::Decibels::decibelsToGain (peakDb) * std::sin ((float) i * 0.13f));

        juce::AudioBuffer<float> out;
        host->render (in, out);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 24000, 24000));
    };

    // Twenty decibels more input give far less than twenty more output.
    const auto quiet = levelOut (-30.0f);
    const auto loud = levelOut (-10.0f);
    EXPECT_GT (loud, quiet);
    // The inputs are 20 dB apart, so staying under 10 dB at the output means that, over this
    // range, 2 dB more input give less than 1 dB more output. The sine's offset between peak and
    // RMS is the same in both and cancels.
    EXPECT_LT (loud - quiet, 10.0f);
}

TEST (PluginBundle, StateRoundTripsThroughTheHostAndGarbageDoesNotCrash)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    const auto state = host->saveState();
    ASSERT_GT (state.getSize(), 0u);

    juce::MemoryBlock garbage (2048);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random (99).fillBitsRandomly (garbage.getData(), garbage.getSize());
    host->restoreState (garbage);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->restoreState (state);
    // Byte equality also needs saving to be repeatable: the same settings must always be written
    // in the same order and form.
    EXPECT_EQ (second->saveState(), state);

    // The instance that was handed garbage kept its state and renders as the other.
    EXPECT_EQ (host->saveState(), state);

    const auto input = ProgramMaterial::generate (44100.0, 0.05);
    juce::AudioBuffer<float> output, expected;
    host->render (input, output);
    second->render (input, expected);
    // Two silent renders would also agree, so the output must first prove to be audible.
    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
    EXPECT_EQ (output.getMagnitude (0, 0, output.getNumSamples()), expected.getMagnitude (0, 0, expected.getNumSamples()));
}

TEST (PluginBundle, FirstStartWritesTheFactoryPresetsIntoTheProductFolder)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    // Looked up only after the host exists, since making the plug-in is what writes the presets.
    const auto presets = temporaryHome.getProductFolder().getChildFile ("User Presets");
    const auto init = presets.getChildFile ("Factory/Drum Bus Glue.preset");
    ASSERT_TRUE (init.existsAsFile());
    EXPECT_TRUE (init.loadFileAsString().contains ("<Preset"));
}

// A home folder whose path is no UTF-8 (E0 and 60 more characters) takes the
// plug-in's files as any other: the plug-in broke the heap as the host made
// it ("malloc(): corrupted top size").
TEST (PluginBundle, IsMadeWhereTheHomeFoldersPathIsNoUtf8)
{
    // In this style the child process starts the test program afresh, so the library is loaded
    // there for the first time and no threads from earlier tests are involved. The changed HOME
    // stays within the child.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The byte E0 opens a three-byte UTF-8 sequence, and the "x" that follows cannot continue it,
    // so the path is invalid as UTF-8 although Linux accepts it as a file name.
    const auto home = taiv::test::makeFolderNamed (temporaryHome.home, "Jos\xe0" + std::string (60, 'x'));
    ASSERT_NE (home, juce::File());

    // The child reports through its exit code: 0 only if the plug-in was made and the preset can
    // be read. The path is tested as raw bytes, because a conversion to text could alter it. _Exit
    // skips all destructors, so closing the plug-in plays no part in the result.
    EXPECT_EXIT (
        {
            ::setenv ("HOME", taiv::test::bytesOf (home).c_str(), 1);
            auto host = loadPlugin();
            const auto preset = taiv::test::bytesOf (home) + "/.config/Trelm Audio/Quandrel ZARN/User Presets/Factory/Drum Bus Glue.preset";
            std::_Exit (host != nullptr && ::access (preset.c_str(), R_OK) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (PluginBundle, StateBlockIsTheControlDataTreeInItsOrder)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    const auto v = readControlData (host->saveState());
    ASSERT_TRUE (v.hasType ("ControlData"));

    const char* properties[] = { "MidiChannelFilterData", "Program", "HostTempo", "UserPreset", "Version" };
    // The count is checked along with the names, so an added property or child fails too. The
    // order matters because a tree is written in the order it holds, and other tests compare those
    // bytes.
    ASSERT_EQ (v.getNumProperties(), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (v.getPropertyName (i).toString(), properties[i]);

    const char* children[] = { "MidiAutomation", "InterfaceData", "MPEData" };
    ASSERT_EQ (v.getNumChildren(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (v.getChild (i).getType().toString(), children[i]);

    EXPECT_EQ ((int) v.getProperty ("MidiChannelFilterData"), 1);
    EXPECT_EQ ((double) v.getProperty ("HostTempo"), -1.0);
    EXPECT_EQ (v.getProperty ("Version").toString(), "1.0.0");
}

TEST (PluginBundle, RestoredStateRoundTripsExactly)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    // Every value set below is meant to differ from a fresh instance, so that a plug-in which
    // ignored the restore could not pass.
    auto v = readControlData (host->saveState());
    v.setProperty ("HostTempo", 97.5, nullptr);
    v.setProperty ("MidiChannelFilterData", 6, nullptr);
    v.setProperty ("UserPreset", "Factory/Drum Bus Glue.preset", nullptr);
    v.getChildWithName ("MPEData").setProperty ("Enabled", true, nullptr);
    // A learned assignment as the product writes one: controller 74 on the root's gain.
    juce::ValueTree learned ("Controller");
    // The properties are added in the order in which the plug-in has to write them back: the
    // comparison at the end is on bytes, and the same values in another order would fail it.
    learned.setProperty ("Controller", 74, nullptr);
    learned.setProperty ("Processor", "MainSynthChain", nullptr);
    learned.setProperty ("MacroIndex", -1, nullptr);
    learned.setProperty ("Start", 0.0, nullptr);
    learned.setProperty ("End", 1.0, nullptr);
    learned.setProperty ("FullStart", 0.0, nullptr);
    learned.setProperty ("FullEnd", 1.0, nullptr);
    learned.setProperty ("Skew", 1.0, nullptr);
    learned.setProperty ("Interval", 0.0, nullptr);
    learned.setProperty ("Attribute", "Gain", nullptr);
    learned.setProperty ("Inverted", false, nullptr);
    v.getChildWithName ("MidiAutomation").appendChild (learned, nullptr);

    const auto block = writeControlData (v);
    // The saveState() call only supplies a wrapper; its component block is replaced by the edited
    // one.
    host->restoreState (withComponentBlock (host->saveState(), block));
    EXPECT_EQ (writeControlData (readControlData (host->saveState())), block);
}

TEST (PluginBundle, TruncatedOrForeignStateBlocksChangeNothing)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    auto v = readControlData (host->saveState());
    // The starting state is moved away from the defaults first. A plug-in that answered a bad
    // block by resetting itself would then be caught, where with default settings it would go
    // unnoticed.
    v.getChildWithName ("MPEData").setProperty ("Enabled", true, nullptr);
    v.setProperty ("HostTempo", 140.0, nullptr);
    const auto block = writeControlData (v);
    host->restoreState (withComponentBlock (host->saveState(), block));
    // Asserted, because the checks below mean nothing unless this state was really taken over.
    ASSERT_EQ (writeControlData (readControlData (host->saveState())), block);

    juce::ValueTree foreign ("Preset");
    foreign.setProperty ("Program", 3, nullptr);

    juce::Array<juce::MemoryBlock> blocks;
    // The cuts fall at the very start, in the middle and one byte before the end, so even a block
    // that lacks only its last byte has to be refused as a whole.
    for (size_t length : { (size_t) 1, (size_t) 8, block.getSize() / 2, block.getSize() - 1 })
        blocks.add (juce::MemoryBlock (block.getData(), length));
    // These two are complete, readable trees of the wrong type. The second differs from
    // "ControlData" only in its letters' case, so the type must be matched exactly.
    blocks.add (writeControlData (foreign));
    blocks.add (writeControlData (juce::ValueTree ("controldata")));

    for (const auto& bad : blocks)
    {
        // The instance is reused, so each bad block meets the state that the ones before it should
        // have left alone.
        host->restoreState (withComponentBlock (host->saveState(), bad));
        EXPECT_EQ (writeControlData (readControlData (host->saveState())), block) << "block of " << bad.getSize() << " bytes";
    }
}

TEST (PluginBundle, UserPresetOutsideThePresetFolderIsIgnored)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    const auto presets = temporaryHome.getProductFolder().getChildFile ("User Presets");
    // The cases are a full path elsewhere, a climb out by "..", a sibling folder whose name begins
    // like the preset folder's, and relative paths that leave it. The sibling defeats a plain
    // comparison of beginnings, and the last path enters Factory before it climbs two levels.
    const juce::String paths[] = { "/etc/passwd", presets.getFullPathName() + "/../../../x.preset",
                                   presets.getFullPathName() + " Other/A.preset", "../A.preset", "Factory/../../A.preset" };

    // Returns the preset path that the plug-in saves after being given this one, which shows
    // whether it kept, shortened or dropped it.
    auto restoreWithPreset = [&] (const juce::String& path)
    {
        auto v = readControlData (host->saveState());
        v.setProperty ("UserPreset", path, nullptr);
        host->restoreState (withComponentBlock (host->saveState(), writeControlData (v)));
        return readControlData (host->saveState()).getProperty ("UserPreset").toString();
    };

    for (const auto& path : paths)
        EXPECT_EQ (restoreWithPreset (path), "") << path;

    // Inside, it is named below the folder, as a full path (older states) or so.
    const auto inside = presets.getChildFile ("Factory/Drum Bus Glue.preset").getFullPathName();
    // The full path comes back cut to the part below the preset folder, the same form that the
    // next line passes in and gets back unchanged.
    EXPECT_EQ (restoreWithPreset (inside), "Factory/Drum Bus Glue.preset");
    EXPECT_EQ (restoreWithPreset ("Factory/Drum Bus Glue.preset"), "Factory/Drum Bus Glue.preset");
    // This test makes no such file: the path is accepted for where it points.
    EXPECT_EQ (restoreWithPreset ("A.preset"), "A.preset");
}

TEST (HeadlessHostFiles, WavRoundTripIsExact)
{
    const auto input = ProgramMaterial::generate (48000.0, 0.02);
    juce::TemporaryFile temp (".wav");

    ASSERT_TRUE (AudioFiles::writeWav (temp.getFile(), input, 48000.0).wasOk());

    juce::AudioBuffer<float> read;
    double rate = 0.0;
    ASSERT_TRUE (AudioFiles::readWav (temp.getFile(), read, rate).wasOk());
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (read.getNumChannels(), input.getNumChannels());
    ASSERT_EQ (read.getNumSamples(), input.getNumSamples());

    // Compared without tolerance, so the file has to hold the float samples without rounding them.
    for (int ch = 0; ch < read.getNumChannels(); ++ch)
        for (int i = 0; i < read.getNumSamples(); ++i)
            ASSERT_EQ (read.getSample (ch, i), input.getSample (ch, i));

    // A file that does not exist has to come back as a failed result and not as an empty buffer.
    EXPECT_TRUE (AudioFiles::readWav (temp.getFile().getSiblingFile ("nothing.wav"), read, rate).failed());
}

TEST (HeadlessHostFiles, ProgramMaterialHasTransientsOverASustainedTone)
{
    const auto material = ProgramMaterial::generate (44100.0, 1.0);
    const auto levels = Levels::measure (material);

    ASSERT_EQ (levels.peakDb.size(), 2);
    // Transients peak well above the sustained level and stay below clipping.
    EXPECT_LT (levels.peakDb[0], 0.0f);
    // A difference of 6 dB means that the peak is more than twice the RMS level. A pure sine
    // reaches only 3 dB, so a tone without transients would fail.
    EXPECT_GT (levels.peakDb[0] - levels.rmsDb[0], 6.0f);

    // Between transients the tone keeps sounding.
    const auto quietStretch = material.getRMSLevel (0, 44100 / 4 - 2000, 1000);
    // The stretch covers samples 9025 to 10024 and so ends 1000 samples before the quarter second.
    // The bound of 0.01 is -40 dB.
    EXPECT_GT (quietStretch, 0.01f);

    // Deterministic: the same call gives the same material.
    const auto again = ProgramMaterial::generate (44100.0, 1.0);
    EXPECT_EQ (again.getSample (1, 12345), material.getSample (1, 12345));
}

// A settings file the engine cannot read may be another program's: the
// plug-in runs on the defaults and closing leaves the file as it is; once it
// is gone, closing writes the settings.
TEST (PluginBundle, ABrokenSettingsFileDoesNotStopThePlugInAndIsLeftAsItIs)
{
    const auto settings = temporaryHome.getProductFolder().getChildFile ("GeneralSettings.xml");
    // The product folder may not exist yet if this test runs first, and the file has to be there
    // before the plug-in is loaded.
    settings.getParentDirectory().createDirectory();
    const juce::String broken ("<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACT");
    ASSERT_TRUE (settings.replaceWithText (broken));

    {
        // The host lives only inside this block, so the file is looked at after the plug-in has
        // closed.
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);

        const auto input = ProgramMaterial::generate (44100.0, 0.05);
        juce::AudioBuffer<float> output;
        host->render (input, output);
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
    }

    EXPECT_EQ (settings.loadFileAsString(), broken);
    // With the file out of the way, whatever is found after the next close was written by the
    // plug-in.
    ASSERT_TRUE (settings.deleteFile());

    {
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
    }

    auto xml = juce::parseXML (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GLOBAL_SETTINGS");
    // The broken text had a 1 here, so a 0 shows that the value came from the plug-in's own
    // settings and not from the old file.
    EXPECT_EQ (xml->getStringAttribute ("DISK_MODE"), "0");
}

TEST (PluginBundle, ABrokenSettingsFileDoesNotStopThePlugInAndIsWrittenAnewOnClosing)
{
    const auto settings = temporaryHome.getProductFolder().getChildFile ("GeneralSettings.xml");
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<GLOBAL_SETTINGS DISK_MODE=");

    {
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);

        const auto input = ProgramMaterial::generate (44100.0, 0.05);
        juce::AudioBuffer<float> output;
        host->render (input, output);
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
    }

    auto xml = juce::parseXML (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GLOBAL_SETTINGS");
    EXPECT_EQ (xml->getNumAttributes(), 6);
    EXPECT_EQ (xml->getStringAttribute ("MIDI_CHANNELS"), "1");
    EXPECT_EQ (xml->getStringAttribute ("SAMPLES_FOUND"), "1");
}

TEST (PluginBundle, ListsTheFourHostParametersAndInputSetByTextChangesTheLevel)
{
    auto host = loadPlugin (48000.0, 512);
    ASSERT_NE (host, nullptr);

    const auto info = host->getInfo();
    juce::StringArray product;

    // Bypass is left out, so the comparison covers just the product's own parameters, in the order
    // in which a host lists them.
    for (const auto& name : info.parameters)
        if (name != "Bypass")
            product.add (name);

    EXPECT_EQ (product, juce::StringArray ({ "Input", "Release", "Mix", "Output" }));
    const auto input = info.parameters.indexOf ("Input");
    // indexOf gives -1 for an unknown name, so this guards the lookups below. They use one index
    // for the names, the ranges and the instance's own parameter list, which must all run in the
    // same order.
    ASSERT_GE (input, 0);
    // The plug-in's label is the unit with its leading blank; the listing
    // puts one blank between value and unit.
    EXPECT_EQ (host->getInstance().getParameters()[input]->getLabel(), " dB");
    EXPECT_EQ (info.parameterRanges[input], "-10.0 dB ... 10.0 dB");
    EXPECT_TRUE (info.toText().contains ("  Input  (-10.0 dB ... 10.0 dB)\n")) << info.toText();
    EXPECT_TRUE (info.toText().contains ("Release"));

    const auto material = ProgramMaterial::generate (48000.0, 1.0);

    // Measures the second half of a render of one second, after the start has passed.
    auto level = [&host, &material]
    {
        juce::AudioBuffer<float> out;
        host->render (material, out);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, out.getNumSamples() / 2, out.getNumSamples() / 2));
    };

    ASSERT_TRUE (host->setParameter ("Input", "-10").wasOk());
    const auto quiet = level();
    ASSERT_TRUE (host->setParameter ("Input", "6").wasOk());

    // The interface script applies a host value on its own thread: a render
    // that starts at once may still run at the old value.
    auto loud = level();

    // Each attempt renders the whole material again, which gives the script's thread time to act.
    // The loop ends once the level has risen by more than 1 dB, far less than the 16 dB between
    // the two settings, or after 100 attempts.
    for (int attempt = 0; attempt < 100 && ! (loud > quiet + 1.0f); ++attempt)
        loud = level();

    EXPECT_GT (loud, quiet + 1.0f);
    // The plug-in lists no parameter of this name, and setting one must be reported as a failure,
    // not passed over.
    EXPECT_TRUE (host->setParameter ("Threshold", "3").failed());
}

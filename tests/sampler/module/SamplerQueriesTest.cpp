/*
 * Checks the sampler's answers to questions about its content: property texts, selection by
 * pattern, missing files of a map, and loop and key metadata of audio files. Most tests walk a
 * table of cases, each pairing an input with the exact answer expected. Files are written into the
 * fixture's samples folder where a real one is needed, while metadata that is easier to state
 * directly goes in through a reader that holds no audio. The pattern steps share one selection and
 * depend on their order; the rows of the other tables stand alone.
 */
#include "SamplerFixture.h"

#include "core/dialogs/DialogService.h"

#include <map>

using namespace taiv;
using namespace taiv::test;

using SamplerQueries = SamplerFixture;

namespace
{
/** A reader that only publishes metadata, as the AIFF and WAV readers do. */
struct MetadataOnlyReader : public juce::AudioFormatReader
{
    explicit MetadataOnlyReader (const juce::StringPairArray& values) : juce::AudioFormatReader (nullptr, "Test")
    {
        // The metadata is all the parser gets from this reader; the fields below only give it a
        // plausible, empty format without a stream behind it.
        metadataValues = values;
        sampleRate = 44100.0;
        numChannels = 1;
        lengthInSamples = 0;
        bitsPerSample = 16;
    }

    // There is no audio to deliver, so any attempt to read samples reports failure.
    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

// Keys are unique in a StringPairArray and compare without regard to case by default, so a
// repeated key would replace the earlier value.
juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::StringPairArray a;

    for (auto& v : values)
        a.set (v.first, v.second);

    return a;
}
} // namespace

TEST_F (SamplerQueries, PropertyTextsAsTheUserSeesThem)
{
    const auto a = writeWav ("text.wav");
    juce::ValueTree map ("samplemap");
    auto s = sample (a);
    s.setProperty ("Root", 61, nullptr).setProperty ("LoKey", 0, nullptr).setProperty ("HiKey", 127, nullptr);
    s.setProperty ("Pan", -25, nullptr).setProperty ("Pitch", 12, nullptr).setProperty ("Volume", -6.0, nullptr);
    map.appendChild (s, nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    auto sound = soundAt (*sampler, 0);

    struct Case { const char* id; const char* expected; };
    // Note names count octaves from -2: 61 is 5 * 12 + 1, so C# in octave 5 - 2 = 3, and 127 is 10
    // * 12 + 7, so G in octave 8. The last three rows were not set above and show the texts of
    // their defaults.
    const Case cases[] = {
        { "Root", "C#3" }, { "LoKey", "C-2" }, { "HiKey", "G8" }, { "Pan", "25 L" }, { "Pitch", "12 ct" },
        { "Volume", "-6.0 dB" }, { "Normalized", "Disabled" }, { "LoopEnabled", "Disabled" }, { "SampleState", "Normal" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sound->getPropertyAsString (c.id), juce::String (c.expected)) << c.id;

    EXPECT_EQ (sound->getPropertyAsString ("FileName"), a.getFullPathName());

    // A ValueTree is a handle to shared data. Editing the map after the load must reach the sound,
    // which therefore has to use this same tree and not a copy.
    map.getChild (0).setProperty ("Pan", 30, nullptr);
    EXPECT_EQ (sound->getPropertyAsString ("Pan"), "30 R");
    map.getChild (0).setProperty ("Pan", 0, nullptr);
    EXPECT_EQ (sound->getPropertyAsString ("Pan"), "C");

    // A root outside the key range shows no name.
    juce::ValueTree raw ("sample");
    raw.setProperty ("Root", 200, nullptr);
    juce::ReferenceCountedArray<StreamingSamplerSound> streams;
    // The second sound borrows the stream of the loaded one, so it needs no file of its own and
    // differs only in its bare property tree.
    streams.add (sound->getSampleForMicPosition (0));
    EXPECT_EQ (ModulatorSamplerSound (mc.get(), raw, streams).getPropertyAsString ("Root"), juce::String());
}

TEST_F (SamplerQueries, PatternsSelectAddSubtractAndIntersect)
{
    juce::ValueTree map ("samplemap");

    for (auto* name : { "Piano_p_C3.wav", "Piano_f_C3.wav", "Violin_p_C3.wav", "Violin_f_D3.wav" })
        map.appendChild (sample (writeWav (name, 200)), nullptr);

    sampler->getSampleMap()->loadFromValueTree (map);
    // The expected texts below name all four samples, so nothing after this makes sense if one
    // failed to load.
    ASSERT_EQ (sampler->getNumSounds(), 4);

    // Lives across all steps: each add: or sub: works on what the step before it left.
    juce::SelectedItemSet<ModulatorSamplerSound::Ptr> selection;
    // Joins the names in selection order, without folder and extension, so a step also fails when
    // the right sounds come in another order.
    const auto names = [&selection]
    {
        juce::StringArray n;

        for (auto& s : selection)
            n.add (juce::File (s->getPropertyAsString ("FileName")).getFileNameWithoutExtension());

        return n.joinIntoString (",");
    };

    struct Step { const char* pattern; const char* expected; };
    // A pattern without a prefix replaces the selection, and & keeps what matches both parts.
    // "Piano&_p_" leaves Piano_p_C3, then "add:Violin&D3" adds the one violin with D3 in its name.
    // Moving a step changes what the later ones should expect.
    const Step steps[] = {
        { "", "Piano_p_C3,Piano_f_C3,Violin_p_C3,Violin_f_D3" }, // the empty expression matches every name
        { "Piano", "Piano_p_C3,Piano_f_C3" },
        { "add:Violin_f", "Piano_p_C3,Piano_f_C3,Violin_f_D3" },
        { "sub:Piano", "Violin_f_D3" },
        { "Piano&_p_", "Piano_p_C3" },
        { "add:Violin&D3", "Piano_p_C3,Violin_f_D3" },
        { "sub:Piano&p", "Piano_p_C3,Violin_f_D3" }, // each part runs against an empty selection
        { "add:(", "Piano_p_C3,Violin_f_D3" },       // a bad expression is swallowed
        { "Piano[", "" },                            // ... after a replace has emptied the selection
    };

    for (const auto& step : steps)
    {
        ModulatorSampler::selectSoundsByPattern (step.pattern, sampler.get(), selection);
        EXPECT_EQ (names(), juce::String (step.expected)) << step.pattern;
    }
}

TEST_F (SamplerQueries, MissingReferencesOfMapsAndMonoliths)
{
    writeWav ("present.wav", 100);
    // The content is no audio, and the "a/b" case with one microphone still counts as complete:
    // the file only has to exist.
    samples.getChildFile ("a_b.ch1").replaceWithText ("x");
    samples.getChildFile ("c_d.ch1").createDirectory();

    // The list is taken after the files above are written, since the query is answered from it. It
    // holds files only, so the folder c_d.ch1 is not in it.
    juce::Array<juce::File> existing;
    for (const auto& f : juce::RangedDirectoryIterator (samples, true, "*", juce::File::findFiles))
        existing.add (f.getFile());

    const auto wildcard = PoolHelpers::Reference::projectFolderWildcard();

    const auto single = [&] (const juce::String& fileName)
    {
        juce::ValueTree m ("samplemap");
        m.appendChild (juce::ValueTree ("sample").setProperty ("FileName", fileName, nullptr), nullptr);
        return m;
    };

    // The sample carries no FileName: the files looked for come from the ID and the microphone
    // list. For "a/b" with "Close;Room;" these are a_b.ch1 and a_b.ch2, with the slash turned into
    // an underscore, and the second is the one missing.
    const auto monolith = [] (const char* id, const char* mics)
    {
        juce::ValueTree m ("samplemap");
        m.setProperty ("SaveMode", 2, nullptr).setProperty ("ID", id, nullptr).setProperty ("MicPositions", mics, nullptr);
        m.appendChild (juce::ValueTree ("sample"), nullptr);
        return m;
    };

    // An empty expected text means that nothing is missing; otherwise it is the first missing file
    // or the reason why the search can't start.
    struct Case { juce::ValueTree map; juce::File root; juce::String expected; };
    const Case cases[] = {
        { juce::ValueTree ("samplemap"), juce::File(), "" }, // no samples: complete, even without a folder
        { single (wildcard + "present.wav"), juce::File(), "Sample Root folder does not exist" },
        { single (wildcard + "present.wav"), samples.getChildFile ("nothing"), "Sample Root folder does not exist" },
        { single (wildcard + "present.wav"), samples, "" },
        { single (wildcard + "gone.wav"), samples, samples.getChildFile ("gone.wav").getFullPathName() },
        { single (wildcard + "PRESENT.wav"), samples, samples.getChildFile ("PRESENT.wav").getFullPathName() }, // case counts
        { single ("no reference"), samples, "no reference" },
        { single ("/elsewhere/abs.wav"), samples, "/elsewhere/abs.wav" },
        { monolith ("a/b", "Close;Room;"), samples, samples.getChildFile ("a_b.ch2").getFullPathName() },
        { monolith ("a/b", "Close;"), samples, "" },
        { monolith ("c/d", "Close;"), samples, samples.getChildFile ("c_d.ch1").getFullPathName() }, // a folder is no file
    };

    for (const auto& c : cases)
        EXPECT_EQ (SampleMap::findMissingReference (mc.get(), c.map, c.root, existing), c.expected) << c.expected;

    // None of the cases may ask the user anything, not even the absolute path in a map without
    // MicPositions.
    EXPECT_EQ (mc->getDialogService().getNumPending(), 0);
}

TEST_F (SamplerQueries, AnAbsolutePathInAMultiMicMapShowsOneMessage)
{
    int shown = 0;

    // Counts through a reference, because the dialog service owns the object after setAnswerer and
    // the test keeps no pointer to it.
    struct Counter : public DialogService::Answerer
    {
        explicit Counter (int& n) : count (n) {}
        void answer (const DialogService::Request&, DialogService::Reply reply) override
        {
            ++count;
            // Each request is answered at once with a default reply, so none stays open.
            reply ({});
        }
        int& count;
    };

    mc->getDialogService().setAnswerer (std::make_unique<Counter> (shown));

    juce::ValueTree m ("samplemap");
    m.setProperty ("MicPositions", "A;B;", nullptr);
    juce::ValueTree s ("sample");
    // Both microphone files have absolute paths, so a message for each file would make the count
    // 2.
    s.appendChild (juce::ValueTree ("file").setProperty ("FileName", "/abs/one.wav", nullptr), nullptr);
    s.appendChild (juce::ValueTree ("file").setProperty ("FileName", "/abs/two.wav", nullptr), nullptr);
    m.appendChild (s, nullptr);

    EXPECT_EQ (SampleMap::findMissingReference (mc.get(), m, samples, {}), "/abs/one.wav");
    // The message may be delivered through the message loop, so the count is read only after
    // pumping.
    pumpMessages();
    EXPECT_EQ (shown, 1);
}

TEST_F (SamplerQueries, MetadataOfWavAndAiffFiles)
{
    // A WAV file with a loop from 0 to 1000: both points, but no loop switch.
    const auto looped = writeWav ("looped.wav", 2000, {}, pairs ({ { "NumSampleLoops", "1" }, { "Loop0Start", "0" }, { "Loop0End", "1000" }, { "Loop0Type", "0" } }));
    auto v = ModulatorSampler::parseSampleFile (mc.get(), looped);
    ASSERT_TRUE (v.hasType ("Metadata"));
    // The default is -1 because 0 is a real loop start here: a missing property would otherwise
    // look like the right answer.
    EXPECT_EQ ((int) v.getProperty ("LoopStart", -1), 0);
    EXPECT_EQ ((int) v.getProperty ("LoopEnd", -1), 1000);
    EXPECT_FALSE (v.hasProperty ("LoopEnabled"));
    EXPECT_TRUE (v.getProperty ("FileName").toString().isNotEmpty());

    const auto plain = writeWav ("plain.wav", 100);
    v = ModulatorSampler::parseSampleFile (mc.get(), plain);
    // Without loop data the tree holds the file reference and nothing else.
    EXPECT_EQ (v.getNumProperties(), 1);
    EXPECT_TRUE (v.hasProperty ("FileName"));

    // A file that doesn't exist and one that isn't audio both give an invalid tree, not an empty
    // Metadata one.
    EXPECT_FALSE (ModulatorSampler::parseSampleFile (mc.get(), samples.getChildFile ("none.wav")).isValid());
    samples.getChildFile ("text.wav").replaceWithText ("not audio");
    EXPECT_FALSE (ModulatorSampler::parseSampleFile (mc.get(), samples.getChildFile ("text.wav")).isValid());

    struct Case { juce::StringPairArray meta; std::vector<std::pair<const char*, int>> expected; };
    // AIFF loops name their points by identifier, not by index. In the second row start identifier
    // 1 belongs to CueLabel1, so LoopStart is Cue1Offset, 100, while end identifier 2 leads to
    // Cue0Offset, 900. With the same identifier for both ends only LoopStart is set. In the WAV
    // row "20x" is read as 20, its leading digits, and an unknown source gives no properties
    // beyond the file reference.
    const Case cases[] = {
        { pairs ({ { "MetaDataSource", "AIFF" }, { "Loop0Type", "2" }, { "MidiUnityNote", "64" }, { "LowNote", "60" }, { "HighNote", "70" },
                   { "LowVelocity", "10" }, { "HighVelocity", "100" } }),
          { { "LoopEnabled", 2 }, { "Root", 64 }, { "LoKey", 60 }, { "HiKey", 70 }, { "LoVel", 10 }, { "HiVel", 100 } } },
        { pairs ({ { "MetaDataSource", "AIFF" }, { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "2" }, { "NumCuePoints", "2" },
                   { "CueLabel0Identifier", "2" }, { "Cue0Offset", "900" }, { "CueLabel1Identifier", "1" }, { "Cue1Offset", "100" } }),
          { { "LoopStart", 100 }, { "LoopEnd", 900 } } },
        { pairs ({ { "MetaDataSource", "AIFF" }, { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "1" }, { "NumCuePoints", "1" },
                   { "CueLabel0Identifier", "1" }, { "Cue0Offset", "77" } }),
          { { "LoopStart", 77 } } },
        // A cue beyond the file's count is not one of its cues.
        { pairs ({ { "MetaDataSource", "AIFF" }, { "Loop0StartIdentifier", "1" }, { "Loop0EndIdentifier", "2" }, { "NumCuePoints", "1" },
                   { "CueLabel0Identifier", "1" }, { "Cue0Offset", "5" }, { "CueLabel1Identifier", "2" }, { "Cue1Offset", "50" } }),
          { { "LoopStart", 5 } } },
        { pairs ({ { "MetaDataSource", "WAV" }, { "Loop0Start", "10" }, { "Loop0End", "20x" } }),
          { { "LoopStart", 10 }, { "LoopEnd", 20 }, { "LoopEnabled", 1 } } },
        { pairs ({ { "MetaDataSource", "FLAC" }, { "Loop0Start", "10" } }), {} },
    };

    for (const auto& c : cases)
    {
        MetadataOnlyReader reader (c.meta);
        const auto tree = ModulatorSampler::parseSampleMetadata (reader, "ref");
        // The extra one is FileName. Comparing the number catches properties that were set but not
        // expected, which the loop below can't see.
        EXPECT_EQ (tree.getNumProperties(), (int) c.expected.size() + 1) << c.meta.getDescription();

        // The default -12345 equals no expected value, so a missing property can't pass.
        for (const auto& e : c.expected)
            EXPECT_EQ ((int) tree.getProperty (e.first, -12345), e.second) << e.first;

        EXPECT_EQ (tree.getProperty ("FileName").toString(), "ref");
    }
}

TEST_F (SamplerQueries, AiffMarkerCountsClaimOnlyWhatTheFileHolds)
{
    // 92 bytes: a mono COMM chunk and a MARK chunk claiming 9,728 markers, of
    // which five are in the file: no audio file (JUCE would read the rest past
    // its end as zeros, filing each with a linear search).
    juce::MemoryOutputStream bytes;
    // A chunk starts with a four-character name and a big-endian size that leaves out these 8
    // bytes. FORM therefore says 84 in a file of 92.
    const auto chunk = [&] (const char* name, int size) { bytes.write (name, 4); bytes.writeIntBigEndian (size); };
    chunk ("FORM", 84);
    bytes.write ("AIFF", 4);
    chunk ("COMM", 18);
    // Channels, frames, bits and the ten bytes of the rate are 2 + 4 + 2 + 10 bytes, the 18 that
    // the chunk announces.
    bytes.writeShortBigEndian (1);
    bytes.writeIntBigEndian (4);
    bytes.writeShortBigEndian (16);
    const uint8_t rate[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    bytes.write (rate, sizeof (rate));
    // Claims 77,826 bytes, 8 for each marker and 2 for the count, far more than the whole file
    // has.
    chunk ("MARK", 9728 * 8 + 2);
    bytes.writeShortBigEndian (9728);

    // Each marker takes 8 bytes: a two-byte identifier, a four-byte position and two zero bytes
    // for an empty name.
    for (int i = 0; i < 5; ++i)
    {
        bytes.writeShortBigEndian (1);
        bytes.writeIntBigEndian (0);
        bytes.writeShort (0);
    }

    // The chunks end at byte 88, so four zeros bring the file to the length that FORM announces.
    while (bytes.getDataSize() < 92)
        bytes.writeByte (0);

    const auto file = samples.getChildFile ("markers.aif");
    file.replaceWithData (bytes.getData(), bytes.getDataSize());
    EXPECT_FALSE (ModulatorSampler::parseSampleFile (mc.get(), file).isValid());

    // Thousands of real cues are read in one pass: the loop's are the last two.
    std::map<juce::String, juce::String> many { { "MetaDataSource", "AIFF" }, { "Loop0StartIdentifier", "20000" },
                                                { "Loop0EndIdentifier", "20001" }, { "NumCuePoints", "20002" } };

    // Cue i has identifier i and offset i * 10, so the loop's identifiers 20000 and 20001 must
    // give 200000 and 200010.
    for (int i = 0; i < 20002; ++i)
    {
        many["CueLabel" + juce::String (i) + "Identifier"] = juce::String (i);
        many["Cue" + juce::String (i) + "Offset"] = juce::String (i * 10);
    }

    juce::StringPairArray values;
    // The 40,008 pairs are handed over in one call, because set() searches the existing keys for
    // every pair it adds.
    values.addMap (many);
    MetadataOnlyReader reader (values);
    const auto tree = ModulatorSampler::parseSampleMetadata (reader, "ref");
    EXPECT_EQ ((int) tree.getProperty ("LoopStart", -1), 200000);
    EXPECT_EQ ((int) tree.getProperty ("LoopEnd", -1), 200010);
}

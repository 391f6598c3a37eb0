/*
 * Exercises the script interface to a sampler's sounds against real WAV files. The fixture writes
 * files to a private folder, describes them in a samplemap tree and loads that into a
 * ModulatorSampler wrapped by a script object. Tests mostly go through call(), which finds a
 * script method by name, and turn the returned vars back into sound handles with handle(). A map
 * has to be loaded before a selection or a handle means anything. Later tests replace audio on
 * disk and copy samples under different states of the audio and loading threads, and the last one
 * checks the map conversions without a fixture.
 */
#include "tests/scripting/objects/ObjectsFixture.h"
#include "tests/support/TestAudioFiles.h"

#include "core/threads/KillStateHandler.h"
#include "core/util/Utf8.h"
#include "sampler/ModulatorSampler.h"
#include "script_objects/DebugInformation.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/objects/ScriptingSamplerSound.h"
#include "tests/support/PrivateTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingApi::Sampler;
using ScriptingObjects::ScriptingSamplerSound;

/** A sampler with a map of WAV files written to a private folder, and a
    Sampler object on it owned by the interface script. */
struct SamplerSounds : public ObjectsFixture
{
    // The sampler has to exist before the Sampler object, which is built on a raw pointer to it.
    // The rate of 44100 matches the one writeWav() puts into its files.
    SamplerSounds()
    {
        runInit ("");
        sampler = std::make_unique<ModulatorSampler> (&mc, "S", 8);
        sampler->prepareToPlay (44100.0, 256);
        object = new Sampler (processor, sampler.get());
    }

    ~SamplerSounds() override
    {
        // The script object is let go before the sampler whose raw pointer it was given. Reverse
        // member destruction would give the same order; here it no longer hangs on how the members
        // are declared.
        object = nullptr;
        sampler = nullptr;
    }

    // Channel c holds the constant 0.25 * (c + 1), so a stereo file reads 0.25 on the left and
    // 0.50 on the right at each position. Tests rely on these two levels to tell channels apart.
    // The length is in samples per channel.
    juce::File writeWav (const juce::String& name, int channels = 2, int length = 1000)
    {
        // Use a name once per test: a JUCE file output stream opens an existing file at its end,
        // so a second write would append instead of replacing.
        const auto f = folder.get().getChildFile (name);
        juce::AudioBuffer<float> audio (channels, length);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, 0.25f * (float) (c + 1));

        juce::WavAudioFormat wav;
        // The writer takes over the released stream and deletes it. It is itself destroyed on
        // return, which finishes the WAV header and closes the file, so a caller can load the file
        // straight away.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0, (unsigned int) channels, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, length);
        return f;
    }

    /** One sample per name, root keys 60, 61 ...; loaded at once. */
    void loadMap (const juce::StringArray& names)
    {
        juce::ValueTree map ("samplemap");
        // Root, LoKey and HiKey get the same number, so each sample sits on a single key and its
        // root identifies it. Three names give 60, 61 and 62, which is what roots() prints in the
        // tests.
        int root = 60;

        for (auto& n : names)
        {
            juce::ValueTree s ("sample");
            s.setProperty ("FileName", writeWav (n).getFullPathName(), nullptr);
            s.setProperty ("Root", root, nullptr).setProperty ("LoKey", root, nullptr).setProperty ("HiKey", root, nullptr);
            ++root;
            s.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr).setProperty ("RRGroup", 1, nullptr);
            map.appendChild (s, nullptr);
        }

        sampler->getSampleMap()->loadFromValueTree (map);
        // A failing ASSERT leaves only this helper, not the test that called it, so the checks
        // after the call still run and may fail as a consequence.
        ASSERT_EQ (sampler->getNumSounds(), names.size());
    }

    // Finds the method's slot and declared argument count on the fixture's Sampler object and
    // checks that as many arguments were passed. To hand over an array as one argument, wrap it in
    // a juce::var first; otherwise its elements become the argument list.
    juce::var call (const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (object->findFunction (method, slot, numArgs)) << method;
        EXPECT_EQ (numArgs, args.size()) << method;
        return object->callFunction (slot, args.begin(), numArgs);
    }

    // Gives null when the var holds no object or one of another class. The pointer is only
    // borrowed: the var, or the list it came from, must stay alive while the handle is used.
    static ScriptingSamplerSound* handle (const juce::var& v) { return dynamic_cast<ScriptingSamplerSound*> (v.getObject()); }

    /** One sample with a file per mic position ("Close;Room;..."), loaded at once. */
    void loadMultiMicSample (const juce::StringArray& fileNames, int channels = 2)
    {
        // The single sample covers all keys and velocities. Its files are child nodes of type
        // "file", unlike loadMap(), where the file name is a property of the sample itself.
        juce::ValueTree sample ("sample");
        sample.setProperty ("Root", 60, nullptr).setProperty ("LoKey", 0, nullptr).setProperty ("HiKey", 127, nullptr);
        sample.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr).setProperty ("RRGroup", 1, nullptr);
        juce::StringArray mics;

        for (auto& name : fileNames)
        {
            sample.appendChild (juce::ValueTree ("file").setProperty ("FileName", writeWav (name, channels).getFullPathName(), nullptr), nullptr);
            // The size is read before the name is added, so numbering starts at 0. Two files give
            // Mic0 and Mic1, and the map property below becomes "Mic0;Mic1;" with a closing
            // separator.
            mics.add ("Mic" + juce::String (mics.size()));
        }

        juce::ValueTree map ("samplemap");
        map.setProperty ("MicPositions", mics.joinIntoString (";") + ";", nullptr);
        map.appendChild (sample, nullptr);
        sampler->getSampleMap()->loadFromValueTree (map);
        ASSERT_EQ (sampler->getNumSounds(), 1);
    }

    /** A handle on the sampler's first sound. */
    juce::var firstSound() { return call ("createSelectionFromIndexes", { 0 })[0]; }

    // The var takes its reference before the buffer is filled, so the buffer is owned from the
    // start and lives as long as some copy of the returned var does.
    static juce::var buffer (int size, float value)
    {
        auto* b = new juce::VariantBuffer (size);
        juce::var keep (b);
        juce::FloatVectorOperations::fill (b->getWritePointer(), value, size);
        return keep;
    }

    /** Length and first sample of each channel of a file, read afresh. */
    static juce::String contentOf (const juce::File& f)
    {
        // Opens the file with a reader of its own, so the result shows what is on disk and not
        // what the sampler may hold in memory. A stereo file from writeWav() gives "1000 0.25
        // 0.50"; a missing or damaged one gives "unreadable".
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));

        if (reader == nullptr)
            return "unreadable";

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        juce::String text (reader->lengthInSamples);

        for (int c = 0; c < audio.getNumChannels(); ++c)
            text << " " << juce::String (audio.getSample (c, 0), 2);

        return text;
    }


    // Joins the root keys of a list of sound handles. A handle without a sound shows as "-", so a
    // list for the indexes 0 and 99 reads "60 -", and an empty list gives an empty text. The var
    // must hold an array of handles, since neither is checked here.
    static juce::String roots (const juce::var& list)
    {
        juce::StringArray r;

        for (auto& v : *list.getArray())
            r.add (handle (v)->getSound() != nullptr ? juce::String ((int) handle (v)->get (2)) : "-");

        return r.joinIntoString (" ");
    }

    // Declared first and therefore destroyed last, so the folder with the files outlives the
    // sampler that was loaded from them.
    PrivateTempFolder folder;
    std::unique_ptr<ModulatorSampler> sampler;
    juce::ReferenceCountedObjectPtr<Sampler> object;
};

// Covers the ways to build a list of handles: by pattern, by index, and from the current script
// selection. The order of the list follows the map, which the root keys make visible.
TEST_F (SamplerSounds, SelectionsListHandlesInOrder)
{
    loadMap ({ "piano_a.wav", "piano_b.wav", "organ_c.wav" });

    EXPECT_EQ (roots (call ("createSelection", { "" })), "60 61 62");
    EXPECT_EQ (roots (call ("createSelection", { "piano" })), "60 61");
    EXPECT_EQ (roots (call ("createSelection", { "PIANO" })), "");
    EXPECT_EQ (roots (call ("createSelection", { "sub:piano" })), "");
    // Parts joined by & must all match. Of the three names only piano_b.wav contains both "piano"
    // and "b.wav", hence 61; no name contains both "piano" and "organ", so the next pattern finds
    // nothing.
    EXPECT_EQ (roots (call ("createSelection", { "piano&b\\.wav" })), "61");
    EXPECT_EQ (roots (call ("createSelection", { "piano&organ" })), "");

    // With an array of indexes the result keeps one entry per index, so 99 yields a handle without
    // a sound in its place. Dropping it would shift the later entries against the indexes asked
    // for.
    EXPECT_EQ (roots (call ("createSelectionFromIndexes", { juce::var (juce::Array<juce::var> { 0, 99 }) })), "60 -");
    // A double is not taken as an index even when it is a whole number. An integer picks one
    // sound, and -1 stands for all of them.
    EXPECT_EQ (call ("createSelectionFromIndexes", { 2.0 }).size(), 0);
    EXPECT_EQ (roots (call ("createSelectionFromIndexes", { -1 })), "60 61 62");
    EXPECT_EQ (roots (call ("createSelectionFromIndexes", { 1 })), "61");

    call ("selectSounds", { "organ" });
    EXPECT_EQ (roots (call ("createListFromScriptSelection")), "62");
    EXPECT_TRUE (call ("createListFromGUISelection").isVoid());

    // call() is tied to the fixture's object, so the method is looked up by hand here. Without a
    // sampler the answer is void rather than an empty list.
    juce::ReferenceCountedObjectPtr<Sampler> unbound (new Sampler (processor, nullptr));
    int slot = -1, n = -1;
    ASSERT_TRUE (unbound->findFunction ("createSelection", slot, n));
    const juce::var pattern ("");
    EXPECT_TRUE (unbound->callFunction (slot, &pattern, 1).isVoid());
}

// The two accessors order their arguments differently: getSoundProperty takes the property and
// then the position in the selection, setSoundProperty takes the position, the property and then
// the value.
TEST_F (SamplerSounds, PropertiesOfTheSelectionAndOfEverySound)
{
    loadMap ({ "a.wav", "b.wav", "c.wav" });

    // Nothing selected: nothing to read or write.
    EXPECT_TRUE (call ("getSoundProperty", { Sampler::numSampleIds - 22, 0 }).isVoid());
    // With an empty selection, position 0 has no sound behind it, and the write has to pass
    // without effect.
    call ("setSoundProperty", { 0, 8, -6 });

    // The empty pattern selects all three sounds, so position 2 has root 62 while 3 and -1 fall
    // outside the selection and read void.
    call ("selectSounds", { "" });
    EXPECT_EQ ((int) call ("getSoundProperty", { 2, 2 }), 62);
    EXPECT_TRUE (call ("getSoundProperty", { 2, 3 }).isVoid());
    EXPECT_TRUE (call ("getSoundProperty", { 2, -1 }).isVoid());
    // Property number 23 on a valid position reads 0, whereas a position outside the selection
    // reads void. A script can tell the two apart.
    EXPECT_EQ ((int) call ("getSoundProperty", { 23, 0 }), 0);
    EXPECT_TRUE (call ("getSoundProperty", { 1, 0 }).toString().endsWith ("a.wav"));

    call ("setSoundProperty", { 1, 8, -6 });
    EXPECT_EQ ((int) call ("getSoundProperty", { 8, 1 }), -6);

    // The selection of the call, even when the script selects others at once.
    call ("selectSounds", { "(a|b)\\.wav" });
    call ("setSoundPropertyForSelection", { 9, 50 });
    call ("selectSounds", { "c" });
    EXPECT_EQ (roots (call ("createSelection", { "" })), "60 61 62");
    const auto all = call ("createSelectionFromIndexes", { -1 });
    // The write was meant for a and b. The later selection of c must neither redirect nor widen
    // it, so the first two sounds hold 50 and the third keeps 0.
    EXPECT_EQ ((int) handle (all[0])->get (9), 50);
    EXPECT_EQ ((int) handle (all[1])->get (9), 50);
    EXPECT_EQ ((int) handle (all[2])->get (9), 0);

    // This call ignores the selection. It also overwrites the second sound, which still held -6
    // from the earlier write.
    call ("setSoundPropertyForAllSamples", { 8, -3 });

    for (auto& v : *all.getArray())
        EXPECT_EQ ((int) handle (v)->get (8), -3);
}

TEST_F (SamplerSounds, TheSampleHandleReadsWritesAndLoads)
{
    loadMap ({ "a.wav" });
    const auto list = call ("createSelectionFromIndexes", { 0 });
    auto* s = handle (list[0]);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getObjectName().toString(), "Sample");

    s->set (8, -6.5);
    EXPECT_EQ ((int) s->get (8), -6) << "read as an integer";
    EXPECT_EQ (s->getRange (8), juce::var (juce::Array<juce::var> { -100, 18 }));

    // loadMap() left both key limits at 60. LoKey (4) goes down to 40 first, then writing 10 to
    // HiKey (3) would cross it, so HiKey stops at 40. In the opposite order the limit met would be
    // 60.
    s->set (4, 40);
    s->set (3, 10);
    EXPECT_EQ ((int) s->get (3), 40) << "HiKey stays at or above LoKey";

    // Names resolve to the same numbers the script uses for properties, and an unknown name gives
    // -1.
    EXPECT_EQ (s->resolveIndex ("Volume"), 8);
    EXPECT_EQ (s->resolveIndex ("ID"), 0);
    EXPECT_EQ (s->resolveIndex ("Nonsense"), -1);

    const auto custom = s->getCustomProperties();
    // Both calls must return the same object, or whatever a script stored in the first one would
    // be gone at the next access.
    EXPECT_EQ (custom.getObject(), s->getCustomProperties().getObject());

    const auto again = call ("createSelectionFromIndexes", { 0 });
    // The second handle comes from a new query, so this compares the samples behind the handles.
    // An argument that is no handle, such as 5, simply compares as different.
    EXPECT_TRUE (s->refersToSameSample (again[0]));
    EXPECT_FALSE (s->refersToSameSample (5));

    // There is one buffer per channel, each with the full 1000 samples. Buffer 1 is the right
    // channel, hence 0.5.
    const auto buffers = s->loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 2) << "one stereo mic position";
    EXPECT_EQ (juce::VariantBuffer::fromVar (buffers[1])->size, 1000);
    EXPECT_NEAR (juce::VariantBuffer::fromVar (buffers[1])->getReadPointer()[10], 0.5f, 1.0e-4f);

    // loadSampleForAnalysis counts positions in the current selection, so a selection is needed
    // first. With one sound selected, position 1 is already outside and gives void.
    call ("selectSounds", { "" });
    EXPECT_EQ (call ("loadSampleForAnalysis", { 0 }).size(), 2);
    EXPECT_TRUE (call ("loadSampleForAnalysis", { 1 }).isVoid());

    // A handle may exist without a sound; it reads void and loads an empty list. This one lives on
    // the stack although its class is reference counted, so nothing may keep a counted reference
    // to it.
    ScriptingSamplerSound none (processor, sampler.get(), nullptr);
    EXPECT_TRUE (none.get (2).isVoid());
    EXPECT_TRUE (none.getRange (2).isVoid());
    EXPECT_EQ (none.loadIntoBufferArray().size(), 0);
}

TEST_F (SamplerSounds, OutsideNumbersNeitherWriteNorReadBeyondTheSample)
{
    loadMap ({ "a.wav" });
    const auto list = call ("createSelectionFromIndexes", { 0 });
    auto* s = handle (list[0]);
    ASSERT_NE (s, nullptr);
    s->set (8, -6);

    // Besides the values that are not finite, this has numbers far outside the int range and the
    // two just past its ends: 2147483648 is one above the largest int and -2147483649 one below
    // the smallest. Converting any of them to int directly would be undefined behaviour.
    const double hostile[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2147483648.0, -2147483649.0 };

    for (auto h : hostile)
    {
        // An index that is no property reads 0 and writes nothing; a value that is no number is not written.
        EXPECT_EQ ((int) s->get (s->resolveIndex (h)), 0) << h;
        s->set (s->resolveIndex (h), 5);

        // Only NaN and the infinities are also tried as a value for Volume, which must keep the -6
        // written above. The large finite numbers are tried as indexes alone.
        if (! std::isfinite (h))
        {
            s->set (8, h);
            // An empty object names no property, so nothing is written.
            s->setFromJSON (juce::JSON::parse ("{}"));
            EXPECT_EQ ((int) s->get (8), -6) << h;
        }
    }

    // A header that claims two gigabytes gives the samples the file holds, not the claim.
    const auto file = folder.get().getChildFile ("a.wav");
    // The file is changed on disk after the map was loaded, so loadIntoBufferArray() has to cope
    // with a header that no longer fits the data.
    ASSERT_TRUE (inflateWavDataClaim (file));
    const auto buffers = s->loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 2);
    // The file size in bytes is a loose upper bound for the sample count: a 24-bit stereo frame
    // takes six bytes, so the real count lies far below it, while the claimed one would exceed it.
    EXPECT_LE (juce::VariantBuffer::fromVar (buffers[0])->size, (int) file.getSize());
}

// A new sampler has one mic position with an empty name. Positions are read by number but purged
// by name.
TEST_F (SamplerSounds, MicPositionsByName)
{
    EXPECT_EQ ((int) call ("getNumMicPositions"), 1);
    EXPECT_EQ (call ("getMicPositionName", { 0 }).toString(), "");

    sampler->setNumMicPositions (2);
    sampler->setChannelSuffix (0, "Close");
    sampler->setChannelSuffix (1, "Room");

    EXPECT_EQ (call ("getMicPositionName", { 1 }).toString(), "Room");
    // A position outside the range falls back to the first name, so 5 and -1 both give "Close",
    // and asking whether such a position is purged gives false.
    EXPECT_EQ (call ("getMicPositionName", { 5 }).toString(), "Close");
    EXPECT_EQ (call ("getMicPositionName", { -1 }).toString(), "Close");
    EXPECT_FALSE ((bool) call ("isMicPositionPurged", { 2 }));

    call ("purgeMicPosition", { juce::var ("room"), juce::var (true) });
    EXPECT_FALSE ((bool) call ("isMicPositionPurged", { 1 })) << "names compare case-sensitively";

    call ("purgeMicPosition", { juce::var ("Room"), juce::var (true) });
    EXPECT_TRUE ((bool) call ("isMicPositionPurged", { 1 }));
    // The second argument sets the state rather than toggling it, so false brings the position
    // back.
    call ("purgeMicPosition", { juce::var ("Room"), juce::var (false) });
    EXPECT_FALSE ((bool) call ("isMicPositionPurged", { 1 }));
}

// Loads maps from three sources and checks what each leaves behind on bad input: JSON that cannot
// be used keeps the current map, undecodable text replaces it with an empty one, and a failed SFZ
// import returns a message.
TEST_F (SamplerSounds, MapsFromJsonFromTextAndFromSfz)
{
    const auto a = writeWav ("a.wav").getFullPathName();
    const auto b = writeWav ("b.wav").getFullPathName();

    // The first entry has nothing but a file name, so the defaults show up in it. The second sets
    // Root to 50 to prove that a given value wins over the default of 64. The vars in the call
    // below take ownership of both objects.
    auto* first = new juce::DynamicObject();
    first->setProperty ("FileName", a);
    auto* second = new juce::DynamicObject();
    second->setProperty ("FileName", b);
    second->setProperty ("Root", 50);

    call ("loadSampleMapFromJSON", { juce::var (juce::Array<juce::var> { juce::var (first), juce::var (second) }) });
    ASSERT_EQ (sampler->getNumSounds(), 2);
    EXPECT_EQ (call ("getCurrentSampleMapId").toString(), "CustomJSON");

    call ("selectSounds", { "" });
    EXPECT_EQ ((int) call ("getSoundProperty", { 4, 0 }), 0);   // LoKey
    EXPECT_EQ ((int) call ("getSoundProperty", { 3, 0 }), 127); // HiKey
    EXPECT_EQ ((int) call ("getSoundProperty", { 2, 0 }), 64);  // Root by default
    EXPECT_EQ ((int) call ("getSoundProperty", { 2, 1 }), 50);
    EXPECT_EQ ((int) call ("getSoundProperty", { 7, 0 }), 1);   // RRGroup

    // Not an array: nothing changes.
    call ("loadSampleMapFromJSON", { 5 });
    EXPECT_EQ (sampler->getNumSounds(), 2);

    // A value the stored map cannot carry: a clear error, and the map stays.
    const juce::var unstorable[] = { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                     juce::var (new juce::DynamicObject()), juce::Array<juce::var> { 1 },
                                     juce::var::undefined() };

    for (const auto& value : unstorable)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("FileName", a);
        o->setProperty ("Root", value);
        // The refusal arrives as a thrown juce::String. If nothing is thrown, the text stays empty
        // and the comparison after the block fails.
        juce::String error;

        try
        {
            call ("loadSampleMapFromJSON", { juce::var (juce::Array<juce::var> { juce::var (o) }) });
        }
        catch (const juce::String& message)
        {
            error = message;
        }

        EXPECT_EQ (error, "The sample property Root must be a text, a finite number or a bool");
        // Two sounds are still there because the entry is refused before the loaded map is given
        // up.
        EXPECT_EQ (sampler->getNumSounds(), 2);
    }

    // The text form reloads an equal map.
    const auto text = call ("getSampleMapAsBase64").toString();
    EXPECT_TRUE (text.isNotEmpty());
    // A ValueTree is a shared reference, so a deep copy is taken to compare against the map as it
    // is now.
    const auto before = sampler->getSampleMap()->getValueTree().createCopy();
    EXPECT_TRUE (Sampler::sampleMapFromText (text).isEquivalentTo (before));

    EXPECT_TRUE ((bool) call ("clearSampleMap"));
    // The count has to reach 0 here, otherwise the 2 after the reload would prove nothing.
    EXPECT_EQ (sampler->getNumSounds(), 0);

    call ("loadSampleMapFromBase64", { text });
    EXPECT_EQ (sampler->getNumSounds(), 2);
    EXPECT_EQ (call ("getCurrentSampleMapId").toString(), "CustomJSON");

    call ("loadSampleMapFromBase64", { "not a map" });
    EXPECT_EQ (sampler->getNumSounds(), 0) << "an undecodable text leaves an empty map";
    EXPECT_EQ (sampler->getSampleMap()->getValueTree().getType().toString(), "samplemap") << "which later writes reach";

    // SFZ files: missing, refused, accepted.
    EXPECT_EQ (call ("loadSfzFile", { folder.get().getChildFile ("missing.sfz").getFullPathName() }).toString(), "Unknown error");
    EXPECT_EQ (call ("loadSfzFile", { "relative.sfz" }).toString(), "Unknown error");

    const auto bad = folder.get().getChildFile ("bad.sfz");
    bad.replaceWithText ("// first\n\n<region> sample=a=b\n");
    EXPECT_EQ (call ("loadSfzFile", { bad.getFullPathName() }).toString(), "Line 3: No opcode found");

    const auto good = folder.get().getChildFile ("good.sfz");
    // The sample path is relative and is found beside the SFZ file, where a.wav was written.
    // Success returns void, so a text as result means an error.
    good.replaceWithText ("<region> sample=a.wav lokey=10 hikey=20 pitch_keycenter=15\n");
    EXPECT_TRUE (call ("loadSfzFile", { good.getFullPathName() }).isVoid());
    EXPECT_EQ (call ("getCurrentSampleMapId").toString(), "CustomSFZ");
    EXPECT_EQ (sampler->getNumSounds(), 1);
}

// Builds its map by hand to give the mic positions real names, which loadMultiMicSample() does not
// do. The two files must be added in the order of the names in MicPositions.
TEST_F (SamplerSounds, TwoStereoMicsLoadAsFourBuffers)
{
    juce::ValueTree sample ("sample");
    sample.setProperty ("Root", 60, nullptr).setProperty ("LoKey", 0, nullptr).setProperty ("HiKey", 127, nullptr);
    sample.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr).setProperty ("RRGroup", 1, nullptr);

    for (auto* name : { "close.wav", "room.wav" })
        sample.appendChild (juce::ValueTree ("file").setProperty ("FileName", writeWav (name).getFullPathName(), nullptr), nullptr);

    juce::ValueTree map ("samplemap");
    map.setProperty ("MicPositions", "Close;Room;", nullptr);
    map.appendChild (sample, nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    ASSERT_EQ (sampler->getNumSounds(), 1);
    ASSERT_EQ (sampler->getNumMicPositions(), 2);

    const auto list = call ("createSelectionFromIndexes", { 0 });
    const auto buffers = handle (list[0])->loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 4);

    // Buffers come mic by mic, left before right: close left, close right, room left, room right.
    // For i = 2 the remainder is 0 and the level 0.25, for i = 3 it is 0.50. The replacement test
    // further down gives each buffer its own level.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (juce::VariantBuffer::fromVar (buffers[i])->getReadPointer()[5], 0.25f * (float) (i % 2 + 1), 1.0e-4f) << i;

    EXPECT_EQ (call ("getMicPositionName", { 1 }).toString(), "Room");
}

TEST_F (SamplerSounds, SampleFilesAndWaveformsAsMaps)
{
    // 2000 samples leave room for the range 100 to 900 used below, so neither end has to be
    // clipped.
    const auto a = writeWav ("a.wav", 2, 2000);

    const auto parsed = call ("parseSampleFile", { a.getFullPathName() });
    ASSERT_TRUE (parsed.isObject());
    EXPECT_TRUE (parsed.getProperty ("FileName", {}).toString().isNotEmpty());
    // Only an absolute path to an existing file gives a description; a relative path and a missing
    // file both give void.
    EXPECT_TRUE (call ("parseSampleFile", { "relative.wav" }).isVoid());
    EXPECT_TRUE (call ("parseSampleFile", { folder.get().getChildFile ("none.wav").getFullPathName() }).isVoid());

    auto* state = new juce::DynamicObject();
    state->setProperty ("data", a.getFullPathName());
    state->setProperty ("rangeStart", 100);
    state->setProperty ("rangeEnd", 900);

    // The returned text is decoded back into a tree to look inside it. The range of the waveform
    // state turns into SampleStart and SampleEnd of the one sample in the map.
    const auto map = Sampler::sampleMapFromText (call ("getAudioWaveformContentAsBase64", { juce::var (state) }).toString());
    ASSERT_EQ (map.getNumChildren(), 1);
    EXPECT_EQ (map["ID"].toString(), "CustomJSON");
    EXPECT_EQ ((int) map.getChild (0)["SampleStart"], 100);
    EXPECT_EQ ((int) map.getChild (0)["SampleEnd"], 900);

    // A relative path gives a text that holds no sample.
    auto* relative = new juce::DynamicObject();
    relative->setProperty ("data", "a.wav");
    EXPECT_EQ (Sampler::sampleMapFromText (call ("getAudioWaveformContentAsBase64", { juce::var (relative) }).toString()).getNumChildren(), 0);
}

TEST_F (SamplerSounds, FiltersKeepTheSoundsTheyAnswerTrueFor)
{
    loadMap ({ "a.wav", "b.wav", "c.wav" });
    // The functions are stored in Globals so that the test can fetch them and pass them on as
    // arguments. The filter runs with the sound's handle as "this", so get(2) reads the root key,
    // which is 61 only for b.wav.
    runInit ("Globals.rootIs61 = function() { return this.get(2) == 61; };\n"
             "Globals.half = function() { return 0.5; };\n");

    EXPECT_EQ (roots (call ("createSelectionWithFilter", { global ("rootIs61") })), "61");
    EXPECT_EQ (roots (call ("createSelectionWithFilter", { global ("half") })), "") << "0.5 counts as 0";
    // A filter that is no function selects nothing instead of everything.
    EXPECT_EQ (call ("createSelectionWithFilter", { 5 }).size(), 0);
}

TEST_F (SamplerSounds, MapsLoadByNameUnlessMissing)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("FileName", writeWav ("a.wav").getFullPathName());
    // sampleMapFromJSON() names its maps "CustomJSON". The ID is replaced before the tree is
    // stored as XML, so the last check shows that the name comes from what was loaded.
    auto map = Sampler::sampleMapFromJSON (juce::Array<juce::var> { juce::var (o) });
    map.setProperty ("ID", "Piano", nullptr);

    const auto file = folder.get().getChildFile ("Piano.xml");
    ASSERT_TRUE (file.replaceWithText (map.toXmlString()));

    // Neither a missing file nor an empty name may load something or raise an error.
    call ("loadSampleMap", { folder.get().getChildFile ("Missing.xml").getFullPathName() });
    call ("loadSampleMap", { "" });
    EXPECT_EQ (sampler->getNumSounds(), 0);

    call ("loadSampleMap", { file.getFullPathName() });
    EXPECT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (call ("getCurrentSampleMapId").toString(), "Piano");
}

TEST_F (SamplerSounds, TheMapListNeedsNoSampler)
{
    const auto list = call ("getSampleMapList");
    ASSERT_TRUE (list.isArray());

    juce::ReferenceCountedObjectPtr<Sampler> unbound (new Sampler (processor, nullptr));
    int slot = -1, n = -1;
    ASSERT_TRUE (unbound->findFunction ("getSampleMapList", slot, n));
    // An object without a sampler returns the same list, so the method cannot depend on one.
    EXPECT_EQ (unbound->callFunction (slot, nullptr, 0), list);

    // Strictly ascending order also rules out duplicates. With fewer than two entries the loop has
    // nothing to compare.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LT (list[i - 1].toString().compare (list[i].toString()), 0);
}

// Tries each way of writing property 1, the file name, through the handle, through JSON and
// through the three setters of the Sampler object. In all cases the original text has to remain.
TEST_F (SamplerSounds, AFileNameStaysTextWhateverIsWrittenToIt)
{
    loadMap ({ "a.wav" });
    const auto s = firstSound();
    const auto original = handle (s)->get (1);
    ASSERT_TRUE (original.isString());

    handle (s)->set (1, 5);
    handle (s)->set (1, "/elsewhere/b.wav");
    // FileName and Volume go in together: the number 7 for the file name is dropped, but that must
    // not stop Volume from becoming -3.
    auto* json = new juce::DynamicObject();
    json->setProperty ("FileName", 7);
    json->setProperty ("Volume", -3);
    handle (s)->setFromJSON (juce::var (json));

    // The setters by position and by selection need a selected sound; without this line they would
    // have no target and the test would pass for the wrong reason.
    call ("selectSounds", { "" });
    call ("setSoundProperty", { 0, 1, 9 });
    call ("setSoundPropertyForSelection", { 1, 11 });
    call ("setSoundPropertyForAllSamples", { 1, 13 });

    EXPECT_EQ (handle (s)->get (1), original);
    EXPECT_TRUE (call ("getSoundProperty", { 1, 0 }).isString());
    EXPECT_EQ ((int) handle (s)->get (8), -3) << "the other properties of the object still apply";
}

TEST_F (SamplerSounds, TheDebuggerListsEveryPropertyThenTheCustomObject)
{
    loadMap ({ "a.wav" });
    const auto s = firstSound();
    auto* h = handle (s);

    // This count has to be taken before getCustomProperties() is called. The first call creates
    // the custom object, and from then on the list is one entry longer.
    EXPECT_EQ (h->getNumChildElements(), Sampler::numSampleIds);

    struct Case { int index; const char* name; };

    for (const auto& c : { Case { 0, "%PARENT%.ID" }, Case { 1, "%PARENT%.FileName" }, Case { 8, "%PARENT%.Volume" },
                           Case { 22, "%PARENT%.Reversed" } })
        EXPECT_EQ (h->getChildElement (c.index)->getTextForName(), c.name) << c.index;

    // Read when asked, not when made.
    auto volume = h->getChildElement (8);
    auto* info = dynamic_cast<DebugInformation*> (volume.get());
    ASSERT_NE (info, nullptr);
    // The value changes after the entry was fetched. Reading -12 shows that the entry looks the
    // value up on demand. The info pointer is borrowed from volume, which keeps it alive.
    h->set (8, -12);
    EXPECT_EQ ((int) info->getValue(), -12);
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (h->getChildElement (1).get())->getValue().toString().endsWith ("a.wav"));

    const auto custom = h->getCustomProperties();
    ASSERT_EQ (h->getNumChildElements(), Sampler::numSampleIds + 1);
    // The custom object comes right after the last property, so its index equals the number of
    // properties.
    auto customEntry = h->getChildElement (Sampler::numSampleIds);
    EXPECT_EQ (customEntry->getTextForName(), "%PARENT%.CustomProperties");
    EXPECT_EQ (dynamic_cast<DebugInformation*> (customEntry.get())->getValue().getObject(), custom.getObject());

    ScriptingSamplerSound none (processor, sampler.get(), nullptr);
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (none.getChildElement (2).get())->getValue().isVoid());
    EXPECT_EQ (none.getDebugValue(), "");
}

TEST_F (SamplerSounds, ReplacingTheAudioRewritesEveryMicPosition)
{
    loadMultiMicSample ({ "close.wav", "room.wav" });
    const auto s = firstSound();
    const auto close = folder.get().getChildFile ("close.wav"), room = folder.get().getChildFile ("room.wav");

    // Two stereo mics need four buffers, ordered close left, close right, room left, room right.
    // The four levels differ so that a swapped channel or mic shows, and 500 samples instead of
    // 1000 show that the length is replaced too.
    const juce::Array<juce::var> audio { buffer (500, 0.1f), buffer (500, 0.2f), buffer (500, 0.3f), buffer (500, 0.4f) };
    EXPECT_TRUE (handle (s)->replaceAudioFile (audio));
    EXPECT_EQ (contentOf (close), "500 0.10 0.20");
    EXPECT_EQ (contentOf (room), "500 0.30 0.40");

    // The files are read again on the next access; the map entry stays.
    const auto buffers = handle (s)->loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 4);
    EXPECT_EQ (juce::VariantBuffer::fromVar (buffers[3])->size, 500);
    EXPECT_NEAR (juce::VariantBuffer::fromVar (buffers[3])->getReadPointer()[0], 0.4f, 1.0e-4f);
    EXPECT_EQ ((int) handle (s)->get (2), 60);

    // The search does not enter subfolders and expects just the two sample files.
    const auto noFiles = folder.get().findChildFiles (juce::File::findFiles, false, "*").size();
    EXPECT_EQ (noFiles, 2) << "no temporary file is left behind";
}

// Mend: the files were rewritten one mic position after the other, so a
// failure at a later one left the sample with some new and some old files.
TEST_F (SamplerSounds, AFailedReplacementLeavesEveryFileAsItWas)
{
    // writeWav() uses the WAV format directly and does not look at the extension, so the
    // upper-case name can be created and read but not written by the replacement.
    loadMultiMicSample ({ "close.wav", "room.WAV" });
    const auto s = firstSound();
    const auto close = folder.get().getChildFile ("close.wav"), room = folder.get().getChildFile ("room.WAV");
    ASSERT_EQ (contentOf (close), "1000 0.25 0.50");

    // Each of these lists breaks one condition for two stereo mics: the last entry is no buffer,
    // the last buffer is one sample short, or there are three buffers instead of four.
    juce::Array<juce::var> noBuffer { buffer (500, 0.1f), buffer (500, 0.1f), buffer (500, 0.1f), 5 };
    juce::Array<juce::var> shorter { buffer (500, 0.1f), buffer (500, 0.1f), buffer (500, 0.1f), buffer (499, 0.1f) };
    juce::Array<juce::var> oneFewer { buffer (500, 0.1f), buffer (500, 0.1f), buffer (500, 0.1f) };
    // The room file's extension is listed by no format as written ("WAV"): its
    // mic position cannot be written, the close one could.
    juce::Array<juce::var> unwritable { buffer (500, 0.1f), buffer (500, 0.1f), buffer (500, 0.1f), buffer (500, 0.1f) };

    struct Case { const char* what; juce::var audio; };

    // "unwritable" is the case with acceptable audio: it fails only at the second mic, when the
    // first could already have been replaced. The close file must still read 1000 samples with its
    // old levels.
    for (const auto& c : { Case { "no buffer", noBuffer }, Case { "shorter", shorter }, Case { "one fewer", oneFewer },
                           Case { "unwritable", unwritable }, Case { "no array", 5 } })
    {
        EXPECT_FALSE (handle (s)->replaceAudioFile (c.audio)) << c.what;
        EXPECT_EQ (contentOf (close), "1000 0.25 0.50") << c.what;
        EXPECT_EQ (contentOf (room), "1000 0.25 0.50") << c.what;
    }

    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "*").size(), 2) << "the staged file is gone";

    ScriptingSamplerSound none (processor, sampler.get(), nullptr);
    EXPECT_FALSE (none.replaceAudioFile (juce::Array<juce::var> {}));
}

TEST_F (SamplerSounds, AMonolithSampleIsNeverRewritten)
{
    // No map is loaded. The sound is put together by hand around a stream that belongs to a
    // monolith, which is all the refusal needs.
    BrikMonolithInfo::Ptr monolith (new BrikMonolithInfo ({}));
    juce::ReferenceCountedArray<StreamingSamplerSound> streams;
    streams.add (new StreamingSamplerSound (monolith, 0, 0));
    ASSERT_TRUE (streams[0]->isMonolith());

    ModulatorSamplerSound::Ptr sound (new ModulatorSamplerSound (&mc, juce::ValueTree ("sample"), streams));
    ScriptingSamplerSound h (processor, sampler.get(), sound);

    // Mono and stereo audio are both tried, so the refusal cannot rest on one particular buffer
    // count being wrong.
    for (int n : { 1, 2 })
    {
        juce::Array<juce::var> audio;

        for (int c = 0; c < n; ++c)
            audio.add (buffer (100, 0.1f));

        EXPECT_FALSE (h.replaceAudioFile (audio)) << n;
    }
}

TEST_F (SamplerSounds, ACopyOfASampleJoinsTheMap)
{
    loadMap ({ "a.wav" });
    ASSERT_FALSE (mc.getKillStateHandler().isActive()) << "no audio yet: the copy is made at once";
    const auto s = firstSound();

    int slot = -1, n = -1;
    // duplicateSample is a method of the sound handle, so it is looked up there and not through
    // call().
    ASSERT_TRUE (handle (s)->findFunction ("duplicateSample", slot, n));
    const auto copy = handle (s)->callFunction (slot, nullptr, 0);

    ASSERT_NE (handle (copy), nullptr);
    ASSERT_NE (handle (copy)->getSound(), nullptr);
    EXPECT_EQ (sampler->getNumSounds(), 2);
    EXPECT_EQ ((int) handle (copy)->get (0), 1);
    // The copy is a sample of its own that plays the same file. Its node is also part of the map
    // tree, so a map stored afterwards contains both.
    EXPECT_FALSE (handle (copy)->refersToSameSample (s));
    EXPECT_EQ (handle (copy)->get (1), handle (s)->get (1));
    EXPECT_EQ (sampler->getSampleMap()->getValueTree().getNumChildren(), 2);
    EXPECT_FALSE (sampler->getSampleMap()->isSynchronousEdit()) << "the adding mode is restored";

    // Without a sound there is nothing to copy, and without a sampler nowhere to put the copy.
    // Both give void, and the final count of 2 shows that neither added anything.
    ScriptingSamplerSound none (processor, sampler.get(), nullptr);
    EXPECT_TRUE (none.duplicateSample().isVoid());

    ScriptingSamplerSound noSampler (processor, nullptr, handle (s)->getSound());
    EXPECT_TRUE (noSampler.duplicateSample().isVoid());
    EXPECT_EQ (sampler->getNumSounds(), 2);
}

// Mend: the copy polled for silent voices without end, also where nothing
// could ever silence them.
TEST_F (SamplerSounds, ACopyIsRefusedOnTheAudioThread)
{
    loadMap ({ "a.wav" });
    const auto s = firstSound();
    // Starts with a text so that a void result can only come from the call itself.
    juce::var copy ("not called");

    std::thread audio ([&]
    {
        auto& ksh = mc.getKillStateHandler();
        // The registration makes this thread count as the audio thread for the handler. It must
        // enclose the call and be undone on the same thread before that ends.
        ksh.registerAudioThread();
        copy = handle (s)->duplicateSample();
        ksh.unregisterAudioThread();
    });
    // Joining before the checks makes the write to copy visible here and keeps the captured locals
    // alive for as long as the thread uses them.
    audio.join();

    EXPECT_TRUE (copy.isVoid());
    EXPECT_EQ (sampler->getNumSounds(), 1);
}

TEST_F (SamplerSounds, WhileTheAudioRunsTheLoadingThreadMakesTheCopy)
{
    loadMap ({ "a.wav" });
    const auto s = firstSound();
    auto& ksh = mc.getKillStateHandler();

    // The audio is running and then silenced by a ticket: the caller's wait
    // ends as soon as the loading thread has made the copy.
    stepAudio (1);
    const auto ticket = ksh.tryTakeTicket();
    stepAudio (2);
    // The copy below is meant to meet audio that is already silent, so the state is confirmed
    // before the caller starts to wait.
    ASSERT_EQ (ksh.getState(), MainControllerBase::KillStateHandler::Suspended);

    const auto copy = handle (s)->duplicateSample();
    ASSERT_NE (handle (copy), nullptr);
    EXPECT_NE (handle (copy)->getSound(), nullptr);
    EXPECT_EQ (sampler->getNumSounds(), 2);

    // The ticket is what keeps the audio suspended, so it is handed back before the audio resumes.
    ksh.removeTicket (ticket);
    resumeAudio();
}

TEST_F (SamplerSounds, ACopyGivenUpIsNeverMade)
{
    loadMap ({ "a.wav" });
    const auto s = firstSound();
    holdTheClock();
    stepAudio (1);

    // Nobody renders, so the voices are not silenced in time; the host has
    // missed none of its blocks, so the loading thread still waits for them
    // and cuts nothing.
    EXPECT_TRUE (handle (s)->duplicateSample (0).isVoid());
    waitForTheLoadingThreadToSleep();
    EXPECT_EQ (DrivenClock::sleeping.load(), 1) << "the loading thread ended its wait for a host that plays";
    EXPECT_EQ (mc.getKillStateHandler().getState(), MainControllerBase::KillStateHandler::Running);
    EXPECT_EQ (sampler->getNumSounds(), 1);

    // Its turn comes once the audio has faded out: it finds itself given up.
    stepAudio (2);
    // The loading thread has to finish its queue before the counts mean anything. Otherwise a
    // count of 1 might only say that the copy has not been made yet.
    drainLoadingThread (sampler.get());
    EXPECT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (sampler->getSampleMap()->getValueTree().getNumChildren(), 1);
    resumeAudio();
}

// A plain TEST, since the conversions between JSON, tree and text are static and need no sampler.
TEST (SampleMapText, JsonDescriptionsAndUndecodableText)
{
    EXPECT_FALSE (Sampler::sampleMapFromJSON (juce::var ("x")).isValid());

    // An entry that is no object still gives a sample, made up of defaults alone: root 64 and a
    // velocity range up to 127. The mic list ";" stands for one position without a name.
    const auto map = Sampler::sampleMapFromJSON (juce::Array<juce::var> { 5 });
    ASSERT_EQ (map.getNumChildren(), 1);
    EXPECT_EQ (map["ID"].toString(), "CustomJSON");
    EXPECT_EQ (map["MicPositions"].toString(), ";");
    EXPECT_EQ ((int) map.getChild (0)["Root"], 64);
    EXPECT_EQ ((int) map.getChild (0)["HiVel"], 127);

    for (auto* text : { "", "12.abc", "5.zzzzzz", "not a map" })
        EXPECT_FALSE (Sampler::sampleMapFromText (text).isValid()) << text;

    // Writing a map as text and reading it back must give an equivalent tree. The cases below
    // refuse values for which that would not hold.
    EXPECT_TRUE (Sampler::sampleMapFromText (Sampler::sampleMapToText (map)).isEquivalentTo (map));

    // JSON numbers beyond the double range read as infinite: the map read
    // back from its stored form would differ.
    EXPECT_FALSE (Sampler::sampleMapFromJSON (utf8::parseJson ("[{\"Root\": 1E6650}]")).isValid());
    EXPECT_FALSE (Sampler::sampleMapFromJSON (utf8::parseJson ("[{\"Root\": -1e400}]")).isValid());
    EXPECT_FALSE (Sampler::sampleMapFromJSON (utf8::parseJson ("[{\"FileName\": \"1e9999999999\"}]")).isValid())
        << "the stored tree's reader refuses such a text";

    // 1e300 is large but finite, so it is kept, and so is a null property. Both must survive the
    // way through the text form.
    const auto kept = Sampler::sampleMapFromJSON (utf8::parseJson ("[{\"Root\": 1e300, \"FileName\": \"a.wav\", \"x\": null}]"));
    ASSERT_TRUE (kept.isValid());
    EXPECT_TRUE (Sampler::sampleMapFromText (Sampler::sampleMapToText (kept)).isEquivalentTo (kept));
}

} // namespace
} // namespace taiv::test

/*
 * Turns sample maps and SFZ files into zones of prepared audio and checks their ranges, gains,
 * loops and errors. Test files hold a ramp in which each value tells its own index, so a cut,
 * shifted or scaled buffer can be compared with a computed number. The first tests hand a value
 * tree straight to convertSampleMap, which fills a list of items and throws a juce::String on
 * failure. The later ones go through MultiChannelAudioBuffer, where the prefix of the reference
 * chooses the provider and a failure becomes a false return with no items.
 */
#include "modules/ControllerServices.h"
#include "controller/MainController.h"
#include "core/ids/SampleIds.h"
#include "pools/PooledAudioFileDataProvider.h"
#include "codec/brik/TaivLosslessAudioFormat.h"
#include "pools/FileHandlerBase.h"
#include "sampler/MultiSampleProviders.h"
#include "tests/support/AudioRoadFixtures.h"

#include <gtest/gtest.h>

using namespace taiv;
namespace ids = SampleEntryIds;
using XYZItem = MultiChannelAudioBuffer::XYZItem;

namespace
{

/** A temporary folder for generated samples, maps and SFZ files. */
struct Folder
{
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }

    /** A 32-bit float file whose sample i of channel c is (i + 1) / 1000 (negated on channel 1). */
    juce::File writeRamp (const juce::String& name, int numChannels, int numSamples)
    {
        // Names may contain a folder, as in samples/c4.wav, which has to exist before the stream
        // opens.
        const auto f = root.getChildFile (name);
        f.getParentDirectory().createDirectory();

        juce::AudioBuffer<float> b (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, (c == 0 ? 1.0f : -1.0f) * (float) (i + 1) / 1000.0f);

        juce::WavAudioFormat wav;
        // The writer owns the stream and closes the file when the function returns, before the
        // caller can read it. A juce::FileOutputStream appends to an existing file, so a name
        // should be written once per folder.
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, (unsigned) numChannels, 32, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, numSamples);
        return f;
    }

    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        const auto f = root.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    // Has to stay the same expression as in writeRamp, because several tests compare for exact
    // equality. Sample 10 of channel 1 is -11 / 1000 = -0.011.
    static float ramp (int channel, int i) { return (channel == 0 ? 1.0f : -1.0f) * (float) (i + 1) / 1000.0f; }

    // createTempFile only picks an unused name; the constructor makes the directory.
    juce::File root = juce::File::createTempFile ("multisample");
};

/** A sample map with one sample per property set. */
juce::ValueTree makeMap (std::initializer_list<juce::NamedValueSet> samples, int saveMode = 1)
{
    juce::ValueTree map ("samplemap");
    // In the monolith tests this ID also gives the file name, Test.ch1.
    map.setProperty ("ID", "Test", nullptr);
    // Mode 1 loads each sample from its own file; the tests pass 2 for a map whose audio lies in a
    // monolith.
    map.setProperty ("SaveMode", saveMode, nullptr);

    for (const auto& props : samples)
    {
        juce::ValueTree s ("sample");

        for (const auto& nv : props)
            s.setProperty (nv.name, nv.value, nullptr);

        map.appendChild (s, nullptr);
    }

    return map;
}

// Gives a zone on keys 60 to 64 at full velocity with root 62, so a test states only what it
// changes.
juce::NamedValueSet sampleProps (const juce::File& f, std::initializer_list<std::pair<juce::Identifier, juce::var>> more = {})
{
    juce::NamedValueSet p;
    p.set (ids::FileName, f.getFullPathName());
    p.set (ids::LoKey, 60);
    p.set (ids::HiKey, 64);
    p.set (ids::LoVel, 0);
    p.set (ids::HiVel, 127);
    p.set (ids::Root, 62);

    // Set last, so an entry here replaces the default of the same name, FileName included.
    for (const auto& [id, v] : more)
        p.set (id, v);

    return p;
}

// Member order matters: the temporary home is in place before the controller is built, and the
// controller is gone before the folders are removed.
struct Providers : public ::testing::Test
{
    test::TemporaryHome home;
    Folder folder;
    MainController mc;
};

TEST_F (Providers, MappingTuningAndRangesOfASampleMap)
{
    const auto wav = folder.writeRamp ("a.wav", 2, 1000);
    XYZSampleMapProvider provider (&mc);
    juce::Array<XYZItem> items;

    // The four zones differ in their ranges: no start or end given, high bounds below the low ones
    // with the full file spelled out, a real cut with a loop wider than it, and an end before the
    // start.
    provider.convertSampleMap (
        makeMap ({ sampleProps (wav, { { ids::Pitch, 50 }, { ids::RRGroup, 2 } }),
                   sampleProps (wav, { { ids::LoKey, 60 }, { ids::HiKey, 59 }, { ids::LoVel, 10 }, { ids::HiVel, 5 },
                                       { ids::SampleStart, 0 }, { ids::SampleEnd, 1000 } }),
                   sampleProps (wav, { { ids::SampleStart, 100 }, { ids::SampleEnd, 600 }, { ids::LoopEnabled, true },
                                       { ids::LoopStart, 50 }, { ids::LoopEnd, 900 } }),
                   sampleProps (wav, { { ids::SampleStart, 700 }, { ids::SampleEnd, 200 } }) }),
        items);

    ASSERT_EQ (items.size(), 4);

    // Stored bounds are inclusive while juce::Range excludes its end, so keys 60 to 64 become 60
    // to 65 and velocity 127 becomes 128.
    EXPECT_EQ (items[0].keyRange, juce::Range<int> (60, 65));
    EXPECT_EQ (items[0].veloRange, juce::Range<int> (0, 128));
    EXPECT_DOUBLE_EQ (items[0].root, 61.5) << "50 cents up lowers the root by half a note";
    EXPECT_EQ (items[0].rrGroup, 2);
    EXPECT_EQ (items[0].data->buffer.getNumSamples(), 1000) << "no end: the whole file";
    EXPECT_EQ (items[0].data->buffer.getSample (1, 10), Folder::ramp (1, 10));
    EXPECT_TRUE (items[0].data->loopRange.isEmpty());

    EXPECT_EQ (items[1].keyRange, juce::Range<int> (60, 60)) << "a high key below the low key is empty";
    // The end would be 5 + 1 = 6, below the start, and is raised to 10, which leaves an empty
    // range instead of a reversed one.
    EXPECT_EQ (items[1].veloRange, juce::Range<int> (10, 10));
    EXPECT_EQ (items[1].data->buffer.getNumSamples(), 1000) << "the whole file is not copied";

    const auto& cut = items[2].data->buffer;
    // 600 - 100 = 500 frames, so index 499 of the cut is frame 599 of the file.
    ASSERT_EQ (cut.getNumSamples(), 500);
    EXPECT_EQ (cut.getSample (0, 0), Folder::ramp (0, 100));
    EXPECT_EQ (cut.getSample (1, 499), Folder::ramp (1, 599));
    // Relative to the start at 100, the stored loop of 50 to 900 is -50 to 800, which is then
    // limited to the 500 frames of the cut.
    EXPECT_EQ (items[2].data->loopRange, juce::Range<int> (0, 500)) << "the loop is kept inside the range, relative to it";

    EXPECT_EQ (items[3].data->buffer.getNumSamples(), 1000) << "an end before the start leaves the file whole";

    // The items are still alive at this point, so they must not hold on to pool entries
    // themselves.
    EXPECT_EQ (ControllerServices::getMultiSamplePool (mc)->getNumReferences(), 0)
        << "samples leave the shared pool once prepared";
    EXPECT_NE (provider.getDataProvider(), nullptr);
}

TEST_F (Providers, GainPanAndVolume)
{
    const auto wav = folder.writeRamp ("g.wav", 2, 100);
    XYZSampleMapProvider provider (&mc);
    juce::Array<XYZItem> items;

    provider.convertSampleMap (makeMap ({ sampleProps (wav, { { ids::Pan, 100 } }),
                                          sampleProps (wav, { { ids::Volume, -100 } }),
                                          sampleProps (wav, { { ids::Volume, -6 }, { ids::NormalizedPeak, 2.0 } }),
                                          sampleProps (wav) }),
                               items);

    ASSERT_EQ (items.size(), 4);
    const int i = 50;
    EXPECT_NEAR (items[0].data->buffer.getSample (0, i), 0.0f, 1.0e-6f) << "hard right silences the left";
    // The pan keeps equal power: a centred channel has gain 1, and hard right raises the remaining
    // one to the square root of 2, about 1.414.
    EXPECT_NEAR (items[0].data->buffer.getSample (1, i), Folder::ramp (1, i) * std::sqrt (2.0f), 1.0e-6f);
    // The comparison is exact: a plain decibel conversion would leave a factor of 0.00001, not
    // zero.
    EXPECT_EQ (items[1].data->buffer.getMagnitude (0, 100), 0.0f) << "-100 dB is silence";

    // The normalising peak multiplies the volume: 2 * 0.5012 is about 1.0024. That is close to 1,
    // but at sample 50 the difference is still about 0.0001, a hundred times the tolerance.
    const auto gain = 2.0f * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (items[2].data->buffer.getSample (0, i), Folder::ramp (0, i) * gain, 1.0e-6f);
    EXPECT_NEAR (items[2].data->buffer.getSample (1, i), Folder::ramp (1, i) * gain, 1.0e-6f);

    EXPECT_EQ (items[3].data->buffer.getSample (0, i), Folder::ramp (0, i)) << "no gain, no pan: untouched";
}

TEST_F (Providers, TheLoopCrossfadeBlendsTheLoopEndIntoItsStart)
{
    const auto wav = folder.writeRamp ("x.wav", 2, 1000);
    XYZSampleMapProvider provider (&mc);
    juce::Array<XYZItem> items;

    // The fade covers the last 100 frames of the loop, 700 to 799, and blends in the 100 frames
    // before its start, 300 to 399.
    provider.convertSampleMap (makeMap ({ sampleProps (wav, { { ids::SampleStart, 0 }, { ids::SampleEnd, 1000 },
                                                             { ids::LoopEnabled, true }, { ids::LoopStart, 400 },
                                                             { ids::LoopEnd, 800 }, { ids::LoopXFade, 100 } }) }),
                               items);

    ASSERT_EQ (items.size(), 1);
    const auto& b = items[0].data->buffer;
    EXPECT_EQ (items[0].data->loopRange, juce::Range<int> (400, 800));

    for (int c = 0; c < 2; ++c)
    {
        for (int k : { 0, 1, 50, 99 })
        {
            // At k = 50 on channel 0 this is 0.751 * 0.5 + 0.351 * 0.5 = 0.551. At k = 99 the
            // result is almost frame 399, so the jump back to frame 400 goes on smoothly.
            const auto expected = Folder::ramp (c, 700 + k) * (1.0f - (float) k / 100.0f)
                                  + Folder::ramp (c, 300 + k) * (float) k / 100.0f;
            EXPECT_NEAR (b.getSample (c, 700 + k), expected, 1.0e-6f) << c << " " << k;
        }

        // The frames on both sides of the fade keep their file values, which catches a fade that
        // is one frame too long or shifted.
        EXPECT_EQ (b.getSample (c, 699), Folder::ramp (c, 699));
        EXPECT_EQ (b.getSample (c, 800), Folder::ramp (c, 800));
    }
}

TEST_F (Providers, ASampleThatCannotLoadEndsTheParseWithItsError)
{
    const auto wav = folder.writeRamp ("ok.wav", 1, 10);
    const auto junk = folder.writeText ("junk.wav", "not audio");
    XYZSampleMapProvider provider (&mc);
    juce::Array<XYZItem> items;

    struct Case
    {
        juce::String fileName;
        juce::String error;
    };

    // A folder or a device would never end the decoder's read: only regular files load.
    const auto subFolder = folder.root.getChildFile ("folder.wav");
    subFolder.createDirectory();

    // An absent file is reported with its full path, one that exists but cannot be read with its
    // name only.
    for (const auto& c : { Case { junk.getFullPathName(), "junk.wav can't be loaded" },
                           Case { folder.root.getChildFile ("gone.wav").getFullPathName(),
                                  folder.root.getChildFile ("gone.wav").getFullPathName() + " not found" },
                           Case { subFolder.getFullPathName(), "folder.wav can't be loaded" },
                           Case { "/dev/zero", "zero can't be loaded" } })
    {
        // Cleared for each case, so the count after the throw belongs to that case: the valid
        // first zone and nothing of the second.
        items.clearQuick();

        try
        {
            provider.convertSampleMap (makeMap ({ sampleProps (wav), sampleProps ({}, { { ids::FileName, c.fileName } }) }),
                                       items);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.fileName;
        }
        catch (const juce::String& error)
        {
            EXPECT_EQ (error, c.error);
        }

        EXPECT_EQ (items.size(), 1) << "zones before the failed one stay";
    }

    // A monolith map whose channel file is nowhere names what it missed.
    try
    {
        provider.convertSampleMap (makeMap ({ sampleProps (wav) }, 2), items);
        ADD_FAILURE() << "the monolith file does not exist";
    }
    catch (const juce::String& error)
    {
        // Which of the two messages comes depends on whether a sample folder is set, so both are
        // accepted.
        EXPECT_TRUE (error.endsWith (" can't be found") || error == "No sample directory specified") << error;
    }
}

TEST_F (Providers, MonolithSamplesAreReadThroughTheirReaders)
{
    // Two stereo samples of 300 and 700 frames back to back in Test.ch1.
    const auto samples = folder.root.getChildFile ("Samples");
    samples.createDirectory();
    FileHandlerBase::setLinkedSampleFolder (samples);

    juce::AudioBuffer<float> audio (2, 1000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            audio.setSample (c, i, Folder::ramp (c, i));

    {
        // The inner scope destroys the writer, so the monolith is complete on disk before a
        // provider opens it.
        brik::TaivLosslessAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (samples.getChildFile ("Test.ch1").createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        w->writeFromAudioSampleBuffer (audio, 0, 1000);
    }

    // The file names are mere labels here: no such files are written, and the audio comes from
    // Test.ch1.
    auto map = makeMap ({ sampleProps ({}, { { ids::FileName, "first.wav" } }), sampleProps ({}, { { ids::FileName, "second.wav" } }) }, 2);
    // The second offset equals the end of the first sample, 0 + 300. Both values count frames.
    map.getChild (0).setProperty ("MonolithOffset", 0, nullptr).setProperty ("MonolithLength", 300, nullptr).setProperty ("SampleRate", 44100.0, nullptr);
    map.getChild (1).setProperty ("MonolithOffset", 300, nullptr).setProperty ("MonolithLength", 700, nullptr).setProperty ("SampleRate", 44100.0, nullptr);

    // Built after the sample folder is linked and the file written; the fixture's controller
    // existed before either.
    MainController controller;
    XYZSampleMapProvider provider (&controller);
    juce::Array<XYZItem> items;
    provider.convertSampleMap (map, items);

    ASSERT_EQ (items.size(), 2);
    ASSERT_NE (items[1].data, nullptr);
    EXPECT_EQ (items[0].data->buffer.getNumSamples(), 300);
    EXPECT_EQ (items[1].data->buffer.getNumSamples(), 700);
    // Storing 16 bits rounds by up to about 0.00003, so the tolerance is wider than elsewhere, yet
    // far below the 0.001 between neighbouring ramp values.
    EXPECT_NEAR (items[1].data->buffer.getSample (0, 0), Folder::ramp (0, 300), 1.0e-4f);
    EXPECT_NEAR (items[1].data->buffer.getSample (1, 10), Folder::ramp (1, 310), 1.0e-4f);
}

TEST_F (Providers, StoredNumbersAreReadBoundedBeforeUse)
{
    // Texts as a sample map file stores them; JUCE's own readers overflow on these.
    const auto wav = folder.writeRamp ("n.wav", 2, 100);
    XYZSampleMapProvider provider (&mc);
    juce::Array<XYZItem> items;

    // Mixes numbers and texts that are too large, infinite or not a number in nearly every numeric
    // property. The conversion has to finish with one usable zone rather than throw.
    provider.convertSampleMap (makeMap ({ sampleProps (wav, { { ids::LoKey, "99999999999" }, { ids::SampleStart, "-1e99999999999" },
                                                             { ids::Volume, "nan" }, { ids::Pan, "-1e300" },
                                                             { ids::RRGroup, 1.0e300 }, { ids::LoopEnabled, "1" },
                                                             { ids::LoopStart, -1.0e300 }, { ids::LoopEnd, "inf" },
                                                             { ids::LoopXFade, "1e12" }, { ids::Pitch, "1e999" } }) }),
                               items);

    ASSERT_EQ (items.size(), 1);
    // A value too large for an int stops at the largest int instead of wrapping.
    EXPECT_EQ (items[0].rrGroup, std::numeric_limits<int>::max());
    EXPECT_EQ (items[0].data->buffer.getNumSamples(), 100) << "a start before the file leaves it whole";
    // The loop start is raised to 0 and the infinite end lowered to the file's 100 frames.
    EXPECT_EQ (items[0].data->loopRange, juce::Range<int> (0, 100));
    EXPECT_EQ (items[0].data->buffer.getSample (1, 50), 0.0f) << "a pan far left silences the right";
    EXPECT_DOUBLE_EQ (items[0].root, 62.0) << "an infinite pitch is none";
}

TEST_F (Providers, AMicPositionGivesTheFileNameWhenTheSampleHasNone)
{
    const auto wav = folder.writeRamp ("mic.wav", 2, 10);
    XYZSampleMapProvider provider (&mc);
    juce::Array<XYZItem> items;

    auto map = makeMap ({ sampleProps ({}, { { ids::FileName, "" } }) });
    juce::ValueTree mic ("file");
    // The usable path sits on the file child alone, so the ten frames checked below can only have
    // come from there.
    mic.setProperty (ids::FileName, wav.getFullPathName(), nullptr);
    map.getChild (0).appendChild (mic, nullptr);

    provider.convertSampleMap (map, items);
    ASSERT_EQ (items.size(), 1);
    EXPECT_EQ (items[0].data->buffer.getNumSamples(), 10);
}

TEST_F (Providers, BuffersLoadSampleMapsAndSfzFilesThroughTheRegisteredProviders)
{
    const auto wav = folder.writeRamp ("samples/c4.wav", 2, 1000);
    folder.writeRamp ("samples/d4.wav", 1, 500);

    auto mapTree = makeMap ({ sampleProps (wav), sampleProps (wav, { { ids::LoKey, 70 }, { ids::HiKey, 72 } }) });
    // The map is stored as XML with absolute sample paths, whereas the SFZ file below names its
    // samples relative to its own folder.
    const auto mapFile = folder.writeText ("Piano.xml", mapTree.toXmlString());

    // Both regions inherit the group's velocities. In the first, c3 is key 60 and the cut runs
    // from 100 to 600; the second sets its low key, high key and root at once with key=62.
    const auto sfz = folder.writeText ("piano.sfz", "<control> default_path=samples\n"
                                                    "<group> lovel=1 hivel=100\n"
                                                    "<region> sample=c4.wav lokey=c3 hikey=c3 offset=100 end=600\n"
                                                    "<region> sample=d4.wav key=62 tune=-25 loop_mode=loop_continuous "
                                                    "loop_start=10 loop_end=300\n");

    MultiChannelAudioBuffer buffer;
    // The data provider goes in first, as the providers registered next take their controller from
    // it.
    buffer.setProvider (new PooledAudioFileDataProvider (&mc));
    XYZSampleMapProvider::registerProviders (buffer);

    EXPECT_TRUE (buffer.setFromString ("{XYZ::SampleMap}" + mapFile.getFullPathName()));
    ASSERT_NE (buffer.getXYZProvider(), nullptr);
    EXPECT_EQ (buffer.getXYZProvider()->getId(), juce::Identifier ("SampleMap"));
    EXPECT_EQ (dynamic_cast<XYZSampleMapProvider*> (buffer.getXYZProvider().get())->getMainController(), &mc)
        << "made for the controller of the buffer's data provider";
    ASSERT_EQ (buffer.getXYZItems().size(), 2);
    EXPECT_EQ (buffer.getXYZItems()[1].keyRange, juce::Range<int> (70, 73));

    EXPECT_TRUE (buffer.setFromString ("{XYZ::SFZ}" + sfz.getFullPathName()));
    EXPECT_EQ (buffer.getXYZProvider()->getId(), juce::Identifier ("SFZ"));
    // Taken after the second load, so it shows the SFZ zones that replaced those of the map.
    const auto& zones = buffer.getXYZItems();
    ASSERT_EQ (zones.size(), 2);
    EXPECT_EQ (zones[0].keyRange, juce::Range<int> (60, 61));
    EXPECT_EQ (zones[0].veloRange, juce::Range<int> (1, 101));
    EXPECT_EQ (zones[0].data->buffer.getNumSamples(), 500);
    EXPECT_EQ (zones[0].data->buffer.getSample (0, 0), Folder::ramp (0, 100));
    EXPECT_EQ (zones[1].keyRange, juce::Range<int> (62, 63));
    // A tune of -25 cents raises the root by a quarter note: 62 + 0.25.
    EXPECT_DOUBLE_EQ (zones[1].root, 62.25);
    EXPECT_EQ (zones[1].data->loopRange, juce::Range<int> (10, 300)) << "a region without an end keeps its loop";
    // The mono file stays mono; no second channel is added.
    EXPECT_EQ (zones[1].data->buffer.getNumChannels(), 1);
    EXPECT_EQ (buffer.getXYZProvider()->getDataProvider()->getRootDirectory(), sfz.getParentDirectory());
}

TEST_F (Providers, RefusedReferencesLoadNothing)
{
    folder.writeRamp ("a.wav", 1, 10);
    // The sample exists, so only the spaces around the equals sign on the second line can cause
    // the refusal.
    const auto bad = folder.writeText ("bad.sfz", "<region> sample=a.wav\nlokey = 3\n");
    const auto missingSample = folder.writeText ("missing.sfz", "<region> sample=none.wav\n");
    const auto noSample = folder.writeText ("nosample.sfz", "<region> lokey=60\n");

    MultiChannelAudioBuffer buffer;
    buffer.setProvider (new PooledAudioFileDataProvider (&mc));
    XYZSampleMapProvider::registerProviders (buffer);

    // Where sfzError is left out, only the refusal and the empty list are checked, not the
    // message.
    struct Case
    {
        juce::String reference;
        juce::String sfzError;
    };

    for (const auto& c : { Case { "{XYZ::SFZ}relative/piano.sfz", {} },
                           Case { "{XYZ::SFZ}" + folder.root.getChildFile ("none.sfz").getFullPathName(), "none.sfz not found" },
                           Case { "{XYZ::SFZ}" + bad.getFullPathName(), "Line 2: Invalid token!" },
                           Case { "{XYZ::SFZ}" + missingSample.getFullPathName(), {} },
                           Case { "{XYZ::SFZ}" + noSample.getFullPathName(), {} },
                           Case { "{XYZ::SampleMap}" + folder.root.getChildFile ("NoMap.xml").getFullPathName(), {} } })
    {
        // One buffer serves all the cases, so a refusal must also leave it fit for the next
        // reference.
        EXPECT_FALSE (buffer.setFromString (c.reference)) << c.reference;
        EXPECT_TRUE (buffer.getXYZItems().isEmpty()) << c.reference;

        if (c.sfzError.isNotEmpty())
        {
            // The provider stays in the buffer after a refused load, which is what lets its last
            // error be read here.
            EXPECT_EQ (dynamic_cast<XYZSFZProvider*> (buffer.getXYZProvider().get())->getLastError(), c.sfzError);
        }
    }
}

// Uses no fixture, so no MainController is built for this test.
TEST (MultiSampleProviders, WithoutAControllerOnlyAbsoluteSfzFilesLoad)
{
    Folder folder;
    folder.writeRamp ("a.wav", 2, 10);
    const auto sfz = folder.writeText ("a.sfz", "<region> sample=a.wav\n");

    MultiChannelAudioBuffer buffer;
    buffer.setProvider (new AbsoluteFileDataProvider());
    XYZSampleMapProvider::registerProviders (buffer);

    EXPECT_TRUE (buffer.setFromString ("{XYZ::SFZ}" + sfz.getFullPathName()));
    EXPECT_EQ (buffer.getXYZItems().size(), 1);
    // The cast has to succeed for an SFZ load too, so the SFZ provider must remain a kind of
    // XYZSampleMapProvider. Its controller is null here, and code that uses it has to allow for
    // that.
    EXPECT_EQ (dynamic_cast<XYZSampleMapProvider*> (buffer.getXYZProvider().get())->getMainController(), nullptr);

    // A bare map name is no absolute path and there is no controller to look it up with, so the
    // load returns false.
    EXPECT_FALSE (buffer.setFromString ("{XYZ::SampleMap}Piano"));
}

} // namespace

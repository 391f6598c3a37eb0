/*
 * Pins how a text plus a file kind turns into a reference: its mode, its normalised string, its
 * file and its hash. The first tests work without a controller and rely on the linked sample
 * folder that the fixture sets. Later ones rebuild references from drag descriptions, including
 * odd numbers and paths of another system. The last adds an expansion and then disables it,
 * showing that the same text resolves differently depending on the controller's state.
 */
#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "pools/PoolCollection.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolReference.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/JuceAssertionTrap.h"

#include <gtest/gtest.h>

#include <limits>

using namespace taiv;
using Ref = PoolHelpers::Reference;
using FH = FileHandlerBase;

namespace
{
struct PoolReferences : public ::testing::Test
{
    // Links a sample folder inside the temporary home, so that {SAMPLE_FOLDER} texts and absolute
    // paths below that folder resolve to known places.
    PoolReferences()
    {
        sampleFolder = home.home.getChildFile ("SampleStore");
        FrontendHandler::setLinkedSampleFolder (sampleFolder);
    }

    test::TemporaryHome home;
    juce::File sampleFolder;
};

TEST_F (PoolReferences, TextsResolveByWildcardAndKind)
{
    // One text with its kind and the expected result. An empty file means that the reference names
    // none.
    struct Case
    {
        juce::String text;
        FH::SubDirectories kind;
        Ref::Mode mode;
        juce::String reference;
        juce::File file;
    };

    const auto audioFiles = platform::getProductDataFolder().getChildFile ("AudioFiles");
    const auto below = sampleFolder.getChildFile ("drums/kick.wav").getFullPathName();

    // The kind matters as much as the text. "piano" is an embedded sample map but an invalid
    // image, and a path below the sample folder is shortened to {SAMPLE_FOLDER} for audio files
    // yet stays absolute for images. With no controller, an {EXP::...} text is kept whole as an
    // embedded sample map and is invalid as an image. A backslash after {SAMPLE_FOLDER} stays in
    // the string but separates folders in the file.
    const Case cases[] = {
        { "{PROJECT_FOLDER}Images/knob.png", FH::Images, Ref::Embedded, "{PROJECT_FOLDER}Images/knob.png", {} },
        { "{PROJECT_FOLDER}MyMap", FH::Samples, Ref::ProjectFolder, "{PROJECT_FOLDER}MyMap", sampleFolder.getChildFile ("MyMap") },
        { "piano", FH::SampleMaps, Ref::Embedded, "piano", {} },
        { "piano", FH::Images, Ref::Invalid, "", {} },
        { "{SAMPLE_FOLDER}a\\b.wav", FH::AudioFiles, Ref::ProjectFolder, "{SAMPLE_FOLDER}a\\b.wav", sampleFolder.getChildFile ("a/b.wav") },
        { "{SAMPLE_FOLDER}a\\b.wav", FH::Images, Ref::Invalid, "", {} },
        { "{AUDIO_FILES}loop.wav", FH::AudioFiles, Ref::AbsoluteFile, "{AUDIO_FILES}loop.wav", audioFiles.getChildFile ("loop.wav") },
        { "{AUDIO_FILES}loop.wav", FH::Images, Ref::Invalid, "", {} },
        { below, FH::AudioFiles, Ref::ProjectFolder, "{SAMPLE_FOLDER}drums/kick.wav", juce::File (below) },
        { below, FH::Images, Ref::AbsoluteFile, below, juce::File (below) },
        { "", FH::AudioFiles, Ref::Invalid, "", {} },
        { "", FH::SampleMaps, Ref::Invalid, "", {} },
        { "{EXP::Nowhere}x.png", FH::Images, Ref::Invalid, "", {} },
        { "{EXP::Nowhere}map", FH::SampleMaps, Ref::Embedded, "{EXP::Nowhere}map", {} },
    };

    for (const auto& c : cases)
    {
        const Ref r ((MainController*) nullptr, c.text, c.kind);
        SCOPED_TRACE (c.text + " kind " + juce::String ((int) c.kind));
        EXPECT_EQ (r.getMode(), c.mode);
        EXPECT_EQ (r.getReferenceString(), c.reference);
        EXPECT_EQ (r.getFile(), c.file);
        EXPECT_EQ (r.getFileType(), c.kind);
        // The hash belongs to the resulting string, not to the text passed in. The absolute path
        // of drums/kick.wav as an audio file therefore hashes like
        // "{SAMPLE_FOLDER}drums/kick.wav", and both spellings can meet in one pool entry.
        EXPECT_EQ (r.getHashCode(), c.reference.hashCode64());
    }

    EXPECT_TRUE (audioFiles.isDirectory()) << "the AudioFiles folder is made on the way";
}

TEST_F (PoolReferences, HashIsTimesOneHundredAndOnePlusCodePointWrapping)
{
    EXPECT_EQ (Ref::computeHashCode (""), 0);
    // Starting from 0, 'a' gives 97, then 97 * 101 + 98 = 9895 after 'b'.
    EXPECT_EQ (Ref::computeHashCode ("ab"), 97 * 101 + 98);

    const juce::String longText ("{PROJECT_FOLDER}a rather long image name that wraps the hash many times.png");
    // Unsigned, because signed overflow is undefined in C++. With '{' (123) in front, the value
    // already passes 64 bits at the tenth character.
    juce::uint64 h = 0;

    for (auto p = longText.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 101 + (juce::uint64) *p;

    EXPECT_EQ (Ref::computeHashCode (longText), (juce::int64) h);

    // Two UTF-8 bytes forming one code point, 0xe4 or 228. Hashing the bytes would give 195 * 101
    // + 164 = 19859.
    const juce::String umlaut (juce::CharPointer_UTF8 ("\xc3\xa4"));
    EXPECT_EQ (Ref::computeHashCode (umlaut), 0xe4) << "code points, not bytes";
}

TEST_F (PoolReferences, AbsolutePathsAcrossPlatforms)
{
    // A drive letter counts only with a backslash after the colon, so "C:/x.wav" is not absolute.
    // A leading brace marks a wildcard text, even when a drive path follows it.
    const std::pair<const char*, bool> cases[] = {
        { "C:\\x.wav", true }, { "D:\\Samples\\a.wav", true }, { "{C:\\x.wav", false }, { "{PROJECT_FOLDER}x", false },
        { "/home/a.wav", true }, { "~/a.wav", true }, { "a/b.wav", false }, { "", false }, { "C:/x.wav", false },
    };

    for (const auto& [text, absolute] : cases)
        EXPECT_EQ (FH::isAbsolutePathCrossPlatform (text), absolute) << text;
}

TEST_F (PoolReferences, DragDescriptionRoundTrip)
{
    // The path lies below the sample folder, so the trip covers a reference whose string is a
    // wildcard while its file is a full path.
    const Ref r ((MainController*) nullptr, sampleFolder.getChildFile ("x.wav").getFullPathName(), FH::AudioFiles);
    const Ref back (r.createDragDescription());

    EXPECT_EQ (back.getReferenceString(), r.getReferenceString());
    EXPECT_EQ (back.getMode(), r.getMode());
    EXPECT_EQ (back.getFileType(), r.getFileType());
    EXPECT_EQ (back.getFile(), r.getFile());
    EXPECT_EQ (back.getHashCode(), r.getHashCode());

    // A var that holds no object gives an invalid, empty reference instead of failing.
    const Ref none (juce::var (3));
    EXPECT_EQ (none.getMode(), Ref::Invalid);
    EXPECT_TRUE (none.getReferenceString().isEmpty());
}

TEST_F (PoolReferences, DragDescriptionNumbersOutsideTheirRangesGiveNoMode)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // This is 2^63 - 1024, the largest double below 2^63. The next double up no longer fits a
    // signed 64-bit integer.
    constexpr juce::int64 top = 9223372036854774784LL;
    // NaN and both infinities give an invalid mode and hash 0. Finite values are cut towards zero,
    // so 3.5 becomes 3, and the hash is held between -top and top. The mode has its own limits:
    // too large a number ends at Embedded, a negative one at Invalid. 2147483648 and -2147483649
    // lie just outside 32 bits, so they would show a mode narrowed to int before it is limited.
    const struct { double value; Ref::Mode mode; juce::int64 hash; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), Ref::Invalid, 0 },
        { inf, Ref::Invalid, 0 },
        { -inf, Ref::Invalid, 0 },
        { 1.0e300, Ref::Embedded, top },
        { -1.0e300, Ref::Invalid, -top },
        { 2147483648.0, Ref::Embedded, 2147483648LL },
        { -2147483649.0, Ref::Invalid, -2147483649LL },
        { 3.5, Ref::ProjectFolder, 3 },
    };

    for (const auto& c : cases)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("HashCode", c.value);
        o->setProperty ("Mode", c.value);
        o->setProperty ("Type", c.value);
        // The var takes over the reference-counted object, so nothing deletes it by hand. The
        // braces are needed: with parentheses this line would declare a function with a parameter
        // named o.
        const Ref r { juce::var (o) };

        EXPECT_EQ (r.getMode(), c.mode) << c.value;
        EXPECT_EQ (r.getHashCode(), c.hash) << c.value;
        // Just the range is pinned for the type, with numSubDirectories itself allowed as the
        // upper end.
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan ((int) r.getFileType(), (int) FH::numSubDirectories)) << c.value;
    }
}

// A project made on another system names its files with that system's paths:
// they stay the reference's text (absolute, as the reference syntax counts
// them) and name no file here, where JUCE's File took them, asserting, as
// paths below the working folder. Loading one reports a missing file.
TEST_F (PoolReferences, PathsOfAnotherSystemNameNoFileHere)
{
    MainController mc;
    test::JuceAssertionTrap assertions;

    const std::pair<const char*, FH::SubDirectories> foreign[] = {
        { "C:\\Samples\\a.wav", FH::AudioFiles }, { "C:\\Samples\\a.wav", FH::Samples },
        { "D:\\Images\\knob.png", FH::Images },   { "E:\\Maps\\piano.xml", FH::SampleMaps },
        { "~\\Samples\\a.wav", FH::AudioFiles },
    };

    for (const auto& [text, kind] : foreign)
    {
        const Ref r (&mc, text, kind);
        SCOPED_TRACE (juce::String (text) + " kind " + juce::String ((int) kind));
        // An absolute mode does not promise a file: here it comes with an empty one, so code using
        // getFile must cope with that.
        EXPECT_EQ (r.getMode(), Ref::AbsoluteFile);
        EXPECT_EQ (r.getReferenceString(), text);
        EXPECT_EQ (r.getFile(), juce::File());
        EXPECT_FALSE (r.isStillValid());

        const Ref dragged (r.createDragDescription());
        EXPECT_EQ (dragged.getFile(), juce::File());
    }

    auto* audio = mc.getSampleManager().getProjectHandler().getPoolCollection()->getAudioSampleBufferPool();
    auto* images = mc.getSampleManager().getProjectHandler().getPoolCollection()->getImagePool();
    EXPECT_FALSE (audio->loadFromReference (Ref (&mc, "C:\\Samples\\a.wav", FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong));
    EXPECT_FALSE (images->loadFromReference (Ref (&mc, "D:\\Images\\knob.png", FH::Images), PoolHelpers::ReuseOrLoadStrong));

    // A drag description from another system, and a path of this one with a backslash in a name.
    auto* o = new juce::DynamicObject();
    o->setProperty ("File", "C:\\Samples\\a.wav");
    EXPECT_EQ (Ref (juce::var (o)).getFile(), juce::File());
    // The leading slash makes this a path of the running system, where a backslash is an ordinary
    // character in a name. It must stay as it is, unlike the one after {SAMPLE_FOLDER}.
    EXPECT_EQ (Ref (&mc, "/Samples\\a.wav", FH::AudioFiles).getFile(), juce::File ("/Samples\\a.wav"));

    // Read once at the end, so it covers the constructors, the drag descriptions and both loads.
    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << fired.joinIntoString (", ");
}

TEST_F (PoolReferences, ExpansionFoldersAndNames)
{
    MainController mc;
    ExpansionHandler eh (&mc);
    eh.setExpansionType<Expansion>();

    const auto root = eh.getExpansionRootFolder();
    const auto folder = root.getChildFile ("Strings");
    ASSERT_TRUE (folder.createDirectory());
    // The name differs from the folder, "Strings Pro" against "Strings", so the checks below can
    // tell which is used: references carry the name, files the folder.
    ASSERT_TRUE (folder.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Strings Pro\"/>"));
    ASSERT_TRUE (eh.createAvailableExpansions());

    // Neither this map nor the image below is ever written, so resolving a reference must not
    // depend on the file being there. The path loses the expansion's SampleMaps folder and the
    // .xml ending but keeps the subfolder: long/legato.
    const auto mapFile = folder.getChildFile ("SampleMaps/long/legato.xml").getFullPathName();
    const Ref map (&mc, mapFile, FH::SampleMaps);
    EXPECT_EQ (map.getMode(), Ref::ExpansionFolder);
    EXPECT_EQ (map.getReferenceString(), "{EXP::Strings Pro}long/legato");

    const Ref image (&mc, "{EXP::Strings Pro}knob.png", FH::Images);
    EXPECT_EQ (image.getMode(), Ref::ExpansionFolder);
    EXPECT_EQ (image.getFile(), folder.getChildFile ("Images/knob.png"));
    EXPECT_EQ (eh.findExpansionForReference ("{EXP::Strings Pro}knob.png"), eh.getExpansion (0));

    EXPECT_EQ (Ref (&mc, "{EXP::strings pro}knob.png", FH::Images).getMode(), Ref::Invalid) << "names are case-sensitive";

    // An expansion made while expansions are enabled has a text pool; the
    // project's handler, built before the expansion handler, has none.
    EXPECT_NE (eh.getExpansion (0)->getPoolCollection()->getAdditionalDataPool(), nullptr);
    EXPECT_EQ (mc.getSampleManager().getProjectHandler().getPoolCollection()->getAdditionalDataPool(), nullptr);
    // The name is read as "Strings Pro}a", which no expansion has.
    EXPECT_EQ (eh.findExpansionForReference ("{EXP::Strings Pro}a}b.png"), nullptr) << "greedy up to the last }";

    // With expansions disabled, the texts from above change their meaning: the map's path is a
    // plain absolute file again, and the wildcard names nothing.
    eh.setExpansionType<ExpansionHandler::Disabled>();
    EXPECT_EQ (Ref (&mc, mapFile, FH::SampleMaps).getMode(), Ref::AbsoluteFile);
    EXPECT_EQ (Ref (&mc, "{EXP::Strings Pro}knob.png", FH::Images).getMode(), Ref::Invalid);
}

} // namespace

/*
 * Loads sample maps that live in an expansion instead of the project and checks which pool, sample
 * folder and reference they end up with. The fixture lays an expansion on disk and then builds the
 * controller, the expansion handler and a sampler over it. One test loads a monolith map through
 * the {EXP::Strings} wildcard; the other packs a map into a package file and loads it while that
 * expansion is current. Both go through SampleMap::load with a pool reference and judge the result
 * by the map's pool entry, its reference string and the sampler's sounds.
 */
#include "codec/brik/TaivLosslessAudioFormat.h"
#include "controller/MainController.h"
#include "pools/ExpansionHandler.h"
#include "pools/IntermediateExpansion.h"
#include "pools/PoolCollection.h"
#include "pools/PoolDataCompressor.h"
#include "sampler/ModulatorSampler.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace taiv;

namespace
{

/** A sampler in a controller whose expansion "Strings" holds a monolith map
    "Legato" in its pool and the map's monolith in its own sample folder; the
    project's sample folder exists but holds nothing. */
struct ExpansionSampleMaps : public ::testing::Test
{
    ExpansionSampleMaps()
    {
        taiv::test::useAsHome (folder.get().getChildFile ("home"));
        ::setenv ("XDG_CONFIG_HOME", folder.get().getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        FileHandlerBase::setLinkedSampleFolder (folder.get().getChildFile ("ProjectSamples"));

        // The whole expansion has to be on disk before createAvailableExpansions() runs below,
        // because that call is what turns the folder into an expansion. The Name in the info file
        // is what the wildcard {EXP::Strings} refers to.
        const auto strings = folder.get().getChildFile ("Expansions/Strings");
        strings.getChildFile ("Samples").createDirectory();
        strings.getChildFile ("SampleMaps").createDirectory();
        strings.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Strings\"/>");
        writeMonolith (strings.getChildFile ("Samples/Legato.ch1"));
        // SaveMode 2 marks a monolith map, so the audio comes from Legato.ch1, named after the
        // map's ID, and no Legato_C3.wav is needed. The one record starts at frame 0 and spans
        // 3000 frames, exactly what writeMonolith() writes.
        strings.getChildFile ("SampleMaps/Legato.xml").replaceWithText (
            "<samplemap ID=\"Legato\" SaveMode=\"2\">\n"
            "  <sample FileName=\"Legato_C3.wav\" Root=\"60\" MonolithOffset=\"0\" MonolithLength=\"3000\" SampleRate=\"44100\"/>\n"
            "</samplemap>\n");

        mc = std::make_unique<MainController>();
        handler = std::make_unique<ExpansionHandler> (mc.get());
        handler->setExpansionType<Expansion>();
        handler->setExpansionRootFolder (folder.get().getChildFile ("Expansions"));
        handler->createAvailableExpansions();
        sampler = std::make_unique<ModulatorSampler> (mc.get(), "Sampler", 4);
    }

    ~ExpansionSampleMaps() override
    {
        // Handler and sampler were both built on the controller's raw pointer, so they go first
        // and the controller last. Messages still queued are run before the environment variable
        // is taken back.
        sampler = nullptr;
        handler = nullptr;
        mc = nullptr;
        taiv::test::pumpMessages();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    static void writeMonolith (const juce::File& f)
    {
        juce::AudioBuffer<float> audio (1, 3000);

        for (int i = 0; i < 3000; ++i)
            audio.setSample (0, i, 0.2f);

        brik::TaivLosslessAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (f.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        // The writer owns the stream released to it, and the file is complete once the writer is
        // destroyed at the end of this method, before the caller goes on.
        writer->writeFromAudioSampleBuffer (audio, 0, 3000);
    }

    // Declared first and therefore destroyed last, after the objects that work on files inside it.
    taiv::test::PrivateTempFolder folder;
    std::unique_ptr<MainController> mc;
    std::unique_ptr<ExpansionHandler> handler;
    std::unique_ptr<ModulatorSampler> sampler;
};

TEST_F (ExpansionSampleMaps, AMapOfAnExpansionComesFromItsPoolWithItsOwnSamples)
{
    ASSERT_EQ (handler->getNumExpansions(), 1);
    auto* map = sampler->getSampleMap();
    map->load (PoolHelpers::Reference (mc.get(), "{EXP::Strings}Legato", FileHandlerBase::SampleMaps));

    ASSERT_TRUE (map->hasPoolEntry());
    EXPECT_EQ (map->getReference().getReferenceString(), "{EXP::Strings}Legato");
    ASSERT_NE (map->getMonolithInfo(), nullptr);
    ASSERT_EQ (sampler->getNumSounds(), 1);

    auto* sound = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
    ASSERT_NE (sound, nullptr);
    // The project's sample folder holds no monolith, so a sample that is present, with the 3000
    // frames of its record, can only have been read from the expansion's own Samples folder.
    EXPECT_FALSE (sound->getSampleForMicPosition (0)->isMissing());
    EXPECT_EQ (sound->getSampleForMicPosition (0)->getFileLength(), 3000);

    // The project's own pool never had it.
    auto* projectMaps = mc->getProjectFileHandler().getPoolCollection()->getSampleMapPool();
    EXPECT_EQ (projectMaps->getNumLoadedFiles(), 0);
}

// A whole instrument's preset names its maps as the project's; the current
// expansion's pool holds them under the path after the wildcard.
TEST_F (ExpansionSampleMaps, AFullInstrumentMapIsLoadedByThePathAfterTheProjectWildcard)
{
    juce::ValueTree grand ("samplemap");
    grand.setProperty ("ID", "Grand", nullptr);
    juce::ValueTree entry ("sample");
    // The file does not exist on purpose: a missing file still gets its sound, so the count of 1
    // below shows that the map was parsed without any audio being needed.
    entry.setProperty ("FileName", folder.get().getChildFile ("ProjectSamples/missing.wav").getFullPathName(), nullptr);
    grand.appendChild (entry, nullptr);

    juce::MemoryOutputStream item;
    PoolBase::DataProvider::Compressor().writeValueTree (item, grand);
    const auto maps = taiv::test::PackageWriter::createPoolStream ({ { "Grand", item.getMemoryBlock() } });
    const auto keys = folder.get().getChildFile ("Expansions/Keys");
    keys.createDirectory();
    taiv::test::PackageWriter::write (keys.getChildFile ("info.zqy"),
                                      taiv::test::PackageWriter::packContent (
                                          taiv::test::PackageWriter::createContent ("Keys", {}, { { "SampleMaps", maps } })));

    // The type is set before the second scan, so that the packed folder "Keys" is taken up as an
    // expansion that can be made current by its name.
    handler->setExpansionTypeFromSetting ("Full");
    handler->createAvailableExpansions();
    ASSERT_TRUE (handler->setCurrentExpansionByName ("Keys")) << handler->getErrors().joinIntoString ("\n");

    auto* map = sampler->getSampleMap();

    // Both spellings have to end at the same pool entry, and the map then reports the bare "Grand"
    // as its reference, without the wildcard it was asked for.
    for (auto* text : { "{PROJECT_FOLDER}Grand", "Grand" })
    {
        map->load (PoolHelpers::Reference (mc.get(), text, FileHandlerBase::SampleMaps));

        ASSERT_TRUE (map->hasPoolEntry()) << text;
        EXPECT_EQ (map->getReference().getReferenceString(), "Grand") << text;
        EXPECT_EQ (map->getId(), juce::Identifier ("Grand")) << text;
        EXPECT_EQ (sampler->getNumSounds(), 1) << text;
    }

    // Asked again under its project name, the loaded map stays as it is.
    const auto first = sampler->getSound (0);
    map->load (PoolHelpers::Reference (mc.get(), "{PROJECT_FOLDER}Grand", FileHandlerBase::SampleMaps));
    // Compares the sound objects themselves: a second parse would have made a new sound for the
    // entry.
    EXPECT_EQ (sampler->getSound (0), first);

    handler->setCurrentExpansion (nullptr, juce::dontSendNotification);
    handler->setDefaultHandler (nullptr);
}

} // namespace

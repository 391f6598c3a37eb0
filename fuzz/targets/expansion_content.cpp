// The package of a packed expansion, "info.zqy" in its folder, as it arrives
// from an install or a copied folder: its metadata, the user presets it
// writes and the embedded pool streams it hands to the expansion's pools.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ProductInstance.h"

#include "pools/IntermediateExpansion.h"
#include "pools/PoolCollection.h"
#include "tests/support/PackageWriter.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_expansion_content
{
int run (const uint8_t* data, size_t size)
{
    static auto& mc = taiv::fuzz::makeKeptController();
    static const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("expansion_content").getChildFile ("Packed");

    // What the last input wrote goes.
    taiv::fuzz::removeFolder (folder);
    folder.createDirectory();

    if (! taiv::fuzz::writeInputFile (folder.getChildFile ("info.zqy"), data, size))
        return 0;

    {
        taiv::IntermediateExpansion e (&mc, folder);
        const auto r = e.initialise();
        juce::ignoreUnused (e.getWildcard());

        // A package that does not read hands nothing to the pools.
        auto* pools = e.getPoolCollection();
        auto* data = pools != nullptr ? pools->getAdditionalDataPool() : nullptr;

        if (r.failed() && data != nullptr && ! data->getListOfAllReferences (true).isEmpty())
            __builtin_trap();

        // Presets land below the expansion's own folder alone.
        if (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 1)
            __builtin_trap();
    }

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    using taiv::test::PackageWriter;
    const auto data = PackageWriter::createPoolStream ({ { "{EXP::Packed}data.json", PackageWriter::textItem ("{\"x\": 1}") } });
    const auto content = PackageWriter::createContent ("Packed", PackageWriter::createPresetFolderTree ({ "Soft", "../Up" }),
                                                       { { "AdditionalSourceCode", data } });
    auto whole = PackageWriter::packContent (content);
    sink ("content", whole);

    whole.setSize (whole.getSize() / 2);
    sink ("content_cut", whole);
}

TAIV_FUZZ_TARGET ("expansion_content", run, writeSeeds)
} // namespace fuzz_expansion_content

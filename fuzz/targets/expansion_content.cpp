// The package of a packed expansion, "info.zqy" in its folder, as it arrives
// from an install or a copied folder: its metadata, the user presets it
// writes and the embedded pool streams it hands to the expansion's pools,
// whose images are loaded: each only of the size its header claims, within
// the pixels and the decode the engine states.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ImageBounds.h"
#include "fuzz/ProductInstance.h"

#include "pools/IntermediateExpansion.h"
#include "pools/PoolCollection.h"
#include "pools/SharedImageCache.h"
#include "tests/support/ClaimedImages.h"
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

        if (auto* images = pools != nullptr ? pools->getImagePool() : nullptr)
        {
            images->setUseSharedCache (false);

            for (const auto& r : images->getDataProvider()->getListOfAllEmbeddedReferences())
            {
                juce::MemoryBlock bytes;

                if (auto in = images->getDataProvider()->createInputStream (r.getReferenceString()))
                    in->readIntoMemoryBlock (bytes);

                const auto entry = images->loadFromReference (r, taiv::PoolHelpers::LoadNewWeak);

                if (auto* image = entry.getData(); image != nullptr && ! taiv::fuzz::isTheirImage (bytes.getData(), bytes.getSize(), *image))
                    __builtin_trap();
            }
        }

        // Presets land below the expansion's own folder alone.
        if (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 1)
            __builtin_trap();
    }

    // The images of one input, kept a few seconds for other instances, go with it.
    taiv::SharedImageCache::releaseUnused();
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

    // Images whose headers claim more than the engine decodes, beside one it decodes.
    using taiv::test::ClaimedImages;
    const auto images = PackageWriter::createPoolStream ({ { "{EXP::Packed}huge.gif", ClaimedImages::gif (65535, 65535) },
                                                           { "{EXP::Packed}wide.jpg", ClaimedImages::jpeg (65500, 8196) },
                                                           { "{EXP::Packed}small.gif", ClaimedImages::gif (30, 20) } });
    sink ("content_images", PackageWriter::packContent (PackageWriter::createContent ("Packed", {}, { { "Images", images } })));

    whole.setSize (whole.getSize() / 2);
    sink ("content_cut", whole);
}

TAIV_FUZZ_TARGET ("expansion_content", run, writeSeeds)
} // namespace fuzz_expansion_content

// A "LinkOSX" redirect file of the product's data folder and of its
// "Expansions" folder, as a user or a download may leave it: read as the
// sample folder's link and as the expansion root's. A link is followed only
// into a folder that is there: no folder it names is ever made.
#include "fuzz/FuzzTarget.h"

#include "core/platform/Platform.h"
#include "pools/ExpansionHandler.h"
#include "pools/FileHandlerBase.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_redirect_file
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // A link is a path: anything longer is refused unread.
    if (size > 1 << 12)
        return 0;

    const auto product = taiv::platform::getProductDataFolder();
    const auto expansions = product.getChildFile ("Expansions");
    expansions.createDirectory();

    const auto sampleLink = product.getChildFile ("LinkOSX"), expansionLink = expansions.getChildFile ("LinkOSX");

    if (! taiv::fuzz::writeInputFile (sampleLink, data, size) || ! taiv::fuzz::writeInputFile (expansionLink, data, size))
        return 0;

    const auto named = taiv::FileHandlerBase::getRedirectedFolder (product);
    const bool wasThere = named.exists();

    const auto samples = taiv::FileHandlerBase::getLinkedSampleFolder();
    const auto report = taiv::FileHandlerBase::describeIgnoredRedirect (product);

    taiv::ExpansionHandler handler (nullptr);
    const auto root = handler.getExpansionRootFolder();

    // The folder a link names is never made, and is used only where it is one.
    if (named != juce::File() && ! wasThere && named.exists())
        __builtin_trap();

    if (samples != juce::File() && ! samples.isDirectory())
        __builtin_trap();

    if (report.isNotEmpty() != (named != juce::File() && ! named.isDirectory()))
        __builtin_trap();

    if (root != expansions && root != named)
        __builtin_trap();

    sampleLink.deleteFile();
    expansionLink.deleteFile();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("existing", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
    add ("missing", "/tmp/taiv_fuzz_redirect_missing/deep/Samples");
    add ("home", "~/Samples");
    add ("relative", "relative/Samples");
    add ("line_break", "/tmp\n");
    add ("empty", "");
}

TAIV_FUZZ_TARGET ("redirect_file", run, writeSeeds)
} // namespace fuzz_redirect_file

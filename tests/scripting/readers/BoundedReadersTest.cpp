#include "core/platform/Platform.h"
#include "scripting/objects/ZipExtraction.h"
#include "tests/support/LargeDirectoryZip.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ZipExtraction;

int numOpenDescriptors()
{
    int n = 0;

    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++n;

    return n;
}
} // namespace

// A library that another handle keeps loaded (a second DSP factory of the
// same library, a library the system cannot unload) is opened and closed as
// often as a script recompiles: each time keeps a descriptor for good, until
// the process runs out of them.
TEST (LibraryDescriptors, OpeningALoadedLibraryAgainKeepsNoDescriptor)
{
    platform::SharedLibrary holder;
    ASSERT_TRUE (holder.open (juce::File (TAIV_TEST_DSP_LIBRARY)).wasOk());

    const auto before = numOpenDescriptors();

    for (int i = 0; i < 50; ++i)
    {
        platform::SharedLibrary again;
        ASSERT_TRUE (again.open (juce::File (TAIV_TEST_DSP_LIBRARY)).wasOk());
        ASSERT_NE (again.getFunction ("initialise"), nullptr);
    }

    EXPECT_EQ (numOpenDescriptors(), before);

    // Alone, the library comes and goes without a trace.
    holder.close();
    const auto alone = numOpenDescriptors();

    for (int i = 0; i < 20; ++i)
    {
        platform::SharedLibrary once;
        ASSERT_TRUE (once.open (juce::File (TAIV_TEST_DSP_LIBRARY)).wasOk());
    }

    EXPECT_EQ (numOpenDescriptors(), alone);
}

// Two threads load and unload the same library at once, as two DSP factories
// on the message and the loading thread may: each opens it through the one
// descriptor of the file, which goes with the last of them.
TEST (LibraryDescriptors, TwoThreadsOpeningTheSameLibraryShareItsDescriptor)
{
    const auto before = numOpenDescriptors();
    std::atomic<int> ready { 0 }, failures { 0 };

    const auto openAndClose = [&]
    {
        ++ready;

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < 200; ++i)
        {
            platform::SharedLibrary library;

            if (library.open (juce::File (TAIV_TEST_DSP_LIBRARY)).failed() || library.getFunction ("initialise") == nullptr)
                ++failures;
        }
    };

    std::thread first (openAndClose), second (openAndClose);
    first.join();
    second.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (numOpenDescriptors(), before);
}

// A DSP library that comes with a library of its own beside it, found through
// the folder it is loaded from ($ORIGIN), as a user's build ships one: the
// loader looks for it in the folder of the name the library was opened by.
TEST (LibraryDescriptors, ALibraryFindsTheLibrariesBesideIt)
{
    PrivateTempFolder temp { "taiv_library_folder" };
    const juce::File built (TAIV_TEST_DSP_LIBRARY_WITH_DEPENDENCY), dependency (TAIV_TEST_DSP_DEPENDENCY);
    const auto library = temp.get().getChildFile (built.getFileName());
    ASSERT_TRUE (built.copyFileTo (library));
    ASSERT_TRUE (dependency.copyFileTo (temp.get().getChildFile (dependency.getFileName())));

    // The loader's own open of the path finds it.
    {
        juce::DynamicLibrary reference;
        ASSERT_TRUE (reference.open (library.getFullPathName()));
        ASSERT_NE (reference.getFunction ("initialise"), nullptr);
    }

    platform::SharedLibrary checked;
    const auto r = checked.open (library);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_NE (checked.getFunction ("initialise"), nullptr);
}

// An archive whose directory is larger than the bound (1100 entries with a
// comment of 64000 bytes each, 70 MB of directory) is extracted, or its
// extraction reports why not: it never ends as if the archive were empty.
TEST (BoundedZip, AnArchiveWithALargeDirectoryIsExtractedOrReported)
{
    PrivateTempFolder temp { "taiv_large_zip" };
    const auto archive = temp.get().getChildFile ("commented.zip");
    const auto target = temp.get().getChildFile ("out");
    ASSERT_TRUE (writeLargeDirectoryZip (archive, 1100, 64000));

    juce::var last;
    ZipExtraction extraction (archive, target, true, [&] (const juce::var& status) { last = status; });
    extraction.shouldStop = [] { return false; };
    extraction.run();

    ASSERT_EQ ((int) last["Status"], 2);
    const bool extracted = target.getChildFile ("e1099.txt").loadFileAsString() == "x" && (int) last["TotalBytesWritten"] == 1100;
    EXPECT_TRUE (extracted || last["Error"].toString().isNotEmpty())
        << "nothing extracted and no error; TotalBytesWritten " << last["TotalBytesWritten"].toString();
}

} // namespace taiv::test

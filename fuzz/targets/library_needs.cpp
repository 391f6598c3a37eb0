// A shared library's dynamic section as a library loaded from outside (a
// user's DSP library) holds it: the libraries it needs and its run path,
// read from the file's bytes before the library beside it is loaded.
#include "fuzz/FuzzTarget.h"
#include "tests/support/ElfImage.h"

#include "core/platform/LibraryNeeds.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_library_needs
{
int run (const uint8_t* data, size_t size)
{
    taiv::platform::LibraryNeeds needs;
    const auto result = taiv::platform::readLibraryNeeds (data, size, needs);

    // A failed read leaves nothing half read, and what is read keeps to the bounds.
    if (result.failed() ? (! needs.needed.isEmpty() || ! needs.runPath.isEmpty())
                        : needs.needed.size() > taiv::platform::maxNeededLibraries)
        std::abort();

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const auto add = [&sink] (const char* name, bool wide, bool bigEndian, bool oldRunPath,
                              std::vector<std::string> needed, std::string runPath)
    {
        taiv::test::ElfImage image;
        image.wide = wide;
        image.bigEndian = bigEndian;
        image.oldRunPath = oldRunPath;
        image.needed = std::move (needed);
        image.runPath = std::move (runPath);
        sink (name, image.write());
    };

    add ("beside_64", true, false, false, { "libdependency.so", "libc.so.6" }, "$ORIGIN:/usr/lib");
    add ("old_run_path_64_big", true, true, true, { "libdependency.so" }, "${ORIGIN}/lib");
    add ("beside_32", false, false, false, { "libm.so.6" }, "$ORIGIN");
    add ("no_run_path_32_big", false, true, false, { "liba.so", "libb.so" }, "");
    add ("nothing_needed", true, false, false, {}, "");
    sink ("not_elf", juce::MemoryBlock ("\x7f" "ELG\x02\x01\x01", 7));
}

TAIV_FUZZ_TARGET ("library_needs", run, writeSeeds)
} // namespace fuzz_library_needs

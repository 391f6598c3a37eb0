#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace taiv::test
{

/** A folder that a thread of its own keeps swapping, in one step each way,
    for a link to another folder and back, as a sync client or a second
    script may for a moment: a writer that checked the folder and then names
    it again by its path text writes where the link leads. The link waits
    beside the folder under a hidden name; the destructor stops the swapping
    with the folder back at its place. */
class SwappedFolder
{
public:
    SwappedFolder (const juce::File& folder, const juce::File& linkTarget)
        : path (folder), link (folder.getSiblingFile ("." + folder.getFileName() + ".link"))
    {
        ready = (folder.isDirectory() || folder.createDirectory().wasOk())
             && ::symlink (linkTarget.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;

        if (ready)
            swapper = std::thread ([this]
            {
                while (! stop.load())
                    if (exchange())
                        swaps.fetch_add (1);
            });
    }

    ~SwappedFolder()
    {
        stop.store (true);

        if (swapper.joinable())
            swapper.join();

        // An even number of exchanges leaves the folder at its place.
        if (swaps.load() % 2 != 0)
            exchange();

        ::unlink (link.getFullPathName().toRawUTF8());
    }

    bool isReady() const noexcept { return ready; }
    int getNumSwaps() const noexcept { return swaps.load(); }

private:
    bool exchange()
    {
        return ::renameat2 (AT_FDCWD, path.getFullPathName().toRawUTF8(), AT_FDCWD, link.getFullPathName().toRawUTF8(),
                            RENAME_EXCHANGE) == 0;
    }

    const juce::File path, link;
    bool ready = false;
    std::atomic<bool> stop { false };
    std::atomic<int> swaps { 0 };
    std::thread swapper;
};

} // namespace taiv::test

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace taiv::test
{

/** A folder in the temporary folder that belongs to this process alone and is
    removed with everything in it at the end of its scope. Test executables run
    in parallel: a name that merely "does not exist yet" can be taken by another
    process between the check and the first write. */
class PrivateTempFolder
{
public:
    /** In the system's temporary folder, or in `parent` where one is given. */
    explicit PrivateTempFolder (const juce::String& prefix = "taiv_test", const juce::File& parent = {})
    {
        const auto temp = parent != juce::File() ? parent : juce::File::getSpecialLocation (juce::File::tempDirectory);
        juce::Random random;

        // mkdir fails when the name exists, so the folder is ours once it succeeds.
        for (;;)
        {
            folder = temp.getChildFile (prefix + "_" + juce::String ((int) ::getpid()) + "_"
                                        + juce::String::toHexString (random.nextInt64()));

            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
                break;
        }
    }

    ~PrivateTempFolder() { folder.deleteRecursively(); }

    PrivateTempFolder (const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator= (const PrivateTempFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** A folder to make private folders in on another file system than the
    temporary folder's, where a file cannot be renamed into from there
    (EXDEV); none where the machine has no such folder. */
inline juce::File otherFileSystemFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    struct stat tempInfo {}, shmInfo {};

    if (::stat (temp.toRawUTF8(), &tempInfo) == 0 && ::stat ("/dev/shm", &shmInfo) == 0 && S_ISDIR (shmInfo.st_mode)
        && shmInfo.st_dev != tempInfo.st_dev && ::access ("/dev/shm", W_OK) == 0)
        return juce::File ("/dev/shm");

    return {};
}

/** Makes the folder this process's home: the product's data folder (settings,
    presets, logs) of parallel test or fuzz processes never meets, and the
    user's own is never touched. Call before JUCE starts. */
inline void useAsHome (const juce::File& folder)
{
    folder.createDirectory();
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

    for (auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        ::unsetenv (name);
}

} // namespace taiv::test

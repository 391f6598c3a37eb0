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
    explicit PrivateTempFolder (const juce::String& prefix = "taiv_test")
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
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

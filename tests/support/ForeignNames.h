#pragma once

#include "core/platform/SystemNames.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace taiv::test
{

/** Names whose bytes are no UTF-8, as files copied from an older system carry
    them (Latin-1), each before its extension: a byte that begins a sequence
    (E0, C0, F0) before one that continues none. JUCE counted such a name's
    characters only up to that byte and copied all of it: "Voilà - Warm Pad"
    with "à" as E0 wrote 24 bytes into a block of 8, and a name of 113 bytes
    with E0 after its fourth far past its block. */
inline std::vector<std::string> namesThatAreNoUtf8 (const std::string& extension)
{
    return {
        "Voil\xe0 - Warm Pad" + extension,
        "\xe0" "bc" + extension,
        "\xc0" "bc" + extension,
        "\xf0" "bc" + extension,
        "Pad \xe0 " + std::string (113 - 6 - extension.size(), 'x') + extension,
    };
}

/** The bytes the system knows a file by. */
inline std::string bytesOf (const juce::File& f)
{
    return platform::SystemName (f.getFullPathName()).get();
}

/** Writes a file of that name (bytes) into the folder, holding the text;
    false when the system refuses. */
inline bool writeFileNamed (const juce::File& folder, const std::string& name, const std::string& content)
{
    const auto path = bytesOf (folder) + "/" + name;
    const int fd = ::open (path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    const bool written = ::write (fd, content.data(), content.size()) == (ssize_t) content.size();
    return ::close (fd) == 0 && written;
}

/** Makes a folder of that name (bytes) in the folder; its file, or an invalid
    one when the system refuses. */
inline juce::File makeFolderNamed (const juce::File& folder, const std::string& name)
{
    const auto path = bytesOf (folder) + "/" + name;
    return ::mkdir (path.c_str(), 0755) == 0 ? folder.getChildFile (platform::textOfSystemName (name.c_str())) : juce::File();
}

/** Whether the files are those of the names in the folder, each once, by the
    bytes the system knows them by. */
inline bool areTheFilesNamed (juce::Array<juce::File> files, const juce::File& folder, std::vector<std::string> names)
{
    if ((size_t) files.size() != names.size())
        return false;

    for (const auto& f : files)
    {
        const auto found = std::find (names.begin(), names.end(), bytesOf (f).substr (bytesOf (folder).size() + 1));

        if (found == names.end())
            return false;

        names.erase (found);
    }

    return true;
}

} // namespace taiv::test

/*
 * Finds a folder by its kind and follows a link file that redirects a folder elsewhere.
 */
#include "core/threads/FileHandlerBase.h"

namespace taiv
{

juce::File FileHandlerBase::getSubDirectory (SubDirectories kind) const
{
    for (const auto& d : subDirectories)
        if (d.first == kind)
            return d.second;

    return {};
}

juce::ValueTree FileHandlerBase::getEmbeddedNetwork (const juce::String&)
{
    return {};
}

juce::Array<FileHandlerBase::SubDirectories> FileHandlerBase::getSubDirectoryIds() const
{
    juce::Array<SubDirectories> ids;

    // The cast needs the enumerators to run from 0 without gaps, with numSubDirectories after the
    // last.
    for (int i = 0; i < numSubDirectories; ++i)
        ids.add ((SubDirectories) i);

    return ids;
}

juce::File FileHandlerBase::getRedirectedFolder (const juce::File& folder)
{
    const auto link = folder.getChildFile ("LinkOSX");

    if (! link.existsAsFile())
        return {};

    const auto path = link.loadFileAsString();

    // An empty or relative text counts as no redirect; the target itself need not exist.
    if (! juce::File::isAbsolutePath (path))
        return {};

    return juce::File (path);
}

} // namespace taiv

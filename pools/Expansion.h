#pragma once

#include "pools/FileHandlerBase.h"

namespace taiv
{

/** An add-on content pack in its own child folder of the expansion root: the
    file-based kind, whose content is plain files below its folder. Created
    and initialised by the expansion handler on the message thread. */
class Expansion : public FileHandlerBase
{
public:
    /** The file-based type; the handler's allowed types name it. */
    static constexpr int fileBasedType = 0;

    Expansion (MainControllerBase* mc, const juce::File& folder);
    ~Expansion() override;

    juce::File getRootFolder() const override { return root; }

    /** The kind's folder below the expansion's own folder. */
    juce::File getSubDirectory (SubDirectories kind) const override
    {
        return root.getChildFile (getSubDirectoryName (kind));
    }

    /** Reads the metadata ("Name" of "expansion_info.xml"); an expansion
        without readable metadata has the empty name. */
    virtual juce::Result initialise();

    virtual int getExpansionType() const { return fileBasedType; }

    juce::String getName() const { return name; }

private:
    const juce::File root;
    juce::String name;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    JUCE_DECLARE_NON_COPYABLE (Expansion)
};

} // namespace taiv

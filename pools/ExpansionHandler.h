#pragma once

#include "pools/Expansion.h"
#include "pools/SharedPool.h"

#include <functional>
#include <memory>

namespace taiv
{

/** Keeper of the project's expansions: the function that makes one of the
    project's type for a folder, the expansions found below the expansion
    root sorted by name, and the current one. Built with the front end and
    used on the message thread (and the thread restoring the state). */
class ExpansionHandler : public ControlledObject
{
public:
    /** The type of a project without expansions: it makes none. */
    struct Disabled
    {
    };

    explicit ExpansionHandler (MainControllerBase* mc);
    ~ExpansionHandler() override;

    /** Expansion (file-based) or Disabled. */
    template <typename ExpansionType>
    void setExpansionType()
    {
        if constexpr (std::is_same_v<ExpansionType, Disabled>)
        {
            creationFunction = [] (const juce::File&) { return std::unique_ptr<Expansion>(); };
            enabled = false;
        }
        else
        {
            creationFunction = [this] (const juce::File& folder)
            {
                return std::unique_ptr<Expansion> (new ExpansionType (getMainController(), folder));
            };
            enabled = true;
        }
    }

    /** The project's expansion type setting: "FilesOnly" or "Disabled";
        anything else changes nothing. */
    void setExpansionTypeFromSetting (const juce::String& typeSetting);

    bool isEnabled() const noexcept { return enabled; }

    /** "Expansions" in the product data folder, or the folder its "LinkOSX"
        names; created when missing, kept once it exists. */
    juce::File getExpansionRootFolder();

    /** Adds the expansions of the valid child folders of the root that are
        not listed yet; true when any was added. */
    bool createAvailableExpansions();

    /** A folder holding "expansion_info.xml" or "info.zqy" as a file. */
    static bool isValidExpansionFolder (const juce::File& folder);

    int getNumExpansions() const noexcept { return expansions.size(); }
    Expansion* getExpansion (int index) const noexcept { return expansions[index]; }

    Expansion* getCurrentExpansion() const noexcept { return currentExpansion.get(); }
    void setCurrentExpansion (Expansion* e);

    /** The first expansion of that name becomes current; an empty name or a
        name no expansion has leaves none current (false for the latter). */
    bool setCurrentExpansionByName (const juce::String& name);

    /** The loaded expansion an "{EXP::name}" text names (case-sensitive), or
        null; always null while expansions are disabled. */
    Expansion* findExpansionForReference (const juce::String& text) const;

    /** The pooled image a reference names: from the pool of the expansion it
        names, else from the project's image pool; an empty handle when it
        cannot be found or read. Any thread but the audio thread. */
    ImagePool::EntryHandle loadImageReference (const PoolHelpers::Reference& r,
                                               PoolHelpers::LoadingType type = PoolHelpers::ReuseOrLoadWeak) const;

    /** As above for a controller that may have no expansion handler: then the
        project's image pool alone answers. */
    static ImagePool::EntryHandle loadImageReference (MainControllerBase* mc, const PoolHelpers::Reference& r,
                                                      PoolHelpers::LoadingType type = PoolHelpers::ReuseOrLoadWeak);

    /** The expansion handler built for that controller, or null; any thread.
        Pools resolve expansion references through it. */
    static ExpansionHandler* getForController (MainControllerBase* mc);

    /** Expansions that failed to initialise, with their errors. */
    juce::StringArray getErrors() const { return errors; }

private:
    std::function<std::unique_ptr<Expansion> (const juce::File&)> creationFunction;
    bool enabled = true;
    juce::File expansionRoot;
    juce::OwnedArray<Expansion> expansions, uninitialised;
    juce::WeakReference<Expansion> currentExpansion;
    juce::StringArray errors;

    JUCE_DECLARE_NON_COPYABLE (ExpansionHandler)
};

} // namespace taiv

#pragma once

#include "pools/ExpansionHandler.h"

namespace taiv
{

/** The project mode in which an expansion is a whole instrument: selecting one
    loads its state, clearing it brings the project's own state back. Only a
    project whose expansion type is "Full" runs in it. */
struct FullInstrumentExpansion
{
    /** True for the setting "Full" alone (letter case counts). */
    static bool isFullExpansionTypeSet (const juce::String& expansionTypeSetting);

    /** The same for the product's own setting. */
    static bool isFullExpansionTypeSet();

    /** The same for the setting the controller's expansion handler was
        given (the product's own without a handler). */
    static bool isFullExpansionTypeSet (MainControllerBase* mc);

    /** The current expansion in full-instrument mode; null otherwise. Without
        a setting: the one of the controller's expansion handler. */
    static Expansion* getCurrentFullExpansion (MainControllerBase* mc);
    static Expansion* getCurrentFullExpansion (MainControllerBase* mc, const juce::String& expansionTypeSetting);

    /** What a project resource's reference starts with: the current
        expansion's wildcard in full-instrument mode, else "{PROJECT_FOLDER}". */
    static juce::String getReferencePrefix (MainControllerBase* mc);
    static juce::String getReferencePrefix (MainControllerBase* mc, const juce::String& expansionTypeSetting);

    /** In full-instrument mode, keeps the state as the one to restore when the
        current expansion is cleared, replacing the previous default. */
    static void setNewDefault (MainControllerBase* mc, const juce::ValueTree& defaultState);

    /** Holds the project's own state and loads it back, on the loading thread,
        once the current expansion is cleared after an expansion was loaded. */
    class DefaultHandler : public ControlledObject,
                           public ExpansionHandler::Listener
    {
    public:
        DefaultHandler (MainControllerBase* mc, const juce::ValueTree& defaultState);
        ~DefaultHandler() override;

        void expansionPackLoaded (Expansion* e) override;

        bool isDefaultLoaded() const noexcept { return loaded.load(); }
        const juce::ValueTree& getDefaultState() const noexcept { return defaultState; }

    private:
        const juce::ValueTree defaultState;
        std::atomic<bool> loaded { true };

        JUCE_DECLARE_WEAK_REFERENCEABLE (DefaultHandler)
    };
};

} // namespace taiv

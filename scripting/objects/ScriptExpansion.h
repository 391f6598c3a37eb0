#pragma once

#include "script_objects/ScriptingObject.h"

namespace taiv
{

class Expansion;

/** "Expansion": a script's handle on one expansion of the controller's
    expansion handler, held weakly; answers neutrally once the expansion is
    gone. For now it only tells the expansion's name and folder. */
class ScriptExpansionReference : public ConstScriptingObject
{
public:
    ScriptExpansionReference (ProcessorWithScriptingContent* owner, Expansion* e);

    juce::Identifier getObjectName() const override;
    bool referenceIsValid() const override { return expansion.get() != nullptr; }
    bool referenceIsGone() const override { return expansion.get() == nullptr; }

    Expansion* getExpansion() const noexcept { return expansion.get(); }

    /** { "Name": ... } of the expansion; an empty object once it is gone. */
    juce::var getProperties() const;

private:
    juce::WeakReference<Expansion> expansion;
};

/** "ExpansionHandler": the script's view of the controller's expansion
    handler. Without a handler (the product has expansions off) the list is
    empty and no expansion can be chosen. Script thread. */
class ScriptExpansionHandler : public ConstScriptingObject
{
public:
    explicit ScriptExpansionHandler (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;

    /** One new reference per expansion of the handler, in its order. */
    juce::var getExpansionList();

    /** An empty name clears the current expansion; false for a name no
        expansion has and without a handler. */
    bool setCurrentExpansion (const juce::String& name);
};

} // namespace taiv

#pragma once

#include "script_objects/ScriptingObject.h"

namespace taiv
{
class Processor;

namespace ScriptingObjects
{

/** "Builder": builds a module tree from onInit. Modules are made at once on
    the calling thread into chains of modules made before, addressed by
    build index (0 is the root); an existing module of the id is reused, so a
    rerun finds its modules. The interface hears of the changes only at
    flush. Nothing here raises a script error. */
class ScriptBuilder : public ConstScriptingObject
{
public:
    explicit ScriptBuilder (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;

    /** Removes every module of the root but the calling processor; never on
        the sample-loading thread. */
    void clear();

    /** The build index of the new (or found) module; -1 outside onInit, for
        an invalid parent, a missing chain or an unknown type. */
    int create (const juce::String& type, const juce::String& id, int rootBuildIndex, int chainIndex);

    /** A handle of the interface type on the module; void when the module is
        of another kind. */
    juce::var get (int buildIndex, const juce::String& interfaceType);

    /** Sets attributes by name in the object's order, up to the first name
        the module does not have. */
    void setAttributes (int buildIndex, const juce::var& attributeValues);

    /** Tells the interface that the tree was rebuilt. */
    void flush();

    void connectToScript (int buildIndex, const juce::String& relativePath);

    Processor* getModule (int buildIndex) const;

private:
    Processor* getRoot() const;

    juce::Array<juce::WeakReference<Processor>> createdModules;
};

} // namespace ScriptingObjects
} // namespace taiv

#pragma once

#include "script_objects/ScriptingObject.h"
#include "scripting/objects/ScriptingModuleHandles.h"

namespace taiv
{

class EffectProcessor;
class Processor;

namespace ScriptingApi
{
/** Adds "ScriptParameters" to a handle: control name -> index for a script
    module, an empty object for any other. */
void exposeScriptParameterIndices (ApiClass& handle, Processor* module);
} // namespace ScriptingApi

namespace ScriptingObjects
{

/** "Effect": a script's handle on one effect module, by weak reference. Its
    constants are the module's attribute names (index values, taken once at
    construction) plus "ScriptParameters". A handle made for no module, or
    whose module is gone, does nothing and answers neutral values. Methods run
    on the calling script's thread and take no lock; setAttribute and
    getAttribute never allocate. */
class ScriptingEffect : public ModuleHandleBase
{
public:
    static constexpr const char* invalidInstanceName = "Invalid Effect";
    static constexpr int maxRestoreWaitMs = 1000;

    ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* module);
    ~ScriptingEffect() override;

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override { return {}; }

    Processor* getEffect() const noexcept { return module.get(); }

    double getCurrentLevel (bool leftChannel) const;

    /** GZIP level 9 of the module's tree as JUCE base 64; also quoted onto an
        installed clipboard. */
    juce::String exportState() const { return ModuleHandleBase::exportState (true); }

    /** Restores a text of exportState; the module keeps its ID. Garbage
        changes nothing. Waits at most 1000 ms for the voices where that is
        allowed, and restores under the audio lock where it is not. */
    void restoreState (const juce::String& state);

    juce::String exportScriptControls() const;
    void restoreScriptControls (const juce::String& controls);

    /** "FilterModes": the filter bank's eighteen mode numbers by name, for a
        filter effect's Mode attribute. Constants only. */
    class FilterModeObject : public ConstScriptingObject
    {
    public:
        explicit FilterModeObject (ProcessorWithScriptingContent* owner);
        juce::Identifier getObjectName() const override;
    };

    /** The tree of a state text, read without trusting it; invalid for garbage. */
    static juce::ValueTree decodeStateText (const juce::String& text);

    /** Whether a handle may restore from the text: a valid handle with a text
        that decodes. An undecodable text is reported; nothing is restored. */
    static bool canRestoreFrom (bool handleIsValid, const juce::String& text);

    /** The script-control texts of any module; empty or unchanged for one
        that is no script module. */
    static juce::String exportScriptControlsOf (Processor* module);
    static void restoreScriptControlsOf (Processor* module, const juce::String& controls);
};

} // namespace ScriptingObjects
} // namespace taiv

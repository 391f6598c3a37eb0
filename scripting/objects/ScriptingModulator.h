#pragma once

#include "script_objects/ScriptingObject.h"
#include "scripting/objects/ScriptingModuleHandles.h"

namespace taiv
{

class Modulation;
class Modulator;
class Processor;
class Chain;

namespace ScriptingObjects
{

/** "Modulator": a script's handle on one modulator (or modulator chain), by
    weak reference. Constants are the module's attribute names; a handle made
    for no module, or whose module is gone, answers neutral values. Methods run
    on the calling script's thread and take no lock. */
class ScriptingModulator : public ModuleHandleBase,
                           public AssignableObject
{
public:
    static constexpr const char* invalidInstanceName = "Invalid Modulator";

    ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* module);
    ~ScriptingModulator() override;

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override;

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int) const override { return 1.0; }
    int resolveIndex (const juce::var& key) const override;

    juce::String getType() const;

    /** Limited by the mode: pitch in semitones (-12 .. 12), gain 0 .. 1,
        the bipolar modes -1 .. 1. */
    void setIntensity (double value);
    double getIntensity() const;
    double getCurrentLevel() const;

    /** Also quoted onto an installed clipboard. */
    juce::String exportState() const { return ModuleHandleBase::exportState (true); }

    bool connectToGlobalModulator (const juce::String& containerId, const juce::String& modulatorId);
    juce::String getGlobalModulatorId() const;

private:
    Modulation* modulation = nullptr;
};

/** The child-chain methods the effect, modulator and generator handles share.
    Each returns a modulator handle with the given owner, or void. */
namespace ChildChains
{
/** The module of that ID in the chain, or a new one of the type whose
    insertion before the module at index (-1 appends) is queued; the chain is
    held weakly meanwhile. Throws the creation error as text, and refuses on
    an audio thread. */
Processor* addModule (Chain* chain, const juce::String& type, const juce::String& id, int index);

/** Queues the removal of the module from its chain; nothing for null.
    Throws on an audio thread. */
void removeModule (Processor* module);

/** The child module at chainIndex as a modulator handle; a handle made for
    no module when it is none. */
juce::var getModulatorChain (ProcessorWithScriptingContent* owner, Processor* parent, int chainIndex);

/** Adds a modulator of that type and ID to the child chain at chainIndex
    (an existing one with that ID is returned as it is). Throws the creation
    error as text; void when the child is no modulator chain. */
juce::var addModulator (ProcessorWithScriptingContent* owner, Processor* parent, int chainIndex,
                        const juce::String& type, const juce::String& id);

/** Adds a global modulator following the module behind source. */
juce::var addGlobalModulator (ProcessorWithScriptingContent* owner, Processor* parent, int chainIndex,
                              const juce::var& source, const juce::String& id, bool isStatic);

/** Registers the four methods on an effect or modulator handle. */
void registerMethods (ApiClass& handle);
} // namespace ChildChains

} // namespace ScriptingObjects
} // namespace taiv

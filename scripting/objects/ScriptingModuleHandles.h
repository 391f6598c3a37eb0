#pragma once

#include "script_objects/ScriptingObject.h"

#include <initializer_list>

namespace taiv
{

class Processor;
class ModulatorSynth;
class MidiProcessor;
class Table;

namespace ScriptingObjects
{

/** The frame the generator and MIDI-processor handles share: a weak module
    reference, the attribute constants and the plain attribute, bypass and
    state methods. A handle made for no module, or whose module is gone,
    answers neutral values. Restores run under the audio lock. */
class ModuleHandleBase : public ConstScriptingObject
{
public:
    ModuleHandleBase (ProcessorWithScriptingContent* owner, Processor* module, const char* invalidName);

    bool referenceIsGone() const override { return module.get() == nullptr; }
    bool referenceIsValid() const override { return module.get() != nullptr; }
    juce::String getDebugName() const override;
    juce::String getDebugDataType() const override { return getObjectName().toString(); }

    Processor* getModule() const noexcept { return module.get(); }

    juce::String getId() const;
    void setAttribute (int index, float value);
    float getAttribute (int index) const;
    juce::String getAttributeId (int index) const;
    int getAttributeIndex (const juce::String& id) const;
    int getNumAttributes() const;
    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const;
    juce::String exportState (bool toClipboard) const;
    void restoreState (const juce::String& state);

    /** Registers the named methods of the frame on a handle, in the order
        given, since each handle type lists them in its own: "getId",
        "setAttribute", "getAttribute", "getAttributeId", "getAttributeIndex",
        "getNumAttributes", "setBypassed", "isBypassed", "exportState" (also
        onto the clipboard), "restoreState", "exportScriptControls",
        "restoreScriptControls". */
    static void addMethods (ApiClass& handle, std::initializer_list<const char*> names);

protected:
    /** For handles whose elements name attributes (handle["name"] = v): the
        index of the attribute of that name, -1 for none or without a module. */
    int resolveAttributeIndex (const juce::var& key) const;

    /** Sets the attribute from an element write; a value that is no finite number changes nothing. */
    void assignAttribute (int index, const juce::var& newValue);

    juce::WeakReference<Processor> module;
};

/** "ChildSynth": a script's handle on one sound generator. */
class ScriptingSynth : public ModuleHandleBase
{
public:
    ScriptingSynth (ProcessorWithScriptingContent* owner, ModulatorSynth* synth);

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override;

    /** Only while the owner's onInit runs; else a handle made for no module. */
    juce::var getChildSynthByIndex (int index) const;
    double getCurrentLevel (bool leftChannel) const;
    juce::var asSampler() const;
};

/** "MidiProcessor": a script's handle on one MIDI processor; elements write
    attributes by name (handle["name"] = v) and read 1.0. */
class ScriptingMidiProcessor : public ModuleHandleBase,
                               public AssignableObject
{
public:
    ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, MidiProcessor* mp);

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override { return {}; }

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int) const override { return 1.0; }
    int resolveIndex (const juce::var& key) const override;
};

/** "TableProcessor": a script's hold on the lookup tables a module owns as
    complex data; a table index that names none changes nothing. */
class ScriptingTableProcessor : public ConstScriptingObject
{
public:
    ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override;
    bool referenceIsGone() const override { return module.get() == nullptr; }
    bool referenceIsValid() const override { return module.get() != nullptr; }

    /** The module's table of that index, or null. */
    Table* getTableAt (int tableIndex) const;
    juce::var getTable (int tableIndex) const;

private:
    juce::WeakReference<Processor> module;
};

/** "SlotFX": a script's hold on an effect slot whose effect can be
    exchanged. */
class ScriptingSlotFX : public ModuleHandleBase
{
public:
    ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* slot);

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override { return {}; }

    /** Loads an effect type into the slot and returns a handle on what the
        slot then holds. */
    juce::var setEffect (const juce::String& effectName);
    juce::var getCurrentEffect();
    bool swap (const juce::var& otherSlot);
};

/** "RoutingMatrix": a script's hold on one module's routing matrix. The
    constants "NumInputs" and "NumOutputs" are the channel counts when the
    handle was made (-1 without a matrix). */
class ScriptRoutingMatrix : public ConstScriptingObject
{
public:
    ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override;
    bool referenceIsGone() const override { return module.get() == nullptr; }
    bool referenceIsValid() const override { return module.get() != nullptr; }
    juce::String getDebugName() const override;
    juce::String getDebugValue() const override { return {}; }
    juce::String getDebugDataType() const override { return getObjectName().toString(); }

    bool editConnection (int source, int destination, bool send, bool add);
    void clear();
    double getSourceGainValue (int channel) const;
    void setNumChannels (int numSourceChannels);

private:
    juce::WeakReference<Processor> module;
};

} // namespace ScriptingObjects
} // namespace taiv

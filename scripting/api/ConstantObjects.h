#pragma once

#include "script_objects/ScriptingObject.h"

namespace taiv
{

class ModulatorSynth;

namespace ScriptingApi
{

/** "Colours": the named colours as ARGB constants and the colour arithmetic
    scripts do on plain integers. Results are signed 32-bit integers, so a
    colour with alpha of 128 or more reads negative while the constant for it
    (a 64-bit value) is positive: both hold the same bits. Any thread. */
class Colours : public ConstScriptingObject
{
public:
    static constexpr int numColourConstants = 139;

    Colours();
    juce::Identifier getObjectName() const override { return "Colours"; }

    /** The names in registration order. */
    static const char* const* getColourNames();
};

/** "ModuleIds": the type names that the chains of the owning sound generator
    allow, each a constant whose value is its own name, sorted by code point.
    Made once per compilation; constant afterwards. */
class ModuleIds : public ConstScriptingObject
{
public:
    explicit ModuleIds (ModulatorSynth* owner);
    juce::Identifier getObjectName() const override { return "ModuleIds"; }

    /** The allowed types of the built-in chains, each once, in chain order. */
    static juce::StringArray collectTypeNames (ModulatorSynth* owner);

private:
    explicit ModuleIds (juce::StringArray names);
};

} // namespace ScriptingApi
} // namespace taiv

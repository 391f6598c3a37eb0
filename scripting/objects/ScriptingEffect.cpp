/*
 * Gives scripts a handle on one effect module and turns its state texts back into trees. A text
 * goes from base 64 to packed bytes, to tree bytes, to a ValueTree, and decodeStateText does this
 * for both the module restore and the script-control restore. For a module restore the decoded
 * tree is only a test: the text is checked, the voices are stopped or the audio lock is taken, and
 * then the module is rebuilt from the same text. The static helpers take a bare module or text, so
 * they need no handle.
 */
#include "scripting/objects/ScriptingEffect.h"

#include "core/util/CheckedNumber.h"
#include "scripting/objects/ScriptingModulator.h"
#include "core/valuetree/TreeConversion.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/util/Base64.h"
#include "core/valuetree/ValueTreeStream.h"
#include "modules/EffectProcessor.h"
#include "modules/ModuleTreeQueries.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

void ScriptingApi::exposeScriptParameterIndices (ApiClass& handle, Processor* module)
{
    auto* indices = new juce::DynamicObject();

    // The cast gives null for a null module too, so the object then stays empty. A parameter
    // without an identifier is skipped but keeps its index: with A, none and C the object holds A
    // = 0 and C = 2.
    if (auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (module))
        for (int i = 0; i < sp->getNumScriptParameters(); ++i)
            if (const auto id = sp->getContentParameterIdentifier (i); ! id.isNull())
                indices->setProperty (id, i);

    handle.storeConstant ("ScriptParameters", juce::var (indices));
}

namespace ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptingEffect* asEffect (ApiClass* o) { return static_cast<ScriptingEffect*> (o); }


// The packed limit is 16777216 bytes and the unpacked one 67108864. Both are needed, because a
// short packed text can unfold to a very large tree.
constexpr size_t maxPackedBytes = 16 << 20, maxTreeBytes = 64 << 20;

} // namespace

// Each failing step returns an invalid tree, so a caller needs no test but isValid().
juce::ValueTree ScriptingEffect::decodeStateText (const juce::String& text)
{
    juce::MemoryBlock packed;

    if (text.isEmpty() || ! base64::decode (text, packed, maxPackedBytes) || packed.getSize() == 0)
        return {};

    juce::MemoryBlock treeBytes;

    {
        // The stream reads the packed block in place, without a copy. The inner scope matters: the
        // output stream trims treeBytes to the written size when it is destroyed, so the size is
        // right only after the closing brace.
        juce::MemoryInputStream packedIn (packed, false);
        juce::GZIPDecompressorInputStream unzipper (packedIn);
        juce::MemoryOutputStream out (treeBytes, false);

        // One byte more than the limit is asked for, so a tree of exactly 67108864 bytes passes,
        // while one byte more shows that the text is too long without unpacking the rest.
        if (out.writeFromInputStream (unzipper, (juce::int64) maxTreeBytes + 1) > (juce::int64) maxTreeBytes)
            return {};
    }

    juce::ValueTree v;

    if (ValueTreeStream::read (treeBytes.getData(), treeBytes.getSize(), v).failed())
        return {};

    return v;
}

bool ScriptingEffect::canRestoreFrom (bool handleIsValid, const juce::String& text)
{
    // Tested before the text, so a dead handle does not also report an undecodable state.
    if (! handleIsValid)
        return false;

    if (decodeStateText (text).isValid())
        return true;

    ScriptingApi::reportScriptError ("Can't load module state");
    return false;
}

// The functions get their handle as the argument o and capture nothing, because the shared table
// can outlive the first handle it was made from.
ScriptingEffect::ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* effect)
    : ModuleHandleBase (owner, effect, invalidInstanceName)
{
    // Every effect handle has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addMethods (*this, { "getId", "setAttribute", "setBypassed", "isBypassed", "getAttribute", "getAttributeId", "getAttributeIndex" });
        addFunction ("getCurrentLevel", [] (ApiClass* o, V left) -> juce::var { return asEffect (o)->getCurrentLevel ((bool) left); });
        addMethods (*this, { "exportState" });
        // An effect waits for its voices to stop before it is rebuilt.
        addFunction ("restoreState", [] (ApiClass* o, V state) -> juce::var
        {
            asEffect (o)->restoreState (numberText::toText (state));
            return juce::var::undefined();
        });
        addMethods (*this, { "restoreScriptControls", "exportScriptControls", "getNumAttributes" });

        ChildChains::registerMethods (*this);

        return copyMethods();
    }();

    useMethods (methods);
}

ScriptingEffect::~ScriptingEffect() = default;

juce::Identifier ScriptingEffect::getObjectName() const
{
    static const juce::Identifier name ("Effect");
    return name;
}

double ScriptingEffect::getCurrentLevel (bool leftChannel) const
{
    return checkValidObject() ? (double) module->getDisplayValue (leftChannel ? 1 : 3) : 0.0;
}

// The text is checked first, so one that does not decode returns before any voice is stopped.
void ScriptingEffect::restoreState (const juce::String& state)
{
    if (! canRestoreFrom (checkValidObject(), state))
        return;

    auto* p = module.get();
    auto* mc = p->getMainController();
    // The ticket is declared before the lock, so on return the lock is released first and the
    // ticket last.
    SuspendHelpers::ScopedTicket ticket (mc);

    auto& ksh = mc->getKillStateHandler();
    bool voicesKilled = false;

    if (ksh.isActive())
    {
        // Goes in as the limit of 1000 ms. The value left after the wait extends the script's
        // timeout, so that waiting for the voices is not counted as the script's own running time.
        int waited = maxRestoreWaitMs;
        voicesKilled = ksh.waitForVoicesKilled (&waited);

        if (voicesKilled)
            if (auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor()))
                jp->extendScriptTimeout (waited);
    }

    // Unless the voices were silenced for us, the module is rebuilt under the
    // audio lock: threads that may not wait (the message thread) would
    // otherwise rebuild it while the audio thread renders it. The audio road
    // renders a silent chunk meanwhile.
    LockHelpers::ScopedLockByType audioLock (mc, LockHelpers::Type::AudioLock, ! voicesKilled);
    ModuleTreeQueries::restoreStateFromBase64 (p, state, false);
}

juce::String ScriptingEffect::exportScriptControls() const
{
    return checkValidObject() ? exportScriptControlsOf (module.get()) : juce::String();
}

void ScriptingEffect::restoreScriptControls (const juce::String& controls)
{
    if (checkValidObject())
        restoreScriptControlsOf (module.get(), controls);
}

// The empty text has three causes: no module, a module that is no script module, or one without
// content.
juce::String ScriptingEffect::exportScriptControlsOf (Processor* module)
{
    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (module);

    if (sp == nullptr || sp->getScriptingContent() == nullptr)
        return {};

    const auto v = sp->getScriptingContent()->exportAsValueTree();
    return TreeConversion::treeToCompressedBase64 (v);
}

void ScriptingEffect::restoreScriptControlsOf (Processor* module, const juce::String& controls)
{
    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (module);

    if (sp == nullptr || sp->getScriptingContent() == nullptr)
        return;

    // A text that is no state would put every control back to its default.
    if (const auto v = decodeStateText (controls); v.isValid())
        sp->getScriptingContent()->restoreControlValues (v);
}

//==============================================================================
ScriptingEffect::FilterModeObject::FilterModeObject (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 18)
{
    // A mode's number is its place in this list, from LowPass = 0 to RingMod = 17. A name inserted
    // in the middle would shift the later numbers, so the order must stay in step with the
    // filter's modes.
    int mode = 0;

    for (auto* name : { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak", "ResoLow", "StateVariableLP",
                        "StateVariableHP", "MoogLP", "OnePoleLowPass", "OnePoleHighPass", "StateVariablePeak",
                        "StateVariableNotch", "StateVariableBandPass", "Allpass", "LadderFourPoleLP",
                        "LadderFourPoleHP", "RingMod" })
        storeConstant (name, mode++);
}

juce::Identifier ScriptingEffect::FilterModeObject::getObjectName() const
{
    static const juce::Identifier name ("FilterModes");
    return name;
}

} // namespace ScriptingObjects
} // namespace taiv

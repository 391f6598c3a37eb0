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


int numConstantsFor (EffectProcessor* module)
{
    return module != nullptr ? module->getNumAttributes() + 1 : 1;
}

constexpr size_t maxPackedBytes = 16 << 20, maxTreeBytes = 64 << 20;

} // namespace

juce::ValueTree ScriptingEffect::decodeStateText (const juce::String& text)
{
    juce::MemoryBlock packed;

    if (text.isEmpty() || ! base64::decode (text, packed, maxPackedBytes) || packed.getSize() == 0)
        return {};

    juce::MemoryBlock treeBytes;

    {
        juce::MemoryInputStream packedIn (packed, false);
        juce::GZIPDecompressorInputStream unzipper (packedIn);
        juce::MemoryOutputStream out (treeBytes, false);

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
    if (! handleIsValid)
        return false;

    if (decodeStateText (text).isValid())
        return true;

    ScriptingApi::reportScriptError ("Can't load module state");
    return false;
}

ScriptingEffect::ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* module)
    : ConstScriptingObject (owner, numConstantsFor (module)),
      effect (module)
{
    if (module != nullptr)
    {
        setInstanceName (module->getId());
        ScriptingApi::exposeScriptParameterIndices (*this, module);

        for (int i = 0; i < module->getNumAttributes(); ++i)
            storeConstant (module->getAttributeId (i).toString(), i);
    }
    else
    {
        setInstanceName (invalidInstanceName);
    }

    // Every effect handle has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addFunction ("getId", [] (ApiClass* o) -> juce::var { return asEffect (o)->getId(); });
        addFunction ("setAttribute", [] (ApiClass* o, V index, V value) -> juce::var
        {
            if (isFiniteNumber (value))
                asEffect (o)->setAttribute (checkedInt (index, -1), checkedFloat (value, 0.0f));
            return juce::var::undefined();
        });
        addFunction ("setBypassed", [] (ApiClass* o, V b) -> juce::var
        {
            asEffect (o)->setBypassed ((bool) b);
            return juce::var::undefined();
        });
        addFunction ("isBypassed", [] (ApiClass* o) -> juce::var { return asEffect (o)->isBypassed(); });
        addFunction ("getAttribute", [] (ApiClass* o, V index) -> juce::var { return (double) asEffect (o)->getAttribute (checkedInt (index, -1)); });
        addFunction ("getAttributeId", [] (ApiClass* o, V index) -> juce::var { return asEffect (o)->getAttributeId (checkedInt (index, -1)); });
        addFunction ("getAttributeIndex", [] (ApiClass* o, V id) -> juce::var { return asEffect (o)->getAttributeIndex (numberText::toText (id)); });
        addFunction ("getCurrentLevel", [] (ApiClass* o, V left) -> juce::var { return asEffect (o)->getCurrentLevel ((bool) left); });
        addFunction ("exportState", [] (ApiClass* o) -> juce::var { return asEffect (o)->exportState(); });
        addFunction ("restoreState", [] (ApiClass* o, V state) -> juce::var
        {
            asEffect (o)->restoreState (numberText::toText (state));
            return juce::var::undefined();
        });
        addFunction ("restoreScriptControls", [] (ApiClass* o, V controls) -> juce::var
        {
            asEffect (o)->restoreScriptControls (numberText::toText (controls));
            return juce::var::undefined();
        });
        addFunction ("exportScriptControls", [] (ApiClass* o) -> juce::var { return asEffect (o)->exportScriptControls(); });
        addFunction ("getNumAttributes", [] (ApiClass* o) -> juce::var { return asEffect (o)->getNumAttributes(); });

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

juce::String ScriptingEffect::getDebugName() const
{
    auto* p = effect.get();
    return p != nullptr ? p->getId() : juce::String ("Invalid");
}

juce::String ScriptingEffect::getId() const
{
    return checkValidObject() ? effect->getId() : juce::String();
}

void ScriptingEffect::setAttribute (int index, float value)
{
    if (! checkValidObject())
        return;

    auto* p = effect.get();
    p->setInternalAttribute (index, value);
    p->sendPooledChangeMessage();
}

float ScriptingEffect::getAttribute (int index) const
{
    return checkValidObject() ? effect->getAttribute (index) : 0.0f;
}

juce::String ScriptingEffect::getAttributeId (int index) const
{
    return checkValidObject() ? effect->getAttributeId (index).toString() : juce::String();
}

int ScriptingEffect::getAttributeIndex (const juce::String& id) const
{
    if (! checkValidObject())
        return -1;

    // Only the list the module type declares: script modules report their
    // attributes from controls or a network instead, and answer -1 here.
    auto* p = effect.get();

    for (int i = 0; i < p->Processor::getNumAttributes(); ++i)
        if (p->Processor::getAttributeId (i).toString() == id)
            return i;

    return -1;
}

int ScriptingEffect::getNumAttributes() const
{
    return checkValidObject() ? effect->getNumAttributes() : 0;
}

void ScriptingEffect::setBypassed (bool shouldBeBypassed)
{
    if (! checkValidObject())
        return;

    auto* p = effect.get();
    p->setBypassed (shouldBeBypassed, juce::sendNotification);
    p->sendChangeMessage();
}

bool ScriptingEffect::isBypassed() const
{
    return checkValidObject() && effect->isBypassed();
}

double ScriptingEffect::getCurrentLevel (bool leftChannel) const
{
    return checkValidObject() ? (double) effect->getDisplayValue (leftChannel ? 1 : 3) : 0.0;
}

juce::String ScriptingEffect::exportState() const
{
    if (! checkValidObject())
        return {};

    const auto text = ModuleTreeQueries::exportStateAsBase64 (effect.get(), false, false);
    platform::copyTextToClipboard ("\"" + text + "\"");
    return text;
}

void ScriptingEffect::restoreState (const juce::String& state)
{
    if (! canRestoreFrom (checkValidObject(), state))
        return;

    auto* p = effect.get();
    auto* mc = p->getMainController();
    SuspendHelpers::ScopedTicket ticket (mc);

    auto& ksh = mc->getKillStateHandler();
    bool voicesKilled = false;

    if (ksh.isActive())
    {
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
    return checkValidObject() ? exportScriptControlsOf (effect.get()) : juce::String();
}

void ScriptingEffect::restoreScriptControls (const juce::String& controls)
{
    if (checkValidObject())
        restoreScriptControlsOf (effect.get(), controls);
}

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

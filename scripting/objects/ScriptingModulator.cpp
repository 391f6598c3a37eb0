/*
 * Gives scripts a handle on one modulator module and, in ChildChains, the methods by which a
 * module handle reaches and fills its child chains. Such a method finds the parent module from the
 * handle, then the chain by child index, and addModule creates the module and hands its insertion
 * to the global async handler as a job. The script gets a handle on the new module without waiting
 * here for that job. A missing chain is answered with a void or an empty handle, while a request
 * that can't be carried out, such as an unknown type, throws a juce::String. Global modulators are
 * linked to their source by a text of the form container:modulator.
 */
#include "scripting/objects/ScriptingModulator.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "core/threads/KillStateHandler.h"
#include "core/util/CheckedNumber.h"
#include "modules/FactoryType.h"
#include "modules/GlobalAsyncModuleHandler.h"
#include "modules/ModulatorChain.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "modules/modulators/GlobalModulators.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptingModulator* asMod (ApiClass* o) { return static_cast<ScriptingModulator*> (o); }

// Gives null for no module and for one that has no Modulation side; setIntensity and getIntensity
// test for that before they use the pointer.
Modulation* modulationOf (Modulator* module)
{
    return dynamic_cast<Modulation*> (module);
}

// Without a controller the answer is false, so the callers' checks then raise nothing.
bool isOnAudioThread (MainControllerBase* mc)
{
    return mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::AudioThread;
}
} // namespace

//==============================================================================
ScriptingModulator::ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* module)
    : ModuleHandleBase (owner, module, invalidInstanceName),
      modulation (modulationOf (module))
{
    // The table is filled anew for each handle here, with no static copy shared between handles.
    // Methods given by name alone come from the base class; the others are defined on the spot.
    addMethods (*this, { "getId" });
    addFunction ("getType", [] (ApiClass* o) -> juce::var { return asMod (o)->getType(); });
    addMethods (*this, { "setAttribute", "setBypassed", "isBypassed" });
    addFunction ("setIntensity", [] (ApiClass* o, V v) -> juce::var
    {
        // A value that is no number turns into NaN, which setIntensity refuses. With 0 as the
        // fallback, a wrong argument would silently change the intensity to 0.
        asMod (o)->setIntensity (checkedDouble (v, std::numeric_limits<double>::quiet_NaN()));
        return juce::var::undefined();
    });
    addFunction ("getIntensity", [] (ApiClass* o) -> juce::var { return asMod (o)->getIntensity(); });
    addMethods (*this, { "getAttribute", "getAttributeId", "getAttributeIndex" });
    addFunction ("getCurrentLevel", [] (ApiClass* o) -> juce::var { return asMod (o)->getCurrentLevel(); });
    addMethods (*this, { "exportState", "restoreState", "getNumAttributes", "restoreScriptControls", "exportScriptControls" });

    ChildChains::registerMethods (*this);

    addFunction ("asTableProcessor", [] (ApiClass* o) -> juce::var
    {
        // There are three answers: a table handle on nothing when the module is gone, a table
        // handle on the module when it has lookup tables, and void when the module exists but has
        // none.
        auto* self = asMod (o);

        if (! self->checkValidObject())
            return juce::var (new ScriptingTableProcessor (self->getScriptProcessor(), nullptr));

        if (dynamic_cast<LookupTableProcessor*> (self->getModule()) != nullptr)
            return juce::var (new ScriptingTableProcessor (self->getScriptProcessor(), self->getModule()));

        return {};
    });
    addFunction ("connectToGlobalModulator", [] (ApiClass* o, V container, V modulator) -> juce::var
    {
        return asMod (o)->connectToGlobalModulator (numberText::toText (container), numberText::toText (modulator));
    });
    addFunction ("getGlobalModulatorId", [] (ApiClass* o) -> juce::var { return asMod (o)->getGlobalModulatorId(); });
}

ScriptingModulator::~ScriptingModulator() = default;

juce::Identifier ScriptingModulator::getObjectName() const
{
    static const juce::Identifier name ("Modulator");
    return name;
}

juce::String ScriptingModulator::getDebugValue() const
{
    auto* p = module.get();

    if (p == nullptr)
        return "0.0";

    // A script modulator's value may be anything its script made of it.
    const auto value = (double) p->getDisplayValue (0);
    // Only a finite value can be shown with two decimals; infinity and NaN get their text from
    // numberText.
    return std::isfinite (value) ? juce::String (value, 2) : numberText::toText (value);
}

int ScriptingModulator::resolveIndex (const juce::var& key) const
{
    // Throws instead of answering a neutral value, since no index would be right for a module that
    // is gone.
    if (module.get() == nullptr)
        throw juce::String ("Modulator does not exist");

    return resolveAttributeIndex (key);
}

void ScriptingModulator::assign (int index, const juce::var& newValue)
{
    assignAttribute (index, newValue);
}

juce::String ScriptingModulator::getType() const
{
    return checkValidObject() ? module->getType().toString() : juce::String();
}

// The script's pitch range is -12 to 12, but the module stores -1 to 1: a 6 is stored as 0.5, and
// getIntensity returns it as 6. In the other modes the number is stored as given, within its
// limits.
void ScriptingModulator::setIntensity (double value)
{
    if (! checkValidObject() || modulation == nullptr)
        return;

    // A value that is no number would reach the audio as NaN.
    if (! std::isfinite (value))
        return;

    // Narrows the value to float within the widest range of any mode; the switch then applies the
    // tighter one. A 5 becomes 1 in gain mode but 5 / 12 in pitch mode.
    auto v = checkedFloat<float> (value, 0.0f, -12.0f, 12.0f);

    switch (modulation->getMode())
    {
        case Modulation::PitchMode: v = juce::jlimit (-12.0f, 12.0f, v) / 12.0f; break;
        // Gain has no negative side, so -0.5 becomes 0 here, while the default case keeps it.
        case Modulation::GainMode: v = juce::jlimit (0.0f, 1.0f, v); break;
        default: v = juce::jlimit (-1.0f, 1.0f, v); break;
    }

    modulation->setIntensity (v);
    // Sent after the new value is set, so that a listener that reads the intensity finds the new
    // one.
    module->sendChangeMessage();
}

// Undoes the scaling of setIntensity. A module without a Modulation side answers 0, just as a
// missing module does.
double ScriptingModulator::getIntensity() const
{
    if (! checkValidObject() || modulation == nullptr)
        return 0.0;

    const auto i = (double) modulation->getIntensity();
    return modulation->getMode() == Modulation::PitchMode ? i * 12.0 : i;
}

double ScriptingModulator::getCurrentLevel() const
{
    return checkValidObject() ? (double) module->getDisplayValue (0) : 0.0;
}

// The names Box and LFO are joined to Box:LFO. Whether that worked is read from the module
// afterwards: both the container and the source must have been found, otherwise the answer is
// false.
bool ScriptingModulator::connectToGlobalModulator (const juce::String& containerId, const juce::String& modulatorId)
{
    if (! checkValidObject())
        return false;

    auto* gm = dynamic_cast<GlobalModulator*> (module.get());

    if (gm == nullptr)
        return false;

    gm->connectToGlobalModulator (containerId + ":" + modulatorId);
    return gm->getConnectedContainer() != nullptr && gm->getSourceModulator() != nullptr;
}

juce::String ScriptingModulator::getGlobalModulatorId() const
{
    // The validity check must stand first, because the type is read through the module pointer
    // right after it.
    if (! checkValidObject() || ! module->getType().toString().startsWith ("Global"))
        return {};

    auto* gm = dynamic_cast<GlobalModulator*> (module.get());

    if (gm == nullptr)
        return {};

    auto* container = gm->getConnectedContainer();
    auto* source = gm->getSourceModulator();

    // A connection with only one of its two ends counts as none, and both pointers are needed for
    // the text below.
    if (container == nullptr || source == nullptr)
        return {};

    // The same form that connectToGlobalModulator builds, made from the current IDs of both
    // modules.
    return container->getId() + ":" + source->getId();
}

//==============================================================================
namespace ChildChains
{

// Returns a handle in every case. An index out of range, or a child that is no modulator, gives a
// handle on no module, whereas addModulator answers void for a missing chain.
juce::var getModulatorChain (ProcessorWithScriptingContent* owner, Processor* parent, int chainIndex)
{
    Modulator* m = nullptr;

    if (parent != nullptr && juce::isPositiveAndBelow (chainIndex, parent->getNumChildProcessors()))
        m = dynamic_cast<Modulator*> (parent->getChildProcessor (chainIndex));

    return juce::var (new ScriptingModulator (owner, m));
}

namespace
{
// The index counts all child processors of the parent, not just its chains, so a valid index can
// still give null when the child there is something else.
ModulatorChain* chainAt (Processor* parent, int chainIndex)
{
    if (parent == nullptr || ! juce::isPositiveAndBelow (chainIndex, parent->getNumChildProcessors()))
        return nullptr;

    return dynamic_cast<ModulatorChain*> (parent->getChildProcessor (chainIndex));
}
} // namespace

// Returns the module with this ID if the chain already has one, whatever its type and place, so a
// script that runs again gets the same module and not a second one. Otherwise it creates the
// module and returns it while the insertion is left to a job. Null comes back only for a missing
// chain; other failures throw.
Processor* addModule (Chain* chain, const juce::String& type, const juce::String& id, int index)
{
    // The chain is needed as a Processor as well, for its controller and for the weak reference
    // that the job keeps.
    auto* chainModule = dynamic_cast<Processor*> (chain);

    if (chain == nullptr || chainModule == nullptr)
        return nullptr;

    // An empty text names no module, and is no identifier JUCE makes (the new
    // module's handle is named after its ID).
    if (id.isEmpty())
        throw juce::String ("A module can't have an empty ID");

    auto* handler = chain->getHandler();

    // This search comes before the thread check, so asking for a module that already exists does
    // not throw on the audio thread.
    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (auto* existing = handler->getProcessor (i); existing != nullptr && existing->getId() == id)
            return existing;

    auto* mc = chainModule->getMainController();

    // Tested before anything is created, so the throw leaves no module behind that would have to
    // be deleted.
    if (isOnAudioThread (mc))
        throw juce::String ("Modules can't be added from the audio thread!");

    // A missing factory and an empty type both end as null, and so in the same error as an unknown
    // type.
    auto* factory = chain->getFactoryType();
    // No type is named by an empty text (and JUCE makes no identifier of one).
    auto* created = factory != nullptr && type.isNotEmpty() ? FactoryType::createProcessorOfType (*factory, type, id) : nullptr;

    if (created == nullptr)
        throw juce::String ("Module with type " + type + " could not be generated.");

    // The chain is held weakly: when it is gone by the time the job runs, the
    // new module is deleted instead of inserted into freed memory.
    juce::WeakReference<Processor> weakChain (chainModule);

    // The job captures the weak reference and the index by value, because this function has
    // usually no more say once the job is handed over. The job must then either insert the module
    // or delete it.
    mc->getGlobalAsyncModuleHandler().addAsync (created, [weakChain, index] (Processor* p)
    {
        auto* c = dynamic_cast<Chain*> (weakChain.get());

        if (c == nullptr)
        {
            // The result tells the handler that the module no longer exists, so the pointer must
            // not be used after this.
            delete p;
            return SafeFunctionCall::ProcessorDeleted;
        }

        auto* h = c->getHandler();
        // The index is checked when the job runs, since the chain may have changed since the call.
        // With three modules, 1 gives the second one as sibling, while 3 or -1 gives none.
        auto* sibling = juce::isPositiveAndBelow (index, h->getNumProcessors()) ? h->getProcessor (index) : nullptr;
        h->add (p, sibling);
        return SafeFunctionCall::Done;
    });

    return created;
}

// Null is ignored. The removal itself is a job too, so the module may still be in its chain when
// this returns.
void removeModule (Processor* module)
{
    if (module == nullptr)
        return;

    auto* mc = module->getMainController();

    if (isOnAudioThread (mc))
        throw juce::String ("Effects can't be removed from the audio thread!");

    mc->getGlobalAsyncModuleHandler().removeAsync (module, [] (Processor* p)
    {
        // The parent is looked up when the job runs, not when it is made, so a module that has no
        // chain by then is left alone.
        auto* chain = dynamic_cast<Chain*> (p->getParent());

        if (chain == nullptr)
            return SafeFunctionCall::StopDeferredCalls;

        chain->getHandler()->remove (p, false);
        return SafeFunctionCall::Done;
    });
}

// A missing chain gives void, but addModule's errors pass through to the caller. If the ID already
// exists in the chain, the handle is made for that module.
juce::var addModulator (ProcessorWithScriptingContent* owner, Processor* parent, int chainIndex,
                        const juce::String& type, const juce::String& id)
{
    auto* chain = chainAt (parent, chainIndex);

    if (chain == nullptr)
        return {};

    if (auto* m = dynamic_cast<Modulator*> (addModule (chain, type, id, -1)))
        return juce::var (new ScriptingModulator (owner, m));

    return {};
}

// Adds a modulator that follows the one behind the source handle. Its type is chosen from the
// source's type, it is created through addModule, and then it is connected by the IDs of the
// container and the source.
juce::var addGlobalModulator (ProcessorWithScriptingContent* owner, Processor* parent, int chainIndex,
                              const juce::var& source, const juce::String& id, bool isStatic)
{
    // An argument that is no modulator handle is answered with void. A proper handle whose module
    // is gone gets further and throws below.
    auto* sourceHandle = dynamic_cast<ScriptingModulator*> (source.getObject());

    if (sourceHandle == nullptr)
        return {};

    auto* chain = chainAt (parent, chainIndex);

    if (chain == nullptr)
        return {};

    auto* sourceModule = sourceHandle->getModule();

    if (sourceModule == nullptr)
        throw juce::String ("Global Modulator does not exist");

    // The source must sit inside a global container, because the container's ID is the first half
    // of the connection text.
    auto* container = dynamic_cast<GlobalModulatorContainer*> (ModuleTreeQueries::findParentProcessor (sourceModule, true));

    if (container == nullptr)
        throw juce::String ("The modulator you passed in is not a global modulator. You must specify a modulator in a Global Modulator Container");

    juce::String type;

    // A voice-start source has one matching type and ignores isStatic. A time-variant source gives
    // GlobalStaticTimeVariantModulator when isStatic is set and GlobalTimeVariantModulator when it
    // is not. Any other kind of source throws.
    if (dynamic_cast<VoiceStartModulator*> (sourceModule) != nullptr)
        type = "GlobalVoiceStartModulator";
    else if (dynamic_cast<TimeVariantModulator*> (sourceModule) != nullptr)
        type = isStatic ? "GlobalStaticTimeVariantModulator" : "GlobalTimeVariantModulator";
    else
        throw juce::String ("Not a global modulator");

    // This may be an existing module with the same ID. If it is a global modulator it is connected
    // to the new source; if it is another kind, the cast gives null and the call throws.
    auto* gm = dynamic_cast<GlobalModulator*> (addModule (chain, type, id, -1));

    if (gm == nullptr)
        throw juce::String ("Global modulator can't be created");

    gm->connectToGlobalModulator (container->getId() + ":" + sourceModule->getId());

    // The connecting call's outcome is read from the module itself, and both ends must be present
    // before a handle is given out.
    if (gm->getConnectedContainer() == nullptr || gm->getSourceModulator() == nullptr)
        throw juce::String ("Can't connect to global modulator");

    return juce::var (new ScriptingModulator (owner, dynamic_cast<Modulator*> (gm)));
}

namespace
{
/** The module below which a handle's child-chain methods add. */
Processor* parentOf (ApiClass* o)
{
    // The three handle classes are tried in turn, since the shared methods know only the ApiClass.
    // A dead handle and an unknown class both give null, which the methods answer with void.
    if (auto* m = dynamic_cast<ScriptingModulator*> (o))
        return m->checkValidObject() ? m->getModule() : nullptr;

    if (auto* e = dynamic_cast<ScriptingEffect*> (o))
        return e->checkValidObject() ? e->getEffect() : nullptr;

    if (auto* g = dynamic_cast<ScriptingSynth*> (o))
        return g->checkValidObject() ? g->getModule() : nullptr;

    return nullptr;
}

// The cast is needed because an ApiClass has no owner of its own to ask here; an object that is no
// ScriptingObject gives null.
ProcessorWithScriptingContent* ownerOf (ApiClass* o)
{
    auto* s = dynamic_cast<ScriptingObject*> (o);
    return s != nullptr ? s->getScriptProcessor() : nullptr;
}
} // namespace

// The functions capture nothing and find the parent and owner from o at each call, so they also
// work in a table shared by many handles. An index that is no number becomes -1, which matches no
// child: the adding methods then answer void, and getModulatorChain gives a handle on no module.
void registerMethods (ApiClass& handle)
{
    handle.addFunction ("addModulator", [] (ApiClass* o, V c, V type, V id) -> juce::var
    {
        auto* parent = parentOf (o);
        return parent != nullptr ? addModulator (ownerOf (o), parent, checkedInt (c, -1), numberText::toText (type), numberText::toText (id)) : juce::var();
    });
    handle.addFunction ("getModulatorChain", [] (ApiClass* o, V c) -> juce::var
    {
        auto* parent = parentOf (o);
        return parent != nullptr ? getModulatorChain (ownerOf (o), parent, checkedInt (c, -1)) : juce::var();
    });
    handle.addFunction ("addGlobalModulator", [] (ApiClass* o, V c, V source, V id) -> juce::var
    {
        auto* parent = parentOf (o);
        return parent != nullptr ? addGlobalModulator (ownerOf (o), parent, checkedInt (c, -1), source, numberText::toText (id), false) : juce::var();
    });
    // Differs from addGlobalModulator only in the last argument, which has an effect for
    // time-variant sources alone.
    handle.addFunction ("addStaticGlobalModulator", [] (ApiClass* o, V c, V source, V id) -> juce::var
    {
        auto* parent = parentOf (o);
        return parent != nullptr ? addGlobalModulator (ownerOf (o), parent, checkedInt (c, -1), source, numberText::toText (id), true) : juce::var();
    });
}
} // namespace ChildChains

} // namespace ScriptingObjects
} // namespace taiv

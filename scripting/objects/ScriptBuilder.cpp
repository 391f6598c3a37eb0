/*
 * Lets a script add, find, configure and remove modules below the main synth chain. The
 * constructor puts the root at index 0 of a list and publishes the type names; create appends
 * further modules to that list and returns their positions, which get, setAttributes and
 * connectToScript resolve through getModule. The list holds weak references, so the index of a
 * deleted module resolves to null and the call has no effect or returns void. create works only
 * while the script's content is being built, and flush belongs after the last change, as it alone
 * sends the rebuild messages.
 */
#include "scripting/objects/ScriptBuilder.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/util/CheckedNumber.h"
#include "modules/Chain.h"
#include "modules/EffectProcessor.h"
#include "modules/EffectProcessorChainFactoryType.h"
#include "modules/MidiProcessor.h"
#include "modules/MidiProcessorFactoryType.h"
#include "modules/ModulatorChainFactoryType.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "modules/Modulators.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ProcessorChangeHandler.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/objects/ScriptedMidiPlayer.h"
#include "scripting/objects/ScriptingDataHandles.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "scripting/objects/ScriptingModulator.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

// The cast is unchecked. It holds because the lambdas that use it are registered in the
// ScriptBuilder constructor, on the object they are later called with.
ScriptBuilder* asBuilder (ApiClass* o) { return static_cast<ScriptBuilder*> (o); }

/** Every type the factory allows, as { type id without blanks: type id }. */
juce::var typeObject (FactoryType& factory)
{
    factory.setConstrainer (nullptr);
    // The var returned below takes over this object. A type "Some Type" is stored as SomeType with
    // the value "Some Type", so a script can name it with a dot and still hand create the exact
    // type text.
    auto* o = new juce::DynamicObject();

    for (const auto& entry : factory.getAllowedTypes())
    {
        const auto type = entry.type.toString();
        o->setProperty (type.removeCharacters (" "), type);
    }

    return juce::var (o);
}

// Turns a script value into an attribute value: what is no usable number becomes 0, and so does
// anything closer to zero than the smallest normal float (about 1.18e-38). A denormal such as
// 1e-40 therefore never reaches a module.
float sanitised (const juce::var& v)
{
    const auto f = checkedFloat (v, 0.0f);
    return (f == 0.0f || std::abs (f) >= std::numeric_limits<float>::min()) ? f : 0.0f;
}
} // namespace

// The 6 passed to the base is the number of constants stored below: four type lists, from either
// branch, plus InterfaceTypes and ChainIndexes. Keep it in step when adding one.
ScriptBuilder::ScriptBuilder (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 6)
{
    // Added even when there is no root, so that index 0 stays reserved for it and the first
    // created module gets index 1.
    createdModules.add (getRoot());

    if (auto* root = getRoot())
    {
        // The factories live only for this block. typeObject copies their type names as text, so
        // the constants don't refer back to them.
        MidiProcessorFactoryType midi (root);
        ModulatorChainFactoryType modulators (256, 0, root);
        ModulatorSynthChainFactoryType generators (1, root);
        EffectProcessorChainFactoryType effects (1, root);

        storeConstant ("MidiProcessors", typeObject (midi));
        storeConstant ("Modulators", typeObject (modulators));
        storeConstant ("SoundGenerators", typeObject (generators));
        storeConstant ("Effects", typeObject (effects));
    }
    else
    {
        // Without a root there is nothing to ask for types, but the four constants still exist as
        // empty objects.
        for (auto* name : { "MidiProcessors", "Modulators", "SoundGenerators", "Effects" })
            storeConstant (name, juce::var (new juce::DynamicObject()));
    }

    auto* interfaces = new juce::DynamicObject();

    // Key and value are the same text, and get compares against exactly these texts. A new
    // interface needs an entry here and a branch there.
    for (auto* name : { "MidiProcessor", "Modulator", "ChildSynth", "Effect", "AudioSampleProcessor", "SliderPackProcessor",
                        "TableProcessor", "Sampler", "MidiPlayer", "RoutingMatrix", "SlotFX" })
        interfaces->setProperty (name, juce::String (name));

    storeConstant ("InterfaceTypes", juce::var (interfaces));

    // Values for the chain argument of create. -1 selects the parent itself as the chain, the
    // others are child processor indexes; Gain and GlobalMod are both 1, as they name the same
    // position in different kinds of parent.
    auto* chains = new juce::DynamicObject();
    chains->setProperty ("Direct", -1);
    chains->setProperty ("Midi", 0);
    chains->setProperty ("Gain", 1);
    chains->setProperty ("Pitch", 2);
    chains->setProperty ("FX", 3);
    chains->setProperty ("GlobalMod", 1);
    storeConstant ("ChainIndexes", juce::var (chains));

    addFunction ("clear", [] (ApiClass* o) -> juce::var
    {
        asBuilder (o)->clear();
        return juce::var::undefined();
    });
    addFunction ("create", [] (ApiClass* o, V type, V id, V root, V chain) -> juce::var
    {
        // The two fallbacks of -1 mean different things: as a build index it is rejected by
        // getModule, as a chain index it selects the parent itself.
        return asBuilder (o)->create (numberText::toText (type), numberText::toText (id), checkedInt (root, -1), checkedInt (chain, -1));
    });
    addFunction ("get", [] (ApiClass* o, V index, V type) -> juce::var { return asBuilder (o)->get (checkedInt (index, -1), numberText::toText (type)); });
    addFunction ("setAttributes", [] (ApiClass* o, V index, V values) -> juce::var
    {
        asBuilder (o)->setAttributes (checkedInt (index, -1), values);
        return juce::var::undefined();
    });
    addFunction ("flush", [] (ApiClass* o) -> juce::var
    {
        asBuilder (o)->flush();
        return juce::var::undefined();
    });
    addFunction ("connectToScript", [] (ApiClass* o, V index, V path) -> juce::var
    {
        asBuilder (o)->connectToScript (checkedInt (index, -1), numberText::toText (path));
        return juce::var::undefined();
    });
}

juce::Identifier ScriptBuilder::getObjectName() const
{
    static const juce::Identifier name ("Builder");
    return name;
}

Processor* ScriptBuilder::getRoot() const
{
    auto* p = getScriptProcessor();
    auto* mc = p != nullptr ? p->getOwnerProcessor().getMainController() : nullptr;
    return mc != nullptr ? mc->getMainSynthChain() : nullptr;
}

// Any index is accepted: with three entries 0 to 2 are looked up, while -1 or 3 gives null, as
// does an entry whose module has been deleted. Callers must test the result.
Processor* ScriptBuilder::getModule (int buildIndex) const
{
    return juce::isPositiveAndBelow (buildIndex, createdModules.size()) ? createdModules.getReference (buildIndex).get() : nullptr;
}

// createdModules keeps its entries, so indexes handed out before are not used again: after the
// root and two modules (0, 1, 2), the next create following a clear returns 3.
void ScriptBuilder::clear()
{
    auto* root = getRoot();
    auto* sp = getScriptProcessor();

    if (root == nullptr || sp == nullptr)
        return;

    auto* mc = root->getMainController();

    if (mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::SampleLoadingThread)
        return;

    auto* self = &sp->getOwnerProcessor();

    auto removeAllButSelf = [self] (Chain* chain)
    {
        if (chain == nullptr)
            return;

        auto* handler = chain->getHandler();

        // Stepping i back after a removal keeps the neighbour that moved up from being skipped.
        // With A, self, B: A goes at 0, self is passed at 0, B goes at 1. This relies on remove
        // shortening the list before it returns.
        for (int i = 0; i < handler->getNumProcessors(); ++i)
        {
            auto* p = handler->getProcessor (i);

            if (p == nullptr || p == self)
                continue;

            handler->remove (p, true);
            --i;
        }
    };

    // The root's own chains first (its MIDI, gain, pitch and effect chains),
    // then its sound generators; the calling processor stays.
    for (int c = 0; c < ModulatorSynth::numInternalChains; ++c)
        removeAllButSelf (dynamic_cast<Chain*> (root->getChildProcessor (c)));

    // The root is itself a chain, the one that create fills with chain index -1 and build index 0.
    removeAllButSelf (dynamic_cast<Chain*> (root));
}

// Checks come before any change to the tree, so a result of -1 means that nothing was added. Only
// the empty ID also reports an error.
int ScriptBuilder::create (const juce::String& type, const juce::String& id, int rootBuildIndex, int chainIndex)
{
    auto* sp = getScriptProcessor();
    auto* content = sp != nullptr ? sp->getScriptingContent() : nullptr;

    if (content == nullptr || ! content->isBuilding())
        return -1;

    auto* parent = getModule (rootBuildIndex);

    if (parent == nullptr)
        return -1;

    // An empty text names no module, and is no identifier JUCE makes.
    if (id.isEmpty())
    {
        ScriptingApi::reportScriptError ("A module can't have an empty ID");
        return -1;
    }

    // The match goes by ID alone, anywhere the query looks from the parent; type and chain index
    // play no part. The module found gets a new index, so two indexes can refer to one module.
    if (auto* existing = ModuleTreeQueries::getFirstProcessorWithId (parent, id))
    {
        createdModules.add (existing);
        return createdModules.size() - 1;
    }

    // A child that is missing or is no chain ends as a null chain, because dynamic_cast passes
    // null through, and is caught with the factory check below.
    auto* chainModule = chainIndex == -1 ? parent : parent->getChildProcessor (chainIndex);
    auto* chain = dynamic_cast<Chain*> (chainModule);
    auto* factory = chain != nullptr ? chain->getFactoryType() : nullptr;

    // No type is named by an empty text (and JUCE makes no identifier of one).
    if (factory == nullptr || type.isEmpty())
        return -1;

    auto* created = FactoryType::createProcessorOfType (*factory, type, id);

    if (created == nullptr)
        return -1;

    chain->getHandler()->add (created, nullptr);
    ModuleTreeQueries::makeIdsUnique (created);
    // Set last, so the new module carries the requested ID whatever makeIdsUnique did to it, and a
    // rerun can find it by that ID.
    created->setModuleId (id, juce::dontSendNotification);

    createdModules.add (created);
    return createdModules.size() - 1;
}

// Each call makes a new handle. A branch whose cast fails falls through to the end, as does an
// unknown interface name, and both give void.
juce::var ScriptBuilder::get (int buildIndex, const juce::String& interfaceType)
{
    auto* p = getModule (buildIndex);
    auto* owner = getScriptProcessor();

    if (p == nullptr)
        return {};

    if (interfaceType == "MidiProcessor")
        if (auto* mp = dynamic_cast<MidiProcessor*> (p))
            return juce::var (new ScriptingMidiProcessor (owner, mp));

    if (interfaceType == "Modulator")
        if (auto* m = dynamic_cast<Modulator*> (p))
            return juce::var (new ScriptingModulator (owner, m));

    if (interfaceType == "ChildSynth")
        if (auto* s = dynamic_cast<ModulatorSynth*> (p))
            return juce::var (new ScriptingSynth (owner, s));

    if (interfaceType == "Effect")
        if (auto* fx = dynamic_cast<EffectProcessor*> (p))
            return juce::var (new ScriptingEffect (owner, fx));

    // No cast here, unlike most branches: the handle takes the plain processor, as for
    // RoutingMatrix.
    if (interfaceType == "AudioSampleProcessor")
        return juce::var (new ScriptingAudioSampleProcessor (owner, p));

    if (interfaceType == "SliderPackProcessor")
        if (auto* h = dynamic_cast<snex::ExternalDataHolder*> (p))
            return juce::var (new ScriptSliderPackProcessor (owner, h));

    if (interfaceType == "TableProcessor" && dynamic_cast<snex::ExternalDataHolder*> (p) != nullptr)
        return juce::var (new ScriptingTableProcessor (owner, p));

    if (interfaceType == "Sampler")
        if (auto* s = dynamic_cast<ModulatorSampler*> (p))
            return juce::var (new ScriptingApi::Sampler (owner, s));

    if (interfaceType == "RoutingMatrix")
        return juce::var (new ScriptRoutingMatrix (owner, p));

    if (interfaceType == "SlotFX" && dynamic_cast<EffectProcessor*> (p) != nullptr)
        return juce::var (new ScriptingSlotFX (owner, p));

    if (interfaceType == "MidiPlayer")
        if (auto* mp = dynamic_cast<MidiPlayer*> (p))
            return juce::var (new ScriptedMidiPlayer (owner, mp));

    return {};
}

void ScriptBuilder::setAttributes (int buildIndex, const juce::var& attributeValues)
{
    auto* p = getModule (buildIndex);
    auto* o = attributeValues.getDynamicObject();

    if (p == nullptr || o == nullptr || attributeValues.isArray())
        return;

    // Filled in attribute order, so a position in this list is also the attribute index.
    juce::StringArray ids;

    for (int i = 0; i < p->getNumAttributes(); ++i)
        ids.add (p->getAttributeId (i).toString());

    // With the attributes A and B, the object { B: 2, X: 1, A: 3 } sets index 1 to 2 and stops at
    // X, so A keeps its value. Names are compared case-sensitively.
    for (const auto& nv : o->getProperties())
    {
        const auto index = ids.indexOf (nv.name.toString());

        if (index == -1)
            break;

        p->setInternalAttribute (index, sanitised (nv.value));
    }

    // Sent once after the loop rather than per attribute, and also when the loop stopped early.
    p->sendPooledChangeMessage();
}

void ScriptBuilder::flush()
{
    auto* root = getRoot();

    if (root == nullptr)
        return;

    root->sendRebuildMessage (true);
    root->getMainController()->getProcessorChangeHandler().sendProcessorChangeMessage (root, ProcessorChangeHandler::EventType::RebuildModuleList);
}

// Does nothing when the index is invalid or the module is no script processor, since the cast then
// gives null.
void ScriptBuilder::connectToScript (int buildIndex, const juce::String& relativePath)
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (getModule (buildIndex)))
        jp->setConnectedFile (relativePath, true);
}

} // namespace taiv::ScriptingObjects

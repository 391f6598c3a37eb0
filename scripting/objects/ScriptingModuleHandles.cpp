/*
 * Gives scripts handles on the modules of the tree: synths, MIDI processors, effect slots, table
 * holders and routing matrices. Each constructor registers captureless lambdas, which receive the
 * handle as an ApiClass, cast it back to its own type, turn the script's values into checked ints,
 * floats or text, and call the matching member. The members look the module up through the
 * reference at the time of the call, so a handle that outlives its module falls back to a neutral
 * result. ModuleHandleBase supplies the attribute, bypass and state methods, and a derived handle
 * picks the ones it offers by name through addMethods.
 */
#include "scripting/objects/ScriptingModuleHandles.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"
#include "modules/Chain.h"
#include "modules/MidiPlayer.h"
#include "modules/MidiProcessor.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/RoutableProcessor.h"
#include "modules/HotswappableProcessor.h"
#include "modules/EffectProcessor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "modules/ProcessorWithExternalData.h"
#include "data/Table.h"
#include "scripting/objects/ScriptComplexDataReference.h"
#include "scripting/objects/ScriptedMidiPlayer.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModulator.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingObjects
{

namespace
{
using V = const juce::var&;

// Null for an object that is no module handle. The lambdas below use the result unchecked, so
// addMethods may only be given handles derived from ModuleHandleBase.
ModuleHandleBase* asBase (ApiClass* o) { return dynamic_cast<ModuleHandleBase*> (o); }

// Takes the raw pointer because it runs in the constructor's initialiser list, before the module
// member exists.
int numConstantsFor (Processor* p)
{
    // One slot more than there are attributes: a module with 5 attributes reserves 6, and no
    // module still reserves 1.
    return p != nullptr ? p->getNumAttributes() + 1 : 1;
}

} // namespace

//==============================================================================
void ModuleHandleBase::addMethods (ApiClass& h, std::initializer_list<const char*> names)
{
    // Methods are registered in the order of the list, which lets a constructor place its own
    // functions between two calls.
    for (auto* name : names)
    {
        // Wrapped so that == compares the characters; comparing two const char* would compare
        // addresses.
        const juce::StringRef n (name);

        // One set of lambdas serves all the handle types, since nothing in them depends on the
        // derived class.
        if (n == juce::StringRef ("getId"))
            h.addFunction (name, [] (ApiClass* o) -> juce::var { return asBase (o)->getId(); });
        else if (n == juce::StringRef ("setAttribute"))
            h.addFunction (name, [] (ApiClass* o, V index, V value) -> juce::var
            {
                // A value that is no finite number drops the whole call, so the attribute keeps
                // its value instead of taking the 0 fallback.
                if (isFiniteNumber (value))
                    asBase (o)->setAttribute (checkedInt (index, -1), checkedFloat (value, 0.0f));
                return juce::var::undefined();
            });
        else if (n == juce::StringRef ("getAttribute"))
            h.addFunction (name, [] (ApiClass* o, V index) -> juce::var { return (double) asBase (o)->getAttribute (checkedInt (index, -1)); });
        else if (n == juce::StringRef ("getAttributeId"))
            h.addFunction (name, [] (ApiClass* o, V index) -> juce::var { return asBase (o)->getAttributeId (checkedInt (index, -1)); });
        else if (n == juce::StringRef ("getAttributeIndex"))
            h.addFunction (name, [] (ApiClass* o, V id) -> juce::var { return asBase (o)->getAttributeIndex (numberText::toText (id)); });
        else if (n == juce::StringRef ("getNumAttributes"))
            h.addFunction (name, [] (ApiClass* o) -> juce::var { return asBase (o)->getNumAttributes(); });
        else if (n == juce::StringRef ("setBypassed"))
            h.addFunction (name, [] (ApiClass* o, V b) -> juce::var
            {
                // The cast follows JUCE's rules for var: a number counts as true when it is not
                // zero, and the text "true" or "yes" does too.
                asBase (o)->setBypassed ((bool) b);
                return juce::var::undefined();
            });
        else if (n == juce::StringRef ("isBypassed"))
            h.addFunction (name, [] (ApiClass* o) -> juce::var { return asBase (o)->isBypassed(); });
        else if (n == juce::StringRef ("exportState"))
            h.addFunction (name, [] (ApiClass* o) -> juce::var { return asBase (o)->exportState (true); });
        else if (n == juce::StringRef ("restoreState"))
            h.addFunction (name, [] (ApiClass* o, V state) -> juce::var
            {
                asBase (o)->restoreState (numberText::toText (state));
                return juce::var::undefined();
            });
        else if (n == juce::StringRef ("exportScriptControls"))
            h.addFunction (name, [] (ApiClass* o) -> juce::var
            {
                // The check comes before getModule() is used, so the helper shared with the effect
                // handle is not called for a module that is gone; the script gets an empty string
                // then.
                auto* self = asBase (o);
                return self->checkValidObject() ? ScriptingEffect::exportScriptControlsOf (self->getModule()) : juce::String();
            });
        else if (n == juce::StringRef ("restoreScriptControls"))
            h.addFunction (name, [] (ApiClass* o, V controls) -> juce::var
            {
                // The init-statement keeps self local to the check, and a handle without a valid
                // module ignores the call.
                if (auto* self = asBase (o); self->checkValidObject())
                    ScriptingEffect::restoreScriptControlsOf (self->getModule(), numberText::toText (controls));

                return juce::var::undefined();
            });
        else
            jassertfalse; // no method of the frame by that name
    }
}

// A null module is allowed and gives a handle that carries only invalidName. The derived
// constructors register their methods after this one has run.
ModuleHandleBase::ModuleHandleBase (ProcessorWithScriptingContent* owner, Processor* p, const char* invalidName)
    : ConstScriptingObject (owner, numConstantsFor (p)),
      module (p)
{
    if (p != nullptr)
    {
        setInstanceName (p->getId());
        ScriptingApi::exposeScriptParameterIndices (*this, p);

        // Stores each attribute's name with its index as the value, so a script can pass the
        // constant where an index is expected: the attribute at index 2 becomes a constant of that
        // name holding 2.
        for (int i = 0; i < p->getNumAttributes(); ++i)
            storeConstant (p->getAttributeId (i).toString(), i);
    }
    else
    {
        setInstanceName (invalidName);
    }
}

// Maps a script key to an attribute index, or -1 when the module is gone, the key is empty or no
// attribute has that name. It tests the reference itself rather than calling checkValidObject().
int ModuleHandleBase::resolveAttributeIndex (const juce::var& key) const
{
    auto* p = module.get();

    if (p == nullptr)
        return -1;

    const auto text = numberText::toText (key);

    // A juce::Identifier must not be built from an empty string, so this has to come before the
    // conversion.
    if (text.isEmpty())
        return -1;

    // Identifiers share pooled strings, so the loop compares pointers rather than characters. The
    // match is case-sensitive.
    const juce::Identifier id (text);

    for (int i = 0; i < p->getNumAttributes(); ++i)
        if (p->getAttributeId (i) == id)
            return i;

    return -1;
}

// Goes through setAttribute(), so an assignment also makes the validity check and sends the change
// message.
void ModuleHandleBase::assignAttribute (int index, const juce::var& newValue)
{
    // Text, objects and non-finite numbers are ignored and the attribute stays as it was.
    if (isFiniteNumber (newValue))
        setAttribute (index, checkedFloat (newValue, 0.0f));
}

// Reads the reference directly, so a handle can still be shown once its module is gone.
juce::String ModuleHandleBase::getDebugName() const
{
    auto* p = module.get();
    return p != nullptr ? p->getId() : juce::String ("Invalid");
}

juce::String ModuleHandleBase::getId() const
{
    return checkValidObject() ? module->getId() : juce::String();
}

void ModuleHandleBase::setAttribute (int index, float value)
{
    if (! checkValidObject())
        return;

    auto* p = module.get();
    // The value is set before the message goes out, so that whoever reacts to the message reads
    // the new value.
    p->setInternalAttribute (index, value);
    p->sendPooledChangeMessage();
}

float ModuleHandleBase::getAttribute (int index) const
{
    return checkValidObject() ? module->getAttribute (index) : 0.0f;
}

juce::String ModuleHandleBase::getAttributeId (int index) const
{
    return checkValidObject() ? module->getAttributeId (index).toString() : juce::String();
}

// Compares plain text and builds no Identifier, so an empty id needs no test of its own; it is
// searched for like any other.
int ModuleHandleBase::getAttributeIndex (const juce::String& id) const
{
    if (! checkValidObject())
        return -1;

    auto* p = module.get();

    // The qualified calls run Processor's own versions even where a subclass overrides them. The
    // search therefore covers the attributes the base class lists, while getNumAttributes() and
    // resolveAttributeIndex() ask the module through the normal call.
    for (int i = 0; i < p->Processor::getNumAttributes(); ++i)
        if (p->Processor::getAttributeId (i).toString() == id)
            return i;

    return -1;
}

int ModuleHandleBase::getNumAttributes() const
{
    return checkValidObject() ? module->getNumAttributes() : 0;
}

// Unlike setAttribute(), this asks for a notification in the setter and then sends a direct change
// message instead of a pooled one.
void ModuleHandleBase::setBypassed (bool shouldBeBypassed)
{
    if (! checkValidObject())
        return;

    auto* p = module.get();
    p->setBypassed (shouldBeBypassed, juce::sendNotification);
    p->sendChangeMessage();
}

// False for a module that is gone, so a script cannot tell that case from an active module by this
// call alone.
bool ModuleHandleBase::isBypassed() const
{
    return checkValidObject() && module->isBypassed();
}

juce::String ModuleHandleBase::exportState (bool toClipboard) const
{
    if (! checkValidObject())
        return {};

    const auto text = ModuleTreeQueries::exportStateAsBase64 (module.get(), false, false);

    // The quotes make the copied text a string literal that can be pasted into a script. They go
    // to the clipboard only; the returned text has none.
    if (toClipboard)
        platform::copyTextToClipboard ("\"" + text + "\"");

    return text;
}

void ModuleHandleBase::restoreState (const juce::String& state)
{
    // Validity and text are judged together by the rule the effect handle uses too. Nothing below
    // may run before this, since p is used without a null test.
    if (! ScriptingEffect::canRestoreFrom (checkValidObject(), state))
        return;

    // Rebuilt under the audio lock, which the audio thread holds already: the
    // audio must not render the children while they are replaced.
    auto* p = module.get();
    auto* mc = p->getMainController();
    // A missing main controller counts as not being on the audio thread.
    const bool onAudio = mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::AudioThread;
    // The last argument says whether to take the lock at all: false on the audio thread, true
    // elsewhere. The object lives to the end of the method, so the restore below runs entirely
    // inside its scope.
    LockHelpers::ScopedLockByType audioLock (mc, LockHelpers::Type::AudioLock, ! onAudio);
    ModuleTreeQueries::restoreStateFromBase64 (p, state, false);
}

//==============================================================================
ScriptingSynth::ScriptingSynth (ProcessorWithScriptingContent* owner, ModulatorSynth* synth)
    : ModuleHandleBase (owner, synth, "Invalid Effect")
{
    // The static_casts in the lambdas that follow are valid because those functions are registered
    // on ScriptingSynth objects only.
    addMethods (*this, { "getId", "setAttribute", "getAttribute", "getAttributeId", "getAttributeIndex", "setBypassed", "isBypassed" });
    addFunction ("getChildSynthByIndex", [] (ApiClass* o, V i) -> juce::var
    {
        return static_cast<ScriptingSynth*> (o)->getChildSynthByIndex (checkedInt (i, -1));
    });
    addFunction ("getCurrentLevel", [] (ApiClass* o, V left) -> juce::var
    {
        return static_cast<ScriptingSynth*> (o)->getCurrentLevel ((bool) left);
    });
    addMethods (*this, { "exportState", "restoreState", "getNumAttributes" });
    ChildChains::registerMethods (*this);
    addFunction ("asSampler", [] (ApiClass* o) -> juce::var { return static_cast<ScriptingSynth*> (o)->asSampler(); });
    addFunction ("getRoutingMatrix", [] (ApiClass* o) -> juce::var
    {
        // No validity check: without a module the script still gets a matrix object, whose channel
        // constants are -1 and whose methods do nothing.
        auto* self = static_cast<ScriptingSynth*> (o);
        return juce::var (new ScriptRoutingMatrix (self->getScriptProcessor(), self->getModule()));
    });
}

juce::Identifier ScriptingSynth::getObjectName() const
{
    static const juce::Identifier name ("ChildSynth");
    return name;
}

// A module that is gone reads as "0 voices", the same as a silent synth.
juce::String ScriptingSynth::getDebugValue() const
{
    auto* s = dynamic_cast<ModulatorSynth*> (module.get());
    return juce::String (s != nullptr ? s->getNumActiveVoices() : 0) + " voices";
}

// Returns a handle in every case, so a script can call methods on the result without testing it; a
// failed lookup gives a handle made for no module.
juce::var ScriptingSynth::getChildSynthByIndex (int index) const
{
    auto* owner = getScriptProcessor();
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;

    // Children are handed out only while the script's content is being built. Later calls get the
    // empty handle, even for a valid index.
    if (content == nullptr || ! content->isBuilding())
        return juce::var (new ScriptingSynth (owner, nullptr));

    // With 3 children the indices 0 to 2 pass, while 3 and the fallback -1 are refused. A child
    // that is no ModulatorSynth becomes null in the cast and so ends in an empty handle too.
    if (auto* chain = dynamic_cast<Chain*> (module.get()))
        if (auto* handler = chain->getHandler(); handler != nullptr && juce::isPositiveAndBelow (index, handler->getNumProcessors()))
            return juce::var (new ScriptingSynth (owner, dynamic_cast<ModulatorSynth*> (handler->getProcessor (index))));

    return juce::var (new ScriptingSynth (owner, nullptr));
}

double ScriptingSynth::getCurrentLevel (bool leftChannel) const
{
    return checkValidObject() ? (double) module->getDisplayValue (leftChannel ? 1 : 3) : 0.0;
}

// Three outcomes: a sampler object for no sampler when the module is gone, a working one when the
// synth is a sampler, and void when it is some other synth. A script can thus test the result to
// learn the type.
juce::var ScriptingSynth::asSampler() const
{
    if (! checkValidObject())
        return juce::var (new ScriptingApi::Sampler (getScriptProcessor(), nullptr));

    if (auto* s = dynamic_cast<ModulatorSampler*> (module.get()))
        return juce::var (new ScriptingApi::Sampler (getScriptProcessor(), s));

    return {};
}

//==============================================================================
ScriptingMidiProcessor::ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, MidiProcessor* mp)
    : ModuleHandleBase (owner, mp, "Invalid MidiProcessor")
{
    addMethods (*this, { "setAttribute", "getAttribute", "setBypassed", "isBypassed" });
    // Not onto the clipboard, unlike the other handles.
    addFunction ("exportState", [] (ApiClass* o) -> juce::var { return asBase (o)->exportState (false); });
    addMethods (*this, { "restoreState", "getId", "restoreScriptControls", "exportScriptControls", "getNumAttributes",
                         "getAttributeId", "getAttributeIndex" });
    // No reference check: a module that is no player, or none, gives void.
    addFunction ("asMidiPlayer", [] (ApiClass* o) -> juce::var
    {
        auto* self = asBase (o);

        if (auto* player = dynamic_cast<MidiPlayer*> (self->getModule()))
            return juce::var (new ScriptedMidiPlayer (self->getScriptProcessor(), player));

        return {};
    });
}

juce::Identifier ScriptingMidiProcessor::getObjectName() const
{
    static const juce::Identifier name ("MidiProcessor");
    return name;
}

// Turns the name in a script's assignment into the index that assign() works with; -1 means no
// such attribute.
int ScriptingMidiProcessor::resolveIndex (const juce::var& key) const
{
    return resolveAttributeIndex (key);
}

void ScriptingMidiProcessor::assign (int index, const juce::var& newValue)
{
    assignAttribute (index, newValue);
}

//==============================================================================
namespace
{
// Gets from the handle to the slot interface by two runtime casts. Null covers a foreign object, a
// module that is gone and a module that is no slot, so callers need a single test.
HotswappableProcessor* slotOf (ApiClass* o)
{
    auto* h = dynamic_cast<ModuleHandleBase*> (o);
    return h != nullptr ? dynamic_cast<HotswappableProcessor*> (h->getModule()) : nullptr;
}
} // namespace

// Accepts any Processor. Whether it really is a slot is tested on each call, not here.
ScriptingSlotFX::ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* slot)
    : ModuleHandleBase (owner, slot, "Invalid Effect")
{
    addFunction ("setEffect", [] (ApiClass* o, V name) -> juce::var { return static_cast<ScriptingSlotFX*> (o)->setEffect (numberText::toText (name)); });
    addFunction ("getCurrentEffect", [] (ApiClass* o) -> juce::var { return static_cast<ScriptingSlotFX*> (o)->getCurrentEffect(); });
    addFunction ("clear", [] (ApiClass* o) -> juce::var
    {
        if (auto* slot = slotOf (o))
            slot->clearEffect();

        return juce::var::undefined();
    });
    addFunction ("swap", [] (ApiClass* o, V other) -> juce::var { return static_cast<ScriptingSlotFX*> (o)->swap (other); });
    addFunction ("getModuleList", [] (ApiClass* o) -> juce::var
    {
        // Stays an empty array without a slot, so a script can loop over the result regardless.
        juce::Array<juce::var> names;

        if (auto* slot = slotOf (o))
            for (auto& n : slot->getModuleList())
                names.add (n);

        return names;
    });
    addFunction ("getParameterProperties", [] (ApiClass* o) -> juce::var
    {
        auto* slot = slotOf (o);
        // Void stands for no slot here, whereas getCurrentEffectId answers with an empty string.
        return slot != nullptr ? slot->getParameterProperties() : juce::var();
    });
    addFunction ("getCurrentEffectId", [] (ApiClass* o) -> juce::var
    {
        auto* slot = slotOf (o);
        return slot != nullptr ? slot->getCurrentEffectId() : juce::String();
    });
}

juce::Identifier ScriptingSlotFX::getObjectName() const
{
    static const juce::Identifier name ("SlotFX");
    return name;
}

// Loads the named effect into the slot and returns a handle on what the slot then holds. The
// handle is made for no module when there is no slot or its content is no EffectProcessor.
juce::var ScriptingSlotFX::setEffect (const juce::String& effectName)
{
    auto* owner = getScriptProcessor();

    // JUCE writes an undefined var as this text. Such a call leaves the slot as it is and gets an
    // empty handle.
    if (effectName == "undefined")
        return juce::var (new ScriptingEffect (owner, nullptr));

    auto* slot = dynamic_cast<HotswappableProcessor*> (module.get());

    if (slot == nullptr)
        return juce::var (new ScriptingEffect (owner, nullptr));

    {
        // module needs no test here: the cast above succeeded, so it is not null. The enclosing
        // block ends the ticket's life once the effect is set, before the new handle is built.
        auto* mc = module->getMainController();
        SuspendHelpers::ScopedTicket ticket (mc);
        auto& ksh = mc->getKillStateHandler();

        if (ksh.isActive())
        {
            // Goes in as the longest wait allowed, and is passed by pointer so that the call can
            // write to it.
            int waited = ScriptingEffect::maxRestoreWaitMs;

            // After a successful wait the script's time limit is extended by that amount, so that
            // waiting for voices does not use up the time meant for the script. Owners that run no
            // JavaScript have no limit to extend.
            if (ksh.waitForVoicesKilled (&waited))
                if (auto* jp = dynamic_cast<JavascriptProcessor*> (owner))
                    jp->extendScriptTimeout (waited);
        }

        slot->setEffect (effectName, false);
    }

    return juce::var (new ScriptingEffect (owner, dynamic_cast<EffectProcessor*> (slot->getCurrentEffect())));
}

juce::var ScriptingSlotFX::getCurrentEffect()
{
    auto* slot = dynamic_cast<HotswappableProcessor*> (module.get());

    if (slot != nullptr)
        if (auto* fx = dynamic_cast<EffectProcessor*> (slot->getCurrentEffect()))
            return juce::var (new ScriptingEffect (getScriptProcessor(), fx));

    // An object var holding a null pointer, which is not the same as a void var. It differs from
    // setEffect(), which returns an empty handle when there is no effect.
    return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));
}

// Expects another slot handle as its argument. A plain value, a different kind of object, or a
// handle whose module is gone gives false and changes neither slot.
bool ScriptingSlotFX::swap (const juce::var& otherSlot)
{
    auto* slot = dynamic_cast<HotswappableProcessor*> (module.get());
    auto* other = dynamic_cast<ScriptingSlotFX*> (otherSlot.getObject());

    if (slot == nullptr || other == nullptr)
        return false;

    auto* otherModule = dynamic_cast<HotswappableProcessor*> (other->getModule());
    return otherModule != nullptr && slot->swap (otherModule);
}

//==============================================================================
namespace
{
// Valid only for the functions registered in the constructor below. This class derives from
// ConstScriptingObject directly, so asBase() would give null for it.
ScriptingTableProcessor* asTables (ApiClass* o) { return static_cast<ScriptingTableProcessor*> (o); }
} // namespace

// Reserves exactly one constant per attribute, without the spare slot the module handles have.
ScriptingTableProcessor::ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* p)
    : ConstScriptingObject (owner, p != nullptr ? p->getNumAttributes() : 0),
      module (p)
{
    nameAfterModuleWithAttributeConstants (p);

    addFunction ("addTablePoint", [] (ApiClass* o, V i, V x, V y) -> juce::var
    {
        // An unusable table index turns into -1, which getTableAt() refuses, so the call does
        // nothing. Both coordinates are checked against the range 0 to 1.
        if (auto* t = asTables (o)->getTableAt (checkedInt (i, -1)))
            t->addTablePoint (checkedFloat (x, 0.0f, 0.0f, 1.0f), checkedFloat (y, 0.0f, 0.0f, 1.0f));

        return juce::var::undefined();
    });
    addFunction ("reset", [] (ApiClass* o, V i) -> juce::var
    {
        if (auto* t = asTables (o)->getTableAt (checkedInt (i, -1)))
            t->reset();

        return juce::var::undefined();
    });
    addFunction ("setTablePoint", [] (ApiClass* o, V i, V point, V x, V y, V curve) -> juce::var
    {
        // The curve falls back to 0.5, the middle of its range, while the coordinates fall back to
        // 0.
        if (auto* t = asTables (o)->getTableAt (checkedInt (i, -1)))
            t->setTablePoint (checkedInt (point, -1), checkedFloat (x, 0.0f, 0.0f, 1.0f), checkedFloat (y, 0.0f, 0.0f, 1.0f), checkedFloat (curve, 0.5f, 0.0f, 1.0f));

        return juce::var::undefined();
    });
    addFunction ("exportAsBase64", [] (ApiClass* o, V i) -> juce::var
    {
        auto* t = asTables (o)->getTableAt (checkedInt (i, -1));
        return t != nullptr ? t->exportData() : juce::String();
    });
    addFunction ("restoreFromBase64", [] (ApiClass* o, V i, V text) -> juce::var
    {
        if (auto* t = asTables (o)->getTableAt (checkedInt (i, -1)))
            t->restoreData (numberText::toText (text));

        return juce::var::undefined();
    });
    addFunction ("getTable", [] (ApiClass* o, V i) -> juce::var { return asTables (o)->getTable (checkedInt (i, -1)); });
}

juce::Identifier ScriptingTableProcessor::getObjectName() const
{
    static const juce::Identifier name ("TableProcessor");
    return name;
}

// The single gate for the table functions that act directly. Null means no module, a module
// without external data, or an index out of range: with 2 tables, 0 and 1 pass while -1 and 2 do
// not.
Table* ScriptingTableProcessor::getTableAt (int tableIndex) const
{
    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (module.get());

    if (holder == nullptr || ! juce::isPositiveAndBelow (tableIndex, holder->getNumDataObjects (snex::ExternalData::DataType::Table)))
        return nullptr;

    return holder->getTable (tableIndex);
}

// Returns an object that refers to the holder and the index, not the Table itself. The index is
// handed on without the range test of getTableAt(). Void when the module is gone or holds no
// external data.
juce::var ScriptingTableProcessor::getTable (int tableIndex) const
{
    if (! checkValidObject())
        return {};

    if (auto* holder = dynamic_cast<ProcessorWithExternalData*> (module.get()))
        return juce::var (new ScriptTableData (getScriptProcessor(), tableIndex, holder));

    return {};
}

//==============================================================================
namespace
{
// The pointer leads into the module's own matrix and is valid only as long as the module. The
// methods below therefore fetch it afresh on each call instead of keeping it.
RoutableProcessor::MatrixData* matrixOf (Processor* p)
{
    auto* r = dynamic_cast<RoutableProcessor*> (p);
    return r != nullptr ? &r->getMatrix() : nullptr;
}

ScriptRoutingMatrix* asMatrix (ApiClass* o) { return static_cast<ScriptRoutingMatrix*> (o); }
} // namespace

ScriptRoutingMatrix::ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* p)
    : ConstScriptingObject (owner, 2),
      module (p)
{
    auto* m = matrixOf (p);
    // Both constants are read once, when the handle is made; setNumChannels() does not store them
    // again. -1 marks a module without a matrix, which 0 channels could not do.
    storeConstant ("NumInputs", m != nullptr ? m->getNumSourceChannels() : -1);
    storeConstant ("NumOutputs", m != nullptr ? m->getNumDestinationChannels() : -1);

    // Four script functions share editConnection(). The first flag chooses send or normal
    // connection, the second add or remove.
    addFunction ("addConnection", [] (ApiClass* o, V s, V d) -> juce::var { return asMatrix (o)->editConnection (checkedInt (s, -1), checkedInt (d, -1), false, true); });
    addFunction ("removeConnection", [] (ApiClass* o, V s, V d) -> juce::var { return asMatrix (o)->editConnection (checkedInt (s, -1), checkedInt (d, -1), false, false); });
    addFunction ("addSendConnection", [] (ApiClass* o, V s, V d) -> juce::var { return asMatrix (o)->editConnection (checkedInt (s, -1), checkedInt (d, -1), true, true); });
    addFunction ("removeSendConnection", [] (ApiClass* o, V s, V d) -> juce::var { return asMatrix (o)->editConnection (checkedInt (s, -1), checkedInt (d, -1), true, false); });
    addFunction ("clear", [] (ApiClass* o) -> juce::var { asMatrix (o)->clear(); return juce::var::undefined(); });
    addFunction ("getSourceGainValue", [] (ApiClass* o, V c) -> juce::var { return asMatrix (o)->getSourceGainValue (checkedInt (c, -1)); });
    addFunction ("setNumChannels", [] (ApiClass* o, V n) -> juce::var { asMatrix (o)->setNumChannels (checkedInt (n, -1)); return juce::var::undefined(); });
}

juce::Identifier ScriptRoutingMatrix::getObjectName() const
{
    static const juce::Identifier name ("RoutingMatrix");
    return name;
}

juce::String ScriptRoutingMatrix::getDebugName() const
{
    auto* p = module.get();
    return p != nullptr ? p->getId() : juce::String ("Invalid");
}

// Returns the matrix's own answer, and false without asking it when the module is gone or has no
// matrix. Channel numbers are passed on as given, including the fallback -1.
bool ScriptRoutingMatrix::editConnection (int source, int destination, bool send, bool add)
{
    if (! checkValidObject())
        return false;

    auto* m = matrixOf (module.get());

    if (m == nullptr)
        return false;

    if (send)
        return add ? m->addSendConnection (source, destination) : m->removeSendConnection (source, destination);

    return add ? m->addConnection (source, destination) : m->removeConnection (source, destination);
}

void ScriptRoutingMatrix::clear()
{
    if (! checkValidObject())
        return;

    auto* m = matrixOf (module.get());

    if (m == nullptr)
        return;

    // Back to the defaults (0 -> 0, 1 -> 1, no sends, silent levels), then
    // the two default connections go through the pair rules.
    for (int i = 0; i < RoutableProcessor::MatrixData::numMaxChannels; ++i)
    {
        m->setLevel (i, 0.0f, true);
        m->setLevel (i, 0.0f, false);
        m->removeSendConnection (i, 0);

        // Channels 0 and 1 are left out because their connections are dealt with after the loop.
        if (i > 1)
            m->removeConnection (i, 0);
    }

    m->addConnection (0, 0);
    m->addConnection (1, 1);
    m->removeConnection (0, 0);
    m->removeConnection (1, 1);
}

double ScriptRoutingMatrix::getSourceGainValue (int channel) const
{
    if (! checkValidObject())
        return 0.0;

    auto* m = matrixOf (module.get());

    // The upper bound is the current number of source channels, read on each call. With 2
    // channels, 0 and 1 give a level while 2 and the fallback -1 give 0.
    if (m == nullptr || ! juce::isPositiveAndBelow (channel, m->getNumSourceChannels()))
        return 0.0;

    return (double) m->getSourceLevel (channel);
}

void ScriptRoutingMatrix::setNumChannels (int numSourceChannels)
{
    // JUCE's test includes both ends, so 0 to 16 pass while 17 and the fallback -1 are refused.
    if (! juce::isPositiveAndNotGreaterThan (numSourceChannels, 16))
        return;

    auto* m = matrixOf (module.get());

    // A module that is gone is caught here, since matrixOf() gives null for it. A matrix that does
    // not allow resizing keeps its channels and the script is not told.
    if (m == nullptr || ! m->resizingIsAllowed())
        return;

    m->setNumSourceChannels (numSourceChannels, juce::sendNotification);
    // Keeps the connection limit equal to the new channel count.
    m->setNumAllowedConnections (numSourceChannels);
}

} // namespace ScriptingObjects
} // namespace taiv

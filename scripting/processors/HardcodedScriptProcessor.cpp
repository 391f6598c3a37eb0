/*
 * Runs MIDI processors written in C++ against scripting objects: the constructor builds those
 * objects, a subclass creates its controls in onInit, and processEvent hands each event to the
 * callback for its type. Control changes arrive through controlCallback, which a restore also
 * calls for the components so that a subclass picks up their restored values. The callbacks share
 * currentEvent and messageObject, which processEvent sets for one event and then puts back. A
 * juce::String thrown while an event or a control change is handled ends that handling and goes no
 * further. The last part maps module type names to subclasses and registers them with the
 * catalogue.
 */
#include "scripting/processors/HardcodedScriptProcessor.h"

#include "controller/MainController.h"
#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynth.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/processors/Arpeggiator.h"
#include "scripting/processors/HardcodedScriptProcessors.h"

namespace taiv
{

using HSP = HardcodedScriptProcessor;

HSP::HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : ScriptBaseMidiProcessor (mc, id),
      ProcessorWithDynamicExternalData (mc)
{
    content = new ScriptingApi::Content (this);
    messageObject = new ScriptingApi::Message (this);
    // Takes the raw message pointer, so messageObject has to exist first.
    synthObject = new ScriptingApi::Synth (this, messageObject.get(), ownerSynth);
    consoleObject = new ScriptingApi::Console (this);
    engineObject = new ScriptingApi::Engine (this);
    // The cast gives null when the owner is not a ModulatorSampler; the object is made either way.
    samplerObject = new ScriptingApi::Sampler (this, dynamic_cast<ModulatorSampler*> (ownerSynth));

    setContent (content.get());
    setOwnerSynth (ownerSynth);
}

HSP::~HardcodedScriptProcessor()
{
    content->releaseComponentScriptObjects();
    // The base lets go of the content before this class drops its own reference, so it is not left
    // with a stale pointer.
    setContent (nullptr);
    content = nullptr;

    samplerObject = nullptr;
    engineObject = nullptr;
    consoleObject = nullptr;
    // Goes before messageObject, whose raw pointer it was given.
    synthObject = nullptr;
    messageObject = nullptr;
    masterReference.clear();
}

void HSP::runInitialisation()
{
    onInit();

    // The Content counts as initialised (its packs send callbacks from now
    // on) yet keeps accepting components for the next onInit of a restore.
    content->endBuilding();
    content->beginBuilding();
}

void HSP::processEvent (TaivEvent& e)
{
    // Kept so that a processEvent call made from inside a callback can hand the outer event back.
    // The restore stands after the catch, so it also happens when a callback throws a
    // juce::String.
    auto* previous = currentEvent;
    currentEvent = &e;
    messageObject->setMessage (&e, &e);

    // As a script's callback: a failing one loses the rest of its work for
    // this event, which stays as the callback left it.
    try
    {
        // Cleared ahead of the callbacks: a flag left from earlier is dropped, while one set by a
        // callback stays on the event.
        e.ignoreEvent (false);
        // Runs with currentEvent already set, so work done here can use the event's time, and its
        // results are in place before the event's own callback.
        beforeCallbacks();

        // Artificial events leave the note counter alone. An all-notes-off empties it instead of
        // being counted.
        if (! e.isArtificial())
        {
            if (e.isAllNotesOff())
                synthObject->clearNoteCounter();
            else
                synthObject->handleNoteCounter (e);
        }

        switch (e.getType())
        {
            case TaivEvent::Type::NoteOn: onNoteOn(); break;
            case TaivEvent::Type::NoteOff: onNoteOff(); break;
            case TaivEvent::Type::Controller:
            case TaivEvent::Type::PitchBend:
            case TaivEvent::Type::Aftertouch: onController(); break;
            case TaivEvent::Type::AllNotesOff: onAllNotesOff(); break;
            // The channel of a timer event carries a timer index. If this processor's index is 2,
            // an event on channel 3 is neither handled nor marked as ignored here.
            case TaivEvent::Type::TimerEvent:
                if (e.getChannel() == getTimerIndex())
                {
                    onTimer (e.getTimestamp());
                    e.ignoreEvent (true);
                }
                break;
            default: break;
        }
    }
    catch (const juce::String&)
    {
    }

    messageObject->setMessage (previous, previous);
    currentEvent = previous;
}

void HSP::controlCallback (ScriptComponent* component, const juce::var& value)
{
    if (component == nullptr)
        return;

    try
    {
        onControl (component, value);
    }
    catch (const juce::String&)
    {
    }
}

void HSP::restoreFromValueTree (const juce::ValueTree& v)
{
    // The order matters: onInit provides the controls that restoreContent fills, and the loop then
    // passes their values to onControl, so state derived from controls follows the restored ones.
    // Because onInit runs again on each restore, a subclass has to cope with controls that already
    // exist.
    MidiProcessor::restoreFromValueTree (v);
    onInit();
    restoreContent (v);

    for (int i = 0; i < content->getNumComponents(); ++i)
        if (auto* c = content->getComponent (i))
            controlCallback (c, c->getValue());
}

//==============================================================================
ScriptingApi::Content::ScriptComponent* HSP::addKnob (const juce::Identifier& name, int x, int y)
{
    return content->addComponent ("ScriptSlider", name, x, y);
}

ScriptingApi::Content::ScriptComponent* HSP::addButton (const juce::Identifier& name, int x, int y)
{
    return content->addComponent ("ScriptButton", name, x, y);
}

ScriptingApi::Content::ScriptComponent* HSP::addComboBox (const juce::Identifier& name, int x, int y)
{
    return content->addComponent ("ScriptComboBox", name, x, y);
}

ScriptingApi::Content::ScriptComponent* HSP::addLabel (const juce::Identifier& name, int x, int y)
{
    return content->addComponent ("ScriptLabel", name, x, y);
}

ScriptingApi::Content::ScriptComponent* HSP::addPanel (const juce::Identifier& name, int x, int y)
{
    return content->addComponent ("ScriptPanel", name, x, y);
}

ScriptingApi::Content::ScriptSliderPack* HSP::addSliderPack (const juce::Identifier& name, int x, int y)
{
    // Null when the component is not a slider pack, so callers check the result before using it.
    return dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content->addComponent ("ScriptSliderPack", name, x, y));
}

ScriptingApi::Content::ScriptTable* HSP::addTable (const juce::Identifier& name, int x, int y)
{
    return dynamic_cast<ScriptingApi::Content::ScriptTable*> (content->addComponent ("ScriptTable", name, x, y));
}

// The top of the range is fixed at 16. A lowest value of 1 gives 16 positions, and 0 gives 17.
ScriptingApi::Content::ScriptComponent* HSP::addChannelKnob (const juce::Identifier& name, int x, int y,
                                                             const juce::String& text, int lowest)
{
    auto* knob = addKnob (name, x, y);
    set (knob, "text", text);
    set (knob, "min", lowest);
    set (knob, "max", 16);
    set (knob, "stepSize", 1);
    return knob;
}

void HSP::set (ScriptComponent* c, const juce::Identifier& property, const juce::var& value)
{
    // A null component is skipped, so the result of an add call can be passed in unchecked.
    if (c != nullptr)
        c->setScriptProperty (property.toString(), value);
}

// Adds the event's sample position, converted to seconds, to the controller's uptime. At 48000 Hz
// a timestamp of 480 adds 0.01, so an uptime of 2.0 gives 2.01. Without a current event or a
// positive sample rate the offset is 0, which also avoids dividing by zero.
double HSP::getUptimeAtEvent() const noexcept
{
    auto* mc = getControllerOfContent();

    if (mc == nullptr)
        return 0.0;

    const auto sampleRate = getRootSampleRate();
    const auto offset = currentEvent != nullptr && sampleRate > 0.0 ? currentEvent->getTimestamp() / sampleRate : 0.0;
    return mc->getUptime() + offset;
}

// Goes to the MIDI chain of the main synth, not to that of the owner synth, and does nothing if a
// link on the way is missing.
void HSP::requestAllNotesOff() noexcept
{
    if (auto* mc = getControllerOfContent())
        if (auto* root = dynamic_cast<ModulatorSynth*> (mc->getMainSynthChain()))
            if (auto* chain = root->getMidiProcessorChain())
                chain->setAllNotesOffAtNextBuffer();
}

// Returns 0.0 without a controller or main synth, so check the result before dividing by it.
double HSP::getRootSampleRate() const noexcept
{
    if (auto* mc = getControllerOfContent())
        if (auto* root = mc->getMainSynthChain())
            return root->getSampleRate();

    return 0.0;
}

// The data belongs to the controller's automation handler; callers must not delete it. Null
// without a controller.
MidiControllerAutomationHandler::MPEData* HSP::getMPEData() const noexcept
{
    auto* mc = getControllerOfContent();
    return mc != nullptr ? &mc->getMidiControllerAutomationHandler().getMPEData() : nullptr;
}

//==============================================================================
Processor* HSP::createBuiltIn (const juce::Identifier& type, const ModuleCatalogue::CreationContext& c)
{
    auto* mc = asMainController (c.mainController);
    auto* owner = dynamic_cast<ModulatorSynth*> (c.owner);
    HardcodedScriptProcessor* p = nullptr;

    if (type == juce::StringRef ("LegatoWithRetrigger"))
        p = new LegatoProcessor (mc, c.id, owner);
    else if (type == juce::StringRef ("CCSwapper"))
        p = new CCSwapper (mc, c.id, owner);
    else if (type == juce::StringRef ("ReleaseTrigger"))
        p = new ReleaseTriggerScriptProcessor (mc, c.id, owner);
    else if (type == juce::StringRef ("CC2Note"))
        p = new CCToNoteProcessor (mc, c.id, owner);
    else if (type == juce::StringRef ("ChannelFilter"))
        p = new ChannelFilterScriptProcessor (mc, c.id, owner);
    else if (type == juce::StringRef ("ChannelSetter"))
        p = new ChannelSetterScriptProcessor (mc, c.id, owner);
    else if (type == juce::StringRef ("MidiMuter"))
        p = new MuteAllScriptProcessor (mc, c.id, owner);
    else if (type == juce::StringRef ("Arpeggiator"))
        p = new Arpeggiator (mc, c.id, owner);

    if (p != nullptr)
        p->setOwnerSynth (owner);

    return p;
}

// Each name has to match a branch in createBuiltIn exactly, or its creator returns null. A new
// module therefore needs both a branch there and an entry here.
void HSP::registerModuleCreators()
{
    ModuleCatalogue::setCreator ("LegatoWithRetrigger", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("LegatoWithRetrigger", c); });
    ModuleCatalogue::setCreator ("CCSwapper", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("CCSwapper", c); });
    ModuleCatalogue::setCreator ("ReleaseTrigger", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("ReleaseTrigger", c); });
    ModuleCatalogue::setCreator ("CC2Note", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("CC2Note", c); });
    ModuleCatalogue::setCreator ("ChannelFilter", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("ChannelFilter", c); });
    ModuleCatalogue::setCreator ("ChannelSetter", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("ChannelSetter", c); });
    ModuleCatalogue::setCreator ("MidiMuter", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("MidiMuter", c); });
    ModuleCatalogue::setCreator ("Arpeggiator", [] (const ModuleCatalogue::CreationContext& c) { return createBuiltIn ("Arpeggiator", c); });
}

} // namespace taiv

/*
 * Plays a set of child synths as one synth: each group voice holds a list of children and starts,
 * kills and releases their voices with its own. For a note, collectSoundsToBeStarted records what
 * the enabled children would start, and killVoicesAboveLimit reads that record, so it has to be
 * filled first. Children enter and leave through the handler, which edits the child array under
 * the tree edit lock and each voice's child list under the audio lock. Parameters are atomics, and
 * the FM readiness flag derived from them and from the child array is recomputed by checkFmState
 * after a change to either.
 */
#include "modules/generators/ModulatorSynthGroup.h"
#include "core/util/CheckedNumber.h"

#include "core/threads/CodeHandler.h"
#include "core/threads/KillStateHandler.h"
#include "modules/Constrainers.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"

#include <cmath>

namespace taiv
{

ModulatorSynthGroup::Documentation::Documentation()
{
    setModuleName ("Syntesizer Group");
    addParameter ({ EnableFM, "EnableFM", "Enable FM", "Enables FM synthesis for this group.", {} });
    addParameter ({ CarrierIndex, "CarrierIndex", "Carrier Index", "the index for the FM carrier.", {} });
    addParameter ({ ModulatorIndex, "ModulatorIndex", "Modulator Index", "the index for the FM Modulator", {} });
    addParameter ({ UnisonoVoiceAmount, "UnisonoVoiceAmount", "Unisono Voices", "the number of unisono voices", {} });
    addParameter ({ UnisonoDetune, "UnisonoDetune", "Unisono Detune", "The detune amount for the unisono voices", {} });
    addParameter ({ UnisonoSpread, "UnisonoSpread", "Unisono Spread", "the spread amount for the unisono voices", {} });
    addParameter ({ ForceMono, "ForceMono", "Force Mono", "if enabled, the voices will be rendered as mono voice", {} });
    addParameter ({ KillSecondVoices, "KillSecondVoices", "Kill second voices", "kills the second voices", {} });
    addChain ({ DetuneModulation, "DetuneModulation", "Detune Mod", "Modulates the unisono detune amount.", {} });
    addChain ({ SpreadModulation, "SpreadModulation", "Spread mod", "Modulates the unisono stereo spread amount.", {} });
}

ModulatorSynthGroup::ModulatorSynthGroup (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    // The order of these two calls decides which chain detuneEntry and spreadEntry reach, so it
    // must match those indices.
    modChains.addChainInfo ({ this, "Detune Mod", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Spread Mod", 0, ModulationChainList::GainMode });
    finaliseModulationChains();

    factoryType = std::make_unique<ModulatorSynthChainFactoryType> (numVoices, this);
    factoryType->setConstrainer (new SynthGroupConstrainer());

    if (auto* c = modChains[detuneEntry].getChain())
        c->setColour (juce::Colour (0xff880022));

    if (auto* c = modChains[spreadEntry].getChain())
        c->setColour (juce::Colour (0xff22aa88));

    for (auto* p : { "EnableFM", "CarrierIndex", "ModulatorIndex", "UnisonoVoiceAmount", "UnisonoDetune", "UnisonoSpread", "ForceMono", "KillSecondVoices" })
        parameterNames.add (p);

    eventSet.clear();

    // Every voice of a group is a ModulatorSynthGroupVoice. The static_casts on getVoiceUnlocked
    // and getVoiceAt further down rely on this and do not check it.
    for (int i = 0; i < numVoices; ++i)
        addVoice (new ModulatorSynthGroupVoice (this));

    auto* sound = new ModulatorSynthGroupSound();
    addSound (sound);

    // The group's own note-on always starts exactly this one sound.
    soundsToBeStarted.add (sound);
}

// The voices belong to the base class and outlive this destructor's body, while the children are
// deleted inside it. The voices therefore have to let go of the children first, under the audio
// lock so that rendering can't walk a child list while it shrinks.
ModulatorSynthGroup::~ModulatorSynthGroup()
{
    {
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());

        for (int i = 0; i < getNumVoices(); ++i)
        {
            auto* v = static_cast<ModulatorSynthGroupVoice*> (getVoiceUnlocked (i));
            // A null argument stands for all children, where the handler's remove passes the one
            // synth that leaves. Child voices are released before the child is taken off the list.
            v->releaseChildVoices (nullptr);

            for (auto* c : children)
                v->removeChild (c);
        }
    }

    factoryType.reset();

    // Going from the last child to the first keeps the remaining indices valid while the array
    // shrinks.
    for (int i = children.size(); --i >= 0;)
        children.remove (i, true);
}

std::unique_ptr<ProcessorDocumentation> ModulatorSynthGroup::createDocumentation() const
{
    return std::make_unique<Documentation>();
}

// Takes ownership of the new factory type. The comparison matters when the current object is
// passed in again: resetting a unique_ptr to its own pointer would delete the object and keep the
// dangling address.
void ModulatorSynthGroup::setFactoryType (FactoryType* newFactoryType)
{
    if (newFactoryType != factoryType.get())
        factoryType.reset (newFactoryType);
}

// Maps the one-based numbers of the FM parameters to the child array: 1 is the first child, while
// 0 and the default of -1 mean no child. A number past the end also gives null, because the
// array's index operator checks its range.
ModulatorSynth* ModulatorSynthGroup::getChildByIndex (int oneBasedIndex) const noexcept
{
    return oneBasedIndex >= 1 ? children[oneBasedIndex - 1] : nullptr;
}

// Child processors are numbered with the chains first and the synths after them: index
// numGroupChains is children[0], numGroupChains + 1 is children[1]. An index past the last synth
// gives null.
Processor* ModulatorSynthGroup::getChildProcessor (int index)
{
    switch (index)
    {
        // The group's two chains are picked out before the range check below, since their indices
        // are also under numGroupChains and would otherwise go to the base class.
        case DetuneModulation: return modChains[detuneEntry].getChain();
        case SpreadModulation: return modChains[spreadEntry].getChain();
        default: break;
    }

    if (index < numGroupChains)
        return ModulatorSynth::getChildProcessor (index);

    return children[index - numGroupChains];
}

const Processor* ModulatorSynthGroup::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthGroup*> (this)->getChildProcessor (index);
}

//==============================================================================
float ModulatorSynthGroup::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case EnableFM:           return fmEnabled.load() ? 1.0f : 0.0f;
        case CarrierIndex:       return (float) carrierIndex.load();
        case ModulatorIndex:     return (float) modulatorIndex.load();
        case UnisonoVoiceAmount: return (float) unisonoVoiceAmount.load();
        case UnisonoDetune:      return (float) unisonoDetune.load();
        case UnisonoSpread:      return unisonoSpread.load();
        case ForceMono:          return forceMono.load() ? 1.0f : 0.0f;
        case KillSecondVoices:   return killSecondVoices.load() ? 1.0f : 0.0f;
        default:                 return -1.0f;
    }
}

float ModulatorSynthGroup::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return index < 0 ? -1.0f : ModulatorSynth::getDefaultValue (index);

    switch (index)
    {
        case CarrierIndex:
        case ModulatorIndex:     return -1.0f;
        case UnisonoVoiceAmount:
        case UnisonoSpread:      return 1.0f;
        case EnableFM:
        case UnisonoDetune:
        case ForceMono:
        case KillSecondVoices:   return 0.0f;
        default:                 return -1.0f;
    }
}

void ModulatorSynthGroup::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case EnableFM:
            // exchange returns the old state, so the FM check is queued only when the switch
            // really flips. A value of exactly 0.5 counts as off.
            if (fmEnabled.exchange (newValue > 0.5f) != (newValue > 0.5f))
                checkFmState();
            break;

        case CarrierIndex:
        {
            const auto i = checkedInt (newValue, (int) getDefaultValue (CarrierIndex));

            if (carrierIndex.exchange (i) != i)
            {
                checkFmState();
                auto* c = getChildByIndex (i);
                // The type comparison is done here once and cached, so that handleRetriggeredNote
                // only has to load a flag when a note comes in. An index without a child stores
                // false.
                carrierIsSampler.store (c != nullptr && c->getType() == juce::Identifier ("StreamingSampler"));
            }
            break;
        }

        case ModulatorIndex:
        {
            const auto i = checkedInt (newValue, (int) getDefaultValue (ModulatorIndex));

            if (modulatorIndex.exchange (i) != i)
                checkFmState();
            break;
        }

        case UnisonoVoiceAmount:
        {
            const auto n = checkedInt (newValue, 1);
            // At least one voice is kept, which also protects the division below from zero: a
            // value of 0 or -3 ends up as 1.
            const auto amount = juce::jmax (1, n);
            unisonoVoiceAmount.store (amount);

            // A single voice has nothing to be detuned or spread against, so both chains are
            // bypassed at an amount of 1 and switched on again from 2 upwards.
            if (auto* c = modChains[detuneEntry].getChain())
                c->setBypassed (n < 2, juce::dontSendNotification);

            if (auto* c = modChains[spreadEntry].getChain())
                c->setBypassed (amount == 1, juce::dontSendNotification);

            // Each note takes one slot per unisono voice, so the number of notes shrinks by that
            // factor. With 64 slots, an amount of 4 allows 16 notes and an amount of 5 allows 12,
            // as the integer division rounds down.
            setVoiceLimit (numVoiceSlots / amount);
            break;
        }

        case UnisonoDetune:    unisonoDetune.store ((double) newValue); break;
        case UnisonoSpread:    unisonoSpread.store (newValue); break;
        case ForceMono:        forceMono.store (newValue > 0.5f); break;
        case KillSecondVoices: killSecondVoices.store (newValue > 0.5f); break;
        default:               break;
    }
}

// Recomputes fmReady on the sample loading thread, because the setters that call this may run
// where waiting for the audio lock is not acceptable. Call it after every change to the FM switch,
// an FM index or the child array.
void ModulatorSynthGroup::checkFmState()
{
    // The lambda captures nothing and gets the group as its argument. It loads the parameters when
    // it runs, not when it is queued, so after several quick changes the last update sees the
    // final values.
    auto update = [] (Processor* p)
    {
        auto& g = *static_cast<ModulatorSynthGroup*> (p);
        LockHelpers::ScopedLockByType audioLock (g.getMainController(), LockHelpers::Type::AudioLock, g.isActiveInTree());

        const auto c = g.carrierIndex.load();
        const auto m = g.modulatorIndex.load();
        // FM needs two different, existing children. With two children, carrier 1 and modulator 2
        // are ready; carrier 1 with modulator 1 is not, nor is modulator 3, which finds no child.
        g.fmReady.store (g.fmEnabled.load() && g.getChildByIndex (c) != nullptr && g.getChildByIndex (m) != nullptr && c != m);
        return SafeFunctionCall::Done;
    };

    if (auto* mc = getMainController())
        mc->getKillStateHandler().deferToThread (this, update, MainControllerBase::KillStateHandler::SampleLoadingThread);
    else
        update (this);

    sendPooledChangeMessage();
}

juce::ValueTree ModulatorSynthGroup::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // ForceMono is not part of the state.
    for (int i = EnableFM; i < numSynthGroupParameters; ++i)
        if (i != ForceMono)
            v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void ModulatorSynthGroup::restoreFromValueTree (const juce::ValueTree& v)
{
    // The base class restores its part first. The group's values then go through
    // setInternalAttribute, so bounds, chain bypassing, voice limit and FM check follow as for any
    // other change. A missing property arrives as 0: the voice amount is raised to 1, an FM index
    // of 0 names no child, and the spread becomes 0 instead of its default of 1.
    ModulatorSynth::restoreFromValueTree (v);

    for (int i = EnableFM; i < numSynthGroupParameters; ++i)
        if (i != ForceMono)
            setInternalAttribute (i, GeneratorHelpers::readStoredAttribute (v, getAttributeId (i)));
}

//==============================================================================
int ModulatorSynthGroup::getNumActiveVoices() const
{
    int n = 0;

    // Counts the child voices that the active group voices have recorded, not the group voices
    // themselves: two active voices with three child voices each give 6.
    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = static_cast<ModulatorSynthGroupVoice*> (getVoiceUnlocked (i)); v->isVoiceActive())
            n += v->getNumRecordedChildVoices();

    return n;
}

void ModulatorSynthGroup::renderMonophonicModulation (int startSample, int numSamples)
{
    ModulatorSynth::renderMonophonicModulation (startSample, numSamples);

    for (auto* c : children)
        c->renderMonophonicModulation (startSample, numSamples);
}

void ModulatorSynthGroup::dispatchEventToChains (const TaivEvent& e)
{
    ModulatorSynth::dispatchEventToChains (e);

    // Bit i of eventSet belongs to children[i]. A child whose bit is clear gets no event in its
    // chains, and collectSoundsToBeStarted leaves it out as well.
    for (int i = 0; i < children.size(); ++i)
        if (eventSet[i])
            children.getUnchecked (i)->dispatchEventToChains (e);
}

void ModulatorSynthGroup::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A sample rate of -1 means that no rate is known yet. Neither the group nor its children are
    // prepared then.
    if (sampleRate == -1.0)
        return;

    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* c : children)
        c->prepareToPlay (sampleRate, samplesPerBlock);
}

void ModulatorSynthGroup::resetAllVoices()
{
    ModulatorSynth::resetAllVoices();

    for (auto* c : children)
        c->resetAllVoices();
}

void ModulatorSynthGroup::killAllVoices()
{
    for (int i = 0; i < getNumVoices(); ++i)
    {
        auto* v = static_cast<ModulatorSynthGroupVoice*> (getVoiceUnlocked (i));
        v->killVoice();

        // A child voice shares the index of the group voice that drives it. Entries that don't
        // take part are left alone, and so is a child without a voice at this index.
        for (const auto& entry : v->getChildList())
            if (entry.takesPart)
                if (auto* cv = entry.child->getVoiceUnlocked (v->getVoiceIndex()))
                    cv->killVoice();
    }

    getEffectChain().killMasterEffects();
}

// Fills startList with each enabled child and the number of sounds it would start for this event,
// up to the fixed size of the list. The result is 1 whatever the children report, because the
// group itself starts only its single sound.
int ModulatorSynthGroup::collectSoundsToBeStarted (const TaivEvent& e)
{
    numStartEntries = 0;

    for (int i = 0; i < children.size() && numStartEntries < (int) startList.size(); ++i)
    {
        if (! eventSet[i])
            continue;

        auto* c = children.getUnchecked (i);
        startList[(size_t) numStartEntries++] = { c, c->collectSoundsToBeStarted (e) };
    }

    return 1;
}

void ModulatorSynthGroup::clearInternalBuffer()
{
    ModulatorSynth::clearInternalBuffer();

    for (auto* c : children)
        c->clearInternalBuffer();
}

// Three policies are tried in order: killing the older voices of the same note, leaving the
// decision to a sampler that acts as carrier, and the base class's own handling.
void ModulatorSynthGroup::handleRetriggeredNote (ModulatorSynthVoice* voice)
{
    if (killSecondVoices.load())
    {
        // Only voices with a smaller start stamp are killed, so the voice that was just started
        // survives its own comparison.
        for (auto* v : activeVoices)
            if (v->getCurrentlyPlayingNote() == voice->getCurrentlyPlayingNote() && v->getVoiceStartStamp() < voice->getVoiceStartStamp())
                v->killVoice();

        return;
    }

    if (carrierIsSampler.load())
    {
        if (auto* c = getChildByIndex (carrierIndex.load()))
        {
            c->handleRetriggeredNote (voice);
            return;
        }
    }

    ModulatorSynth::handleRetriggeredNote (voice);
}

// Makes room for a new note, first in the group and then in each child that will start sounds.
// Returns true if at least one voice was killed. Must run after collectSoundsToBeStarted, whose
// entries the second half reads.
bool ModulatorSynthGroup::killVoicesAboveLimit (int numToStart)
{
    const auto limit = getEffectiveVoiceLimit();
    // Voices waiting for removal are still in the active list, so they are added back as free
    // room. A limit of 8 with 8 active voices, 2 of them pending, leaves room for 2.
    auto room = limit + getPendingRemovalVoices().size() - getActiveVoices().size();

    if (limit < numToStart)
    {
        soundsToBeStarted.truncate (juce::jmax (0, limit));
        numToStart = limit;
    }

    if (room <= numToStart)
    {
        bool anyKilled = false;

        // Voices are killed until the room exceeds the number to start. With a room of 1 and one
        // sound to start, one killed voice raises the room to 2 and ends the loop.
        while (room <= numToStart)
        {
            const auto killed = killOldestVoice (room != 0);

            // Nothing was left to kill. Without this exit the room would never grow and the loop
            // would not end.
            if (killed == 0)
                break;

            anyKilled = true;
            room += killed;
        }

        // Once the group has killed voices of its own, the limits of the children are not looked
        // at in this call.
        if (anyKilled)
            return true;
    }

    bool anyKilled = false;

    for (int i = 0; i < numStartEntries; ++i)
    {
        const auto& e = startList[(size_t) i];
        // Every sound of a child is started once per unisono voice: 4 unisono voices and 2 sounds
        // need 8 child voices.
        const auto need = unisonoVoiceAmount.load() * e.numSounds;
        auto childRoom = e.child->getEffectiveVoiceLimit() + e.child->getPendingRemovalVoices().size() - e.child->getActiveVoices().size();

        // The voices killed here are the group's, not the child's, since a child voice is driven
        // by its group voice.
        while (childRoom <= need)
        {
            const auto killed = killOldestVoice (childRoom != 0);

            if (killed == 0)
                break;

            anyKilled = true;
            childRoom += killed;
        }
    }

    return anyKilled;
}

// Returns true when the caller may go ahead. Where no question can be shown, the change is made as
// if it had been confirmed, and the console names what was done.
bool ModulatorSynthGroup::ask (const juce::String& title, const juce::String& text, const juce::String& whatIsDoneWithoutAsking)
{
    auto* mc = getMainController();
    const auto restoring = mc != nullptr && mc->getKillStateHandler().isRestoringState();
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    // Nobody can be asked during a restore or away from the message thread.
    if (restoring || ! onMessageThread || ! questionHandler)
    {
        if (mc != nullptr)
            mc->getCodeHandler().writeToConsole (getId() + ": " + whatIsDoneWithoutAsking, 0, this);

        return true;
    }

    return questionHandler (title, text);
}

//==============================================================================
bool ModulatorSynthGroup::ModulatorSynthGroupHandler::prepareNewChild (ModulatorSynth& synth)
{
    // Brings a synth into the form a group accepts before anything links the two. False means that
    // the user declined, and add then deletes the synth.
    auto& fx = synth.getEffectChain();

    if (fx.getNumChildProcessors() > 0)
    {
        if (! group.ask ("Effects detected",
                         "Synths that are added to a SynthGroup are not allowed to have effects.\n Press OK to create the synth with all effects removed",
                         "the effects of " + synth.getId() + " were removed (a synth in a group has no effects)"))
            return false;

        fx.getHandler()->clear();
        synth.setEditorState ("EffectChainShown", false);
        return true;
    }

    // The index of the voice amount among the sampler's own attributes. It is read and written
    // only after the type check, because the same index means something else in other synths.
    constexpr int voiceAmountIndex = 6;

    if (synth.getType() == juce::Identifier ("StreamingSampler") && (int) synth.getAttribute (voiceAmountIndex) != group.getNumVoices())
    {
        if (! group.ask ("Different Voice Amount detected",
                         "StreamingSamplers that are added to a SynthGroup must have the same voice number as the SynthGroup\n Press OK to resize the voice amount.",
                         "the voice amount of " + synth.getId() + " was set to the group's " + juce::String (group.getNumVoices())))
            return false;

        synth.setAttribute (voiceAmountIndex, (float) group.getNumVoices(), juce::dontSendNotification);
        synth.sendPooledChangeMessage();
    }

    return true;
}

// The new child always goes to the end; the second argument, a sibling, is ignored. The child is
// configured and prepared while the audio thread can't reach it yet, and only then entered into
// the array and the voices.
void ModulatorSynthGroup::ModulatorSynthGroupHandler::add (Processor* newProcessor, Processor*)
{
    auto* synth = dynamic_cast<ModulatorSynth*> (newProcessor);

    // The handler owns what it is given: a module refused here is deleted, not leaked.
    if (synth == nullptr || ! prepareNewChild (*synth))
    {
        delete newProcessor;
        return;
    }

    synth->setGroup (&group);
    synth->setInternalChainDisabled (ModulatorSynth::MidiProcessor, true);
    synth->setInternalChainDisabled (ModulatorSynth::EffectChain, true);

    if (synth->getModulationChains().size() > 0)
        synth->getModulationChains()[0].includeMonophonicValues = true;

    // A group that was prepared before passes its settings on now. Otherwise the child waits for
    // the group's own prepareToPlay, which reaches every child in the array.
    if (group.getLargestBlockSize() > 0)
        synth->prepareToPlay (group.getSampleRate(), group.getLargestBlockSize());

    synth->setParentProcessor (&group);

    {
        const ScopedTreeEditLock sl (&group);
        synth->setActiveInTree (group.isActiveInTree());
        group.children.add (synth);
        // The child was just appended, so its bit is the last index: the third child sets bit 2.
        // Without the bit it would receive no events.
        group.eventSet.setBit (group.children.size() - 1);

        for (int i = 0; i < group.getNumVoices(); ++i)
        {
            // The audio lock is taken anew for each voice, so the audio thread can get in between
            // two voices instead of waiting for the whole loop.
            LockHelpers::ScopedLockByType audioLock (group.getMainController(), LockHelpers::Type::AudioLock);
            static_cast<ModulatorSynthGroupVoice*> (group.getVoiceAt (i))->addChild (synth);
        }

        // A new child can turn an FM index that pointed to nothing into a valid one.
        group.checkFmState();
    }

    group.sendPooledChangeMessage();
    notifyListeners (Listener::ProcessorAdded, newProcessor);
}

void ModulatorSynthGroup::ModulatorSynthGroupHandler::remove (Processor* p, bool deleteProcessor)
{
    auto* synth = dynamic_cast<ModulatorSynth*> (p);

    // A processor that is not a child of this group is left untouched, even if deletion was asked
    // for.
    if (synth == nullptr || ! group.children.contains (synth))
        return;

    // Listeners are told while the processor is still in place, so they can drop their references
    // before it goes.
    notifyListeners (Listener::ProcessorRemoved, p);

    {
        const ScopedTreeEditLock sl (&group);

        for (int i = 0; i < group.getNumVoices(); ++i)
        {
            LockHelpers::ScopedLockByType audioLock (group.getMainController(), LockHelpers::Type::AudioLock);
            auto* v = static_cast<ModulatorSynthGroupVoice*> (group.getVoiceAt (i));
            v->releaseChildVoices (synth);
            v->removeChild (synth);
        }

        synth->setActiveInTree (false);
        // Takes the child out of the array without deleting it. Unless deleteProcessor is set, the
        // caller owns it from here on.
        group.children.removeObject (synth, false);
        group.checkFmState();
    }

    // Deletion comes last, when no voice and no array entry refers to the synth and the tree lock
    // has been released.
    if (deleteProcessor)
        delete p;
}

Processor* ModulatorSynthGroup::ModulatorSynthGroupHandler::getProcessor (int index)
{
    // Zero-based, unlike getChildByIndex, and null for an index out of range.
    return group.children[index];
}

const Processor* ModulatorSynthGroup::ModulatorSynthGroupHandler::getProcessor (int index) const
{
    return group.children[index];
}

int ModulatorSynthGroup::ModulatorSynthGroupHandler::getNumProcessors() const
{
    return group.children.size();
}

void ModulatorSynthGroup::ModulatorSynthGroupHandler::clear()
{
    notifyListeners (Listener::ChainCleared, nullptr);

    const ScopedTreeEditLock sl (&group);

    // No voice may keep a child voice of a module that is about to go.
    for (int i = 0; i < group.getNumVoices(); ++i)
    {
        LockHelpers::ScopedLockByType audioLock (group.getMainController(), LockHelpers::Type::AudioLock);
        auto* v = static_cast<ModulatorSynthGroupVoice*> (group.getVoiceAt (i));
        v->releaseChildVoices (nullptr);

        for (auto* c : group.children)
            v->removeChild (c);
    }

    for (int i = group.children.size(); --i >= 0;)
        group.children.remove (i, true);

    group.children.clear (true);
    // With no children left, neither FM index finds a synth, so this update turns fmReady off.
    group.checkFmState();
}

} // namespace taiv

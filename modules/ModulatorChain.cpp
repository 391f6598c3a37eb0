/*
 * Keeps a chain's modulators in two forms: owning arrays with an ordered list for the module tree,
 * and fixed active lists per family that the audio thread walks. The handler changes both when
 * modulators are added, removed or cleared, while a bypass change only moves a modulator in or out
 * of the active lists; the flags are recomputed after each such change. Starting a voice runs the
 * voice-start modulators first, stores their combined value, then starts the envelopes. Gain mode
 * multiplies values, while the other modes add them and, except for pan, raise two to the sum.
 */
#include "modules/ModulatorChain.h"

#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "modules/ProcessorWithExternalData.h"

#include <cmath>

namespace taiv
{

//==============================================================================
ModulatorChain::ModulatorChainHandler::ModulatorChainHandler (ModulatorChain* handledChain)
    : tableValueConverter (Modulation::getValueAsPercentageText),
      chain (handledChain)
{
}

// Clearing the master reference makes weak references to this bypass listener read null from here
// on, before the base classes are torn down.
ModulatorChain::ModulatorChainHandler::~ModulatorChainHandler()
{
    voiceStartList.clear();
    timeVariantList.clear();
    envelopeList.clear();
    allList.clear();
    monoEnvelopeList.clear();
    Processor::BypassListener::masterReference.clear();
}

// Tests the overall list first, then the one family list the modulator would enter. The four
// families could hold 4 x 32 = 128 entries but the overall list takes 96, so either limit can be
// reached first.
juce::String ModulatorChain::ModulatorChainHandler::checkRoomFor (Modulator* m) const
{
    // A full list is no obstacle for a modulator it already contains, because inserting it again
    // changes nothing.
    auto full = [m] (const auto& list) { return list.isFull() && ! list.contains (m); };

    if (full (allList))
        return "a modulator chain processes at most " + juce::String (numAllSlots) + " modulators";

    bool familyFull = false;

    if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
        familyFull = env->isMonophonic() ? full (monoEnvelopeList) : full (envelopeList);
    else if (dynamic_cast<TimeVariantModulator*> (m) != nullptr)
        familyFull = full (timeVariantList);
    else if (dynamic_cast<VoiceStartModulator*> (m) != nullptr)
        familyFull = full (voiceStartList);

    if (familyFull)
        return "a modulator chain processes at most " + juce::String (numFamilySlots) + " modulators of one kind";

    return {};
}

// Ignores the result of insert, so the caller has to run checkRoomFor first. Filing the same
// modulator twice is harmless, as the lists refuse duplicates.
void ModulatorChain::ModulatorChainHandler::fileActive (Modulator* m)
{
    allList.insert (m);

    if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
    {
        if (env->isMonophonic())
        {
            // The envelope is also taken out of the opposite list, so filing it again after its
            // monophonic state has changed moves it instead of leaving it in both.
            monoEnvelopeList.insert (m);
            envelopeList.remove (m);
        }
        else
        {
            monoEnvelopeList.remove (m);
            envelopeList.insert (m);
        }
    }
    else if (dynamic_cast<TimeVariantModulator*> (m) != nullptr)
    {
        timeVariantList.insert (m);
    }
    else if (dynamic_cast<VoiceStartModulator*> (m) != nullptr)
    {
        voiceStartList.insert (m);
    }
}

// Removing a modulator that isn't filed does nothing, so this can be called in either state. The
// caller runs updateFlags afterwards.
void ModulatorChain::ModulatorChainHandler::unfileActive (Modulator* m)
{
    allList.remove (m);

    if (dynamic_cast<EnvelopeModulator*> (m) != nullptr)
    {
        // Both envelope lists are tried, because isMonophonic may answer differently now than when
        // the envelope was filed.
        envelopeList.remove (m);
        monoEnvelopeList.remove (m);
    }
    else if (dynamic_cast<TimeVariantModulator*> (m) != nullptr)
    {
        timeVariantList.remove (m);
    }
    else if (dynamic_cast<VoiceStartModulator*> (m) != nullptr)
    {
        voiceStartList.remove (m);
    }
}

void ModulatorChain::ModulatorChainHandler::updateFlags() noexcept
{
    hasVoiceStartMods = ! voiceStartList.isEmpty();
    hasEnvelopes = ! envelopeList.isEmpty();
    hasTimeVariantMods = ! timeVariantList.isEmpty();
    hasMonoEnvelopes = ! monoEnvelopeList.isEmpty();
    hasAnyMods = ! allList.isEmpty();

    // Asked per voice and block by the gain chains; the answer only changes with the list.
    allEnvelopesGiveOne = hasEnvelopes;
    // Starting from hasEnvelopes makes the result false for an empty list; after that a single
    // envelope that can differ from 1 turns it false. The cast relies on only envelopes being
    // filed in this list.
    envelopeList.forEach ([this] (Modulator* m) { allEnvelopesGiveOne = allEnvelopesGiveOne && static_cast<EnvelopeModulator*> (m)->alwaysGivesOne(); });
}

void ModulatorChain::ModulatorChainHandler::add (Processor* newProcessor, Processor* siblingToInsertBefore)
{
    auto* m = dynamic_cast<Modulator*> (newProcessor);

    if (m == nullptr)
    {
        if (newProcessor != nullptr)
        {
            ModulatorChain::reportRestoreFailure ("Cannot add \"" + newProcessor->getId() + "\" to \"" + chain->getId()
                                                  + "\": only modulators belong into a modulator chain");
            // The handler owns what it is given even when it refuses it, so the caller must not
            // use the pointer after a refused add.
            delete newProcessor;
        }

        return;
    }

    // A modulator the audio thread could not see would be saved but never heard:
    // refuse it instead, and say why.
    const auto noRoom = checkRoomFor (m);

    if (noRoom.isNotEmpty())
    {
        ModulatorChain::reportRestoreFailure ("Cannot add \"" + m->getId() + "\" to \"" + chain->getId() + "\": " + noRoom);
        delete m;
        return;
    }

    auto* mc = chain->getMainController();

    {
        // Processing stays off while the chain changes, however many others hold it off.
        MainControllerBase::ScopedProcessingHold hold (mc);

        m->setColour (chain->getColour());

        // The first getNumInternalChains() children are treated as the internal chains, and they
        // take this chain's colour rather than the modulator's own.
        for (int i = 0; i < m->getNumInternalChains(); ++i)
            if (auto* internal = dynamic_cast<Modulator*> (m->getChildProcessor (i)))
                internal->setColour (chain->getColour());

        m->setConstrainerForAllInternalChains (chain->getFactoryType() != nullptr ? chain->getFactoryType()->getConstrainer()
                                                                                 : nullptr);
        m->addBypassListener (this);

        // Done before the modulator enters the active lists, so that it is already prepared when
        // the audio thread first finds it there.
        if (chain->isInitialised())
            m->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

        // The index is -1 without a sibling and also when the sibling isn't in this chain;
        // inserting at a negative index appends. The order applies to allModulators only, as the
        // active lists take new entries at their end.
        const auto siblingIndex = siblingToInsertBefore != nullptr
                                      ? chain->allModulators.indexOf (dynamic_cast<Modulator*> (siblingToInsertBefore))
                                      : -1;

        m->setParentProcessor (chain);

        {
            // The owning array, the active lists, allModulators and the flags change under one
            // lock, so a render that respects it never sees them disagree.
            const ScopedTreeEditLock sl (chain);

            m->setActiveInTree (chain->isActiveInTree());

            if (auto* vs = dynamic_cast<VoiceStartModulator*> (m))
            {
                chain->voiceStartModulators.add (vs);
                voiceStartList.insert (m);
            }
            else if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
            {
                chain->envelopeModulators.add (env);

                if (env->isMonophonic())
                    monoEnvelopeList.insert (m);
                else
                    envelopeList.insert (m);
            }
            else if (auto* tv = dynamic_cast<TimeVariantModulator*> (m))
            {
                chain->timeVariantModulators.add (tv);
                timeVariantList.insert (m);
            }

            allList.insert (m);
            chain->allModulators.insert (siblingIndex, m);
            updateFlags();
        }

        if (auto* ltp = dynamic_cast<LookupTableProcessor*> (m))
        {
            // The converter can outlive the modulator, so it holds a weak reference and looks up
            // the intensity at each call; the displayed text then follows later intensity changes.
            // The chain's own converter is copied now, so replacing tableValueConverter later
            // doesn't reach this modulator.
            juce::WeakReference<Processor> weakModulator (m);
            const auto chainConverter = tableValueConverter;
            const bool additive = chain->getMode() == PitchMode || chain->getMode() == PanMode;

            ltp->addYValueConverter ([weakModulator, chainConverter, additive] (float v)
            {
                auto* mod = dynamic_cast<Modulation*> (weakModulator.get());

                if (mod == nullptr)
                    return Modulation::getValueAsPercentageText (v);

                const auto i = mod->getIntensity();
                float x;

                // Converts the table value to the modulator's effect. In an additive chain with
                // intensity 12, a value of 0.75 becomes 9, or 0.25 * 12 * 2 = 6 if bipolar.
                // Otherwise intensity 0.4 and value 0.5 give 0.6 + 0.2 = 0.8, so zero intensity
                // always gives 1.
                if (additive)
                    x = mod->isBipolar() ? (v - 0.5f) * i * 2.0f : v * i;
                else
                    x = (1.0f - i) + v * i;

                return chainConverter ? chainConverter (x) : Modulation::getValueAsPercentageText (x);
            }, m);
        }

        chain->sendChangeMessage();
    }

    // Listeners are called after the lock and the processing hold of this call have been released.
    notifyListeners (Listener::ProcessorAdded, m);
    notifyPostEventListeners (Listener::ProcessorAdded, m);
}

// With deleteProcessor false the modulator is only detached and the caller becomes its owner. A
// modulator that isn't in this chain is left alone, and no listener is told.
void ModulatorChain::ModulatorChainHandler::remove (Processor* processorToBeRemoved, bool deleteProcessor)
{
    auto* m = dynamic_cast<Modulator*> (processorToBeRemoved);

    if (m == nullptr || ! chain->allModulators.contains (m))
        return;

    // Sent while the modulator is still alive and still in the chain, so listeners can look at it.
    // The second notification passes null because the modulator may be deleted by then.
    notifyListeners (Listener::ProcessorRemoved, m);

    {
        const ScopedTreeEditLock sl (chain);

        m->setActiveInTree (false);
        m->removeBypassListener (this);
        unfileActive (m);

        chain->allModulators.removeFirstMatchingValue (m);
        // Only one of the three arrays holds the modulator, and the other calls find nothing.
        // Passing false keeps it alive until the lock is released.
        chain->timeVariantModulators.removeObject (m, false);
        chain->envelopeModulators.removeObject (m, false);
        chain->voiceStartModulators.removeObject (m, false);
        updateFlags();
    }

    if (deleteProcessor)
        delete m;

    notifyPostEventListeners (Listener::ProcessorRemoved, nullptr);
}

Processor* ModulatorChain::ModulatorChainHandler::getProcessor (int processorIndex)
{
    // An index out of range gives null, as the array checks its bounds.
    return chain->allModulators[processorIndex];
}

const Processor* ModulatorChain::ModulatorChainHandler::getProcessor (int processorIndex) const
{
    return chain->allModulators[processorIndex];
}

int ModulatorChain::ModulatorChainHandler::getNumProcessors() const
{
    return chain->allModulators.size();
}

void ModulatorChain::ModulatorChainHandler::clear()
{
    notifyListeners (Listener::ChainCleared, nullptr);

    juce::OwnedArray<Modulator> envelopes, timeVariant, voiceStart;

    {
        // The render walks these lists: they change only under the locks, and
        // the modulators die after the locks are released, as in remove.
        const ScopedTreeEditLock sl (chain);

        for (auto* m : chain->allModulators)
            m->setActiveInTree (false);

        voiceStartList.clear();
        timeVariantList.clear();
        envelopeList.clear();
        allList.clear();
        monoEnvelopeList.clear();
        updateFlags();

        chain->allModulators.clear();
        // Swapping only exchanges storage, so nothing is deleted here. The chain is left with the
        // empty arrays, and the locals delete the modulators when the function returns.
        chain->envelopeModulators.swapWith (envelopes);
        chain->timeVariantModulators.swapWith (timeVariant);
        chain->voiceStartModulators.swapWith (voiceStart);
    }
}

void ModulatorChain::ModulatorChainHandler::bypassStateChanged (Processor* p, bool isBypassed)
{
    auto* m = dynamic_cast<Modulator*> (p);

    if (m == nullptr)
        return;

    if (isBypassed)
    {
        unfileActive (m);
    }
    else
    {
        const auto noRoom = checkRoomFor (m);

        if (noRoom.isNotEmpty())
        {
            // Kept out of the lists, visibly: it stays bypassed rather than silently unheard.
            ModulatorChain::reportRestoreFailure ("Cannot enable \"" + m->getId() + "\" in \"" + chain->getId() + "\": " + noRoom);
            // An envelope that changed its monophonic state can still be filed in its old list
            // while the new one is full, so it is taken out of all of them before it is bypassed.
            unfileActive (m);
            updateFlags();
            m->setBypassed (true, juce::sendNotification);
            return;
        }

        fileActive (m);
    }

    updateFlags();

    // A script's note callback bypasses a modulator on the audio thread,
    // which holds the audio lock the listeners may wait for and takes no
    // heap: they hear of it on the message thread (the post takes neither,
    // its place made with the modulator), once for the changes made until then.
    if (auto* mc = chain->getMainController(); mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::AudioThread)
    {
        mc->getLockFreeDispatcher().post (m->bypassChangeToTell);
        return;
    }

    tellBypassChange (m);
}

Dispatchable::Status ModulatorChain::ModulatorChainHandler::tellBypassChangeOf (Dispatchable* d)
{
    // The modulator itself is the posted object, so its chain is looked up through the parent on
    // delivery. Without a parent chain nobody is told, and the post still counts as done.
    if (auto* modulator = dynamic_cast<Modulator*> (d))
        if (auto* parent = dynamic_cast<ModulatorChain*> (modulator->getParent()))
            parent->getModulatorHandler().tellBypassChange (modulator);

    return Dispatchable::Done;
}

void ModulatorChain::ModulatorChainHandler::tellBypassChange (Modulator* m)
{
    notifyListeners (Listener::ProcessorBypassChanged, m);
    notifyPostEventListeners (Listener::ProcessorBypassChanged, m);
}

//==============================================================================
ModulatorChain::ModulatorChain (MainControllerBase* mc, const juce::String& id, int numVoices, Mode m, Processor* o)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices),
      handler (this),
      owner (o)
{
    // Room for every voice bit up front, so the audio thread never grows it.
    activeVoices.setBit (maxVoices);
    // Clearing the bit keeps the storage, and the highest set bit no longer points past the valid
    // voice indices 0 to 255.
    activeVoices.clearBit (maxVoices);

    // setMode creates the factory type before it compares modes, so this call provides one even if
    // the mode is already m.
    setMode (m, juce::dontSendNotification);
    lastVoiceValues.fill (1.0f);

    // An id with characters an identifier can't hold leaves chainIdentifier null.
    if (Processor::isIdentifierCharacters (id))
        chainIdentifier = juce::Identifier (id);

    setEditorState (Processor::Visible, false);
}

ModulatorChain::~ModulatorChain()
{
    handler.clearAsync (this);

    chainIdentifier = {};
    // These are plain pointers to modulators the three family arrays own, so they are dropped
    // before the objects are deleted.
    allModulators.clear();
    timeVariantModulators.clear (true);
    envelopeModulators.clear (true);
    voiceStartModulators.clear (true);
}

void ModulatorChain::setFactoryType (FactoryType* newFactoryType)
{
    // Takes ownership. Resetting to the pointer already held would delete the object and keep its
    // dangling address.
    if (newFactoryType != factory.get())
        factory.reset (newFactoryType);
}

juce::Colour ModulatorChain::getColour() const
{
    // A colour value of zero means none was set, and the mode then picks the default.
    if (colour.getARGB() != 0)
        return colour;

    return mode == GainMode ? juce::Colour (0xFFBE952C) : juce::Colour (0xFF7559A4);
}

void ModulatorChain::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);
    blockSize = samplesPerBlock;

    // Walks the owning arrays instead of the active lists, so a bypassed envelope or time-variant
    // modulator is prepared too and can be enabled later.
    for (auto* e : envelopeModulators)
        e->prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* t : timeVariantModulators)
        t->prepareToPlay (sampleRate, samplesPerBlock);
}

void ModulatorChain::setMode (Mode newMode, juce::NotificationType notify)
{
    setFactoryType (new ModulatorChainFactoryType (getVoiceAmount(), (int) newMode, owner.get()));

    if (newMode == mode)
        return;

    Modulation::setMode (newMode, notify);

    // Bypassed modulators get the new mode as well, so they match the chain when they are enabled
    // again.
    for (auto* m : allModulators)
        if (auto* modulation = dynamic_cast<Modulation*> (m))
            modulation->setMode (newMode, notify);
}

//==============================================================================
float ModulatorChain::combineVoiceStartValues (int voiceIndex) const noexcept
{
    if (mode == GainMode)
    {
        float value = 1.0f;

        // Factors multiply: 0.5 and 0.8 give 0.4, and an empty list leaves the neutral 1.
        handler.voiceStartList.forEach ([&] (Modulator* m)
        {
            auto* vs = static_cast<VoiceStartModulator*> (m);
            value *= vs->applyIntensity (vs->getVoiceStartValue (voiceIndex));
        });

        return value;
    }

    float sum = 0.0f;

    handler.voiceStartList.forEach ([&] (Modulator* m)
    {
        auto* vs = static_cast<VoiceStartModulator*> (m);
        sum += vs->getBipolarValue (vs->getVoiceStartValue (voiceIndex)) * vs->getIntensity();
    });

    // Every additive mode but pan turns the sum into a factor, mode 3 included.
    return mode == PanMode ? sum : exp2f (sum);
}

// The voice index must lie within 0 to maxVoices - 1: it indexes a fixed array unchecked, and a
// higher bit could make activeVoices allocate on the audio thread.
float ModulatorChain::startVoice (int voiceIndex)
{
    activeVoices.setBit (voiceIndex);
    setLastStartedVoice (voiceIndex);

    // Must come before getConstantVoiceValue, which reads the values these calls compute for the
    // voice.
    handler.voiceStartList.forEach ([voiceIndex] (Modulator* m) { static_cast<VoiceStartModulator*> (m)->startVoice (voiceIndex); });

    const auto v = getConstantVoiceValue (voiceIndex);
    lastVoiceValues[(size_t) voiceIndex] = v;
    displayValues[1] = v;
    // Counted from 1 in pan mode too: only the buffered chain's constant check reads it.
    monophonicStartValue = 1.0f;

    if (mode == GainMode)
    {
        float e = v;

        handler.envelopeList.forEach ([&] (Modulator* m)
        {
            auto* env = static_cast<EnvelopeModulator*> (m);
            e *= env->applyIntensity (env->startVoice (voiceIndex));
            env->setLastStartedVoice (voiceIndex);
        });

        // Monophonic envelopes are started for each voice too, but their product goes to
        // monophonicStartValue and stays out of the returned value.
        handler.monoEnvelopeList.forEach ([&] (Modulator* m)
        {
            auto* env = static_cast<EnvelopeModulator*> (m);
            monophonicStartValue *= env->applyIntensity (env->startVoice (voiceIndex));
            env->setLastStartedVoice (voiceIndex);
        });

        return e;
    }

    float sum = 0.0f;

    // Envelope contributions of 0.5 and 0.25 sum to 0.75, which pan mode returns unchanged and the
    // other modes turn into 2^0.75, about 1.68.
    handler.envelopeList.forEach ([&] (Modulator* m)
    {
        auto* env = static_cast<EnvelopeModulator*> (m);
        sum += env->getBipolarValue (env->startVoice (voiceIndex)) * env->getIntensity();
        env->setLastStartedVoice (voiceIndex);
    });

    handler.monoEnvelopeList.forEach ([&] (Modulator* m)
    {
        auto* env = static_cast<EnvelopeModulator*> (m);
        monophonicStartValue += env->getBipolarValue (env->startVoice (voiceIndex)) * env->getIntensity();
        env->setLastStartedVoice (voiceIndex);
    });

    return mode == PanMode ? sum : exp2f (sum);
}

void ModulatorChain::stopVoice (int voiceIndex)
{
    if (voiceIndex >= 0 && voiceIndex <= activeVoices.getHighestBit())
        activeVoices.clearBit (voiceIndex);

    // The envelopes are told even if the voice bit wasn't set. With polyphonic envelopes,
    // isPlaying follows them and not the bit, so a release can sound on after this call.
    handler.envelopeList.forEach ([voiceIndex] (Modulator* m) { static_cast<EnvelopeModulator*> (m)->stopVoice (voiceIndex); });
    handler.monoEnvelopeList.forEach ([voiceIndex] (Modulator* m) { static_cast<EnvelopeModulator*> (m)->stopVoice (voiceIndex); });
}

// Leaves the voice bit alone; stopVoice is what clears it.
void ModulatorChain::reset (int voiceIndex)
{
    handler.envelopeList.forEach ([voiceIndex] (Modulator* m) { static_cast<EnvelopeModulator*> (m)->reset (voiceIndex); });
    handler.monoEnvelopeList.forEach ([voiceIndex] (Modulator* m) { static_cast<EnvelopeModulator*> (m)->reset (voiceIndex); });
}

bool ModulatorChain::isPlaying (int voiceIndex) const
{
    if (isBypassed())
        return false;

    // hasEnvelopes covers polyphonic envelopes only, so a chain with just monophonic ones also
    // reports the voice as playing from startVoice until stopVoice.
    if (! handler.hasEnvelopes)
        return activeVoices[voiceIndex];

    // One finished envelope is enough to end the voice, even while others still run. A plain loop
    // allows the early return that forEach doesn't offer.
    for (int i = 0; i < handler.envelopeList.size() && handler.envelopeList[i] != nullptr; ++i)
        if (! static_cast<EnvelopeModulator*> (handler.envelopeList[i])->isPlaying (voiceIndex))
            return false;

    return true;
}

void ModulatorChain::handleEvent (const TaivEvent& e)
{
    // The chain stops its voices first; the active modulators then receive the same event,
    // all-notes-off included.
    if (e.isAllNotesOff())
        allNotesOff();

    handler.allList.forEach ([&e] (Modulator* m) { m->handleEvent (e); });
}

void ModulatorChain::allNotesOff()
{
    if (isBypassed())
        return;

    // Goes through all voice indices, not just the started ones. The loop is skipped when the
    // active modulators are time-variant only, or there are none.
    if (handler.hasVoiceStartMods || handler.hasEnvelopes || handler.hasMonoEnvelopes)
        for (int v = 0; v < getVoiceCount(); ++v)
            stopVoice (v);
}

} // namespace taiv

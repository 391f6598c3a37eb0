/*
 * Turns held MIDI keys into a timed sequence of notes whose pitch, velocity and length come from
 * three slider packs. Key events keep the held-key lists up to date. The first key calls
 * playNextStep, which starts the synth timer, and each timer tick plays a further step until no
 * key is left. Control, bypass and MPE changes do not touch the lists themselves: they are posted
 * as commands, and beforeCallbacks applies them. The step shown on the interface goes the other
 * way, stored by the playing code and picked up by updateDisplay.
 */
#include "scripting/processors/Arpeggiator.h"

#include "controller/MainController.h"
#include "core/ids/TempoSyncer.h"
#include "core/util/CheckedNumber.h"
#include "modules/ModulatorSynth.h"
#include "scripting/api/ComplexDataScriptComponent.h"

namespace taiv
{

namespace
{
using SliderPack = ScriptingApi::Content::ScriptSliderPack;

constexpr int displayIntervalMs = 50;

// Keeps the low eight bits, read as signed. A note pushed past 127 turns negative instead of
// landing on another playable note: 127 + 12 = 139 becomes -117, which sendNoteOn then skips.
int8_t wrap8 (int v) noexcept { return (int8_t) (uint8_t) (v & 0xff); }

// Combo box values count from 1 and the first item is the special one, so channel c has the value
// c + 1. onControl takes 1 off again: 1 becomes 0 (no fixed channel) and 17 becomes 16.
juce::String channelItems (const char* first)
{
    juce::StringArray items (first);

    for (int c = 1; c <= 16; ++c)
        items.add ("Channel " + juce::String (c));

    return items.joinIntoString ("\n");
}

// Starting the channels at 2 makes an item's value equal to its channel, so onControl needs no
// offset here; the value 1 is left for "Inactive".
juce::String mpeChannelItems()
{
    juce::StringArray items ("Inactive");

    for (int c = 2; c <= 16; ++c)
        items.add ("Channel " + juce::String (c));

    return items.joinIntoString ("\n");
}
} // namespace

Arpeggiator::Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    random.setSeedRandomly();
    addBypassListener (this);
    runInitialisation();

    if (auto* mpe = getMPEData())
        mpe->addListener (this);

    // This timer serves the display only. The steps are timed by the synth's own timer, which
    // playNextStep starts.
    startTimer (displayIntervalMs);
}

// The timer and the MPE listener go first, so neither calls into an object half taken apart. Weak
// references are cleared before the members are destroyed.
Arpeggiator::~Arpeggiator()
{
    stopTimer();

    if (auto* mpe = getMPEData())
        mpe->removeListener (this);

    removeBypassListener (this);
    masterReference.clear();
}

//==============================================================================
void Arpeggiator::onInit()
{
    auto& content = getContent();
    content.setWidth (800);
    content.setHeight (550);

    // The control handlers set these again from the restored values.
    inputChannel = 0;
    outputChannel = 0;
    consumeInputNotes = true;
    mpeStartChannel = 2;
    mpeEndChannel = 16;

    // The first run has no notes to end and resets directly. Later runs go through the Init
    // command, which also ends what is sounding before it forgets the event ids.
    if (initialised)
        postCommand (CommandType::Init); // a restore: the audio thread owns the lists
    else
        resetState();

    // onInit can run more than once, so a name already in the list is not added again.
    auto addId = [this] (const char* parameterId) { parameterNames.addIfNotAlreadyThere (parameterId); };

    bypassButton = addButton ("BypassButton", 0, 10);
    set (bypassButton, "width", 74);
    set (bypassButton, "text", "Bypass");
    bypassButton->setValue (0);
    addId ("Bypass");

    resetButton = addButton ("ResetButton", 74, 10);
    set (resetButton, "isMomentary", true);
    set (resetButton, "width", 64);
    set (resetButton, "text", "Reset");
    set (resetButton, "tooltip", "Stops the current sequence if pressed");
    resetButton->setValue (0);
    addId ("Reset");

    numStepSlider = addKnob ("NumStepSlider", 10, 110);
    set (numStepSlider, "text", "Num Steps");
    set (numStepSlider, "min", 1);
    set (numStepSlider, "max", 128);
    set (numStepSlider, "stepSize", 1);
    set (numStepSlider, "defaultValue", 4);
    numStepSlider->setValue (4);
    addId ("NumSteps");

    stepReset = addKnob ("StepReset", 10, 170);
    set (stepReset, "text", "Step Reset");
    set (stepReset, "max", 128);
    set (stepReset, "stepSize", 1);
    stepReset->setValue (0);
    addId ("StepReset");

    stepSkipSlider = addKnob ("StepSkipSlider", 10, 230);
    set (stepSkipSlider, "text", "Stride");
    set (stepSkipSlider, "min", -12);
    set (stepSkipSlider, "max", 12);
    set (stepSkipSlider, "stepSize", 1);
    set (stepSkipSlider, "middlePosition", 0);
    stepSkipSlider->setValue (1);
    addId ("Stride");

    sortKeysButton = addButton ("SortKeysButton", 10, 300);
    set (sortKeysButton, "text", "Sort Keys");
    sortKeysButton->setValue (0);
    addId ("SortKeys");

    speedKnob = addKnob ("SpeedKnob", 10, 340);
    set (speedKnob, "mode", "TempoSync");
    set (speedKnob, "text", "Speed");
    speedKnob->setValue ((int) TempoSyncer::Sixteenth);
    addId ("Tempo");

    sequenceComboBox = addComboBox ("SequenceComboBox", 10, 410);
    set (sequenceComboBox, "text", "Direction");
    set (sequenceComboBox, "items", "Up\nDown\nUp-Down\nDown-Up\nRandom\nChords");
    sequenceComboBox->setValue (1);
    addId ("Direction");

    octaveRange = addKnob ("OctaveRange", 10, 445);
    set (octaveRange, "min", -2);
    set (octaveRange, "max", 4);
    set (octaveRange, "stepSize", 1);
    octaveRange->setValue (0);
    addId ("OctaveRange");

    shuffle = addKnob ("Shuffle", 150, 445);
    set (shuffle, "mode", "NormalizedPercentage");
    shuffle->setValue (0);
    addId ("Shuffle");

    currentValue = addKnob ("CurrentValue", 160, 400);
    set (currentValue, "width", 512);
    set (currentValue, "height", 16);
    set (currentValue, "max", 4);
    set (currentValue, "bgColour", (juce::int64) 0x13ffffff);
    set (currentValue, "itemColour", (juce::int64) 0x28ffffff);
    set (currentValue, "itemColour2", 0);
    set (currentValue, "saveInPreset", false);
    set (currentValue, "style", "Horizontal");
    set (currentValue, "enabled", false);
    set (currentValue, "stepSize", 1);
    currentValue->setValue (0);
    addId ("CurrentStep");

    enableTie = addButton ("EnableTie", 0, 70);
    set (enableTie, "text", "Tie 100%");
    set (enableTie, "width", 85);
    set (enableTie, "tooltip", "Ties steps with 100% length to the next note");
    enableTie->setValue (1);
    addId ("EnableTieNotes");

    auto* packBg = addPanel ("packBg", 150, 5);
    set (packBg, "width", 532);
    set (packBg, "height", 422);

    // Builds one of the three step lanes and registers it at the parent under its index (0 pitch,
    // 1 velocity, 2 length). The default value is set on the data after registration in every
    // case, and for velocity and length before it as well. Returns null when the pack could not be
    // added, which the reading helpers allow for.
    auto makePack = [this] (const char* name, int y, int index, float defaultValue, int min, int max, bool defaultAfterRegistration)
    {
        auto* pack = addSliderPack (name, 160, y);

        if (pack == nullptr)
            return pack;

        if (! defaultAfterRegistration)
            if (auto* data = pack->getShownPack())
                data->setDefaultValue (defaultValue);

        pack->registerAtParent (index);

        if (auto* data = pack->getShownPack())
            data->setDefaultValue (defaultValue);

        set (pack, "defaultValue", defaultValue);
        set (pack, "width", 512);
        set (pack, "min", min);
        set (pack, "max", max);
        set (pack, "sliderAmount", 4);
        set (pack, "stepSize", 1);
        pack->setAllValues (defaultValue);
        return pack;
    };

    semiToneSliderPack = makePack ("SemiToneSliderPack", 30, 0, 0.0f, -24, 24, true);
    velocitySliderPack = makePack ("VelocitySliderPack", 160, 1, 127.0f, 1, 127, false);
    lengthSliderPack = makePack ("LengthSliderPack", 290, 2, 75.0f, 0, 100, false);

    channelSelector = addComboBox ("ChannelSelector", 300, 460);
    set (channelSelector, "items", "");
    set (channelSelector, "items", channelItems ("All Channels"));
    set (channelSelector, "tooltip", "The MIDI channel that is fed into the arpeggiator.");
    channelSelector->setValue (1);
    addId ("InputChannel");

    outputChannelSelector = addComboBox ("OutputChannelSelector", 300, 515);
    set (outputChannelSelector, "items", "");
    set (outputChannelSelector, "items", channelItems ("Use input channel"));
    set (outputChannelSelector, "tooltip", "The MIDI channel that is used for the arpeggiated notes");
    outputChannelSelector->setValue (1);
    addId ("OutputChannel");

    mpeStart = addComboBox ("MPEStartChannel", 450, 460);
    set (mpeStart, "items", "");
    set (mpeStart, "items", mpeChannelItems());
    mpeStart->setValue (2);
    addId ("MPEStartChannel");

    mpeEnd = addComboBox ("MPEEndChannel", 450, 515);
    set (mpeEnd, "text", "MPE End Channel");
    set (mpeEnd, "items", "");
    set (mpeEnd, "items", mpeChannelItems());
    mpeEnd->setValue (16);

    holdButton = addButton ("Hold", 85, 70);
    set (holdButton, "width", 60);
    set (holdButton, "tooltip", "Holds the sequence if the sustain pedal is pressed");
    holdButton->setValue (0);
    addId ("Hold");

    auto addLabelAbove = [this] (const char* name, ScriptComponent* target, const char* text)
    {
        if (target == nullptr)
            return;

        const auto x = checkedInt (target->getScriptObjectProperty ("x"), 0);
        // The lower limit leaves room for the 20 pixels taken off below, so y - 20 cannot overflow
        // an int.
        const auto y = checkedInt (target->getScriptObjectProperty ("y"), 0, std::numeric_limits<int>::min() + 20);
        auto* label = addLabel (name, x, y - 20);
        set (label, "width", target->getScriptObjectProperty ("width"));
        set (label, "height", 20);
        set (label, "text", text);
        set (label, "alignment", "left");
        set (label, "saveInPreset", false);
        set (label, "fontName", "Oxygen");
        set (label, "fontStyle", "Bold");
        set (label, "editable", false);
        set (label, "multiline", false);
    };

    addLabelAbove ("NoteLabel", semiToneSliderPack, "Note Numbers");
    addLabelAbove ("VeloLabel", velocitySliderPack, "Velocity");
    addLabelAbove ("LengthLabel", lengthSliderPack, "Note Length");
    addLabelAbove ("MIDILabel1", channelSelector, "Input Channel");
    addLabelAbove ("MIDILabel2", outputChannelSelector, "Output Channel");
    addLabelAbove ("MIDILabel3", mpeStart, "MPE Start Channel");
    addLabelAbove ("MIDILabel4", mpeEnd, "MPE End Channel");

    initialised = true;
}

// Puts keys, sequence, ids and position back to their starting values. It sends no note-offs: once
// the id counts are zero the notes behind them can no longer be ended from here, so a caller with
// notes sounding must call stopCurrentNotes first.
void Arpeggiator::resetState() noexcept
{
    userHeldKeys.clear();
    userHeldKeysSorted.clear();
    releasedWhileHolding.clear();
    sequence.clear();
    sequenceSorted.clear();
    numTiedEventIds = 0;
    numChordEventIds = 0;
    lastStepFirstId = 0;
    lastStepCount = 0;
    currentNote = {};
    currentVelocity = 0;
    currentNoteLengthSamples = 0;
    // An 80th of a second, the shortest time a note is held: 600 samples at 48000 Hz.
    minNoteLengthSamples = checkedInt (getRootSampleRate() / 80.0, 0, 0);
    stepDurationSeconds = 1.0;
    currentIndex = 0;
    direction = 1;
    currentStep = 0;
    stepsSinceReset = 0;
    directionMode = 1;
    randomDirection = false;
    playing = false;
    tiePending = false;
    swingToggle = false;
    lastChordStartTime = 0.0;
    holdActive = false;
    // The neutral positions: slide in the middle, no pressure, and 8192 as the centre of the
    // 14-bit pitch bend.
    mpeSlide.fill (64);
    mpePress.fill (0);
    mpeGlide.fill (8192);
    setDisplayedStep (0);
}

//==============================================================================
void Arpeggiator::postCommand (CommandType t, int value) noexcept
{
    // Several threads may post, while the queue takes only one writer at a time, so writers
    // exclude each other here. The reading side never waits for this lock.
    const juce::SpinLock::ScopedLockType sl (commandWriteLock);

    // A command enters the queue only while no backlog is pending. Otherwise a newer change could
    // be applied ahead of older ones still waiting in the backlog.
    if (! backlog.pending)
    {
        int start1, size1, start2, size2;
        commandFifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 > 0)
        {
            commands[(size_t) (size1 > 0 ? start1 : start2)] = { t, value };
            commandFifo.finishedWrite (1);
            return;
        }
    }

    // No event has come for a queue's worth of changes. From here until the
    // audio thread takes the backlog every change folds into it, so nothing
    // newer reaches the queue ahead of it.
    backlog.add ({ t, value });
    // Release pairs with the acquire load in applyPendingCommands: a reader that sees the flag
    // also sees every command queued before it.
    backlogPending.store (true, std::memory_order_release);
}

// Folds a command into a fixed set of flags and latest values, so any number of changes fits
// without allocating. What a later command would undo is dropped at once: step 5 followed by a
// channel change leaves no step, while a channel change followed by step 5 keeps it.
void Arpeggiator::Backlog::add (const Command& c) noexcept
{
    pending = true;

    switch (c.type)
    {
        case CommandType::Init:
            // Init sets direction, hold and step back as the controls now show them.
            init = true;
            // Init already resets the position as a channel change would, so that flag can go.
            // clearAndStop and mpeChanged stay set because they also request all notes off, which
            // Init does not.
            channelChange = hasDirection = hasHold = holdReleased = hasStep = false;
            break;

        case CommandType::ClearAndStop: clearAndStop = true; hasStep = false; break;
        case CommandType::ChannelChange: channelChange = true; hasStep = false; break;
        case CommandType::MpeChanged: mpeChanged = true; hasStep = false; break;
        case CommandType::Direction: hasDirection = true; direction = c.value; break;

        case CommandType::Hold:
            // A release has to survive a later press, since it drops the keys let go in the
            // meantime. Hold 0 followed by hold 1 is applied as both, in that order; keeping only
            // the last value would leave those keys playing.
            holdReleased = holdReleased || c.value == 0;
            hasHold = true;
            hold = c.value;
            break;

        case CommandType::SetStep: hasStep = true; step = c.value; break;
    }
}

// Applies waiting commands in the order they were posted: first the queue, then the backlog, if
// there is one.
void Arpeggiator::applyPendingCommands() noexcept
{
    auto drainQueue = [this]
    {
        while (commandFifo.getNumReady() > 0)
        {
            int start1, size1, start2, size2;
            commandFifo.prepareToRead (1, start1, size1, start2, size2);
            // Copied out before finishedRead, because from then on a writer may reuse the slot.
            const auto c = commands[(size_t) (size1 > 0 ? start1 : start2)];
            commandFifo.finishedRead (1);
            applyCommand (c);
        }
    };

    drainQueue();

    if (! backlogPending.load (std::memory_order_acquire))
        return;

    // Writers left the queue once the backlog began: what it still holds
    // (written before the flag) is older than the backlog.
    drainQueue();
    // The backlog is copied and cleared under the lock but applied after it is released, so
    // writers are not kept spinning while notes are stopped. Commands they queue meanwhile are
    // newer and wait for the next drain.
    Backlog taken;

    {
        // A writer holds the lock only to post one change: try again at the next event.
        const juce::SpinLock::ScopedTryLockType tl (commandWriteLock);

        if (! tl.isLocked())
            return;

        taken = backlog;
        backlog = {};
        backlogPending.store (false, std::memory_order_relaxed);
    }

    applyBacklog (taken);
}

// Replays the folded changes in a fixed order instead of the order they came in. The resets run
// first, as they put the step back to 0, and the chosen step comes last so that none of them
// overwrites it.
void Arpeggiator::applyBacklog (const Backlog& b) noexcept
{
    if (b.init)
        applyCommand ({ CommandType::Init });

    if (b.mpeChanged)
        applyCommand ({ CommandType::MpeChanged });

    if (b.clearAndStop)
        applyCommand ({ CommandType::ClearAndStop });

    if (b.channelChange)
        applyCommand ({ CommandType::ChannelChange });

    if (b.hasDirection)
    {
        applyCommand ({ CommandType::Direction, b.direction });

        // A reset among the folded changes starts from the direction now chosen.
        if (b.init || b.mpeChanged || b.clearAndStop || b.channelChange)
            resetStepPosition();
    }

    if (b.holdReleased)
        applyCommand ({ CommandType::Hold, 0 });

    // When the last value was a release too, this second call finds the hold state unchanged and
    // does nothing.
    if (b.hasHold)
        applyCommand ({ CommandType::Hold, b.hold });

    if (b.hasStep)
        applyCommand ({ CommandType::SetStep, b.step });
}

// Changes the keys, notes and position directly, so it belongs on the thread that runs the note
// callbacks; other threads go through postCommand.
void Arpeggiator::applyCommand (const Command& c) noexcept
{
    switch (c.type)
    {
        case CommandType::Init:
            // Must come before resetState, which forgets the event ids the note-offs need.
            stopCurrentNotes();
            resetState();
            break;

        case CommandType::ClearAndStop:
            clearAndStop();
            break;

        case CommandType::Direction:
            // Up-Down (3) and Down-Up (4) leave direction as it is, since it turns while playing;
            // resetStepPosition gives them their starting direction. A value outside 1 to 6 is
            // stored but changes neither direction nor randomDirection.
            directionMode = c.value;

            switch (c.value)
            {
                case 1: direction = 1; randomDirection = false; break;
                case 2: direction = -1; randomDirection = false; break;
                case 3:
                case 4: randomDirection = false; break;
                case 5: randomDirection = true; break;
                case 6: direction = 1; randomDirection = false; break;
                default: break;
            }
            break;

        case CommandType::ChannelChange:
            resetStepPosition();
            break;

        case CommandType::Hold:
        {
            const auto shouldHold = c.value != 0;

            if (shouldHold != holdActive)
            {
                if (! shouldHold)
                {
                    // Keys let go during the hold were kept in the held lists so that they went on
                    // playing. They leave now, while keys still pressed stay and the sequence
                    // carries on with them.
                    for (int i = 0; i < releasedWhileHolding.size(); ++i)
                    {
                        userHeldKeys.removeFirst (releasedWhileHolding[i].noteNumber);
                        userHeldKeysSorted.removeFirst (releasedWhileHolding[i].noteNumber);
                    }

                    releasedWhileHolding.clear();

                    if (userHeldKeys.isEmpty())
                    {
                        stopCurrentNotes();
                        resetStepPosition();
                    }
                }

                holdActive = shouldHold;
            }
            break;
        }

        case CommandType::SetStep:
        {
            const auto n = numSliders (velocitySliderPack);
            // Limited to the sliders there are: with 4 sliders a value of 9 gives step 3. The
            // reset counter takes the same value, so a step reset after 4 steps still falls where
            // it would have, had the sequence played up to here.
            currentStep = stepsSinceReset = n > 0 ? juce::jlimit (0, n - 1, c.value) : 0;
            break;
        }

        case CommandType::MpeChanged:
            stopCurrentNotes();
            resetStepPosition();
            requestAllNotesOff();
            break;
    }
}

// Forgets the held keys as well as ending the notes. A key still pressed plays again only after a
// new note-on.
void Arpeggiator::clearAndStop() noexcept
{
    userHeldKeys.clear();
    userHeldKeysSorted.clear();
    stopCurrentNotes();
    resetStepPosition();
    requestAllNotesOff();
}

// Returns to the first step and to the end of the sequence the direction starts from; keys and
// sounding notes are left alone.
void Arpeggiator::resetStepPosition() noexcept
{
    currentStep = 0;
    stepsSinceReset = 0;
    setDisplayedStep (0);
    tiePending = false;

    switch (directionMode)
    {
        case 1:
        case 3:
        case 5:
        case 6: direction = 1; currentIndex = 0; break;
        case 2:
        // With an empty sequence this gives -1, which playNextStep wraps round to the last note:
        // for three notes, -1 becomes 2.
        case 4: direction = -1; currentIndex = sequence.size() - 1; break;
        default: break;
    }
}

void Arpeggiator::onMpeModeChanged (bool isEnabled)
{
    // Set before the command is posted, so that the new mode is already in force when the command
    // is applied.
    mpeEnabled = isEnabled;
    postCommand (CommandType::MpeChanged);
}

void Arpeggiator::bypassStateChanged (Processor*, bool isBypassed)
{
    // Keys held from before the bypass are dropped on the way back, so the sequence does not
    // resume with keys that may have been let go long since.
    if (! isBypassed)
        postCommand (CommandType::ClearAndStop);
}

//==============================================================================
void Arpeggiator::beforeCallbacks()
{
    applyPendingCommands();
}

void Arpeggiator::onControl (ScriptComponent* c, const juce::var& value)
{
    // Values from a script, the host or a preset: a NaN or a huge number is
    // no direction or step, and a channel beyond the list is its last entry.
    const auto number = optionalInt (value);

    if (c == numStepSlider)
    {
        if (! number)
            return;

        const auto n = juce::jlimit (1, 128, *number);

        // All three packs get the same length, so one step index is valid in each of them.
        for (auto* pack : { lengthSliderPack, velocitySliderPack, semiToneSliderPack })
            set (pack, "sliderAmount", n);

        set (currentValue, "max", n);
    }
    else if (c == bypassButton || c == resetButton)
    {
        postCommand (CommandType::ClearAndStop);
    }
    else if (c == sequenceComboBox)
    {
        if (number)
            postCommand (CommandType::Direction, *number);
    }
    else if (c == channelSelector || c == outputChannelSelector)
    {
        if (! number)
            return;

        requestAllNotesOff();
        // Items 1 to 17 become 0 to 16, where 0 means all channels for the input and the note's
        // own channel for the output.
        const auto channel = juce::jlimit (1, 17, *number) - 1;

        if (c == channelSelector)
            inputChannel = channel;
        else
            outputChannel = channel;

        const auto out = outputChannel.load();
        // The played keys are swallowed when the arpeggio goes out on their channel. With input 1
        // and output 3 they pass through and sound beside it; with output 0 or 1 they are
        // consumed.
        consumeInputNotes = out == 0 || out == inputChannel.load();
        postCommand (CommandType::ChannelChange);
    }
    else if (c == holdButton)
    {
        postCommand (CommandType::Hold, checkedDouble (value, 0.0) > 0.5 ? 1 : 0);
    }
    else if (c == mpeStart || c == mpeEnd)
    {
        const auto start = intValue (mpeStart, 1, 1, 16);
        const auto end = intValue (mpeEnd, 1, 1, 16);

        // Either box on "Inactive" gives the full range, whatever the other says: start 5 with end
        // 1 becomes 2 to 16.
        if (start == 1 || end == 1)
        {
            mpeStartChannel = 2;
            mpeEndChannel = 16;
        }
        else
        {
            mpeStartChannel = start;
            mpeEndChannel = end;
        }
    }
    else if (c == currentValue)
    {
        if (number)
            postCommand (CommandType::SetStep, *number);
    }
}

//==============================================================================
int Arpeggiator::intValue (const ScriptComponent* c, int fallback, int minValue, int maxValue) const noexcept
{
    // The fallback is limited as well, so the result lies within the range even without a
    // component.
    return c != nullptr ? checkedInt (c->getValue(), fallback, minValue, maxValue) : juce::jlimit (minValue, maxValue, fallback);
}

// Gives 0 without a pack, which for the length lane means a silent step.
float Arpeggiator::readStepValue (const SliderPack* pack, int index) const noexcept
{
    auto* data = pack != nullptr ? pack->getShownPack() : nullptr;
    return data != nullptr ? data->getValue (index) : 0.0f;
}

int Arpeggiator::numSliders (const SliderPack* pack) const noexcept
{
    auto* data = pack != nullptr ? pack->getShownPack() : nullptr;
    return data != nullptr ? data->getNumSliders() : 0;
}

// In MPE mode channel 1 is accepted along with the chosen range, and the input channel selector
// has no say.
bool Arpeggiator::acceptsChannel (int channel) const noexcept
{
    if (mpeEnabled.load())
        return channel == 1 || (channel >= mpeStartChannel.load() && channel <= mpeEndChannel.load());

    const auto in = inputChannel.load();
    return in == 0 || in == channel;
}

// Adds the key to the held lists and starts the sequence if it is not running. While it runs, a
// new key is heard from the next step on, except in chord mode, where one pressed just after the
// chord began still joins it. Bypassed or on another channel, the event passes untouched.
void Arpeggiator::onNoteOn()
{
    if (intValue (bypassButton) != 0)
        return;

    auto& e = event();
    const auto c = e.getChannel();

    if (! acceptsChannel (c))
        return;

    if (mpeEnabled.load())
    {
        if (juce::isPositiveAndBelow (c, (int) mpeGlide.size()))
        {
            // A new note starts from neutral expression, not from what the last note on this
            // channel left behind.
            mpeGlide[(size_t) c] = 8192;
            mpePress[(size_t) c] = 0;
            mpeSlide[(size_t) c] = 64;
        }

        ignoreEvent (true);
    }
    else if (consumeInputNotes.load())
    {
        ignoreEvent (true);
    }

    minNoteLengthSamples = checkedInt (getRootSampleRate() / 80.0, 0, 0);

    const auto n = wrap8 (e.getNoteNumber());

    // A key is held once at most. Both lists get the same keys, one in the order played and one
    // sorted; playNextStep relies on their equal length.
    if (! userHeldKeys.contains (n))
    {
        if (holdActive)
            releasedWhileHolding.removeFirst (n);

        userHeldKeys.add ({ n, (int8_t) c });
        userHeldKeysSorted.add ({ n, (int8_t) c });
        userHeldKeysSorted.sort();
    }

    if (playing)
    {
        // Fingers rarely land together: the first key already starts the chord, and those
        // following within chordWindowSeconds are added to it instead of waiting a whole step.
        if (directionMode == 6 && getUptimeAtEvent() - lastChordStartTime < chordWindowSeconds)
        {
            NoteWithChannel joined { wrap8 (n + checkedInt (readStepValue (semiToneSliderPack, currentStep), 0, -128, 127)), (int8_t) c };
            const auto id = sendNoteOn (joined);

            if (id != -1)
            {
                noteOffAfter (id, juce::jmax (minNoteLengthSamples, currentNoteLengthSamples));

                // Remembered so that stopCurrentNotes can end the note early. With the array full
                // the note is not listed, but the note-off scheduled above still ends it.
                if (numChordEventIds < (int) chordEventIds.size())
                    chordEventIds[(size_t) numChordEventIds++] = (uint16_t) id;
            }
        }

        return;
    }

    // The window runs from the chord a key started; chords played by the timer do not open a new
    // one.
    if (directionMode == 6)
        lastChordStartTime = getUptimeAtEvent();

    playNextStep();
}

void Arpeggiator::onNoteOff()
{
    if (intValue (bypassButton) != 0)
        return;

    auto& e = event();

    if (! acceptsChannel (e.getChannel()))
        return;

    if (consumeInputNotes.load() || mpeEnabled.load())
        ignoreEvent (true);

    const auto n = wrap8 (e.getNoteNumber());

    // During a hold the key stays in the held lists and is only noted as let go, so the sequence
    // goes on. The Hold command removes it later.
    if (holdActive)
    {
        if (! releasedWhileHolding.contains (n))
            releasedWhileHolding.add ({ n, (int8_t) e.getChannel() });
    }
    else
    {
        userHeldKeys.removeFirst (n);
        userHeldKeysSorted.removeFirst (n);
    }

    if (userHeldKeys.isEmpty())
    {
        stopCurrentNotes();
        resetStepPosition();
    }
}

void Arpeggiator::onController()
{
    if (intValue (bypassButton) != 0 || ! mpeEnabled.load())
        return;

    const auto& e = event();
    const auto c = (size_t) e.getChannel();

    if (c >= mpeGlide.size())
        return;

    // Only stored here, per channel; sendNoteOn sends the values along with the next note on that
    // channel. A pitch bend has its high seven bits in the value and its low seven in the number:
    // 64 * 128 + 0 = 8192 is the centre.
    if (e.isController() && e.getControllerNumber() == 74)
        mpeSlide[c] = (uint8_t) e.getControllerValue();
    else if (e.isPitchBend())
        mpeGlide[c] = (uint16_t) (e.getValue() * 128 + e.getNumber());
    else if (e.isAftertouch())
        mpePress[c] = (uint8_t) e.getNumber();
}

void Arpeggiator::onTimer (int)
{
    if (intValue (bypassButton) != 0)
        return;

    if (! userHeldKeys.isEmpty())
        playNextStep();
}

// Does what clearAndStop does, except that it requests no all-notes-off, since it is answering
// one.
void Arpeggiator::onAllNotesOff()
{
    if (intValue (bypassButton) != 0)
        return;

    userHeldKeys.clear();
    userHeldKeysSorted.clear();
    stopCurrentNotes();
    resetStepPosition();
}

//==============================================================================
void Arpeggiator::noteOffAfter (int eventId, int samples) noexcept
{
    getSynthObject().noteOffDelayedByEventId (eventId, samples);
}

// Starts one note at the current velocity and returns its event id, or -1 when nothing was
// started; callers must not schedule a note-off for -1. In MPE mode the note keeps the channel of
// its key and brings that channel's stored expression with it.
int Arpeggiator::sendNoteOn (NoteWithChannel note) noexcept
{
    const auto channel = mpeEnabled.load() ? (int) note.channel : (outputChannel.load() != 0 ? outputChannel.load() : (int) note.channel);

    // Checked here, so a note out of range is skipped without a report.
    if (! juce::isPositiveAndNotGreaterThan ((int) note.noteNumber, 127)
        || ! juce::isPositiveAndNotGreaterThan (currentVelocity, 127)
        || ! juce::isPositiveAndNotGreaterThan (channel - 1, 15))
        return -1;

    const auto id = getSynthObject().addNoteOn (channel, note.noteNumber, currentVelocity, 0, 0);

    if (id == -1 || ! mpeEnabled.load())
        return id;

    if (auto* s = getOwnerSynth(); s != nullptr && hasEvent())
    {
        const auto c = (size_t) juce::jlimit (0, 16, (int) note.channel);
        const auto timestamp = event().getTimestamp();
        auto& buffer = s->getEventBuffer();

        // Gives the expression events the time stamp of the event being handled, so they fall
        // together with the note. They are left out once the buffer holds 256 events.
        auto insert = [&] (TaivEvent m)
        {
            m.setTimestamp (timestamp);

            if (buffer.getNumUsed() < 256)
                buffer.addEvent (m);
        };

        insert (TaivEvent (TaivEvent::Type::Controller, (int) c, 74, mpeSlide[c]));
        insert (TaivEvent (TaivEvent::Type::PitchBend, (int) c, mpeGlide[c] & 127, (mpeGlide[c] >> 7) & 127));
        insert (TaivEvent (TaivEvent::Type::Aftertouch, (int) c, mpePress[c], 0));
    }

    return id;
}

// Looks one stride ahead, so that a tie is not carried into a step of length 0. The double modulo
// keeps the index positive: with 4 sliders, step 0 and stride -1, it looks at step 3.
bool Arpeggiator::isNextStepSilent() const noexcept
{
    const auto m = numSliders (lengthSliderPack);
    const auto next = currentStep + intValue (stepSkipSlider, 1, -12, 12);
    const auto index = m == 0 ? 0 : ((next % m) + m) % m;
    return readStepValue (lengthSliderPack, index) == 0.0f;
}

// Ends all that this class has started and stops the step timer; the held keys stay.
void Arpeggiator::stopCurrentNotes() noexcept
{
    // Relies on the notes of one step having consecutive ids, counted from the first. The cast
    // follows the ids when they wrap past 65535.
    for (int i = 0; i < lastStepCount; ++i)
        noteOffAfter ((uint16_t) (lastStepFirstId + i), 0);

    for (int i = 0; i < numChordEventIds; ++i)
        noteOffAfter (chordEventIds[(size_t) i], 0);

    // Tied notes had no note-off yet, so they get one here after a normal note length instead of
    // being cut at once.
    for (int i = 0; i < numTiedEventIds; ++i)
        noteOffAfter (tiedEventIds[(size_t) i], juce::jmax (minNoteLengthSamples, currentNoteLengthSamples));

    // With playing cleared the next key starts the sequence anew, and with swingToggle cleared it
    // starts on the long half of the swing.
    numTiedEventIds = 0;
    getSynthObject().stopTimer();
    playing = false;
    swingToggle = false;
}

// Plays one step and prepares the next: it restarts the timer, rebuilds the sequence from the held
// keys, picks the note, sends it with its note-offs, then advances. The lists are rebuilt every
// time, so keys and octave changes take effect at the next step. Called by the first key and then
// by the timer.
void Arpeggiator::playNextStep() noexcept
{
    // 1. Step duration.
    auto* mc = getControllerOfContent();
    const auto bpm = mc != nullptr ? mc->getBpm() : 0.0;

    // The host's tempo: not positive (or not a number) counts as 120.
    const auto tempo = bpm > 0.0 ? checkedFloat<float> (bpm, 120.0f, 1.0e-3f, 1.0e6f) : 120.0f;
    const auto d = 60.0f / tempo * TempoSyncer::factorForTempo (intValue (speedKnob, -1));
    stepDurationSeconds = juce::jmax ((double) d, minStepDurationSeconds);

    // 2. Swing and timer.
    const auto s = shuffle != nullptr ? checkedDouble (shuffle->getValue(), 0.0, 0.0, 1.0) : 0.0;
    // Steps alternate between longer and shorter, and each pair keeps its total. With a 0.125 s
    // step and s = 0.5 the intervals are 0.15625 s and 0.09375 s, together 0.25 s. The timer is
    // set again at every step because the interval changes.
    const auto interval = stepDurationSeconds * (swingToggle ? 1.0 - s / 2.0 : 1.0 + s / 2.0);
    swingToggle = ! swingToggle;
    getSynthObject().startTimer (interval);

    // 3.
    playing = true;
    // Notes that joined the last chord already have their note-offs scheduled, so their ids can be
    // dropped.
    numChordEventIds = 0;
    sequence.clear();
    sequenceSorted.clear();

    // 4. Sequence: the octave-0 layer first, then each further octave.
    const auto o = intValue (octaveRange, 0, -2, 4);

    // Keys 60 and 64 with a range of 1 give 60, 64, 72, 76; with -1 they give 60, 64, 48, 52. A
    // note already present is not added twice: 60 and 72 with a range of 1 give 60, 72, 84.
    for (int k = 0; k <= std::abs (o); ++k)
    {
        const auto offset = 12 * k * (o < 0 ? -1 : 1);

        for (int i = 0; i < userHeldKeys.size(); ++i)
        {
            auto a = userHeldKeys[i];
            a.noteNumber = wrap8 (a.noteNumber + offset);

            if (! sequence.contains (a.noteNumber))
                sequence.add (a);

            auto b = userHeldKeysSorted[i];
            b.noteNumber = wrap8 (b.noteNumber + offset);

            if (! sequenceSorted.contains (b.noteNumber))
                sequenceSorted.add (b);
        }
    }

    const auto sortKeys = intValue (sortKeysButton) != 0;

    // 5. Index.
    if (randomDirection)
    {
        const auto n = sequenceSorted.size();

        if (n == 0)
            currentIndex = 0;
        else
        {
            auto r = random.nextInt (n);

            // Draws again to avoid playing the same note twice running. With two notes this would
            // merely alternate, so repeats are allowed below three.
            while (r == currentIndex && n >= 3)
                r = random.nextInt (n);

            currentIndex = r;
        }
    }
    else
    {
        if (sortKeys && currentIndex >= 2)
            currentIndex = sequenceSorted.indexOf (currentNote.noteNumber) + direction;

        const auto n = sequence.size();
        // Wraps in both directions: with three notes 3 becomes 0 and -1 becomes 2.
        currentIndex = n == 0 ? 0 : ((currentIndex % n) + n) % n;

        // Turning on the end note itself plays it once: three notes go 0, 1, 2, 1, 0, 1. A single
        // note has no second end to turn to, hence the minimum of two.
        if (intValue (sequenceComboBox) >= 3 && n >= 2)
        {
            if (direction > 0 && currentIndex == n - 1)
                direction = -1;
            else if (direction < 0 && currentIndex == 0)
                direction = 1;
        }
    }

    // 6. Step reset.
    const auto resetAfter = intValue (stepReset, 0, 0, 128);

    // With a reset after 8, eight steps raise the counter to 8 and the ninth call starts over at
    // step 0. It comes after the index is chosen, so that the reset's starting index replaces it,
    // and before the slider values are read.
    if (resetAfter > 0 && stepsSinceReset >= resetAfter)
        resetStepPosition();
    else if (resetAfter <= 0)
        stepsSinceReset = 0;

    // 7. Note values.
    const auto& source = sortKeys ? sequenceSorted : sequence;
    currentNote = currentIndex < source.size() ? source[currentIndex] : NoteWithChannel { 0, 1 };
    const auto semitones = checkedInt (readStepValue (semiToneSliderPack, currentStep), 0, -128, 127);
    currentNote.noteNumber = wrap8 (currentNote.noteNumber + semitones);
    // The limits lie one past the MIDI range at either end, so that a velocity out of range still
    // fails the check in sendNoteOn.
    currentVelocity = checkedInt (readStepValue (velocitySliderPack, currentStep), 0, -1, 128);
    const auto stepSamples = stepDurationSeconds * getRootSampleRate();
    const auto length = readStepValue (lengthSliderPack, currentStep);
    // Length is a percentage of the step without swing: 75 at 0.125 s and 48000 Hz is 75 * 6000 /
    // 100 = 4500 samples.
    currentNoteLengthSamples = checkedInt (length * stepSamples / 100.0, 0, 0);

    const auto tie = intValue (enableTie) != 0;

    // Starts the notes of this step, the whole sequence in chord mode and otherwise currentNote,
    // and records their first id and count for the note-offs. Notes that sendNoteOn skips are not
    // counted.
    auto playStep = [&]
    {
        int first = -1, count = 0;

        auto play = [&] (NoteWithChannel note)
        {
            const auto id = sendNoteOn (note);

            if (id != -1)
            {
                if (count == 0)
                    first = id;

                ++count;
            }
        };

        if (directionMode == 6)
        {
            for (int i = 0; i < sequenceSorted.size(); ++i)
            {
                // Shifts the entry in the list itself, which is harmless as the list is rebuilt at
                // the next step.
                sequenceSorted[i].noteNumber = wrap8 (sequenceSorted[i].noteNumber + semitones);
                play (sequenceSorted[i]);
            }
        }
        else
        {
            play (currentNote);
        }

        lastStepFirstId = (uint16_t) (first == -1 ? 0 : first);
        lastStepCount = count;
    };

    // 8. Play.
    const auto n = sequence.size();

    if (n >= 2)
    {
        if (length != 0.0f)
        {
            // Notes tied while only one key was held end shortly after the new note begins, so the
            // two overlap and no gap is heard.
            for (int i = 0; i < numTiedEventIds; ++i)
                noteOffAfter (tiedEventIds[(size_t) i], minNoteLengthSamples);

            numTiedEventIds = 0;
            tiePending = false;

            playStep();

            // At full length the note is held slightly into the next step: 6000 + 600 = 6600
            // samples for a 0.125 s step at 48000 Hz. Before a silent step there is nothing to tie
            // to, so it ends on time.
            if (tie && length == 100.0f && ! isNextStepSilent())
                currentNoteLengthSamples += minNoteLengthSamples;

            for (int i = 0; i < lastStepCount; ++i)
                noteOffAfter ((uint16_t) (lastStepFirstId + i), juce::jmax (minNoteLengthSamples, currentNoteLengthSamples));
        }
    }
    else if (n == 1)
    {
        // With one note in the sequence a tie holds the sounding note instead of starting it
        // again. Its id stays in tiedEventIds and the note-off waits for the first step that does
        // not tie. Lengths 100, 100, 50 at 6000 samples a step give one note of 6000 + 6000 + 3000
        // = 15000 samples, without swing.
        if (! tiePending && length != 0.0f)
        {
            playStep();

            for (int i = 0; i < lastStepCount && numTiedEventIds < (int) tiedEventIds.size(); ++i)
                tiedEventIds[(size_t) numTiedEventIds++] = (uint16_t) (lastStepFirstId + i);
        }

        tiePending = false;

        if (tie && length == 100.0f)
        {
            tiePending = true;
        }
        else
        {
            for (int i = 0; i < numTiedEventIds; ++i)
                noteOffAfter (tiedEventIds[(size_t) i], juce::jmax (minNoteLengthSamples, currentNoteLengthSamples));

            numTiedEventIds = 0;
        }

        // A silent step would not end the tied note by itself, so it gets its note-off now, one
        // step length away. After an untied step the list is already empty and nothing is sent.
        if (isNextStepSilent())
        {
            tiePending = false;

            for (int i = 0; i < numTiedEventIds; ++i)
                noteOffAfter (tiedEventIds[(size_t) i], currentNoteLengthSamples);

            numTiedEventIds = 0;
        }
    }

    // 9. Advance.
    if (! randomDirection)
        currentIndex += direction;

    // Counted from 1, as 0 stands for no step being played.
    setDisplayedStep (currentStep + 1);

    const auto numSteps = intValue (numStepSlider, 4, 1, 128);
    const auto stride = intValue (stepSkipSlider, 1, -12, 12);
    // The stride may skip or run backwards and wraps either way: with 8 steps a stride of 3 visits
    // 0, 3, 6, 1, and with 4 steps a stride of -1 goes from 0 to 3.
    currentStep = numSteps == 0 ? 0 : (((currentStep + stride) % numSteps) + numSteps) % numSteps;

    if (resetAfter > 0)
        ++stepsSinceReset;
}

//==============================================================================
void Arpeggiator::updateDisplay()
{
    const auto step = getDisplayedStep();

    // Unchanged steps are not written again, so the components are touched only when there is
    // something new to show.
    if (step == lastShownStep)
        return;

    lastShownStep = step;

    if (currentValue != nullptr)
        currentValue->setValue (step);

    // The packs count from 0, so the stopped state 0 becomes -1, which is no slider.
    for (auto* pack : { semiToneSliderPack, velocitySliderPack, lengthSliderPack })
        if (auto* data = pack != nullptr ? pack->getShownPack() : nullptr)
            data->setDisplayedIndex (step - 1);
}

} // namespace taiv

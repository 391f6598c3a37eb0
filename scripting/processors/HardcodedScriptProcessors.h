#pragma once

#include "modules/MPEData.h"
#include "scripting/processors/HardcodedScriptProcessor.h"

#include <bitset>

namespace taiv
{

namespace ScriptingObjects { class ScriptingMessageHolder; }

/** A built-in MIDI processor that follows the controller's MPE mode: listens
    from construction to destruction and keeps the mode for the audio thread. */
class MpeFollowingScriptProcessor : public HardcodedScriptProcessor,
                                    public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    MpeFollowingScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~MpeFollowingScriptProcessor() override;

    void onMpeModeChanged (bool isEnabled) override { mpeEnabled.store (isEnabled); }
    bool isMpeEnabled() const noexcept { return mpeEnabled.load(); }

protected:
    std::atomic<bool> mpeEnabled { false };
};

/** "LegatoWithRetrigger": a new key ends the sounding note; releasing it while
    the previous key is held plays that key again with the last velocity.
    Remembers one earlier key only. Audio thread. */
class LegatoProcessor : public HardcodedScriptProcessor
{
public:
    LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "LegatoWithRetrigger"; }
    juce::String getName() const override { return "Legato with Retrigger"; }
    juce::String getDescription() const override { return "Enables monophonic mode and retriggers the pressed key if there was a key release. "; }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;

private:
    int lastNote = -1, lastEventId = -1, lastChannel = 1;
    int retriggerNote = -1, retriggerChannel = -1, lastVelocity = 0;
};

/** "CCSwapper": exchanges two controller numbers in passing events; pitch
    bend (128) and aftertouch (129) never match a knob. */
class CCSwapper : public HardcodedScriptProcessor
{
public:
    CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "CCSwapper"; }
    juce::String getName() const override { return "CC Swapper"; }
    juce::String getDescription() const override { return "Swaps two control change numbers."; }

protected:
    void onInit() override;
    void onController() override;

private:
    ScriptComponent* firstCC = nullptr;
    ScriptComponent* secondCC = nullptr;
};

/** "ReleaseTrigger": swallows the notes of its chain and plays each key's
    note-on again at its release, its velocity scaled by a table over the time
    the key was held. Audio thread, apart from its one control. */
class ReleaseTriggerScriptProcessor : public MpeFollowingScriptProcessor
{
public:
    ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "ReleaseTrigger"; }
    juce::String getName() const override { return "Release Trigger"; }
    juce::String getDescription() const override { return "Allows release trigger functionality with a time variant decrease of the velocity. "; }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (ScriptComponent* component, const juce::var& value) override;

private:
    std::array<TaivEvent, 128> noteOns {};
    std::array<double, 128> noteOnTimes {};
    juce::var releaseHolder;
    ScriptingObjects::ScriptingMessageHolder* releaseMessage = nullptr;
    float attenuation = 1.0f;
    int tableIndex = 0;

    ScriptComponent* timeAttenuate = nullptr;
    ScriptComponent* time = nullptr;
    ScriptingApi::Content::ScriptTable* table = nullptr;
};

/** "CC2Note" (deprecated): a chosen controller plays the last pressed key and
    alternates a sampler's round-robin group between the two of a random pair. */
class CCToNoteProcessor : public HardcodedScriptProcessor
{
public:
    CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "CC2Note"; }
    juce::String getName() const override { return "MIDI CC to Note Generator"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** The group the last matching controller chose, 0 before the first. */
    int getLastGroup() const noexcept { return lastGroup.load(); }
    int getGroupCount() const noexcept { return groupCount.load(); }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onControl (ScriptComponent* component, const juce::var& value) override;

private:
    std::atomic<int> selectedController { 0 }, groupCount { 1 }, lastGroup { 0 };
    int currentNote = -1, lastPair = 0, currentPair = 0;
    bool toggle = false;
    juce::Random random;
    ScriptComponent* bypass = nullptr;
};

/** "ChannelFilter": lets through the note and controller events of one
    channel, or with MPE on those of channel 1 and the MPE member range. */
class ChannelFilterScriptProcessor : public MpeFollowingScriptProcessor
{
public:
    ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "ChannelFilter"; }
    juce::String getName() const override { return "MIDI Channel Filter"; }
    juce::String getDescription() const override { return "Filters messages that do not fit the given channel."; }

protected:
    void onInit() override;
    void onNoteOn() override { filter(); }
    void onNoteOff() override { filter(); }
    void onController() override { filter(); }
    void onControl (ScriptComponent* component, const juce::var& value) override;

private:
    void filter() noexcept;

    std::atomic<int> channel { 1 };
    std::atomic<uint32_t> mpeChannels { 0 }; // bit c for channel c
    ScriptComponent* mpeStart = nullptr;
    ScriptComponent* mpeEnd = nullptr;
};

/** "ChannelSetter": every note and controller event leaves on one channel. */
class ChannelSetterScriptProcessor : public HardcodedScriptProcessor
{
public:
    ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "ChannelSetter"; }
    juce::String getName() const override { return "MIDI Channel Setter"; }
    juce::String getDescription() const override { return "Changes the MIDI channel of every incoming message."; }

protected:
    void onInit() override;
    void onNoteOn() override { event().setChannel (channel.load()); }
    void onNoteOff() override { event().setChannel (channel.load()); }
    void onController() override { event().setChannel (channel.load()); }
    void onControl (ScriptComponent* component, const juce::var& value) override;

private:
    std::atomic<int> channel { 1 };
};

/** "MidiMuter": blocks note-ons; controllers always pass. With fix stuck
    notes on, the note-offs of keys held before muting still pass. */
class MuteAllScriptProcessor : public HardcodedScriptProcessor
{
public:
    MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);

    juce::Identifier getType() const override { return "MidiMuter"; }
    juce::String getName() const override { return "MidiMuter"; }
    juce::String getDescription() const override { return "Mutes the incoming note-on messages, but leaves everything else through."; }

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (ScriptComponent* component, const juce::var& value) override;

private:
    std::atomic<bool> ignoreAll { false }, fixStuckNotes { false };
    std::bitset<128> heldNotes; // audio thread only
};

} // namespace taiv

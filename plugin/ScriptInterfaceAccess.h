#pragma once

#include "controller/UserPresetHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

/** The front end's bridge from the user presets and the state block to the
    interface scripts: the script MIDI processors marked as the front
    interface and the values of their Content.

    A preset load restores the values on the loading thread, where a VST3
    host hears nothing but a queued value: so the host parameters stay quiet
    while it runs, and those whose value it changed are told to the host on
    the message thread once the load is complete, one change gesture each.
    A restore that the host itself makes (its state) tells the host nothing. */
class ScriptInterfaceAccess : public MainController::UserPresetHandler::InterfaceAccess,
                              public MainController::UserPresetHandler::Listener
{
public:
    explicit ScriptInterfaceAccess (juce::AudioProcessor& plugin);

    juce::Array<Processor*> getFrontInterfaces (Processor* root) override;
    juce::ValueTree exportContent (Processor* p) override;
    void restoreContent (Processor* p, const juce::ValueTree& content) override;
    juce::Array<float> getHostParameterValues() override;
    void tellTheHostOfChangesSince (const juce::Array<float>& before, bool withTheReportsItDropped) override;

    /** The post-load step: reports the changes the load made, once the
        presets' listeners are told. Message thread. */
    void onUserPresetApplied (const juce::File&) override;
    void onUserPresetListChanged() override {}

    /** Tells the host of every parameter a preset load changed and forgets them. Message thread. */
    void reportChangesToHost();

private:
    juce::AudioProcessor& plugin;
    juce::CriticalSection pendingLock;
    juce::Array<int> pendingReports;
};

} // namespace taiv

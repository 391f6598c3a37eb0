/*
 * Sets up a controller whose user preset handler works with no interface script, no real dialogs
 * and no shared preset folder. The handler reaches the front interface through an access object
 * that turns attribute 0 of one module into a content tree and back, while a separate listener
 * records what the handler reports and can swap its input. A test changes the module or the
 * scripted answers, saves or loads, and then reads the records.
 */
#pragma once

#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/UserPresetFileFormat.h"
#include "controller/UserPresetHandler.h"
#include "core/dialogs/DialogService.h"
#include "tests/core/automation/AutomationFixtures.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** Stands in for the interface script: the module "Interface" is the front
    interface, its one component "Knob" is its Gain. Records each restore. */
struct TestInterfaceAccess : public MainController::UserPresetHandler::InterfaceAccess
{
    // The root is not searched: the answer is the module the fixture set. With that pointer null
    // the list is empty, which is how a test plays a project without an interface.
    juce::Array<Processor*> getFrontInterfaces (Processor* root) override
    {
        juce::Array<Processor*> result;

        if (root != nullptr && frontInterface != nullptr)
            result.add (frontInterface);

        return result;
    }

    juce::ValueTree exportContent (Processor* p) override
    {
        juce::ValueTree content ("Content");
        juce::ValueTree control ("Control");
        control.setProperty ("type", "ScriptSlider", nullptr);
        control.setProperty ("id", "Knob", nullptr);
        control.setProperty ("value", p->getAttribute (0), nullptr);
        content.appendChild (control, nullptr);
        return content;
    }

    void restoreContent (Processor* p, const juce::ValueTree& content) override
    {
        // Thrown before the log and the attribute are touched, so a failed restore leaves both as
        // they were.
        if (throwOnRestore)
            throw juce::String ("broken interface");

        // A content without the knob, or a knob without a value, restores 1.0. A value of 0.25 is
        // logged as "content:0.25".
        const auto value = (float) content.getChildWithProperty ("id", "Knob").getProperty ("value", 1.0);
        log.add ("content:" + juce::String (value, 2));
        p->setAttribute (0, value, juce::dontSendNotification);
    }

    Processor* frontInterface = nullptr;
    bool throwOnRestore = false;
    juce::StringArray log;
};

/** Records what the handler tells it; optionally replaces presets or answers custom data. */
struct RecordingPresetListener : public MainController::UserPresetHandler::Listener
{
    void onUserPresetApplied (const juce::File& f) override { applied.add (f); }
    void onUserPresetListChanged() override { ++listChanges; }

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& p, const juce::File&) override
    {
        // A copy, since a ValueTree shares its data: later changes to the preset would otherwise
        // show in the record too.
        seen.add (p.createCopy());
        // Left invalid, as it starts, the replacement lets the preset through unchanged.
        return replacement.isValid() ? replacement : p;
    }

    void restoreCustomPresetData (const juce::var& data) override { customData.add (data); }
    juce::var collectCustomPresetData (const juce::String&) override { return customAnswer; }

    juce::Array<juce::File> applied;
    int listChanges = 0;
    juce::Array<juce::ValueTree> seen;
    juce::ValueTree replacement;
    juce::Array<juce::var> customData;
    juce::var customAnswer;
};

/** The automation fixture's controller and root chain ("Osc", "Noise") with
    "Interface" as the front interface, a private preset folder and scripted
    dialog answers. */
struct PresetFixture : public AutomationFixture
{
    PresetFixture()
    {
        iface = addModule<TestGenerator> ("Interface");
        access.frontInterface = iface;
        presets().setInterfaceAccess (&access);
        presets().setPresetFolder (folder.get());
        dialogs = ScriptedDialogAnswerer::install (mc.getDialogService());
    }

    // The handler was given a bare pointer to a member of this struct, which is destroyed before
    // the base's controller, so the pointer is withdrawn first.
    ~PresetFixture() { presets().setInterfaceAccess (nullptr); }

    MainController::UserPresetHandler& presets() { return mc.getUserPresetHandler(); }

    // Builds by hand the least that restoreContent needs: a Preset holding a Content for
    // "Interface", holding a Control "Knob" with the value.
    juce::ValueTree presetWithKnob (float value) const
    {
        juce::ValueTree p ("Preset");
        juce::ValueTree content ("Content");
        content.setProperty ("Processor", "Interface", nullptr);
        juce::ValueTree control ("Control");
        control.setProperty ("id", "Knob", nullptr);
        control.setProperty ("value", value, nullptr);
        content.appendChild (control, nullptr);
        p.appendChild (content, nullptr);
        return p;
    }

    TestGenerator* iface = nullptr;
    TestInterfaceAccess access;
    PrivateTempFolder folder { "taiv_presets" };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> dialogs;
};

} // namespace taiv::test

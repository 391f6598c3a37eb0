#pragma once

#include "core/MainControllerBase.h"
#include "core/dialogs/DialogService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace taiv
{

/** The engine's standard boxes: messages, OK/Cancel questions and the name
    prompt, all asked through the controller's dialog service (never a modal
    loop), and the one rule that picks the look-and-feel of every dialog. */
struct PresetHandler
{
    using IconType = DialogService::IconType;

    /** A new look-and-feel the caller owns: the script-defined one while mc
        holds a script's global look-and-feel object, else the alert style. */
    static std::unique_ptr<juce::LookAndFeel> makeDialogLookAndFeel (MainControllerBase* mc);

    /** The same choice, one shared by the editor's overlays and kept by mc
        while the choice holds: each builds the whole engine style. */
    static std::shared_ptr<juce::LookAndFeel> getSharedDialogLookAndFeel (MainControllerBase* mc);

    /** Any thread; returns at once, the window shows on the message thread. */
    static void showMessageWindow (MainControllerBase* mc, const juce::String& title, const juce::String& message,
                                   IconType icon, std::function<void()> onClosed = {});

    static void askOkCancel (MainControllerBase* mc, const juce::String& title, const juce::String& message,
                             IconType icon, std::function<void (bool)> onAnswer);

    /** The entered name, unchanged, or an empty text when the user cancelled. */
    static void askForCustomName (MainControllerBase* mc, const juce::String& typeName, const juce::String& customMessage,
                                  std::function<void (const juce::String&)> onName);

    /** The title and text the name prompt shows. */
    static juce::String getCustomNameTitle (const juce::String& typeName, const juce::String& customMessage);
    static juce::String getCustomNameMessage (const juce::String& typeName, const juce::String& customMessage);
};

} // namespace taiv

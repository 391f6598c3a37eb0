#include "ui/frontend/PresetHandler.h"

#include "controller/MainController.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"

namespace taiv
{

std::unique_ptr<juce::LookAndFeel> PresetHandler::makeDialogLookAndFeel (MainControllerBase* mc)
{
    using SLAF = ScriptingObjects::ScriptedLookAndFeel;

    if (mc != nullptr && dynamic_cast<SLAF*> (mc->getScriptLookAndFeelObject()) != nullptr)
        return std::make_unique<SLAF::Laf> (asMainController (mc));

    return std::make_unique<AlertWindowLookAndFeel>();
}

std::shared_ptr<juce::LookAndFeel> PresetHandler::getSharedDialogLookAndFeel (MainControllerBase* mc)
{
    using SLAF = ScriptingObjects::ScriptedLookAndFeel;

    if (mc == nullptr)
        return makeDialogLookAndFeel (mc);

    auto& shared = mc->getSharedDialogLookAndFeel();
    const bool scripted = dynamic_cast<SLAF*> (mc->getScriptLookAndFeelObject()) != nullptr;

    if (shared == nullptr || (dynamic_cast<SLAF::Laf*> (shared.get()) != nullptr) != scripted)
        shared = makeDialogLookAndFeel (mc);

    return shared;
}

void PresetHandler::showMessageWindow (MainControllerBase* mc, const juce::String& title, const juce::String& message,
                                       IconType icon, std::function<void()> onClosed)
{
    if (mc == nullptr)
        return;

    mc->getDialogService().showMessage (title, message, icon, std::move (onClosed));
}

void PresetHandler::askOkCancel (MainControllerBase* mc, const juce::String& title, const juce::String& message,
                                 IconType icon, std::function<void (bool)> onAnswer)
{
    if (mc == nullptr)
    {
        if (onAnswer)
            onAnswer (false);

        return;
    }

    mc->getDialogService().askOkCancel (title, message, icon, std::move (onAnswer));
}

juce::String PresetHandler::getCustomNameTitle (const juce::String& typeName, const juce::String& customMessage)
{
    return customMessage.isNotEmpty() ? "Enter " + typeName : "Enter name for " + typeName;
}

juce::String PresetHandler::getCustomNameMessage (const juce::String& typeName, const juce::String& customMessage)
{
    if (customMessage.isNotEmpty())
        return customMessage;

    return "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";
}

void PresetHandler::askForCustomName (MainControllerBase* mc, const juce::String& typeName,
                                      const juce::String& customMessage, std::function<void (const juce::String&)> onName)
{
    if (mc == nullptr)
    {
        if (onName)
            onName ({});

        return;
    }

    DialogService::Request r;
    r.kind = DialogService::Kind::TextPrompt;
    r.title = getCustomNameTitle (typeName, customMessage);
    r.message = getCustomNameMessage (typeName, customMessage);
    r.icon = DialogService::Question;
    r.defaultText = typeName;

    mc->getDialogService().ask (r, [onName] (const DialogService::Answer& a)
    {
        if (onName)
            onName (a.ok ? a.text : juce::String());
    });
}

} // namespace taiv

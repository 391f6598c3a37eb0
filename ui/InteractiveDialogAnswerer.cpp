#include "ui/InteractiveDialogAnswerer.h"

namespace taiv
{

using Kind = DialogService::Kind;

InteractiveDialogAnswerer::~InteractiveDialogAnswerer()
{
    // A window still open belongs to a question nobody can answer any more.
    for (auto& w : windows)
        if (auto* window = w.getComponent())
            window->exitModalState (0);

    choosers.clear();
}

juce::MessageBoxIconType InteractiveDialogAnswerer::getIconType (int icon) noexcept
{
    switch (icon)
    {
        case DialogService::Warning:
        case DialogService::Error: return juce::MessageBoxIconType::WarningIcon;
        case DialogService::Question: return juce::MessageBoxIconType::QuestionIcon;
        default: return juce::MessageBoxIconType::InfoIcon;
    }
}

void InteractiveDialogAnswerer::answer (const DialogService::Request& request, DialogService::Reply reply)
{
    switch (request.kind)
    {
        case Kind::OkCancel:
        case Kind::Message:
        case Kind::TextPrompt: answerWithWindow (request, std::move (reply)); break;
        case Kind::OpenFile:
        case Kind::SaveFile:
        case Kind::Folder: answerWithChooser (request, std::move (reply)); break;
        case Kind::Menu: answerWithMenu (request, std::move (reply)); break;
    }
}

void InteractiveDialogAnswerer::answerWithWindow (const DialogService::Request& request, DialogService::Reply reply)
{
    auto* window = new juce::AlertWindow (request.title, request.message, getIconType (request.icon));
    const auto kind = request.kind;

    if (kind == Kind::TextPrompt)
        window->addTextEditor ("text", request.defaultText);

    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    if (kind != Kind::Message)
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    windows.removeIf ([] (const auto& w) { return w.getComponent() == nullptr; });
    windows.add (window);

    // The callback runs before the window is deleted, so its text can be read.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, kind, reply] (int result)
    {
        DialogService::Answer a;
        a.ok = result == 1;

        if (kind == Kind::TextPrompt)
            a.text = window->getTextEditorContents ("text");

        reply (a);
    }), true);
}

void InteractiveDialogAnswerer::answerWithMenu (const DialogService::Request& request, DialogService::Reply reply)
{
    auto menu = request.menu;

    menu.showMenuAsync (request.menuOptions, [reply] (int result)
    {
        DialogService::Answer a;
        a.ok = result != 0;
        a.chosenId = result;
        reply (a);
    });
}

void InteractiveDialogAnswerer::answerWithChooser (const DialogService::Request& request, DialogService::Reply reply)
{
    choosers.erase (std::remove_if (choosers.begin(), choosers.end(), [] (const auto& c) { return *c.finished; }),
                    choosers.end());

    ActiveChooser active;
    active.chooser = std::make_unique<juce::FileChooser> (request.title, request.initialLocation,
                                                          request.wildcard.isNotEmpty() ? request.wildcard : "*");
    active.finished = std::make_shared<bool> (false);

    int flags = 0;

    switch (request.kind)
    {
        case Kind::SaveFile: flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles; break;
        case Kind::Folder: flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories; break;
        default: flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles; break;
    }

    auto finished = active.finished;
    active.chooser->launchAsync (flags, [finished, reply] (const juce::FileChooser& fc)
    {
        *finished = true;
        DialogService::Answer a;
        a.file = fc.getResult();
        a.ok = a.file != juce::File();
        reply (a);
    });

    choosers.push_back (std::move (active));
}

} // namespace taiv

#pragma once

#include "core/MainControllerBase.h"
#include "core/dialogs/DialogService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace taiv
{

/** The user answers: messages, questions and prompts as an icon beside
    markdown text, shown quasi-modally on the open plug-in editor or else in an
    asynchronous desktop window; file choosers and menus asynchronously. No
    modal loop and no message-manager lock. Message thread. */
class InteractiveDialogAnswerer : public DialogService::Answerer
{
public:
    /** mc (may be null) picks the look-and-feel and the editor to show on. */
    explicit InteractiveDialogAnswerer (MainControllerBase* mc = nullptr) : controller (mc) {}
    ~InteractiveDialogAnswerer() override;

    void answer (const DialogService::Request& request, DialogService::Reply reply) override;

    static juce::MessageBoxIconType getIconType (int icon) noexcept;

private:
    void answerWithWindow (const DialogService::Request& request, DialogService::Reply reply);
    void answerWithChooser (const DialogService::Request& request, DialogService::Reply reply);
    void answerWithMenu (const DialogService::Request& request, DialogService::Reply reply);

    /** Choosers live until their answer came; finished ones go at the next launch. */
    struct ActiveChooser
    {
        std::unique_ptr<juce::FileChooser> chooser;
        std::shared_ptr<bool> finished;
    };

    MainControllerBase* controller;
    std::vector<ActiveChooser> choosers;
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> windows;
};

} // namespace taiv

#pragma once

#include "core/dialogs/DialogService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace taiv
{

/** The user answers: asynchronous alert windows and file choosers, no modal
    loop and no message-manager lock. Message thread. */
class InteractiveDialogAnswerer : public DialogService::Answerer
{
public:
    InteractiveDialogAnswerer() = default;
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

    std::vector<ActiveChooser> choosers;
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> windows;
};

} // namespace taiv

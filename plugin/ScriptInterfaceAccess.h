#pragma once

#include "controller/UserPresetHandler.h"

namespace taiv
{

/** The front end's bridge from the user presets and the state block to the
    interface scripts: the script MIDI processors marked as the front
    interface and the values of their Content. */
class ScriptInterfaceAccess : public MainController::UserPresetHandler::InterfaceAccess
{
public:
    juce::Array<Processor*> getFrontInterfaces (Processor* root) override;
    juce::ValueTree exportContent (Processor* p) override;
    void restoreContent (Processor* p, const juce::ValueTree& content) override;
};

} // namespace taiv

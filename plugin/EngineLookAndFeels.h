#pragma once

#include "core/LookAndFeelFactory.h"

namespace taiv
{

class MainController;

/** The front end's answer to the controller's look-and-feel needs: the global
    style as its main look-and-feel, the alert-window style for overlays and
    bars, or a scripted style while the controller holds a script's global
    look-and-feel object. */
class EngineLookAndFeels : public LookAndFeelFactory
{
public:
    explicit EngineLookAndFeels (MainController& mc) : controller (mc) {}

    std::unique_ptr<juce::LookAndFeel> createMainLookAndFeel() override;
    bool isPlainMainLookAndFeel (const juce::LookAndFeel& lookAndFeel) const override;
    std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel() override;

private:
    MainController& controller;
};

} // namespace taiv

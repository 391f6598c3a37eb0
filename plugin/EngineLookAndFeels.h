#pragma once

#include "core/LookAndFeelFactory.h"

namespace taiv
{

/** The front end's answer to the controller's look-and-feel needs: the global
    style as its main look-and-feel, the alert-window style for overlays and bars. */
class EngineLookAndFeels : public LookAndFeelFactory
{
public:
    std::unique_ptr<juce::LookAndFeel> createMainLookAndFeel() override;
    bool isPlainMainLookAndFeel (const juce::LookAndFeel& lookAndFeel) const override;
    std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel() override;
};

} // namespace taiv

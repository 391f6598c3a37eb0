#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taiv
{

/** How the controller gets the engine's look-and-feels without knowing the
    interface layer: the plug-in front end installs the real factory. Message thread. */
class LookAndFeelFactory
{
public:
    virtual ~LookAndFeelFactory() = default;

    /** A new look-and-feel in the engine's global style. */
    virtual std::unique_ptr<juce::LookAndFeel> createMainLookAndFeel() = 0;

    /** Whether this is the plain global style (a scripted one does not count). */
    virtual bool isPlainMainLookAndFeel (const juce::LookAndFeel& lookAndFeel) const = 0;

    /** A new look-and-feel for alert windows, dialogs, overlays and the logger bar. */
    virtual std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel() = 0;
};

} // namespace taiv

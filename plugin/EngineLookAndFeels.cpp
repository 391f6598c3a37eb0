#include "plugin/EngineLookAndFeels.h"

#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <typeinfo>

namespace taiv
{

std::unique_ptr<juce::LookAndFeel> EngineLookAndFeels::createMainLookAndFeel()
{
    return std::make_unique<GlobalTaivLookAndFeel>();
}

bool EngineLookAndFeels::isPlainMainLookAndFeel (const juce::LookAndFeel& lookAndFeel) const
{
    // The scripted style derives from the global one, so only the exact class counts.
    return typeid (lookAndFeel) == typeid (GlobalTaivLookAndFeel);
}

std::unique_ptr<juce::LookAndFeel> EngineLookAndFeels::createAlertLookAndFeel()
{
    return std::make_unique<AlertWindowLookAndFeel>();
}

} // namespace taiv

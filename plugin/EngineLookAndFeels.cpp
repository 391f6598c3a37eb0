#include "plugin/EngineLookAndFeels.h"

#include "controller/MainController.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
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
    using SLAF = ScriptingObjects::ScriptedLookAndFeel;

    // The script's functions style the overlays too, as long as it has an object.
    if (dynamic_cast<SLAF*> (controller.getScriptLookAndFeelObject()) != nullptr)
        return std::make_unique<SLAF::Laf> (&controller);

    return std::make_unique<AlertWindowLookAndFeel>();
}

} // namespace taiv

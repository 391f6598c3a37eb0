/*
 * Decides which main look-and-feel is in use and creates it on first request. A ready object comes
 * first, then a stored maker, then the factory. The setters clear whatever their argument
 * replaces, so an object and a maker are never both waiting. The controller owns the result, and
 * the pointer handed out lasts only until a setter replaces the object.
 */
#include "core/MainControllerBase.h"

#include <utility>

namespace taiv
{

void MainControllerBase::setLookAndFeelFactory (std::unique_ptr<LookAndFeelFactory> factory)
{
    // The old main look-and-feel may come from the old factory's code: it goes first.
    mainLookAndFeel.reset();
    mainLookAndFeelMaker = nullptr;
    lookAndFeelFactory = std::move (factory);
}

juce::LookAndFeel* MainControllerBase::getMainLookAndFeel()
{
    // The maker is taken out before it is called, so it runs once; if it returns null, the factory
    // gets its turn below.
    if (mainLookAndFeel == nullptr && mainLookAndFeelMaker != nullptr)
        mainLookAndFeel = std::exchange (mainLookAndFeelMaker, nullptr)();

    if (mainLookAndFeel == nullptr && lookAndFeelFactory != nullptr)
        mainLookAndFeel = lookAndFeelFactory->createMainLookAndFeel();

    return mainLookAndFeel.get();
}

void MainControllerBase::setMainLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel)
{
    // A waiting maker would otherwise take over as soon as a null object is passed in here.
    mainLookAndFeelMaker = nullptr;
    mainLookAndFeel = std::move (newLookAndFeel);
}

void MainControllerBase::setMainLookAndFeelMaker (std::function<std::unique_ptr<juce::LookAndFeel>()> maker)
{
    mainLookAndFeel.reset();
    mainLookAndFeelMaker = std::move (maker);
}

void MainControllerBase::setScriptLookAndFeelObject (juce::ReferenceCountedObject* object)
{
    GlobalScriptCompileBroadcaster::setScriptLookAndFeelObject (object);

    // Only clearing the script object, with a factory to fall back on, touches the main
    // look-and-feel.
    if (object != nullptr || lookAndFeelFactory == nullptr)
        return;

    mainLookAndFeelMaker = nullptr;

    // A scripted main look-and-feel goes; the global style comes back on next use.
    if (mainLookAndFeel != nullptr && ! lookAndFeelFactory->isPlainMainLookAndFeel (*mainLookAndFeel))
        mainLookAndFeel.reset();
}

std::unique_ptr<juce::LookAndFeel> MainControllerBase::LoggerEnvironment::createBarLookAndFeel()
{
    if (auto* factory = controller.getLookAndFeelFactory())
        if (auto laf = factory->createAlertLookAndFeel())
            return laf;

    return DebugLogger::Environment::createBarLookAndFeel();
}

} // namespace taiv

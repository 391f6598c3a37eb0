#include "core/threads/CodeHandler.h"

#include "modules/Processor.h"

namespace taiv
{

CodeHandler::CodeHandler (MainController* mc)
    : controller (mc)
{
    consoleDocument.getUndoManager().setMaxNumberOfStoredUnits (0, 0);
}

CodeHandler::~CodeHandler()
{
    masterReference.clear();
}

void CodeHandler::writeToConsole (const juce::String& message, int level, Processor* p)
{
    pendingMessages.push (ConsoleMessage { level, juce::WeakReference<Processor> (p), message });
    triggerAsyncUpdate();
}

void CodeHandler::takePendingMessages (const std::function<void (ConsoleMessage&)>& f)
{
    pendingMessages.drain ([&f] (ConsoleMessage& m)
    {
        f (m);
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

} // namespace taiv

/*
 * Queues console messages from writer threads until a caller drains them.
 */
#include "core/threads/CodeHandler.h"

namespace taiv
{

CodeHandler::CodeHandler (MainControllerBase* mc)
    : controller (mc)
{
    consoleDocument.getUndoManager().setMaxNumberOfStoredUnits (0, 0);
}

CodeHandler::~CodeHandler()
{
    // Weak references go null here, while the queue and document still exist; the base destructor
    // clears only after they are gone.
    masterReference.clear();
}

void CodeHandler::writeToConsole (const juce::String& message, int level, const juce::WeakReference<Processor>& p)
{
    pendingMessages.push (ConsoleMessage { level, p, message });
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

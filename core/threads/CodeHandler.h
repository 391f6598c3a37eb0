#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/Dispatchable.h"
#include "core/threads/MultiProducerQueue.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace taiv
{

class MainControllerBase;
class Processor;

/** The controller's console channel: any thread, the audio thread included,
    queues a text for the console without a lock; a 30 ms message-thread tick
    is then asked to handle the queue. No console is shown, so the messages stay
    queued until the handler is destroyed. */
class CodeHandler : public Dispatchable,
                    public LockfreeAsyncUpdater
{
public:
    /** The ring's room. A writer, the audio thread included, has already
        made its message's text, so a larger ring saves no writer an
        allocation; a burst beyond it takes heap nodes. The ring is touched
        page by page on every instance's start-up. */
    static constexpr int queueCapacity = 128;

    struct ConsoleMessage
    {
        int level = 0;                            ///< 0 for an ordinary message
        juce::WeakReference<Processor> processor; ///< the writer, null when none or gone
        juce::String message;
    };

    explicit CodeHandler (MainControllerBase* mc);
    ~CodeHandler() override;

    /** Any thread; never locks. The writer's weak reference is made by the
        caller, which knows the module type; {} for none. */
    void writeToConsole (const juce::String& message, int level, const juce::WeakReference<Processor>& p);

    /** Message thread. Nothing shows the console, so the messages stay queued. */
    void handleAsyncUpdate() override {}

    MainControllerBase* getMainController() const noexcept { return controller; }

    /** A rough count of the queued messages. */
    int getNumPendingMessages() const noexcept { return (int) pendingMessages.getApproximateSize(); }

    /** Message thread: hands each queued message to f and removes it, for a console view. */
    void takePendingMessages (const std::function<void (ConsoleMessage&)>& f);

    juce::CodeDocument& getConsoleDocument() noexcept { return consoleDocument; }

    /** Any thread: asks the console to empty itself at the next tick. */
    void requestClear() noexcept
    {
        clearRequested.store (true);
        triggerAsyncUpdate();
    }

    bool isClearRequested() const noexcept { return clearRequested.load(); }

private:
    MultiProducerQueue<ConsoleMessage> pendingMessages { queueCapacity };
    juce::CodeDocument consoleDocument;
    MainControllerBase* controller;
    std::atomic<bool> clearRequested { false };

    JUCE_DECLARE_NON_COPYABLE (CodeHandler)
};

} // namespace taiv

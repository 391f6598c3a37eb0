#pragma once

#include "core/threads/Dispatchable.h"

#include <atomic>

namespace taiv
{

class MainController;

/** Base of every module of the module tree. So far it carries only what the
    controller's threads rely on: it can be the target of dispatched and
    deferred work, and it can be marked for removal so that work deferred to
    it is skipped. Lives as long as its parent chain keeps it. */
class Processor : public Dispatchable
{
public:
    explicit Processor (MainController* mc) noexcept
        : mainController (mc)
    {
        masterReference.getSharedPointer (this);
    }

    ~Processor() override
    {
        masterReference.clear();
    }

    MainController* getMainController() const noexcept { return mainController; }

    /** Set on every module of a subtree that is about to be removed; work
        deferred to a marked module is not run. Any thread. */
    void setIsWaitingForDeletion() noexcept { waitingForDeletion.store (true); }
    bool isWaitingForDeletion() const noexcept { return waitingForDeletion.load(); }

private:
    MainController* const mainController;
    std::atomic<bool> waitingForDeletion { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
};

} // namespace taiv

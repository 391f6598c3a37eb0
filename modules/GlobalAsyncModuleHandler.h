#pragma once

#include "core/MainControllerBase.h"
#include "core/threads/SafeFunctionCall.h"

namespace taiv
{

/** The controller's one place for adding and removing modules while audio
    runs: the tree change runs on the sample-loading thread with the voices
    killed, the interface work and the deletion follow on the message thread.
    Any thread may call it; during shutdown everything runs at once. */
class MainControllerBase::GlobalAsyncModuleHandler
{
public:
    enum What
    {
        Delete = 0,
        Add
    };

    explicit GlobalAsyncModuleHandler (MainControllerBase& mc) noexcept : mainController (mc) {}

    /** Takes the module out of the tree through f (may be empty), then deletes it
        on the message thread after telling its delete listeners. */
    void removeAsync (Processor* p, const SafeFunctionCall::Function& f);

    /** Puts the module into the tree through f (never empty). An f that finds
        no place for it deletes it and answers ProcessorDeleted; nothing is
        announced then. */
    void addAsync (Processor* p, const SafeFunctionCall::Function& f);

    void addPendingUIJob (Processor* p, What what);

private:
    bool isShuttingDown() const noexcept;
    static void deleteModule (Processor* p);

    MainControllerBase& mainController;

    JUCE_DECLARE_NON_COPYABLE (GlobalAsyncModuleHandler)
};

} // namespace taiv

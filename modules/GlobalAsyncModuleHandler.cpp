/*
 * Runs a caller's insert or remove function as a kill-state job and then hands the interface news
 * or the deletion to the message thread. Both directions meet in addPendingUIJob, which is called
 * after the caller's function has run. Once shutdown has begun, a removal and its follow-up run on
 * the calling thread instead of being queued.
 */
#include "modules/GlobalAsyncModuleHandler.h"

#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "modules/Processor.h"

#include <utility>

namespace taiv
{

using GAMH = MainControllerBase::GlobalAsyncModuleHandler;

bool GAMH::isShuttingDown() const noexcept
{
    const auto state = mainController.getKillStateHandler().getState();
    return state == KillStateHandler::ShuttingDown || state == KillStateHandler::ShutdownComplete;
}

// An empty f means there is no tree change to make, so the deletion is queued straight away
// without a job on the loading thread.
void GAMH::removeAsync (Processor* p, const SafeFunctionCall::Function& f)
{
    if (! f)
    {
        addPendingUIJob (p, Delete);
        return;
    }

    if (isShuttingDown())
    {
        f (p);
        addPendingUIJob (p, Delete);
        return;
    }

    // The deletion is queued from inside the job, after f. Posted any earlier, the message thread
    // could delete the module while f still works on it.
    auto job = [this, f] (Processor* module)
    {
        const auto status = f (module);
        addPendingUIJob (module, Delete);
        return status;
    };

    mainController.getKillStateHandler().deferToThread (p, job, KillStateHandler::SampleLoadingThread);
}

void GAMH::addAsync (Processor* p, const SafeFunctionCall::Function& f)
{
    jassert (f);

    // An insertion that found no place deletes the module and says so: there
    // is then nothing left to announce.
    if (mainController.getKillStateHandler().getCurrentThread() == KillStateHandler::ScriptingThread)
    {
        // The scripting thread runs f in place. After ProcessorDeleted p points at a deleted
        // object and must not be touched again.
        if (f (p) != SafeFunctionCall::ProcessorDeleted)
            addPendingUIJob (p, Add);

        return;
    }

    auto job = [this, f] (Processor* module)
    {
        const auto status = f (module);

        if (status != SafeFunctionCall::ProcessorDeleted)
            addPendingUIJob (module, Add);

        return status;
    };

    mainController.getKillStateHandler().deferToThread (p, job, KillStateHandler::SampleLoadingThread);
}

void GAMH::addPendingUIJob (Processor* p, What what)
{
    if (p == nullptr)
        return;

    if (what == Add)
    {
        if (isShuttingDown())
        {
            if (auto* parent = p->getParent())
                parent->sendRebuildMessage (true);

            return;
        }

        mainController.getLockFreeDispatcher().postToMessageThread (p, [] (Dispatchable* d)
        {
            // The parent is looked up when the message runs, so a module without a parent by then
            // announces nothing.
            if (auto* parent = static_cast<Processor*> (d)->getParent())
                parent->sendRebuildMessage (true);

            return Dispatchable::Done;
        });

        return;
    }

    if (isShuttingDown())
    {
        deleteModule (p);
        return;
    }

    struct Marker
    {
        static void mark (Processor* m)
        {
            m->setIsWaitingForDeletion();

            for (int i = 0; i < m->getNumChildProcessors(); ++i)
                if (auto* c = m->getChildProcessor (i))
                    mark (c);
        }
    };

    // The whole subtree is marked before the job is posted, so the mark is already set while the
    // deletion waits.
    Marker::mark (p);

    // The job owns the module: a job dropped without running (the controller
    // goes while the audio is suspended, when nothing is dispatched) still
    // deletes it, unless it was destroyed by other means meanwhile.
    struct Owned
    {
        explicit Owned (Processor* m) : module (m) {}
        Owned (Owned&& other) noexcept : module (std::move (other.module)) { other.module = nullptr; }
        ~Owned() { delete module.get(); }

        // Empties the reference before handing out the pointer, which keeps ~Owned from deleting
        // the module a second time after deleteModule.
        Processor* release() noexcept { return std::exchange (module, nullptr).get(); }

        juce::WeakReference<Processor> module;

        JUCE_DECLARE_NON_COPYABLE (Owned)
    };

    mainController.getLockFreeDispatcher().postToMessageThread (p, [owned = Owned (p)] (Dispatchable*) mutable
    {
        if (auto* m = owned.release())
            deleteModule (m);

        return Dispatchable::Done;
    });
}

void GAMH::deleteModule (Processor* p)
{
    // Read the count again after each call: a listener may remove itself.
    for (int i = p->getDeleteListeners().size(); --i >= 0;)
    {
        // With three listeners, if the call at index 2 removes two of them, index 1 is skipped and
        // index 0 is still told.
        if (i >= p->getDeleteListeners().size())
            continue;

        juce::WeakReference<Processor::DeleteListener> l (p->getDeleteListeners()[i]);

        if (auto* listener = l.get())
            listener->moduleDeleted (p);
    }

    // This has to come before the delete, since the parent is read from p.
    if (auto* parent = p->getParent())
        parent->sendRebuildMessage (true);

    delete p;
}

} // namespace taiv

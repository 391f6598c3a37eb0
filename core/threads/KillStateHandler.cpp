#include "core/threads/KillStateHandler.h"

#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"

#include "core/platform/AudioThreadPlatform.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace taiv
{

using KSH = MainControllerBase::KillStateHandler;

namespace
{
bool isMessageThread()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        return mm->isThisTheMessageThread();

    return false;
}

void sleepFor (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}
} // namespace

KSH::KillStateHandler (MainControllerBase& owner)
    : controller (owner)
{
    setClock (platform::getHighResolutionSeconds, sleepFor);

    for (auto& o : lockOwner)
        o.store (Free);

    for (auto& t : lockOwnerThread)
        t.store (nullptr);

    for (auto& t : audioThreads)
        t.store (nullptr);

    for (auto& r : registeredThreads)
        r.store (false);

    for (auto& d : callbackDepths)
        d.store (0);
}

KSH::~KillStateHandler() = default;

KSH::TargetThread KSH::getCurrentThread() const noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();

    if (isAudioThreadNow (id))
        return AudioThread;

    if (id == sampleLoadingThread.load())
        return SampleLoadingThread;

    if (id == scriptingThread.load())
        return ScriptingThread;

    if (isMessageThread())
        return MessageThread;

    return OtherThread;
}

bool KSH::isRenderingOnMessageThread (juce::Thread::ThreadID id) noexcept
{
    // JUCE answers under a mutex, which a block should not take each time:
    // the thread it named its message thread is kept here and asked again in
    // every 256th block, so that JUCE moving its message thread (a plug-in
    // window attaching to the host's loop) shows within 256 blocks. A member,
    // not a thread-local: in a plug-in a thread-local is a call into the
    // dynamic loader and a few more pages touched on every block.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const auto known = id == renderingMessageThread.load (std::memory_order_relaxed)
                       && mm == renderingMessageManager.load (std::memory_order_relaxed);

    if (known)
    {
        const auto blocksLeft = blocksUntilMessageThreadAsked.load (std::memory_order_relaxed);

        if (blocksLeft > 0)
        {
            blocksUntilMessageThreadAsked.store (blocksLeft - 1, std::memory_order_relaxed);
            return true;
        }
    }

    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        renderingMessageManager.store (mm, std::memory_order_relaxed);
        renderingMessageThread.store (id, std::memory_order_relaxed);
        blocksUntilMessageThreadAsked.store (255, std::memory_order_relaxed);
        return true;
    }

    // Only the thread that was named clears the name: JUCE never names two.
    if (id == renderingMessageThread.load (std::memory_order_relaxed))
        renderingMessageThread.store (nullptr, std::memory_order_relaxed);

    return false;
}

bool KSH::listRenderingThread() noexcept
{
    // Asked on every block (the steady one answers in stepAudioBlock). A host
    // that renders on its message thread is answered from the record above;
    // any other rendering thread is listed after its first block and found in
    // the slots, so JUCE is asked once.
    const auto id = juce::Thread::getCurrentThreadId();

    if (id == renderingMessageThread.load (std::memory_order_relaxed) && isRenderingOnMessageThread (id))
        return false;

    if (const auto own = findOwnSlot(); own >= 0)
    {
        lastListedAudioThread.store (id, std::memory_order_relaxed);
        lastListedSlot.store (own, std::memory_order_relaxed);
        return true;
    }

    if (isRenderingOnMessageThread (id))
        return false;

    for (size_t i = 0; i < audioThreads.size(); ++i)
    {
        juce::Thread::ThreadID expected = nullptr;

        if (audioThreads[i].compare_exchange_strong (expected, id))
        {
            registeredThreads[i].store (false, std::memory_order_relaxed);
            callbackDepths[i].store (0, std::memory_order_relaxed);
            lastListedAudioThread.store (id, std::memory_order_relaxed);
            lastListedSlot.store ((int) i, std::memory_order_relaxed);
            return true;
        }
    }

    // Every slot is taken: the thread runs as an unlisted thread, which only
    // makes its deferred calls queue instead of running at once (and asks
    // JUCE on each block).
    jassertfalse;
    return false;
}

int KSH::findOwnSlot() const noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();

    // Another audio thread may have moved the hint meanwhile: it counts only
    // when its slot lists this thread.
    if (const auto hint = lastListedSlot.load (std::memory_order_relaxed);
        hint >= 0 && audioThreads[(size_t) hint].load (std::memory_order_acquire) == id)
        return hint;

    for (size_t i = 0; i < audioThreads.size(); ++i)
        if (audioThreads[i].load (std::memory_order_acquire) == id)
            return (int) i;

    return -1;
}

bool KSH::isAudioThreadNow (juce::Thread::ThreadID id) const noexcept
{
    // Inside the host's audio callback, before its first block too (a VST3
    // host's automation comes first). A host that calls it on JUCE's message
    // thread keeps that thread's role, as its blocks do, once a block has
    // named it; JUCE is not asked here, which would take its mutex.
    if (ScopedHostAudioCallback::isInsideOne() && id != renderingMessageThread.load (std::memory_order_relaxed))
        return true;

    for (size_t i = 0; i < audioThreads.size(); ++i)
        if (audioThreads[i].load (std::memory_order_acquire) == id)
            return registeredThreads[i].load (std::memory_order_relaxed) || callbackDepths[i].load (std::memory_order_relaxed) > 0;

    return false;
}

void KSH::registerAudioThread() noexcept
{
    if (! listRenderingThread())
        return;

    if (const auto own = findOwnSlot(); own >= 0)
        registeredThreads[(size_t) own].store (true, std::memory_order_relaxed);
}

void KSH::unregisterAudioThread() noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();

    // Before the slot goes: a block on this thread must search again.
    if (lastListedAudioThread.load (std::memory_order_relaxed) == id)
        lastListedAudioThread.store (nullptr, std::memory_order_relaxed);

    for (size_t i = 0; i < audioThreads.size(); ++i)
    {
        if (audioThreads[i].load() != id)
            continue;

        registeredThreads[i].store (false, std::memory_order_relaxed);
        callbackDepths[i].store (0, std::memory_order_relaxed);

        auto expected = id;

        if (audioThreads[i].compare_exchange_strong (expected, nullptr))
            return;
    }
}

KSH::ScopedAudioCallback::ScopedAudioCallback (KillStateHandler& h) noexcept : handler (h)
{
    slot = handler.findOwnSlot();

    if (slot < 0 && handler.listRenderingThread())
        slot = handler.findOwnSlot();

    // Only this thread reads and writes its own depth.
    if (slot >= 0)
        handler.callbackDepths[(size_t) slot].fetch_add (1, std::memory_order_relaxed);
}

KSH::ScopedAudioCallback::~ScopedAudioCallback()
{
    if (slot >= 0 && handler.audioThreads[(size_t) slot].load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
        handler.callbackDepths[(size_t) slot].fetch_sub (1, std::memory_order_relaxed);
}

int KSH::getNumAudioThreads() const noexcept
{
    int n = 0;

    for (auto& t : audioThreads)
        if (t.load() != nullptr)
            ++n;

    return n;
}

bool KSH::isActive() const noexcept
{
    return isActiveFor (isRestoringOnThisThread());
}

bool KSH::isActiveFor (bool restoringHere) const noexcept
{
    return initialised.load() && ! restoringHere && state.load() != ShutdownComplete;
}

void KSH::setRestoringState (bool isRestoring) noexcept
{
    const auto was = restoringThread.exchange (isRestoring ? juce::Thread::getCurrentThreadId() : nullptr);

    if (isRestoring && was == nullptr)
        restores.fetch_add (1);
    else if (! isRestoring && was != nullptr)
        restores.fetch_sub (1);
}

bool KSH::isRestoringOnThisThread() const noexcept
{
    if (const auto restoring = restoringThread.load(); restoring != nullptr && restoring == juce::Thread::getCurrentThreadId())
        return true;

    return restores.load() > 0 && ScopedRestore::isOpenHereFor (*this);
}

KSH::ScopedRestore::ScopedRestore (KillStateHandler& h) noexcept
    : handler (h), outer (std::exchange (innermost, this))
{
    handler.restores.fetch_add (1);
}

KSH::ScopedRestore::~ScopedRestore()
{
    innermost = outer;
    handler.restores.fetch_sub (1);
}

bool KSH::ScopedRestore::isOpenHereFor (const KillStateHandler& h) noexcept
{
    for (auto* r = innermost; r != nullptr; r = r->outer)
        if (&r->handler == &h)
            return true;

    return false;
}

bool KSH::isAudioRunning() const noexcept
{
    return isActive() && state.load() <= FadingIn && ! hasHostStoppedCalling();
}

double KSH::getIdleSpanAt (double pace) const noexcept
{
    return idleSpanSeconds + idleSpanBlocks * juce::jmax (longestHostBlockSeconds.load (std::memory_order_relaxed), pace);
}

bool KSH::hasHostStoppedCalling() const noexcept
{
    const auto silence = clock.now.load (std::memory_order_relaxed)() - lastBlockSeconds.load (std::memory_order_relaxed);
    return silence > getIdleSpanAt (hostPaceSeconds.load (std::memory_order_relaxed));
}

void KSH::setLongestHostBlock (int numSamples, double sampleRate) noexcept
{
    if (numSamples > 0 && sampleRate > 0.0)
        longestHostBlockSeconds.store ((double) numSamples / sampleRate);
}

void KSH::setClock (Clock::Now now, Clock::Sleep sleep) noexcept
{
    clock.now.store (now);
    clock.sleep.store (sleep);
}

bool KSH::suspendForAHostThatStoppedCalling() noexcept
{
    return isActive() && hasHostStoppedCalling() && suspendWithoutAFade (true);
}

bool KSH::hasHostMissedItsBlocks() const noexcept
{
    const auto silence = clock.now.load (std::memory_order_relaxed)() - lastBlockSeconds.load (std::memory_order_relaxed);
    // The pace of the last two gaps is never longer than the longest gap of the span.
    const auto block = juce::jmax (longestHostBlockSeconds.load (std::memory_order_relaxed), longestGapOfThisSpan.load (std::memory_order_relaxed),
                                   longestGapOfTheSpanBefore.load (std::memory_order_relaxed));
    return silence > idleSpanBlocks * block + waitStepMs / 1000.0;
}

template <typename Condition>
void KSH::waitForTheRunningBlocks (Condition andWhile) const noexcept
{
    for (int spins = 0; blocksRunning.load() > 0 && andWhile(); ++spins)
    {
        if (spins < 64)
            juce::Thread::yield();
        else
            juce::Thread::sleep (1);
    }
}

bool KSH::suspendWithoutAFade (bool forAHostThatStopped) noexcept
{
    // A block that stepped to the fade-out but has not yet faded its chunk is
    // let finish it: the cut would make it silence after full level.
    waitForTheRunningBlocks ([this] { return state.load() == FadingOut; });

    {
        // Under the tickets' write lock: the last ticket cannot go meanwhile,
        // so whichever goes last finds the marks. A block meanwhile sees a
        // writer and stays silent or fades out.
        ReadWriteSpinLock::ScopedWriteLock sl (ticketLock);

        if (numTickets.load() == 0)
            return false;

        // A block may still move the state on (a fade to the next state):
        // the change is made from whatever it left, in one step.
        auto s = state.load();

        for (;;)
        {
            if (s != Running && s != FadingOut && s != FadingIn)
                return false;

            if (state.compare_exchange_weak (s, Suspended))
                break;
        }

        // A fade-out it left is a host that calls: its next block is the
        // silent one the step would have made, and the one after fades in.
        // Any other cut of a host taken for stopped is marked, so that the
        // last ticket lets the audio run again.
        if (s == FadingOut)
            silentBlockOwed.store (true);
        else if (forAHostThatStopped)
            suspendedForIdleHost.store (true);
    }

    // A block that began before the change may still render, and it is
    // counted; one that begins after it finds the audio suspended.
    waitForTheRunningBlocks ([] { return true; });
    return true;
}

bool KSH::resumeWithNoTicketLeft() noexcept
{
    // With no ticket left the mark has done its work, whatever the state.
    const auto forAHostThatStopped = suspendedForIdleHost.exchange (false);
    auto suspended = (int) Suspended;

    if (! (forAHostThatStopped || hasHostStoppedCalling()) || ! state.compare_exchange_strong (suspended, Running))
        return false;

    silentBlockOwed.store (false);
    return true;
}

bool KSH::resumeForAHostThatStoppedCalling() noexcept
{
    // Looked at first: a suspension that tickets hold, or that the host's
    // next block will end, costs no write lock, which a block would take for
    // a ticket being taken and stay silent once more.
    if (state.load() != Suspended || numTickets.load() > 0 || ! isActive()
        || (! suspendedForIdleHost.load() && ! hasHostStoppedCalling()))
        return false;

    ReadWriteSpinLock::ScopedWriteLock sl (ticketLock);
    return numTickets.load() == 0 && resumeWithNoTicketLeft();
}

void KSH::stepChangingBlock() noexcept
{
    if (juce::Thread::getCurrentThreadId() != lastListedAudioThread.load (std::memory_order_relaxed))
        listRenderingThread();

    if (! initialised.load())
    {
        // Noted here whether or not it renders, its gap left untimed.
        if (exportThread.load() != juce::Thread::getCurrentThreadId())
        {
            lastBlockSeconds.store (clock.now.load()(), std::memory_order_relaxed);
            firstBlockUntimed.store (true, std::memory_order_relaxed);
        }

        int expected = Uninitialised;
        state.compare_exchange_strong (expected, Running);
        initialised.store (true);
    }

    auto current = state.load();

    // Running before the switch (a host rendering on its message thread runs
    // here on every block): the switch reads a jump table, one more page of
    // read-only data.
    if (current == Running)
    {
        // A writer busy with the tickets counts as a pending ticket: better
        // one needless fade than a tree change under running audio. Only
        // looked at: the count is read once, so a read lock would order nothing.
        if (ticketLock.isWriterBusy() || numTickets.load() > 0)
            state.compare_exchange_strong (current, FadingOut);

        return;
    }

    // Each move only from the state read: a thread that suspended the audio
    // for a host that stopped calling is not overruled by a late step.
    switch (current)
    {
        case FadingOut:
            state.compare_exchange_strong (current, Suspended);
            break;
        case FadingIn:
            state.compare_exchange_strong (current, Running);
            break;
        case Suspended:
        {
            const auto isHostBlock = exportThread.load() != juce::Thread::getCurrentThreadId();

            // The host calls again: the audio comes back as after any suspension.
            if (suspendedForIdleHost.load (std::memory_order_relaxed) && isHostBlock)
                suspendedForIdleHost.store (false);

            // This host block is the silent one a suspension made after the
            // fade-out still owes, whether or not a ticket is left.
            const auto owesSilence = isHostBlock && silentBlockOwed.load (std::memory_order_relaxed) && silentBlockOwed.exchange (false);

            if (! owesSilence)
            {
                // The count is read and the fade-in made under the try-read
                // lock: a ticket taken meanwhile waits for the step, and its
                // wait finds the fade-in, never a suspension about to end.
                const ReadWriteSpinLock::ScopedTryReadLock sl (ticketLock);

                if (sl.ok() && numTickets.load() == 0)
                    state.compare_exchange_strong (current, FadingIn);
            }

            break;
        }
        case ShuttingDown:
            if (! controller.rootHasActiveVoicesOrTail())
                quit();

            break;
        default:
            break;
    }

    // A block that renders is seen where it renders; a silent one here. Once
    // each: a second look in one block would be a gap of nothing, and the
    // host's pace would hide behind it.
    if (state.load() == Suspended)
        noteBlockRendered();
}

bool KSH::queueForThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target)
{
    switch (target)
    {
        case ScriptingThread:
            if (scriptTaskPoster)
                scriptTaskPoster (p, f);

            return false;

        case SampleLoadingThread:
            controller.deferToLoadingThread (p, f);
            return false;

        case MessageThread:
        case AudioThread:
        case OtherThread:
        case Free:
        default:
            return false;
    }
}

bool KSH::deferToThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target)
{
    if (! f)
    {
        jassertfalse;
        return false;
    }

    const auto role = getCurrentThread();

    // The audio thread defers, active or not: it never runs a deferred call
    // itself. The restoring thread runs its own at once.
    if (! isActive() && role != AudioThread)
    {
        f (p);
        return true;
    }

    if (role == AudioThread)
        return queueForThread (p, f, target);

    if (role == target && state.load() >= Suspended)
    {
        f (p);
        return true;
    }

    if (role != target || (role != SampleLoadingThread && role != ScriptingThread))
        return queueForThread (p, f, target);

    {
        SuspendHelpers::ScopedTicket ticket (&controller);

        if (waitForVoicesKilled (nullptr))
        {
            f (p);
            return true;
        }
    }

    // The audio was not suspended in time (the host may have stopped calling):
    // hand the call to the target's queue instead of losing it.
    return queueForThread (p, f, target);
}

bool KSH::waitForVoicesKilled (int* timeoutMs)
{
    const auto role = getCurrentThread();

    if (role != SampleLoadingThread && role != ScriptingThread)
        return false;

    if (state.load() == Suspended)
    {
        if (timeoutMs != nullptr)
            *timeoutMs = 0;

        return true;
    }

    const auto numSteps = (timeoutMs != nullptr ? *timeoutMs : wholeWaitMs) / waitStepMs;
    const auto lastBlockBeforeTheWait = lastBlockSeconds.load (std::memory_order_relaxed);
    int steps = 0;

    // Only the restore's own waits end at once: the audio road leaves its
    // blocks untouched for as long as it runs, not for another thread's change.
    const auto restoringHere = isRestoringOnThisThread();

    auto stillRunning = [this, restoringHere]
    {
        const auto s = state.load();
        return isActiveFor (restoringHere) && s <= FadingIn;
    };

    while (stillRunning() && steps < numSteps)
    {
        // Nobody would kill voices of a host that stopped calling; one that
        // calls is waited for, however slowly, and fades out. A wait needs no
        // more than the blocks a host that calls plays meanwhile: one that
        // missed four of them (at its pace, or of the longest it announced)
        // has stopped, and is suspended then rather than after the whole
        // span that makes it count as stopped elsewhere.
        if (suspendForAHostThatStoppedCalling() || (hasHostMissedItsBlocks() && isActive() && suspendWithoutAFade (true)))
            break;

        clock.sleep.load() (waitStepMs);
        ++steps;
    }

    // A host that called once in the wait, and played its fade-out, is held
    // silent from here as its next step would have held it. Any other still
    // plays: one that called while it faded back in (in, running, out take
    // two more of its blocks), one too slow for a shorter wait, or one that
    // did not call in the whole wait. It is cut where it plays, which is
    // quieter than a change under audio: the caller's change never runs under
    // audio that plays or may come back. A host that called in the wait fades
    // in at its next block; one that did not is taken for stopped (or too
    // slow to be faded for), and the last ticket lets its audio run again, so
    // that no suspension waits for a block that may never come.
    if (stillRunning())
        suspendWithoutAFade (lastBlockSeconds.load (std::memory_order_relaxed) == lastBlockBeforeTheWait);

    if (timeoutMs != nullptr)
        *timeoutMs = steps * waitStepMs;

    if (! isActive())
        return true;

    return state.load() >= Suspended;
}

bool KSH::waitUntilSuspended (SuspendHelpers::ScopedTicket& ticket)
{
    while (! waitForVoicesKilled (nullptr))
    {
        const auto role = getCurrentThread();

        // Only a wait that no ticket held can end unsuspended on these threads.
        if ((role != SampleLoadingThread && role != ScriptingThread) || ticket.holdsTicket())
            return false;

        ticket = SuspendHelpers::ScopedTicket (&controller);
    }

    return true;
}

void KSH::quit()
{
    LockHelpers::ScopedLockByType sl (&controller, LockHelpers::Type::AudioLock);

    // A script thread stopped at a breakpoint must not hold the shutdown up.
    controller.getJavascriptThreadPool().allowSleep.store (false);
    controller.resetAllVoicesOfRoot();
    state.exchange (ShutdownComplete);
}

void KSH::setScriptingThread (juce::Thread::ThreadID id, ScriptTaskPoster poster)
{
    scriptTaskPoster = std::move (poster);
    scriptingThread.store (id);
}

KSH::TargetThread KSH::getLockOwner (int lockType) const noexcept
{
    if (! juce::isPositiveAndBelow (lockType, numLockTypes))
        return Free;

    return (TargetThread) lockOwner[(size_t) lockType].load();
}

juce::Thread::ThreadID KSH::getLockOwnerThread (int lockType) const noexcept
{
    if (! juce::isPositiveAndBelow (lockType, numLockTypes))
        return nullptr;

    return lockOwnerThread[(size_t) lockType].load();
}

void KSH::setLockOwner (int lockType, TargetThread owner, juce::Thread::ThreadID thread) noexcept
{
    if (! juce::isPositiveAndBelow (lockType, numLockTypes))
        return;

    lockOwnerThread[(size_t) lockType].store (thread);
    lockOwner[(size_t) lockType].exchange ((int) owner);
}

uint16_t KSH::tryTakeTicket() noexcept
{
    ReadWriteSpinLock::ScopedWriteLock sl (ticketLock);

    const auto n = numTickets.load();

    if (n >= maxNumTickets)
        return 0;

    ++ticketCounter;

    if (ticketCounter == 0)
        ticketCounter = 1;

    tickets[(size_t) n] = ticketCounter;
    numTickets.store (n + 1);
    return ticketCounter;
}

uint16_t KSH::takeTicket()
{
    if (auto t = tryTakeTicket())
        return t;

    // These threads work off the calls whose tickets fill the table: waiting
    // here would only wait for themselves.
    const auto role = getCurrentThread();

    if (role == AudioThread || role == SampleLoadingThread || role == ScriptingThread)
        return 0;

    const auto start = juce::Time::getMillisecondCounter();

    while (juce::Time::getMillisecondCounter() - start < (juce::uint32) ticketWaitTimeoutMs)
    {
        juce::Thread::sleep (1);

        if (auto t = tryTakeTicket())
            return t;
    }

    return 0;
}

bool KSH::removeTicket (uint16_t ticket) noexcept
{
    if (ticket == 0)
        return false;

    ReadWriteSpinLock::ScopedWriteLock sl (ticketLock);

    const auto n = numTickets.load();

    for (int i = 0; i < n; ++i)
    {
        if (tickets[(size_t) i] == ticket)
        {
            const auto last = (size_t) n - 1;
            tickets[(size_t) i] = tickets[last];
            tickets[last] = 0;
            numTickets.store (n - 1);

            // No block will come to end a suspension made for a host that
            // stopped calling, or left while it stopped: the last ticket ends
            // it, and a block that comes later renders at once, as one would
            // before. Otherwise the host's next block fades in.
            if (n == 1)
                resumeWithNoTicketLeft();

            return true;
        }
    }

    return false;
}

bool KSH::isIllegalCallCheckActive() const
{
    return controller.isRootOnAir() && getNumAudioThreads() > 0;
}

void KSH::reportIllegalCall (int operationCode)
{
    if (reportIllegalCalls.load())
        lastIllegalCall.store (operationCode);
}

juce::String KSH::getOperationName (int operationCode) const
{
    switch (operationCode)
    {
        case AudioThreadGuard::ProcessorInsertion:  return "Processor insertion";
        case AudioThreadGuard::ProcessorDestructor: return "Processor destructor";
        case AudioThreadGuard::ValueTreeOperation:  return "ValueTree operation";
        case AudioThreadGuard::SampleCreation:      return "Sample creation";
        case AudioThreadGuard::SampleDeletion:      return "Sample deletion";
        case AudioThreadGuard::IteratorCreation:    return "Iterator creation";
        case AudioThreadGuard::ScriptCompilation:   return "Script compilation";
        default:                                    return {};
    }
}

juce::String KSH::getLastIllegalCallReport() const
{
    const auto code = lastIllegalCall.load();

    if (code == 0)
        return {};

    return "Illegal call in audio thread detected: \n" + getOperationName (code);
}

//==============================================================================
namespace SuspendHelpers
{

ScopedTicket::ScopedTicket (MainControllerBase* mc)
{
    if (mc == nullptr)
        return;

    auto& handler = mc->getKillStateHandler();

    if (! handler.isActive())
        return;

    ticket = handler.takeTicket();
    refused = ticket == 0;

    if (ticket != 0)
        controller = mc;
}

ScopedTicket::~ScopedTicket()
{
    release();
}

ScopedTicket::ScopedTicket (ScopedTicket&& other) noexcept
    : controller (other.controller), ticket (other.ticket), refused (other.refused)
{
    other.controller = nullptr;
    other.ticket = 0;
}

ScopedTicket& ScopedTicket::operator= (ScopedTicket&& other) noexcept
{
    if (this != &other)
    {
        release();
        controller = other.controller;
        ticket = other.ticket;
        refused = other.refused;
        other.controller = nullptr;
        other.ticket = 0;
    }

    return *this;
}

void ScopedTicket::release()
{
    if (ticket != 0 && controller != nullptr)
        controller->getKillStateHandler().removeTicket (ticket);

    ticket = 0;
    controller = nullptr;
}

} // namespace SuspendHelpers

} // namespace taiv

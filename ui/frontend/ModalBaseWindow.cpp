/*
 * Shows one dialog at a time on top of a window and gets rid of it without destroying work in
 * progress. A dialog finds the window from a component inside it and hands itself over; the window
 * then owns it, until it is replaced, cleared or closes itself. Removal ends in a shared dispose
 * step, which deletes the dialog if it reports that this is safe and otherwise parks it for a
 * timer to retry.
 */
#include "ui/frontend/ModalBaseWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

namespace
{
/** Keeps components whose work is still running until it has ended: deleting
    them earlier would free objects a thread still uses, and killing the thread
    could leave a lock held. Message thread. */
class ModalDisposalPark : private juce::Timer,
                          private juce::DeletedAtShutdown
{
public:
    ~ModalDisposalPark() override
    {
        clearSingletonInstance();
        stopTimer();

        for (auto& p : parked)
            if (auto* q = dynamic_cast<QuasiModalComponent*> (p.get()); q != nullptr && ! q->isSafeToDelete())
            {
                // Still running at shutdown: leaking beats a crash or a killed thread.
                juce::Logger::writeToLog ("Leaking a dialog whose job never ended: " + p->getName());
                // Released entries are left alone; the others are deleted together with the
                // vector.
                p.release();
            }
    }

    void park (std::unique_ptr<juce::Component> c)
    {
        parked.push_back (std::move (c));
        // The timer runs only while something is parked. It checks every 100 ms, and reap() stops
        // it once the list is empty.
        startTimer (100);
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ModalDisposalPark)

    int reap()
    {
        for (auto it = parked.begin(); it != parked.end();)
        {
            auto* q = dynamic_cast<QuasiModalComponent*> (it->get());

            if (q == nullptr || q->isSafeToDelete())
                it = parked.erase (it);
            else
                ++it;
        }

        if (parked.empty())
            stopTimer();

        return (int) parked.size();
    }

private:
    void timerCallback() override { reap(); }

    std::vector<std::unique_ptr<juce::Component>> parked;
};

JUCE_IMPLEMENT_SINGLETON (ModalDisposalPark)
} // namespace

// Takes ownership in every case. The dialog is told to prepare before it is asked whether it may
// be deleted, so the answer reflects that call. Components of other types are deleted at once.
void QuasiModalComponent::dispose (std::unique_ptr<juce::Component> c)
{
    if (c == nullptr)
        return;

    if (auto* q = dynamic_cast<QuasiModalComponent*> (c.get()))
    {
        q->prepareForDeletion();

        if (! q->isSafeToDelete())
        {
            // A parked dialog can outlive its window, so it is hidden and taken out of its parent
            // and off the desktop first.
            c->setVisible (false);

            if (auto* parent = c->getParentComponent())
                parent->removeChildComponent (c.get());

            if (c->isOnDesktop())
                c->removeFromDesktop();

            ModalDisposalPark::getInstance()->park (std::move (c));
            return;
        }
    }

    c = nullptr;
}

int QuasiModalComponent::reapParkedComponents()
{
    // Does not create the park just to find it empty. The result is the number of components still
    // waiting.
    auto* park = ModalDisposalPark::getInstanceWithoutCreating();
    return park != nullptr ? park->reap() : 0;
}

void QuasiModalComponent::showOnModalBaseWindow (juce::Component* c)
{
    auto* self = dynamic_cast<juce::Component*> (this);

    if (self == nullptr || c == nullptr)
        return;

    auto* target = dynamic_cast<ModalBaseWindow*> (c);

    // The search through the parents does not include c itself, which is why c is tested first. If
    // no window is found, nothing is shown and ownership stays with the caller.
    if (target == nullptr)
        target = c->findParentComponentOfClass<ModalBaseWindow>();

    if (target == nullptr)
        return;

    self->setWantsKeyboardFocus (true);
    target->setModalComponent (self);
    isQuasiModal = true;

    if (self->isShowing())
        self->grabKeyboardFocus();
}

// The object may be deleted when this returns, so callers must not use it afterwards. It has to be
// on the heap, as ownership is taken over here unless the window already has it.
void QuasiModalComponent::closeAndDelete()
{
    auto* self = dynamic_cast<juce::Component*> (this);

    if (self == nullptr)
        return;

    if (isQuasiModal)
    {
        if (auto* window = self->findParentComponentOfClass<ModalBaseWindow>())
        {
            // The window may hold a different dialog by now, and that one must not be closed in
            // its place.
            if (window->getModalComponent() == self)
            {
                window->clearModalComponent();
                return;
            }
        }
    }

    if (self->isOnDesktop())
        self->removeFromDesktop();

    if (auto* parent = self->getParentComponent())
        parent->removeChildComponent (self);

    dispose (std::unique_ptr<juce::Component> (self));
}

//==============================================================================
ModalBaseWindow::ModalBaseWindow()
    : shadow (juce::Colours::black, 20, { 0, 0 })
{
}

ModalBaseWindow::~ModalBaseWindow()
{
    clearModalComponent();
}

MainControllerBase* ModalBaseWindow::getController()
{
    // An explicitly provided controller wins; a plugin editor is otherwise asked for its
    // processor.
    if (auto* mc = getControllerToUse())
        return mc;

    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (this))
        return dynamic_cast<MainControllerBase*> (editor->getAudioProcessor());

    return nullptr;
}

void ModalBaseWindow::setModalComponent (juce::Component* m)
{
    // The previous dialog goes first, so passing null simply closes it.
    clearModalComponent();

    if (m == nullptr)
        return;

    auto* self = dynamic_cast<juce::Component*> (this);
    jassert (self != nullptr);

    shadower = std::make_unique<juce::DropShadower> (shadow);
    modalComponent.reset (m);

    if (self != nullptr)
    {
        self->addAndMakeVisible (m);
        m->toFront (true);
        m->setCentrePosition (self->getLocalBounds().getCentre());
    }

    // Attached last, once the dialog has its parent and position.
    shadower->setOwner (m);
}

void ModalBaseWindow::clearModalComponent()
{
    // The shadower refers to the dialog, so it has to go before the dialog does.
    shadower = nullptr;

    if (modalComponent == nullptr)
        return;

    if (auto* parent = modalComponent->getParentComponent())
        parent->removeChildComponent (modalComponent.get());

    // The member is already null when dispose() starts, so a nested call finds nothing to clear.
    QuasiModalComponent::dispose (std::move (modalComponent));
}

} // namespace taiv

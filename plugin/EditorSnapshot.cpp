#include "plugin/EditorSnapshot.h"

#include "core/threads/JavascriptThreadPool.h"
#include "plugin/EditorSnapshotInterface.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/FrontendProcessorEditor.h"

#include <atomic>

namespace taiv
{

namespace
{
/** Runs f on the message thread and waits at most timeoutMs; false when it did
    not run in time (then it still runs later, so f holds what it needs). */
bool runOnMessageThread (std::function<void()> f, int timeoutMs)
{
    auto done = std::make_shared<juce::WaitableEvent>();

    if (! juce::MessageManager::callAsync ([f = std::move (f), done] { f(); done->signal(); }))
        return false;

    return done->wait (timeoutMs);
}

class SnapshotObject final : public snapshot::EditorSnapshotInterface
{
public:
    explicit SnapshotObject (FrontendProcessor& p) : processor (p) {}

    int32_t queryInterface (const char* iid, void** object) override
    {
        if (snapshot::isInterfaceId (iid))
        {
            addRef();
            *object = this;
            return snapshot::resultOk;
        }

        *object = nullptr;
        return snapshot::noInterface;
    }

    uint32_t addRef() override { return (uint32_t) ++refCount; }

    uint32_t release() override
    {
        const auto left = --refCount;

        if (left == 0)
            delete this;

        return (uint32_t) left;
    }

    int32_t renderEditorSnapshot (float zoom, void* context, WriteFunction write) override
    {
        juce::MemoryBlock png;

        if (write == nullptr || EditorSnapshot::renderFromOtherThread (processor, zoom, png).failed())
            return snapshot::resultFailed;

        write (context, png.getData(), (int64_t) png.getSize());
        return snapshot::resultOk;
    }

private:
    FrontendProcessor& processor;
    std::atomic<int> refCount { 1 };
};
} // namespace

bool EditorSnapshot::isInterfaceSettled (FrontendProcessor& processor)
{
    return processor.getJavascriptThreadPool().isIdle();
}

juce::Image EditorSnapshot::paint (FrontendProcessorEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

juce::Result EditorSnapshot::renderFromOtherThread (FrontendProcessor& processor, float zoom, juce::MemoryBlock& png,
                                                    int timeoutMs)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr || mm->isThisTheMessageThread())
        return juce::Result::fail ("The snapshot waits for the message thread, so it must be asked from another thread");

    if (! (zoom > 0.2f && zoom <= 4.0f))
        return juce::Result::fail ("The zoom must lie above 0.2 and at most 4");

    // Shared with the posted calls, which may outlive a call that timed out.
    struct State
    {
        std::unique_ptr<FrontendProcessorEditor> editor;
        juce::MemoryBlock png;
        bool settled = false;
    };

    auto state = std::make_shared<State>();
    auto* p = &processor;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto timeLeft = [deadline] { return juce::jmax (1, (int) (deadline - juce::Time::getMillisecondCounter())); };

    auto closeEditor = [state] { state->editor.reset(); };

    if (! runOnMessageThread ([state, p, zoom]
                              {
                                  state->editor.reset (dynamic_cast<FrontendProcessorEditor*> (p->createEditor()));

                                  if (state->editor != nullptr)
                                      state->editor->applyInterfaceScale (true, zoom);
                              }, timeLeft()))
        return juce::Result::fail ("The message thread did not answer");

    // Timers run on the message thread: the first meter tick and the paint
    // jobs it starts must have had their chance before the pool can look idle.
    juce::WaitableEvent pause;
    pause.wait (60);

    for (int calmPasses = 0; calmPasses < 3 && juce::Time::getMillisecondCounter() < deadline;)
    {
        if (! runOnMessageThread ([state, p] { state->settled = EditorSnapshot::isInterfaceSettled (*p); }, timeLeft()))
            break;

        calmPasses = state->settled ? calmPasses + 1 : 0;
        pause.wait (5);
    }

    const auto painted = runOnMessageThread ([state]
                                             {
                                                 if (state->editor == nullptr)
                                                     return;

                                                 juce::MemoryOutputStream out (state->png, false);
                                                 juce::PNGImageFormat().writeImageToStream (EditorSnapshot::paint (*state->editor), out);
                                                 state->editor.reset();
                                             }, timeLeft());

    if (! painted)
    {
        juce::MessageManager::callAsync (closeEditor);
        return juce::Result::fail ("The message thread did not answer");
    }

    if (state->png.isEmpty())
        return juce::Result::fail ("The plug-in made no editor");

    png = state->png;
    return juce::Result::ok();
}

int32_t EditorSnapshot::queryInterface (FrontendProcessor& processor, const char* iid, void** object)
{
    *object = nullptr;

    if (! snapshot::isInterfaceId (iid))
        return snapshot::noInterface;

    *object = static_cast<snapshot::EditorSnapshotInterface*> (new SnapshotObject (processor));
    return snapshot::resultOk;
}

} // namespace taiv

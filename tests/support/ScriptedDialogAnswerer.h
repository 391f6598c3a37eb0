#pragma once

#include "core/dialogs/DialogService.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <memory>
#include <vector>

namespace taiv::test
{

/** Answers questions from a queue filled by the test (Cancel when it is
    empty) and keeps every request for the test to read back. Install it with
    install(), which keeps a pointer to the copy the service owns. */
class ScriptedDialogAnswerer : public DialogService::Answerer
{
public:
    struct Shared
    {
        std::deque<DialogService::Answer> answers;
        std::vector<DialogService::Request> asked;
        std::vector<bool> answeredOnMessageThread;
    };

    explicit ScriptedDialogAnswerer (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    /** Puts a scripted answerer into the service; returns its shared record. */
    static std::shared_ptr<Shared> install (DialogService& service)
    {
        auto s = std::make_shared<Shared>();
        service.setAnswerer (std::make_unique<ScriptedDialogAnswerer> (s));
        return s;
    }

    static DialogService::Answer ok (const juce::String& text = {}, const juce::File& file = {})
    {
        DialogService::Answer a;
        a.ok = true;
        a.text = text;
        a.file = file;
        return a;
    }

    static DialogService::Answer cancel() { return {}; }

    /** A menu answer: the item with that id was picked (0: dismissed). */
    static DialogService::Answer choose (int itemId)
    {
        DialogService::Answer a;
        a.ok = itemId != 0;
        a.chosenId = itemId;
        return a;
    }

    void answer (const DialogService::Request& request, DialogService::Reply reply) override
    {
        // The menu's look-and-feel belongs to the engine that asked, which
        // goes before this record: the copy kept for reading back drops it.
        shared->asked.push_back (request);
        shared->asked.back().menu.setLookAndFeel (nullptr);
        shared->answeredOnMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());

        DialogService::Answer a;

        if (! shared->answers.empty())
        {
            a = shared->answers.front();
            shared->answers.pop_front();
        }

        reply (a);
    }

private:
    std::shared_ptr<Shared> shared;
};

/** Holds the reply to the last question until the test answers through it,
    and counts the questions asked. Install it with install(). */
class HeldDialogAnswerer : public DialogService::Answerer
{
public:
    struct Shared
    {
        DialogService::Reply held;
        int asked = 0;
    };

    explicit HeldDialogAnswerer (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    static std::shared_ptr<Shared> install (DialogService& service)
    {
        auto s = std::make_shared<Shared>();
        service.setAnswerer (std::make_unique<HeldDialogAnswerer> (s));
        return s;
    }

    void answer (const DialogService::Request&, DialogService::Reply reply) override
    {
        ++shared->asked;
        shared->held = std::move (reply);
    }

private:
    std::shared_ptr<Shared> shared;
};

} // namespace taiv::test

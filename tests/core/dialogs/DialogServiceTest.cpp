/*
 * Checks that dialog requests are queued, answered later on the message thread, and called back at
 * most once. A test asks a service its questions, runs the message loop with pumpMessages, then
 * examines the callbacks and the number still pending. Answers come from the answerer installed in
 * the service: the headless one, a scripted one that takes its answers in order and records each
 * request, or one that replies twice. The later tests turn menu pages, where a reply can lead to
 * another page instead of to the caller. Requesters passed through whileAlive silence their
 * callbacks by going away.
 */
#include "core/dialogs/DialogService.h"

#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

using test::ScriptedDialogAnswerer;

// Stands for the object that asks. The weak reference support is what lets a pending request
// notice that it has been deleted.
struct Requester
{
    JUCE_DECLARE_WEAK_REFERENCEABLE (Requester)
};

TEST (DialogService, HeadlessAnswersCancelAndNothingChosen)
{
    DialogService service;
    int okCalls = 0, fileCalls = 0, textCalls = 0, messageCalls = 0;
    // These start as the opposite of the cancelled result, so the checks below also fail if a
    // callback runs but passes on the wrong value.
    bool answer = true;
    juce::File chosen ("/tmp");
    juce::String text = "x";
    bool textOk = true;

    service.askOkCancel ("T", "M", DialogService::Question, [&] (bool b) { answer = b; ++okCalls; });
    service.chooseFile ("T", {}, "*.preset", false, [&] (const juce::File& f) { chosen = f; ++fileCalls; });
    service.askForText ("T", "M", "def", [&] (bool b, const juce::String& t) { textOk = b; text = t; ++textCalls; });
    service.showMessage ("T", "M", DialogService::Error, [&] { ++messageCalls; });

    // Nothing is answered inside the request itself.
    EXPECT_EQ (okCalls + fileCalls + textCalls + messageCalls, 0);
    // A request counts as pending from the moment it is asked, before any message has been
    // handled.
    EXPECT_EQ (service.getNumPending(), 4);

    test::pumpMessages();

    EXPECT_EQ (okCalls, 1);
    EXPECT_FALSE (answer);
    EXPECT_EQ (fileCalls, 1);
    EXPECT_EQ (chosen, juce::File());
    EXPECT_EQ (textCalls, 1);
    EXPECT_FALSE (textOk);
    EXPECT_TRUE (text.isEmpty());
    EXPECT_EQ (messageCalls, 1);
    EXPECT_EQ (service.getNumPending(), 0);
}

TEST (DialogService, ScriptedAnswersAreUsedInOrderAndRequestsAreRecorded)
{
    DialogService service;
    // The service takes the answerer, while the returned record is shared with it, so the test can
    // still add answers and read the requests afterwards.
    auto record = ScriptedDialogAnswerer::install (service);
    // Three answers for four questions: the folder request finds the list empty.
    record->answers = { ScriptedDialogAnswerer::ok(), ScriptedDialogAnswerer::ok ("Lead"),
                        ScriptedDialogAnswerer::ok ({}, juce::File ("/tmp/a.preset")) };

    std::vector<juce::String> results;

    service.askOkCancel ("Confirm", "Sure?", DialogService::Question, [&] (bool b) { results.push_back (b ? "ok" : "cancel"); });
    service.askForText ("Name", "Enter", "", [&] (bool b, const juce::String& t) { results.push_back (b ? t : "-"); });
    service.chooseFile ("Open", {}, "*.preset", false, [&] (const juce::File& f) { results.push_back (f.getFileName()); });
    service.chooseFolder ("Folder", {}, [&] (const juce::File& f) { results.push_back (f == juce::File() ? "none" : "some"); });

    test::pumpMessages();

    // Asserted rather than expected, because the indexing below would read past the end if a
    // callback were missing.
    ASSERT_EQ (results.size(), 4u);
    EXPECT_EQ (results[0], "ok");
    EXPECT_EQ (results[1], "Lead");
    EXPECT_EQ (results[2], "a.preset");
    EXPECT_EQ (results[3], "none"); // the queue ran dry: cancelled

    ASSERT_EQ (record->asked.size(), 4u);
    EXPECT_EQ (record->asked[0].kind, DialogService::Kind::OkCancel);
    EXPECT_EQ (record->asked[0].title, "Confirm");
    EXPECT_EQ (record->asked[0].icon, DialogService::Question);
    EXPECT_EQ (record->asked[2].wildcard, "*.preset");
    EXPECT_EQ (record->asked[3].kind, DialogService::Kind::Folder);
}

TEST (DialogService, IconKindsAreClampedToTheFourKinds)
{
    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);

    // Two values lie outside the range 0 to 3: -1 becomes 0 and 9 becomes 3. The four inside pass
    // unchanged.
    for (auto icon : { -1, 0, 1, 2, 3, 9 })
        service.showMessage ("T", "M", icon);

    test::pumpMessages();

    std::vector<int> icons;

    // The icons are read from the recorded requests, so the clamping must have happened before the
    // answerer saw them. No answers are scripted, which does not stop the requests from being
    // recorded.
    for (const auto& r : record->asked)
        icons.push_back (r.icon);

    EXPECT_EQ (icons, (std::vector<int> { 0, 0, 1, 2, 3, 3 }));
    EXPECT_EQ (DialogService::getIconName (3), "Error");
}

TEST (DialogService, QuestionsFromSeveralThreadsAreAnsweredOnTheMessageThread)
{
    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);

    constexpr int numThreads = 4, perThread = 8;

    // One OK for each of the 4 * 8 = 32 questions, filled in before any thread starts so the list
    // is not changed while they ask.
    for (int i = 0; i < numThreads * perThread; ++i)
        record->answers.push_back (ScriptedDialogAnswerer::ok());

    // Atomic because a callback on a wrong thread is the very failure looked for, and the counters
    // must stay valid even then.
    std::atomic<int> callbacks { 0 }, offThread { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&]
        {
            for (int i = 0; i < perThread; ++i)
                service.askOkCancel ("T", "M", 2, [&] (bool)
                {
                    // Counted here and checked after the pump, so one failure does not produce a
                    // message for each question.
                    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                        ++offThread;

                    ++callbacks;
                });
        });

    // Joining before the pump means that all 32 questions are already queued when the messages
    // run.
    for (auto& t : threads)
        t.join();

    test::pumpMessages();

    EXPECT_EQ (callbacks.load(), numThreads * perThread);
    EXPECT_EQ (offThread.load(), 0);

    // The callbacks were checked above; this checks the thread on which the answerer itself was
    // called.
    for (auto onMessageThread : record->answeredOnMessageThread)
        EXPECT_TRUE (onMessageThread);
}

// A host may create the plug-in, and so set its answerer, on a thread of its
// own while JUCE runs the plug-in's message thread.
TEST (DialogService, AnAnswererSetOnAnotherThreadAnswersTheQuestionsOnTheirWay)
{
    DialogService service;
    int answered = 0;

    // Asked before the scripted answerer exists and not yet pumped, so the questions are still
    // waiting when it is installed. Only an OK adds to the count, so headless answers would leave
    // it at 0.
    for (int i = 0; i < 3; ++i)
        service.askOkCancel ("T", "M", DialogService::Question, [&] (bool ok) { answered += ok ? 1 : 0; });

    std::shared_ptr<ScriptedDialogAnswerer::Shared> record;

    {
        // The trap covers just the installation from the other thread, so that assertions from the
        // later pump are not collected with it.
        test::JuceAssertionTrap trap;
        std::thread creator ([&] { record = ScriptedDialogAnswerer::install (service); });
        // The join makes the record written by the other thread readable here, and must come
        // before its use below.
        creator.join();
        const auto fired = trap.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << fired.joinIntoString ("\n");
    }

    // Answers may be added after the installation, since none is taken until the messages are
    // pumped.
    record->answers = { ScriptedDialogAnswerer::ok(), ScriptedDialogAnswerer::ok(), ScriptedDialogAnswerer::ok() };
    test::pumpMessages();

    EXPECT_EQ (record->asked.size(), 3u);
    EXPECT_EQ (answered, 3);
    EXPECT_EQ (service.getNumPending(), 0);
}

// Replaced from another thread while the message thread answers: every
// question is answered once, by whichever answerer was in place.
TEST (DialogService, AnAnswererReplacedWhileQuestionsAreAnsweredAnswersEachOnce)
{
    DialogService service;
    // Shared by both threads, so the flag is atomic; the counter below is plain because the
    // callbacks run on the thread that pumps.
    std::atomic<bool> running { true };
    int answered = 0;

    std::thread replacer ([&]
                          {
                              while (running.load())
                              {
                                  // Each pass installs a new answerer and gives up the one before,
                                  // possibly while a question is being answered.
                                  service.setAnswerer (std::make_unique<DialogService::HeadlessAnswerer>());
                                  std::this_thread::yield();
                              }
                          });

    constexpr int numQuestions = 200;

    for (int i = 0; i < numQuestions; ++i)
    {
        service.showMessage ("T", "M", DialogService::Info, [&] { ++answered; });

        // Pumps at i = 0, 10, 20 and so on up to 190, so answering overlaps the replacing many
        // times. The questions from 191 to 199 are left for the pump after the loop.
        if (i % 10 == 0)
            test::pumpMessages();
    }

    test::pumpMessages();
    // The flag must be cleared before the join, or the replacer would loop for ever and the join
    // would never return.
    running.store (false);
    replacer.join();
    // With no replacer running any more, this picks up whatever might still be queued before the
    // final counts are read.
    test::pumpMessages();

    EXPECT_EQ (answered, numQuestions);
    EXPECT_EQ (service.getNumPending(), 0);
}

TEST (DialogService, AGoneRequesterIsNotCalledBack)
{
    DialogService service;
    ScriptedDialogAnswerer::install (service)->answers = { ScriptedDialogAnswerer::ok(), ScriptedDialogAnswerer::ok() };

    int calls = 0;
    auto gone = std::make_unique<Requester>();
    Requester kept;

    service.askOkCancel ("T", "M", 2, [&] (bool) { ++calls; }, DialogService::whileAlive (gone.get()));
    // The two callbacks add different amounts so the total tells them apart: 10 means just the
    // kept requester was called, 1 just the gone one, 11 both.
    service.askOkCancel ("T", "M", 2, [&] (bool) { calls += 10; }, DialogService::whileAlive (&kept));
    // Deleted after asking and before the pump, while its question is still pending.
    gone.reset();

    test::pumpMessages();

    EXPECT_EQ (calls, 10);
    // A question whose requester is gone still leaves the pending count, although nobody is
    // called.
    EXPECT_EQ (service.getNumPending(), 0);
}

TEST (DialogService, AServiceDestroyedBeforeTheMessageAnswersNothing)
{
    int calls = 0;

    {
        // The service ends with this scope while its question is unanswered. The counter lives
        // outside, so a late callback would still have a valid place to count.
        DialogService service;
        service.askOkCancel ("T", "M", 2, [&] (bool) { ++calls; });
    }

    test::pumpMessages();
    EXPECT_EQ (calls, 0);
}

/** An answerer that replies twice, OK with the next of its menu choices and
    then Cancel with none: the caller still hears once, the first. */
struct StutteringAnswerer : public DialogService::Answerer
{
    explicit StutteringAnswerer (std::vector<int> c = {}) : choices (std::move (c)) {}

    void answer (const DialogService::Request&, DialogService::Reply reply) override
    {
        DialogService::Answer first;
        first.ok = true;

        if (! choices.empty())
        {
            // One choice is used up per question, not per reply, so the list order is the order of
            // the questions. Once it is empty, the first reply is a plain OK.
            first.chosenId = choices.front();
            choices.erase (choices.begin());
        }

        reply (first);
        reply ({});
    }

    std::vector<int> choices;
};

TEST (DialogService, EachQuestionIsAnsweredOnce)
{
    DialogService service;
    service.setAnswerer (std::make_unique<StutteringAnswerer>());
    std::vector<bool> answers;

    service.askOkCancel ("T", "M", 2, [&] (bool b) { answers.push_back (b); });
    test::pumpMessages();

    // A second callback would append false, so a single true shows both that one reply was passed
    // on and that it was the first.
    EXPECT_EQ (answers, (std::vector<bool> { true }));
    EXPECT_EQ (service.getNumPending(), 0);
}

TEST (DialogService, MenusAnswerTheChosenIdAndZeroHeadless)
{
    juce::PopupMenu menu;
    menu.addItem (1, "First");
    menu.addSeparator();
    // Disabled so that the check at the end can see the flag arrive with the item. The scripted
    // answerer can still choose it.
    menu.addItem (7, "Seventh", false);

    std::vector<int> chosen;

    {
        DialogService headless;
        headless.showMenu (menu, {}, [&] (int id) { chosen.push_back (id); });
        EXPECT_TRUE (chosen.empty());
        test::pumpMessages();
    }

    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);
    // One choice for two menus: the second finds the list empty and is answered with 0.
    record->answers = { ScriptedDialogAnswerer::choose (7) };

    service.showMenu (menu, juce::PopupMenu::Options().withMinimumWidth (120), [&] (int id) { chosen.push_back (id); });
    service.showMenu (menu, {}, [&] (int id) { chosen.push_back (id); });
    test::pumpMessages();

    // In order: 0 from the headless service, the scripted 7, then 0 from the menu without a
    // scripted answer.
    EXPECT_EQ (chosen, (std::vector<int> { 0, 7, 0 }));

    // The answerer sees the items and options as the caller made them.
    ASSERT_EQ (record->asked.size(), 2u);
    EXPECT_EQ (record->asked[0].kind, DialogService::Kind::Menu);
    EXPECT_EQ (record->asked[0].menuOptions.getMinimumWidth(), 120);

    std::vector<std::pair<int, bool>> items;

    for (juce::PopupMenu::MenuItemIterator it (record->asked[0].menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().isEnabled });

    // The separator is visited too, as an entry with id 0 that counts as enabled, which is why two
    // items give three pairs.
    EXPECT_EQ (items, (std::vector<std::pair<int, bool>> { { 1, true }, { 0, true }, { 7, false } }));
}

TEST (DialogService, AMenuForAGoneRequesterCallsNothing)
{
    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);
    record->answers = { ScriptedDialogAnswerer::choose (3) };
    int calls = 0;

    {
        // Ends with the inner scope, after the menu was requested and before it is answered, so
        // the scripted 3 has nobody to go to.
        Requester requester;
        service.showMenu ({}, {}, [&] (int) { ++calls; }, DialogService::whileAlive (&requester));
    }

    test::pumpMessages();
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (service.getNumPending(), 0);
}

// A menu shown a page at a time: each page leads to the one before and after
// it (the first to none before, the last to none after), a page turned to is
// built when it is shown, and the one choice made on any page is answered.
TEST (DialogService, AMenuOfPagesTurnsItsPagesAndAnswersTheChoiceOnce)
{
    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);
    // From page 0 the turns lead to 1, 2 and back to 1. The 12 is neither of the turn ids, so it
    // ends the menu and reaches the caller as given, even though the page then showing holds item
    // 11.
    record->answers = { ScriptedDialogAnswerer::choose (DialogService::nextPageId),
                        ScriptedDialogAnswerer::choose (DialogService::nextPageId),
                        ScriptedDialogAnswerer::choose (DialogService::previousPageId),
                        ScriptedDialogAnswerer::choose (12) };

    std::vector<int> built, chosen;
    // Notes each page the service asks for. The item id carries the page number, so page 2 holds
    // item 12 and a recorded menu can be matched to its page.
    const auto fill = [&] (juce::PopupMenu& m, int page)
    {
        built.push_back (page);
        m.addItem (10 + page, "Item");
    };

    service.showMenuPages (3, 0, fill, {}, [&] (int id) { chosen.push_back (id); });
    test::pumpMessages();

    EXPECT_EQ (built, (std::vector<int> { 0, 1, 2, 1 }));
    EXPECT_EQ (chosen, (std::vector<int> { 12 }));

    // Lists the ids of a menu in order, leaving out entries with id 0 such as separators, so the
    // checks do not depend on how the turn items are set apart.
    const auto idsOf = [] (const juce::PopupMenu& m)
    {
        std::vector<int> ids;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            if (it.getItem().itemID != 0)
                ids.push_back (it.getItem().itemID);

        return ids;
    };

    const int previous = DialogService::previousPageId, next = DialogService::nextPageId;
    ASSERT_EQ (record->asked.size(), 4u);
    EXPECT_EQ (idsOf (record->asked[0].menu), (std::vector<int> { 10, next }));
    EXPECT_EQ (idsOf (record->asked[1].menu), (std::vector<int> { previous, 11, next }));
    EXPECT_EQ (idsOf (record->asked[2].menu), (std::vector<int> { previous, 12 }));

    // One page is the whole menu; a first page past the last shows the last.
    built.clear();
    // Both menus are requested before the pump, so the second answer can be added in between
    // without being missed.
    record->answers = { ScriptedDialogAnswerer::choose (0) };
    service.showMenuPages (1, 0, fill, {}, [&] (int id) { chosen.push_back (id); });
    record->answers.push_back (ScriptedDialogAnswerer::choose (0));
    // Page 7 of 3 does not exist, so the last page, index 2, is built.
    service.showMenuPages (3, 7, fill, {}, [&] (int id) { chosen.push_back (id); });
    test::pumpMessages();

    EXPECT_EQ (built, (std::vector<int> { 0, 2 }));
    // The record keeps growing over the whole test: entries 0 to 3 belong to the first menu, so
    // the single page is entry 4. It has no turn items at all.
    EXPECT_EQ (idsOf (record->asked[4].menu), (std::vector<int> { 10 }));
    EXPECT_EQ (chosen, (std::vector<int> { 12, 0, 0 }));
}

// A menu that shortens while a page shows is paged as it is when the next
// page is built: a turn past its new end shows its last page, which leads to
// none after it.
TEST (DialogService, AMenuThatShortenedWhileAPageShowedIsPagedAsItIsNow)
{
    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);
    record->answers = { ScriptedDialogAnswerer::choose (DialogService::nextPageId),
                        ScriptedDialogAnswerer::choose (0) };

    int numPages = 4;
    std::vector<int> built, chosen;

    // The number of pages is given as a function here, so it can be asked for again at each turn
    // instead of being fixed at the start.
    service.showMenuPages (
        [&] { return numPages; }, 1,
        [&] (juce::PopupMenu& m, int page)
        {
            built.push_back (page);
            m.addItem (1 + page, "Item");
            // Takes effect after page 1 of 4 is built. The turn to page 2 then finds just pages 0
            // and 1 and is held at 1, so page 1 is built twice.
            numPages = 2;
        },
        {}, [&] (int id) { chosen.push_back (id); });
    test::pumpMessages();

    EXPECT_EQ (built, (std::vector<int> { 1, 1 }));
    ASSERT_EQ (record->asked.size(), 2u);

    std::vector<int> ids;

    for (juce::PopupMenu::MenuItemIterator it (record->asked[1].menu); it.next();)
        if (it.getItem().itemID != 0)
            ids.push_back (it.getItem().itemID);

    // Page 1 is now the last: it leads back, holds item 1 + 1 = 2, and offers no next page.
    EXPECT_EQ (ids, (std::vector<int> { DialogService::previousPageId, 2 }));
    EXPECT_EQ (chosen, (std::vector<int> { 0 }));
    EXPECT_EQ (service.getNumPending(), 0);
}

// A page is shown only to a requester that is still there when it shows: one
// that goes between the page turn and the page (a combo box, a panel of an
// interface being rebuilt) leaves nothing to show it at, nor to answer.
TEST (DialogService, APageWhoseRequesterWentBeforeItShowsIsNotShown)
{
    DialogService service;
    auto record = ScriptedDialogAnswerer::install (service);
    // The second choice stays unused if the page is withheld. Were page 1 shown, it would be taken
    // and the callback counted.
    record->answers = { ScriptedDialogAnswerer::choose (DialogService::nextPageId), ScriptedDialogAnswerer::choose (2) };

    // Held by a pointer so that the fill function below can delete it in the middle of building a
    // page.
    auto requester = std::make_unique<Requester>();
    std::vector<int> built;
    int calls = 0;

    service.showMenuPages (
        3, 0,
        [&] (juce::PopupMenu& m, int page)
        {
            built.push_back (page);
            m.addItem (1 + page, "Item");

            // Built while the requester lives; it goes before the page shows.
            if (page == 1)
                requester = nullptr;
        },
        {}, [&] (int) { ++calls; }, DialogService::whileAlive (requester.get()));
    test::pumpMessages();

    EXPECT_EQ (built, (std::vector<int> { 0, 1 })) << "no page is built once the requester is gone";
    // Page 0 is the one recorded request. Page 1 was built but never reached the answerer.
    EXPECT_EQ (record->asked.size(), 1u) << "a page was shown for a requester that is gone";
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (service.getNumPending(), 0);
}

// An answerer that replies twice to each page turns each page once and
// answers the choice once.
TEST (DialogService, APageRepliedToTwiceTurnsOnceAndAnswersOnce)
{
    DialogService service;
    // Pages 0 and 1 are answered with a turn and page 2 with its own item, 1 + 2 = 3. Each of
    // these is followed by a cancel that must not count.
    service.setAnswerer (std::make_unique<StutteringAnswerer> (
        std::vector<int> { DialogService::nextPageId, DialogService::nextPageId, 3 }));

    std::vector<int> built, chosen;
    service.showMenuPages (
        3, 0,
        [&] (juce::PopupMenu& m, int page)
        {
            built.push_back (page);
            m.addItem (1 + page, "Item");
        },
        {}, [&] (int id) { chosen.push_back (id); });
    test::pumpMessages();

    // Each page appears once; a second reply that was acted on could build a page again or end the
    // menu early.
    EXPECT_EQ (built, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (chosen, (std::vector<int> { 3 }));
    EXPECT_EQ (service.getNumPending(), 0);
}

} // namespace
} // namespace taiv

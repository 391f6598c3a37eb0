/*
 * Turns each kind of dialog into a Request and hands it to a replaceable answerer on the message
 * thread. The typed helpers fill in a request and wrap the caller's callback, then go through
 * ask(), which posts a message; showOnMessageThread() passes it on and guards the reply. Requests
 * may come from other threads, so the answerer is swapped and loaded atomically. numPending counts
 * questions from ask() until they are answered or dropped. Weak references let posted messages and
 * late answers outlive the service.
 */
#include "core/dialogs/DialogService.h"

#include <juce_events/juce_events.h>

namespace taiv
{

DialogService::DialogService()
    : answerer (std::make_unique<HeadlessAnswerer>())
{
    // Made here, on the owner's thread, so that requests from other threads
    // only ever copy the shared pointer.
    masterReference.getSharedPointer (this);
}

DialogService::~DialogService()
{
    masterReference.clear();
}

void DialogService::setAnswerer (std::unique_ptr<Answerer> newAnswerer)
{
    std::shared_ptr<Answerer> next (newAnswerer != nullptr ? std::move (newAnswerer) : std::make_unique<HeadlessAnswerer>());
    // An answer() call under way holds its own share, so the replaced answerer lives at least
    // until that call returns.
    auto replaced = std::atomic_exchange (&answerer, std::move (next));

    // An answerer may own windows, which only the message thread may close.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        juce::MessageManager::callAsync ([replaced = std::move (replaced)] {});
}

juce::String DialogService::getIconName (int icon)
{
    switch (icon)
    {
        case Warning: return "Warning";
        case Question: return "Question";
        case Error: return "Error";
        default: return "Information";
    }
}

void DialogService::ask (const Request& request, Reply onAnswer, AliveCheck isRequesterAlive)
{
    // Counted before posting: the message thread could otherwise answer and count down before the
    // count went up.
    ++numPending;

    // Always a later message, also on the message thread: a caller never runs
    // its continuation inside its own request, and no thread waits for a window.
    juce::WeakReference<DialogService> weakThis (this);

    const auto posted = juce::MessageManager::callAsync ([weakThis, request, onAnswer = std::move (onAnswer),
                                                          isRequesterAlive = std::move (isRequesterAlive)]() mutable
    {
        if (auto* service = weakThis.get())
            service->showOnMessageThread (request, std::move (onAnswer), std::move (isRequesterAlive));
    });

    // No message means no answer, so the question is taken off the count here and onAnswer is not
    // called.
    if (! posted)
        --numPending;
}

void DialogService::showOnMessageThread (const Request& request, Reply onAnswer, AliveCheck isRequesterAlive)
{
    // Gone between the request and now (a page turn, say): there is nothing
    // left to show the question at, nor to answer.
    if (isRequesterAlive && ! isRequesterAlive())
    {
        --numPending;
        return;
    }

    juce::WeakReference<DialogService> weakThis (this);
    // Shared, because copies of the reply's std::function must all see the same flag.
    auto answered = std::make_shared<bool> (false);

    // Kept for the call: another thread may replace the answerer meanwhile.
    const auto current = std::atomic_load (&answerer);

    current->answer (request, [weakThis, answered, onAnswer = std::move (onAnswer),
                                isRequesterAlive = std::move (isRequesterAlive)] (const Answer& a)
    {
        // One answer per question, whatever the answerer does.
        if (*answered)
            return;

        *answered = true;

        // Counted down before the requester is looked at, so an answer nobody waits for still
        // leaves the count. It also comes before onAnswer, which may ask again (1 to 0, then back
        // to 1) or destroy the service.
        if (auto* service = weakThis.get())
            --service->numPending;

        // Asked a second time, since the requester can disappear while the dialog is open.
        if (isRequesterAlive && ! isRequesterAlive())
            return;

        if (onAnswer)
            onAnswer (a);
    });
}

void DialogService::askOkCancel (const juce::String& title, const juce::String& message, int icon,
                                 std::function<void (bool)> onAnswer, AliveCheck isRequesterAlive)
{
    Request r;
    r.kind = Kind::OkCancel;
    r.title = title;
    r.message = message;
    // An icon value outside Info to Error becomes the nearer end.
    r.icon = juce::jlimit ((int) Info, (int) Error, icon);

    ask (r, [onAnswer = std::move (onAnswer)] (const Answer& a) { if (onAnswer) onAnswer (a.ok); },
         std::move (isRequesterAlive));
}

void DialogService::showMessage (const juce::String& title, const juce::String& message, int icon,
                                 std::function<void()> onClosed, AliveCheck isRequesterAlive)
{
    Request r;
    r.kind = Kind::Message;
    r.title = title;
    r.message = message;
    r.icon = juce::jlimit ((int) Info, (int) Error, icon);

    // Any answer counts as closing, so a.ok is not looked at.
    ask (r, [onClosed = std::move (onClosed)] (const Answer&) { if (onClosed) onClosed(); },
         std::move (isRequesterAlive));
}

void DialogService::askForText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                                std::function<void (bool, const juce::String&)> onAnswer, AliveCheck isRequesterAlive)
{
    Request r;
    r.kind = Kind::TextPrompt;
    r.title = title;
    r.message = message;
    r.icon = Question;
    r.defaultText = defaultText;

    ask (r, [onAnswer = std::move (onAnswer)] (const Answer& a)
    {
        // A cancelled prompt passes an empty string, so text typed before cancelling does not
        // reach the caller.
        if (onAnswer)
            onAnswer (a.ok, a.ok ? a.text : juce::String());
    }, std::move (isRequesterAlive));
}

void DialogService::chooseFile (const juce::String& title, const juce::File& initialLocation, const juce::String& wildcard,
                                bool forSaving, std::function<void (const juce::File&)> onChosen, AliveCheck isRequesterAlive)
{
    Request r;
    r.kind = forSaving ? Kind::SaveFile : Kind::OpenFile;
    r.title = title;
    r.initialLocation = initialLocation;
    r.wildcard = wildcard;

    ask (r, [onChosen = std::move (onChosen)] (const Answer& a)
    {
        // Cancelling still calls back, with an empty File, which is how the caller tells it from a
        // choice.
        if (onChosen)
            onChosen (a.ok ? a.file : juce::File());
    }, std::move (isRequesterAlive));
}

void DialogService::chooseFolder (const juce::String& title, const juce::File& initialLocation,
                                  std::function<void (const juce::File&)> onChosen, AliveCheck isRequesterAlive)
{
    Request r;
    r.kind = Kind::Folder;
    r.title = title;
    r.initialLocation = initialLocation;

    ask (r, [onChosen = std::move (onChosen)] (const Answer& a)
    {
        if (onChosen)
            onChosen (a.ok ? a.file : juce::File());
    }, std::move (isRequesterAlive));
}

void DialogService::showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                              std::function<void (int)> onChosen, AliveCheck isRequesterAlive)
{
    Request r;
    r.kind = Kind::Menu;
    r.menu = menu;
    r.menuOptions = options;

    ask (r, [onChosen = std::move (onChosen)] (const Answer& a)
    {
        if (onChosen)
            onChosen (a.chosenId);
    }, std::move (isRequesterAlive));
}

void DialogService::showMenuPages (int numPages, int firstPage, std::function<void (juce::PopupMenu&, int)> fillPage,
                                   const juce::PopupMenu::Options& options, std::function<void (int)> onChosen,
                                   AliveCheck isRequesterAlive)
{
    // A fixed count takes the same path, through a function that returns the same number on each
    // page turn.
    showMenuPages ([numPages] { return numPages; }, firstPage, std::move (fillPage), options, std::move (onChosen),
                   std::move (isRequesterAlive));
}

// Shows one page and, on a page turn, calls itself for the neighbouring page with the same
// functions. countPages() and fillPage() run inside the call; the display is posted by ask(), so
// turning pages does not nest on the stack.
void DialogService::showMenuPages (std::function<int()> countPages, int firstPage,
                                   std::function<void (juce::PopupMenu&, int)> fillPage,
                                   const juce::PopupMenu::Options& options, std::function<void (int)> onChosen,
                                   AliveCheck isRequesterAlive)
{
    // Counting anew for each page allows the list to shrink meanwhile: "More items" on page index
    // 1 of three asks for index 2, but if two pages are left the limit below gives index 1 again.
    // A count of 0 becomes one page, so fillPage() still runs.
    const auto numPages = juce::jmax (1, countPages());
    const auto page = juce::jlimit (0, numPages - 1, firstPage);
    juce::PopupMenu menu;

    if (page > 0)
    {
        menu.addItem (previousPageId, "Previous items");
        menu.addSeparator();
    }

    // Items added here must not use previousPageId or nextPageId as their ids, or choosing them
    // would turn the page instead of reaching onChosen.
    fillPage (menu, page);

    if (page < numPages - 1)
    {
        menu.addSeparator();
        menu.addItem (nextPageId, "More items");
    }

    juce::WeakReference<DialogService> weakThis (this);

    showMenu (menu, options,
              [weakThis, countPages, page, fillPage, options, onChosen, isRequesterAlive] (int chosen)
              {
                  if (chosen == previousPageId || chosen == nextPageId)
                  {
                      // With the service gone, a page turn ends the menu without calling onChosen.
                      if (auto* service = weakThis.get())
                          service->showMenuPages (countPages, chosen == previousPageId ? page - 1 : page + 1, fillPage, options,
                                                  onChosen, isRequesterAlive);
                  }
                  else if (onChosen)
                      onChosen (chosen);
              },
              isRequesterAlive);
}

} // namespace taiv

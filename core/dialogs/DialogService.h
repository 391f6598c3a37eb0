#pragma once

#include "core/threads/Dispatchable.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace taiv
{

/** The one way the engine asks the user anything: OK/Cancel questions,
    message windows, text prompts, file or folder choosers and popup menus. A request from
    any thread is shown later on the message thread and never blocks its
    caller; the answer arrives through a callback on the message thread, which
    is skipped when the requester is gone by then. Who answers is injectable:
    the interface shows windows, headless runs answer Cancel or nothing, tests
    answer from a script. */
class DialogService
{
public:
    /** The icon kinds of the engine's message boxes. */
    enum IconType
    {
        Info = 0,
        Warning = 1,
        Question = 2,
        Error = 3
    };

    enum class Kind
    {
        OkCancel,
        Message,
        TextPrompt,
        OpenFile,
        SaveFile,
        Folder,
        Menu
    };

    struct Request
    {
        Kind kind = Kind::Message;
        juce::String title, message;
        int icon = Info;
        juce::String defaultText;
        juce::File initialLocation;
        juce::String wildcard;

        /** For Kind::Menu: the items and where and how to show them. */
        juce::PopupMenu menu;
        juce::PopupMenu::Options menuOptions;
    };

    /** ok is true for OK (and a chosen file or menu item); text, file and
        chosenId carry what was entered or picked (chosenId 0: no item). */
    struct Answer
    {
        bool ok = false;
        juce::String text;
        juce::File file;
        int chosenId = 0;
    };

    using Reply = std::function<void (const Answer&)>;
    using AliveCheck = std::function<bool()>;

    /** Replaces the user. Called on the message thread; must call reply exactly
        once, at once or later, on the message thread. */
    class Answerer
    {
    public:
        virtual ~Answerer() = default;
        virtual void answer (const Request& request, Reply reply) = 0;
    };

    /** What runs without a desktop: Cancel for questions, nothing entered or
        chosen, no menu item (0). */
    class HeadlessAnswerer : public Answerer
    {
    public:
        void answer (const Request&, Reply reply) override { reply (Answer {}); }
    };

    DialogService();
    ~DialogService();

    /** Any thread: a host may create the plug-in on a thread of its own while
        JUCE runs the plug-in's message thread. Questions already on their way
        go to the new answerer; the one replaced goes on the message thread. */
    void setAnswerer (std::unique_ptr<Answerer> newAnswerer);

    /** Any thread; returns at once. onAnswer runs on the message thread unless
        isRequesterAlive (when given) answers false by then; a requester gone
        before its question shows is not asked at all. */
    void ask (const Request& request, Reply onAnswer, AliveCheck isRequesterAlive = {});

    /** The answer is true exactly for OK ("OK" 1 with the return key, "Cancel"
        0 with escape; closing the window counts as Cancel). */
    void askOkCancel (const juce::String& title, const juce::String& message, int icon,
                      std::function<void (bool)> onAnswer, AliveCheck isRequesterAlive = {});

    void showMessage (const juce::String& title, const juce::String& message, int icon,
                      std::function<void()> onClosed = {}, AliveCheck isRequesterAlive = {});

    /** The entered text when OK was pressed, else ok is false. */
    void askForText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                     std::function<void (bool, const juce::String&)> onAnswer, AliveCheck isRequesterAlive = {});

    /** A file to open or save (an empty file when nothing was chosen). */
    void chooseFile (const juce::String& title, const juce::File& initialLocation, const juce::String& wildcard,
                     bool forSaving, std::function<void (const juce::File&)> onChosen, AliveCheck isRequesterAlive = {});

    void chooseFolder (const juce::String& title, const juce::File& initialLocation,
                       std::function<void (const juce::File&)> onChosen, AliveCheck isRequesterAlive = {});

    /** Shows the menu with its options; onChosen gets the id of the picked
        item, 0 when the menu was dismissed. Never a modal loop: the menu is
        shown asynchronously and the caller continues in onChosen. */
    void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                   std::function<void (int)> onChosen, AliveCheck isRequesterAlive = {});

    /** The ids of the entries that turn the pages of showMenuPages; no item
        of a page may take them. */
    enum PageTurnId
    {
        previousPageId = -1,
        nextPageId = -2
    };

    /** A menu too long to be one popup, shown a page at a time: fillPage adds
        the items of page 0 ... numPages - 1 (their ids above 0) to the menu
        it is given, to which each page adds an entry to the page before and
        one to the page after it; picking one shows that page in the next
        popup. onChosen gets the id picked on any page, 0 when a page was
        dismissed. Message thread: fillPage runs there, for a later page only
        while the requester is alive. */
    void showMenuPages (int numPages, int firstPage, std::function<void (juce::PopupMenu&, int page)> fillPage,
                        const juce::PopupMenu::Options& options, std::function<void (int)> onChosen,
                        AliveCheck isRequesterAlive = {});

    /** The same for a menu whose length may change while a page shows:
        countPages is asked again for each page, so a page turned to is cut
        from the menu as it is then (a page past its end shows its last). */
    void showMenuPages (std::function<int()> countPages, int firstPage,
                        std::function<void (juce::PopupMenu&, int page)> fillPage,
                        const juce::PopupMenu::Options& options, std::function<void (int)> onChosen,
                        AliveCheck isRequesterAlive = {});

    /** Questions asked and not yet answered. */
    int getNumPending() const noexcept { return numPending.load(); }

    /** The weak form of an object for the alive checks above. */
    template <class T>
    static AliveCheck whileAlive (T* object)
    {
        juce::WeakReference<T> weak (object);
        return [weak] { return weak.get() != nullptr; };
    }

    static juce::String getIconName (int icon);

private:
    void showOnMessageThread (const Request& request, Reply onAnswer, AliveCheck isRequesterAlive);

    // Set from any thread, read on the message thread: only ever swapped whole
    // (std::atomic_load / std::atomic_exchange).
    std::shared_ptr<Answerer> answerer;
    std::atomic<int> numPending { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DialogService)
    JUCE_DECLARE_NON_COPYABLE (DialogService)
};

} // namespace taiv

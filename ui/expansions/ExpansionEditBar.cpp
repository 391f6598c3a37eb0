/*
 * Provides a bar for creating, choosing and inspecting expansions, and the popups its buttons
 * open. The bar and the popups look up the ExpansionHandler when they need it and listen to it:
 * the bar then updates its selector, while a popup closes. A popup is constructed, then filled and
 * sized by initialise(), and only then shown. The popups share a layout in which topStripHeight
 * pixels at the top hold controls and the markdown text is drawn below.
 */
#include "ui/expansions/ExpansionEditBar.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/util/CheckedNumber.h"
#include "pools/Expansion.h"
#include "pools/PoolCollection.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"
#include "widgets/markdown/MarkdownLink.h"
#include "widgets/markdown/MarkdownParser.h"

namespace taiv
{

juce::Path ExpansionPathFactory::createPath (const juce::String& name) const
{
    // The icons are drawn in a unit square, with x and y from 0 to 1, and leave scaling to the
    // user of the path.
    const auto id = DocLink::Helpers::getSanitizedFilename (name);
    juce::Path p;

    if (id == "new")
    {
        p.addRectangle (0.4f, 0.0f, 0.2f, 1.0f);
        p.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
    }
    else if (id == "filebased" || id == "open")
    {
        // A folder.
        p.startNewSubPath (0.0f, 0.15f);
        p.lineTo (0.4f, 0.15f);
        p.lineTo (0.5f, 0.3f);
        p.lineTo (1.0f, 0.3f);
        p.lineTo (1.0f, 0.9f);
        p.lineTo (0.0f, 0.9f);
        p.closeSubPath();
    }
    else if (id == "rebuild")
    {
        // The arc leaves a gap of about 0.9 radians around the top, where the triangle forms the
        // arrow head. createStrokedPath() replaces the contents of p, so the triangle has to be
        // added after it.
        juce::Path arc;
        arc.addCentredArc (0.5f, 0.5f, 0.4f, 0.4f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.3f, true);
        juce::PathStrokeType (0.12f).createStrokedPath (p, arc);
        p.addTriangle (0.55f, 0.0f, 0.85f, 0.15f, 0.55f, 0.32f);
    }
    else if (id == "undo" || id == "redo")
    {
        // Both arrows are the same shape with the ends swapped: undo runs from x = 1 to x = 0,
        // redo from 0 to 1.
        p.addArrow ({ id == "undo" ? 1.0f : 0.0f, 0.5f, id == "undo" ? 0.0f : 1.0f, 0.5f }, 0.15f, 0.5f, 0.4f);
    }

    return p;
}

//==============================================================================
ExpansionEditBar::ExpansionEditBar (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    struct ButtonInfo
    {
        const char* name;
        const char* tooltip;
    };

    // The names are also keys: getButton() finds a button by its name and buttonClicked() chooses
    // the action by it, so a renamed button has to be changed there too.
    for (const auto& b : { ButtonInfo { "New", "Create a new expansion pack folder" }, ButtonInfo { "Edit", "Edit the current expansion" },
                           ButtonInfo { "Rebuild", "Refresh the expansion pack data" } })
    {
        auto* button = buttons.add (new TaivShapeButton (b.name, this, factory));
        button->setTooltip (b.tooltip);
    }

    selector = std::make_unique<juce::ComboBox> ("Expansion Selector");
    addAndMakeVisible (*selector);
    selector->addListener (this);
    selector->setTextWhenNothingSelected ("Select Expansion");
    selector->setTextWhenNoChoicesAvailable ("No Expansions available");

    // The selector only refers to this object, which therefore has to exist for as long as it is
    // set. The destructor detaches it first.
    selectorLookAndFeel = std::make_unique<GlobalTaivLookAndFeel>();
    selector->setLookAndFeel (selectorLookAndFeel.get());
    selector->setColour (0xff123532, juce::Colour (0x00000000));
    selector->setColour (0xff123533, juce::Colour (0x66333333));
    selector->setColour (0xff123534, juce::Colour (0xfb111111));
    selector->setColour (0xff123535, juce::Colour (0x4cffffff));
    selector->setColour (0xff123536, juce::Colours::white);

    refreshExpansionList();

    if (auto* h = getHandler())
        h->addListener (this);

    for (auto* b : buttons)
        addAndMakeVisible (b);
}

ExpansionEditBar::~ExpansionEditBar()
{
    if (auto* h = getHandler())
        h->removeListener (this);

    // JUCE expects a look and feel to be unused when it is destroyed, so the selector lets go of
    // it before either is deleted.
    selector->setLookAndFeel (nullptr);
    selector = nullptr;
    buttons.clear();
}

// Looked up on each call instead of being stored. The result can be null, and the callers in this
// class test for that.
ExpansionHandler* ExpansionEditBar::getHandler() const
{
    auto* tile = getParentTile();
    return ExpansionHandler::getForController (tile != nullptr ? tile->getMainController() : nullptr);
}

TaivShapeButton* ExpansionEditBar::getButton (const juce::String& name) const
{
    for (auto* b : buttons)
        if (b->getName() == name)
            return b;

    return nullptr;
}

void ExpansionEditBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
}

void ExpansionEditBar::resized()
{
    // Buttons are as wide as the bar is high, and the selector gets the rest. For a bar of 400 by
    // 30, area starts 394 wide; New and a gap take 30 + 15, Edit and Rebuild 30 each, and the
    // right gap 15. That leaves 274 by 24, which expanded(1) turns into 276 by 26.
    const auto H = getHeight();
    const auto A = juce::jmax (0, H - 6);
    auto area = juce::Rectangle<int> (3, 3, juce::jmax (0, getWidth() - 6), A);

    auto place = [] (TaivShapeButton* b, juce::Rectangle<int> r)
    {
        if (b != nullptr)
            b->setBounds (r);
    };

    place (getButton ("New"), area.removeFromLeft (juce::jmin (H, area.getWidth())));
    area.removeFromLeft (juce::jmin (area.getWidth(), 15));
    // Taken from the right edge inwards, so Edit ends up outermost and Rebuild to its left.
    place (getButton ("Edit"), area.removeFromRight (juce::jmin (H, area.getWidth())));
    place (getButton ("Rebuild"), area.removeFromRight (juce::jmin (H, area.getWidth())));

    area.setWidth (juce::jmax (0, area.getWidth() - 15));
    selector->setBounds (area.expanded (1));
}

void ExpansionEditBar::refreshExpansionList()
{
    // Cleared silently, because a notification would reach comboBoxChanged() and alter the current
    // expansion.
    selector->clear (juce::dontSendNotification);
    selector->addItem ("No expansion", noExpansionId);

    if (auto* h = getHandler())
        for (int i = 0; i < h->getNumExpansions(); ++i)
            selector->addItem (h->getExpansion (i)->getName(), i + 1);
}

void ExpansionEditBar::expansionPackLoaded (Expansion* e)
{
    // Only mirrors the handler's state; sending a notification would make comboBoxChanged() set
    // the same expansion again.
    selector->setText (e != nullptr ? e->getName() : juce::String ("No expansion"), juce::dontSendNotification);
}

void ExpansionEditBar::comboBoxChanged (juce::ComboBox*)
{
    // Expansions are selected by name, not by item id. The text "No expansion" becomes an empty
    // name, so it has to be spelled the same here, in refreshExpansionList() and in
    // expansionPackLoaded().
    const auto text = selector->getText();

    if (auto* h = getHandler())
        h->setCurrentExpansionByName (text != "No expansion" ? text : juce::String());
}

void ExpansionEditBar::buttonClicked (juce::Button* b)
{
    auto* tile = getParentTile();
    auto* mc = tile != nullptr ? tile->getMainController() : nullptr;
    auto* handler = getHandler();

    if (mc == nullptr || handler == nullptr)
        return;

    const auto name = b->getName();

    if (name == "New")
    {
        // The callback may run after the bar is gone, so it holds a SafePointer instead of this.
        // An empty File means that no folder was chosen.
        juce::Component::SafePointer<ExpansionEditBar> safe (this);

        mc->getDialogService().chooseFolder ("Create new Expansion", handler->getExpansionRootFolder(), [safe] (const juce::File& f)
                                             {
                                                 if (safe == nullptr || f == juce::File())
                                                     return;

                                                 if (auto* h = safe->getHandler())
                                                     h->createNewExpansion (f);

                                                 // The list is read again so that a newly created
                                                 // expansion appears in the selector.
                                                 safe->refreshExpansionList();
                                             });
        return;
    }

    std::unique_ptr<ExpansionPopupBase> popup;

    if (name == "Edit")
        popup = std::make_unique<ExpansionEditPopup> (mc);
    else if (name == "Rebuild")
        popup = std::make_unique<ExpansionHandlerPopup> (mc);
    else
        return;

    // Fills in the text and the size, so it has to come before the popup is shown.
    popup->initialise();

    // The point is in the bar's coordinates, 20 pixels below the centre of the button, which is
    // why the bar is passed along with it.
    const auto point = b->getBounds().getCentre().translated (0, 20);
    FloatingTile* root = findParentComponentOfClass<FloatingTile>();

    if (root == nullptr)
        root = tile;

    // release() gives up ownership, so popup is null after this call and must not be used.
    root->showComponentInRootPopup (popup.release(), this, point);
}

//==============================================================================
ExpansionPopupBase::ExpansionPopupBase (MainControllerBase* mc)
    : ControlledObject (mc), renderer (std::make_unique<MarkdownRenderer> (juce::String()))
{
    setName ("Edit expansion");

    if (auto* h = getHandler())
        h->addListener (this);
}

ExpansionPopupBase::~ExpansionPopupBase()
{
    // Unregisters so that the handler does not notify a popup that no longer exists.
    if (auto* h = getHandler())
        h->removeListener (this);

    renderer = nullptr;
}

ExpansionHandler* ExpansionPopupBase::getHandler() const
{
    return ExpansionHandler::getForController (getMainController());
}

juce::Rectangle<int> ExpansionPopupBase::getTextArea() const
{
    // Leaves 10 pixels on each side below the strip. A popup of 500 by 370 with a strip of 50 has
    // a text area of 480 by 300 at (10, 60).
    const auto t = juce::jmin (getHeight(), topStripHeight);
    return { 10, t + 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - t - 20) };
}

float ExpansionPopupBase::setMarkdownText (const juce::String& text, float width)
{
    // Each text gets a new renderer, which has to parse before it can measure. The width should
    // equal that of getTextArea() after sizing, or the returned height will not fit the drawn
    // text.
    markdownText = text;
    renderer = std::make_unique<MarkdownRenderer> (text);
    renderer->parse();
    return renderer->getHeightForWidth (width);
}

void ExpansionPopupBase::paint (juce::Graphics& g)
{
    if (renderer != nullptr)
        renderer->draw (g, getTextArea().toFloat());
}

// Nothing to place here, as paint() works out the text area each time. Subclasses call this and
// then lay out their controls.
void ExpansionPopupBase::resized()
{
}

void ExpansionPopupBase::expansionPackLoaded (Expansion*)
{
    // Never closed inside the handler's notification.
    juce::Component::SafePointer<ExpansionPopupBase> safe (this);

    // Deferred to the message loop, by which time the popup may have been deleted, hence the
    // SafePointer. If no FloatingTilePopup encloses it, nothing is closed.
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe == nullptr)
                                             return;

                                         if (auto* popup = safe->findParentComponentOfClass<FloatingTilePopup>())
                                             popup->deleteAndClose();
                                     });
}

//==============================================================================
ExpansionHandlerPopup::ExpansionHandlerPopup (MainControllerBase* mc) : ExpansionPopupBase (mc)
{
    addAndMakeVisible (refreshButton);
    refreshButton.setLookAndFeel (&buttonLookAndFeel);
}

ExpansionHandlerPopup::~ExpansionHandlerPopup()
{
    // Detached in the destructor body, while the button and its look and feel both still exist.
    refreshButton.setLookAndFeel (nullptr);
}

void ExpansionHandlerPopup::resized()
{
    ExpansionPopupBase::resized();
    // The button sits in a strip of 180 by 50 with a margin of 10, which makes it 160 by 30 at
    // full size. The 50 matches the topStripHeight set in initialise().
    refreshButton.setBounds (10, 10, juce::jmax (0, juce::jmin (getWidth(), 180) - 20), juce::jmax (0, juce::jmin (getHeight(), 50) - 20));
}

juce::String ExpansionHandlerPopup::createStatusText (ExpansionHandler& h)
{
    // A disabled handler counts as having no expansions, which leaves the table with its header
    // alone.
    const auto n = h.isEnabled() ? h.getNumExpansions() : 0;
    auto* current = h.getCurrentExpansion();

    juce::String s;
    s << "### Global Expansion Properties\n";
    // The two spaces before the line break are markdown for a hard break and keep the next
    // sentence on its own line.
    s << "There are " << n << " expansions that have been initialised successfully.  \n";

    if (current != nullptr)
        s << "The current expansion is: " << current->getName() << "\n";
    else
        s << "The current expansion has not been set\n";

    s << "#### Allowed expansion types\n";
    s << "- **FileBase**\n";
    s << "#### Expansion list\n| Expansion | Type |\n| ==== | === |\n";

    for (int i = 0; i < n; ++i)
    {
        auto* e = h.getExpansion (i);
        const auto name = e == current ? "**" + e->getName() + "**" : e->getName();
        s << "| " << name << " | " << "File-Based |\n";
    }

    // The blank line ends the table, so a following heading is not taken as another row.
    s << "\n";

    const auto errors = h.getErrors();

    if (! errors.isEmpty())
    {
        s << "##### Initialisation error details\n| Expansion | Error |\n| === | ======== |\n";

        for (const auto& e : errors)
            s << "| " << e.upToFirstOccurrenceOf (":", false, false) << " | " << e.fromFirstOccurrenceOf (":", false, false).trim() << " |\n";
    }

    return s;
}

void ExpansionHandlerPopup::initialise()
{
    auto* h = getHandler();

    if (h == nullptr)
        return;

    // The width of 480 is the popup's 500 less two margins of 10. The extra 70 pixels of height
    // are the strip of 50 plus the margins above and below the text.
    const auto height = setMarkdownText (createStatusText (*h), 480.0f);
    topStripHeight = 50;
    setSize (500, (int) height + 70);
}

//==============================================================================
ExpansionEditPopup::ExpansionEditPopup (MainControllerBase* mc) : ExpansionPopupBase (mc)
{
    // Added hidden; initialise() shows the panel once it has properties to edit.
    addChildComponent (panel);
}

ExpansionEditPopup::~ExpansionEditPopup()
{
    // Deletes the property components, which use panelLookAndFeel, before the members are
    // destroyed.
    panel.clear();
}

void ExpansionEditPopup::paint (juce::Graphics& g)
{
    ExpansionPopupBase::paint (g);

    if (expansionType == Expansion::fileBasedType)
    {
        g.setColour (juce::Colour (0xccffffff));
        g.setFont (juce::Font (14.0f));
        g.drawText ("File based", 0, 0, getWidth(), juce::jmin (getHeight(), topStripHeight), juce::Justification::centredBottom, true);
    }
}

void ExpansionEditPopup::resized()
{
    ExpansionPopupBase::resized();
    // The panel covers exactly the strip that getTextArea() leaves free, so the two do not
    // overlap.
    panel.setBounds (0, 0, getWidth(), juce::jmin (getHeight(), topStripHeight));
}

juce::String ExpansionEditPopup::toMegabytes (juce::int64 bytes)
{
    // Counts 1024 * 1024 bytes as a megabyte and keeps one decimal: 1572864 bytes become "1.5".
    return juce::String ((double) bytes / 1024.0 / 1024.0, 1);
}

juce::String ExpansionEditPopup::createContentTable (Expansion& e)
{
    juce::String s;
    s << "### Expansion Content\n| Type | Items | Size |\n| ===== | == | == |\n";

    for (auto kind : { FileHandlerBase::AdditionalSourceCode, FileHandlerBase::AudioFiles, FileHandlerBase::SampleMaps,
                       FileHandlerBase::Images, FileHandlerBase::MidiFiles })
    {
        int items = 0;
        juce::int64 bytes = 0;

        // Sample maps and MIDI files are counted through their pool, the other kinds by the files
        // in their folder. Without a pool or a folder the row still appears, with 0 items.
        if (kind == FileHandlerBase::SampleMaps || kind == FileHandlerBase::MidiFiles)
        {
            if (auto* pool = e.getPoolCollection() != nullptr ? e.getPoolCollection()->getPoolBase (kind) : nullptr)
            {
                items = pool->getNumLoadedFiles();

                if (auto* provider = pool->getDataProvider())
                {
                    // Takes the larger count, not the sum, because an item can be both loaded and
                    // embedded: 3 loaded and 5 embedded give 5.
                    items = juce::jmax (items, provider->getListOfAllEmbeddedReferences().size());

                    for (const auto& chunk : provider->getMetadata())
                        bytes += checkedInt64 (chunk["ChunkEnd"], 0) - checkedInt64 (chunk["ChunkStart"], 0);
                }
            }
        }
        else
        {
            const auto folder = e.getSubDirectory (kind);

            if (folder.isDirectory())
            {
                // The search includes subfolders and counts only files that match the wildcard for
                // this kind.
                for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, FileHandlerBase::getWildcardForFiles (kind)))
                {
                    ++items;
                    bytes += f.getSize();
                }
            }
        }

        s << "| **" << FileHandlerBase::getSubDirectoryName (kind).removeCharacters ("/") << "** | " << items << " | `"
          << toMegabytes (bytes) << " MB` |\n";
    }

    return s;
}

void ExpansionEditPopup::initialise()
{
    auto* h = getHandler();
    auto* e = h != nullptr ? h->getCurrentExpansion() : nullptr;

    // Without a current expansion the popup gets neither text nor size.
    if (e == nullptr)
        return;

    setName ("Edit " + e->getName());
    expansionType = e->getExpansionType();

    if (expansionType == Expansion::fileBasedType && e->getData() != nullptr)
    {
        auto tree = e->getData()->v;
        juce::Array<juce::PropertyComponent*> props;

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto id = tree.getPropertyName (i);
            // Each row is bound to the property itself, so an edit writes straight into the
            // expansion's data and goes through the undo manager.
            auto* p = new juce::TextPropertyComponent (tree.getPropertyAsValue (id, getMainController()->getControlUndoManager()),
                                                       id.toString(), 100, false, true);
            p->setLookAndFeel (&panelLookAndFeel);
            props.add (p);
            // Grows the strip by each row: four rows of 25 pixels add 100. Since this adds to the
            // existing value, initialise() is meant to run once per popup.
            topStripHeight += p->getPreferredHeight();
        }

        // Hands the rows over to the panel, which deletes them in clear().
        panel.addProperties (props);
        panel.setVisible (true);
    }

    // The strip height must be final by now, as it is part of the popup's size. The 330 is the
    // width of 350 less the side margins, and the 20 covers those above and below the text.
    const auto height = setMarkdownText (createContentTable (*e), 330.0f);
    setSize (350, topStripHeight + (int) height + 20);
}

} // namespace taiv

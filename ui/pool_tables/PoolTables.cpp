/*
 * Shows the files loaded in one pool as a table, with a header line of count and size, a preview
 * picture or sound, drag and drop, and insertion of a reference into a code editor. The table
 * keeps a weak link to its pool, chosen by bindPool(), and asks that pool again on each paint,
 * click or drag instead of caching rows. The pool's data type picks the matching getPreviewImage()
 * overload at compile time, and both the drag picture and the markdown preview box go through it.
 * The pool is null until it is bound and may vanish later, so the row methods test it first.
 */
#include "ui/pool_tables/PoolTables.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "modules/TaivMidiSequence.h"
#include "pools/PoolCollection.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "widgets/code_editor/FullEditor.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/markdown/MarkdownLink.h"
#include "widgets/markdown/MarkdownParser.h"

namespace taiv
{

namespace PoolTableHelpers
{
bool pointsToUsableData (const PoolHelpers::Reference& ref)
{
    // The mode and file are read only after this test, so an invalid reference never reaches the
    // disk check.
    if (! ref.isValid())
        return false;

    // An absolute file that was moved or turned into a folder has nothing to show.
    return ref.getMode() != PoolHelpers::Reference::AbsoluteFile || ref.getFile().existsAsFile();
}

juce::Path Factory::createPath (const juce::String& name) const
{
    // The name is compared in sanitized form; a name that matches neither icon gives an empty
    // path. Both icons are drawn in a unit square.
    const auto id = DocLink::Helpers::getSanitizedFilename (name);
    juce::Path p;

    if (id == "preview")
    {
        // An eye.
        p.startNewSubPath (0.0f, 0.5f);
        p.quadraticTo (0.5f, -0.1f, 1.0f, 0.5f);
        p.quadraticTo (0.5f, 1.1f, 0.0f, 0.5f);
        p.closeSubPath();
        p.addEllipse (0.35f, 0.35f, 0.3f, 0.3f);
        // Even-odd filling turns the inner ellipse into a hole. The lens spans y from 0.2 to 0.8
        // at its centre and the ellipse 0.35 to 0.65, so the pupil lies fully inside; with
        // non-zero winding it could be filled over.
        p.setUsingNonZeroWinding (false);
    }
    else if (id == "reload")
    {
        juce::Path arc;
        // JUCE measures these angles clockwise from the top, so the arc leaves a gap of 0.9
        // radians there, and the arrow head sits at the arc's start.
        arc.addCentredArc (0.5f, 0.5f, 0.4f, 0.4f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.3f, true);
        // The arc is turned into an outline so that it can be filled together with the arrow head.
        // Stroking replaces the contents of p, so the triangle has to be added afterwards.
        juce::PathStrokeType (0.12f).createStrokedPath (p, arc);
        p.addTriangle (0.55f, 0.0f, 0.85f, 0.15f, 0.55f, 0.32f);
    }

    return p;
}

// Draws the zones of a sample map with keys from left to right and velocity from bottom to top. A
// null or invalid map gives the placeholder picture, while a valid map without zones gives just
// the empty frame.
juce::Image getPreviewImage (const juce::ValueTree* sampleMap, int width)
{
    if (sampleMap == nullptr || ! sampleMap->isValid())
        return PoolHelpers::createMissingImage (width, 150);

    // JUCE images need at least one pixel in each direction, hence the lower limit on the width.
    juce::Image img (juce::Image::ARGB, juce::jmax (1, width), 128, true);
    juce::Graphics g (img);
    g.setColour (juce::Colour (0x33ffffff));
    g.drawRect (0, 0, width, 128, 1);

    for (const auto& s : *sampleMap)
    {
        // A map from a file may hold any number: keys and velocities are MIDI values.
        auto midiValue = [&s] (const char* id, int fallback) { return checkedInt (s.getProperty (id), fallback, 0, 127); };
        // A missing bound falls back to the end of the range, so a zone without properties covers
        // the whole map.
        const int lo = midiValue ("LoKey", 0), hi = midiValue ("HiKey", 127);
        const int loVel = midiValue ("LoVel", 0), hiVel = midiValue ("HiVel", 127);
        // The high key is inclusive, hence the + 1. At width 256, keys 60 to 71 start at x = 120
        // and are 12 * 256 / 128 = 24 pixels wide. Velocities 0 to 127 give y = 1 and a height of
        // 127, ending at the bottom edge. Multiplying before dividing keeps the integer rounding
        // small.
        const juce::Rectangle<int> r (width * lo / 128, 128 - hiVel, (hi - lo + 1) * width / 128, ((hiVel - loVel) * 127 + 127) / 128);
        // The colour is translucent, so overlapping zones add up to a brighter area and the
        // outline drawn on top stands out from its own fill.
        g.fillRect (r);
        g.drawRect (r, 1);
    }

    return img;
}

juce::Image getPreviewImage (const juce::AudioBuffer<float>* buffer, int width)
{
    if (buffer == nullptr)
        return PoolHelpers::createMissingImage (width, 150);

    // Views of the pooled channels: the build is waited for before they go.
    auto channel = [buffer] (int c) -> juce::var
    {
        // A mono buffer has no channel 1 and an empty one has no samples; both give a void value
        // instead of a view.
        if (c >= buffer->getNumChannels() || buffer->getNumSamples() <= 0)
            return {};

        // The variant buffer takes a non-const pointer, hence the cast.
        return juce::var (new juce::VariantBuffer (const_cast<float*> (buffer->getReadPointer (c)), buffer->getNumSamples()));
    };

    TaivAudioThumbnail thumbnail;
    thumbnail.setSize (width, 150);
    thumbnail.setBuffer (channel (0), channel (1));
    // Has to finish before the snapshot as well, since the snapshot paints whatever the thumbnail
    // holds at that moment.
    thumbnail.buildNow();
    return thumbnail.createComponentSnapshot (thumbnail.getLocalBounds(), true, 1.0f);
}

juce::Image getPreviewImage (const SharedFileReference<juce::MidiFile>* midi, int width)
{
    // Two things can be missing here: the reference itself and the file object it shares.
    if (midi == nullptr || midi->get() == nullptr)
        return PoolHelpers::createMissingImage (width, 150);

    juce::Image img (juce::Image::ARGB, juce::jmax (1, width), 200, true);
    TaivMidiSequence::Ptr sequence (new TaivMidiSequence());
    sequence->loadFrom (midi->get()->data);

    juce::Graphics g (img);
    g.setColour (juce::Colours::white);
    // The sequence scales its notes to the rectangle it is given, so the bounds have to match the
    // image size.
    g.fillRectList (sequence->getRectangleList ({ 0.0f, 0.0f, (float) width, 200.0f }));
    return img;
}

// Shrinks wide images to the given width, crops very tall ones and limits the rest to 500 pixels
// in height. The order of the tests matters: a wide image is scaled even when it is also very
// tall.
juce::Image getPreviewImage (const juce::Image* image, int width)
{
    if (image == nullptr || ! image->isValid())
        return PoolHelpers::createMissingImage (width, 150);

    const auto w = image->getWidth(), h = image->getHeight();
    const auto aspect = (double) w / (double) h;

    // Keeps the proportions: 512 x 256 at width 256 becomes 256 x 128. A very flat image could
    // round down to height 0, so one pixel is the minimum.
    if (width < w)
        return image->rescaled (width, juce::jmax (1, (int) (width / aspect)));

    // Scaling a long strip down to 500 pixels would make it unreadably thin, so its top part is
    // shown at full size: 200 x 1600 is cut to 200 x 400.
    if (h >= 1600)
        return image->getClippedImage ({ 0, 0, w, 2 * w });

    // 200 x 1000 becomes 100 x 500, while an image of up to 500 pixels in height keeps its size.
    const auto shownHeight = juce::jmin (h, 500);
    return image->rescaled (juce::jmax (1, (int) (aspect * shownHeight)), shownHeight);
}

juce::String createPreviewText (const PoolHelpers::Reference& ref, const juce::var& additionalData)
{
    if (! ref.isValid())
        return {};

    // Two spaces before the newline are markdown's hard line break; without them the lines would
    // run together into one paragraph.
    const juce::String end ("  \n");
    juce::String s;
    s << "### File" << end;
    // An embedded entry has no file of its own to name.
    s << "**File:** " << (ref.getMode() == PoolHelpers::Reference::Embedded ? juce::String ("Embedded") : ref.getFile().getFullPathName()) << end;
    s << "**Reference:** `" << ref.getReferenceString() << "`" << end;
    s << "**Hashcode:** " << juce::String (ref.getHashCode()) << end;

    if (auto* o = additionalData.getDynamicObject())
    {
        s << "### Metadata" << end;

        for (const auto& p : o->getProperties())
            s << "**" << p.name.toString() << "**: " << numberText::toText (p.value) << end;
    }

    s << "### Preview" << end;
    // This link makes the renderer ask its image provider for a picture. TypedImageProvider
    // ignores the path and returns the picture of its own entry.
    s << "![preview](/images/preview)" << end;
    return s;
}

// The count includes loaded files whose handle comes back empty, but these add no bytes. Three
// files of 1572864 bytes in total read "Size: 3 (1.50 MB)". A null pool gives a count and size of
// zero.
template <class DataType>
juce::String getHeaderText (SharedPoolBase<DataType>* pool)
{
    int count = 0;
    juce::int64 bytes = 0;

    if (pool != nullptr)
    {
        count = pool->getNumLoadedFiles();

        for (int i = 0; i < count; ++i)
            if (auto h = pool->getWeakHandle (pool->getReference (i)))
                bytes += PoolHelpers::getDataSize (*h.getData());
    }

    const auto mb = (float) bytes / 1024.0f / 1024.0f;
    return "Size: " + juce::String (count) + " (" + juce::String (mb, 2) + " MB)";
}
} // namespace PoolTableHelpers

namespace
{
// Has no general body, only the specialisations below. A table for another data type needs its own
// one here, a getPreviewImage() overload and the explicit instantiations at the end.
template <class DataType>
SharedPoolBase<DataType>* poolOf (PoolCollection& c);

template <>
SharedPoolBase<juce::Image>* poolOf (PoolCollection& c) { return c.getImagePool(); }
template <>
SharedPoolBase<juce::AudioBuffer<float>>* poolOf (PoolCollection& c) { return c.getAudioSampleBufferPool(); }
template <>
SharedPoolBase<juce::ValueTree>* poolOf (PoolCollection& c) { return c.getSampleMapPool(); }
template <>
SharedPoolBase<SharedFileReference<juce::MidiFile>>* poolOf (PoolCollection& c) { return c.getMidiFilePool(); }

/** The picture of the entry's data, whatever the data type. */
template <class DataType>
class TypedImageProvider : public MarkdownParser::ImageProvider
{
public:
    TypedImageProvider (MarkdownParser* p, juce::WeakReference<PoolEntry<DataType>> e) : ImageProvider (p), entry (e) {}

    int getPriority() const override { return 2; }
    juce::Identifier getId() const override { return "PoolPreviewImageProvider"; }

    juce::Image getImage (const DocLink&, float width) override
    {
        // The entry may have left the pool since the preview was opened; the picture is then
        // empty.
        if (auto* e = entry.get())
            return PoolTableHelpers::getPreviewImage (&e->data, (int) width);

        return {};
    }

    // The copy watches the same entry but works for the parser it is given.
    ImageProvider* clone (MarkdownParser* newParent) const override { return new TypedImageProvider (newParent, entry); }

private:
    juce::WeakReference<PoolEntry<DataType>> entry;
};
} // namespace

//==============================================================================
template <class DataType>
ExternalFileTableBase<DataType>::PreviewComponent::PreviewComponent (typename PoolType::EntryHandle handle)
    : entry (handle.get())
{
    // The entry is held weakly, so the text is composed once here and stays as it is even if the
    // entry goes away later.
    if (auto* e = entry.get())
        text = PoolTableHelpers::createPreviewText (e->ref, e->additionalData);

    renderer = std::make_unique<MarkdownRenderer> (text);

    auto style = renderer->getStyleData();
    style.fontSize = 14.0f;
    style.textColour = 0xffffffff;
    renderer->setStyleData (style);
    // Installed before parsing and measuring, so that the preview link in the text can already be
    // resolved to this entry's picture.
    renderer->setImageProvider (new TypedImageProvider<DataType> (renderer.get(), entry));
    renderer->parse();

    // The extra 20 pixels are the margins of 10 above and below that paint() leaves.
    setSize (256, (int) renderer->getHeightForWidth (256.0f) + 20);
}

template <class DataType>
ExternalFileTableBase<DataType>::PreviewComponent::~PreviewComponent()
{
    // A destructor's body runs before the members are destroyed, so the renderer goes while the
    // text and entry it was built from still exist.
    renderer = nullptr;
}

template <class DataType>
void ExternalFileTableBase<DataType>::PreviewComponent::paint (juce::Graphics& g)
{
    renderer->draw (g, getLocalBounds().reduced (10).toFloat());
}

template <class DataType>
juce::ScaledImage ExternalFileTableBase<DataType>::CustomSnapshotTableListBox::createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y)
{
    // Both are results for the list box, which uses them to place the picture. They are the same
    // for every row.
    x = 256;
    y = 128;
    // A drag carries one file, the first selected: with rows 3 to 5 selected this is row 3, the
    // row getDragSourceDescription() also uses.
    const auto row = rows.isEmpty() ? 0 : rows.getRange (0).getStart();
    return juce::ScaledImage (owner.createDragImage (row), 1.0);
}

//==============================================================================
template <class DataType>
ExternalFileTableBase<DataType>::ExternalFileTableBase (FloatingTile* parent)
    : FloatingTileContent (parent),
      reloadButton ("Reload", this, iconFactory),
      previewButton ("Preview", this, iconFactory),
      table (*this),
      cellFont (juce::Font ("Oxygen", 13.0f, juce::Font::plain))
{
    addAndMakeVisible (previewButton);

    if (auto* handler = ExpansionHandler::getForController (getController()))
        handler->addListener (this);

    addAndMakeVisible (table);
    // The model has to be set before bindPool() below, whose content update makes the table ask
    // for its rows.
    table.setModel (this);

    headerLookAndFeel = std::make_unique<TableHeaderLookAndFeel>();
    table.getHeader().setLookAndFeel (headerLookAndFeel.get());
    table.setHeaderHeight (22);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff3d3d3d));
    table.setOutlineThickness (0);
    table.getViewport()->setScrollBarsShown (true, false, true, false);

    const auto flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                     | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu
                     | juce::TableHeaderComponent::sortable;

    // Column ids start at 1 because JUCE reserves 0; paintCell() subtracts 1 to find the text, so
    // ids and the pool's text order have to stay in step.
    table.getHeader().addColumn ("File Name", 1, 60, 30, -1, flags);
    table.getHeader().addColumn ("Size", 2, 50, 30, -1, flags);
    table.getHeader().addColumn ("References", 3, 50, 30, -1, flags);

    bindPool();
}

template <class DataType>
ExternalFileTableBase<DataType>::~ExternalFileTableBase()
{
    if (auto* handler = ExpansionHandler::getForController (getController()))
        handler->removeListener (this);

    // The pool is held weakly and may be gone before the table, in which case there is nothing to
    // leave.
    if (auto* p = pool.get())
        p->removeListener (this);

    // The header still uses this look-and-feel, and JUCE asserts when one is deleted while in use,
    // so it is detached before it is freed.
    table.getHeader().setLookAndFeel (nullptr);
    headerLookAndFeel = nullptr;
}

template <class DataType>
MainController* ExternalFileTableBase<DataType>::getController() const
{
    auto* tile = getParentTile();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

// Can be called again when the source of the files changes: it leaves the old pool before looking
// for the new one, so the table listens to one pool at a time.
template <class DataType>
void ExternalFileTableBase<DataType>::bindPool()
{
    if (auto* p = pool.get())
        p->removeListener (this);

    // Cleared first, so that a failed lookup leaves no link to the previous pool.
    pool = nullptr;
    auto* mc = getController();

    if (mc == nullptr)
        return;

    PoolCollection* collection = nullptr;

    // The pools of the current expansion take precedence; the project's own are used when there is
    // no handler or no expansion is active.
    if (auto* handler = ExpansionHandler::getForController (mc); handler != nullptr && handler->getCurrentExpansion() != nullptr)
        collection = handler->getCurrentExpansion()->getPoolCollection();
    else
        collection = mc->getProjectFileHandler().getPoolCollection();

    if (collection != nullptr)
        pool = poolOf<DataType> (*collection);

    if (auto* p = pool.get())
        p->addListener (this);

    table.updateContent();
}

// Can be called from any thread: on the message thread it updates at once, elsewhere it posts the
// update.
template <class DataType>
void ExternalFileTableBase<DataType>::refreshContent()
{
    // A reload reports from the thread that reloaded.
    juce::Component::SafePointer<juce::Component> safe (this);

    auto update = [safe]
    {
        // By the time a posted update runs the table may be deleted; the safe pointer is then null
        // and the cast passes null through.
        if (auto* t = dynamic_cast<ExternalFileTableBase*> (safe.getComponent()))
        {
            t->table.updateContent();
            // The table redraws its rows itself, but the count and size in the header line are
            // drawn by paint() and need this.
            t->repaint();
        }
    };

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        update();
    else
        juce::MessageManager::callAsync (update);
}

template <class DataType>
int ExternalFileTableBase<DataType>::getNumRows()
{
    auto* p = pool.get();
    return p != nullptr ? p->getNumLoadedFiles() : 0;
}

// Odd rows are lightened, and selection darkens on top of that, so a selected odd row gets both
// layers.
template <class DataType>
void ExternalFileTableBase<DataType>::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (row % 2 == 1)
        g.fillAll (juce::Colour (0x0dffffff));

    if (selected)
        g.fillAll (juce::Colour (0x44000000));
}

template <class DataType>
void ExternalFileTableBase<DataType>::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    auto* p = pool.get();

    if (p == nullptr)
        return;

    const auto texts = p->getTextDataForIndex (row);
    g.setFont (cellFont);
    g.setColour (juce::Colour (0xccffffff));
    g.drawText (texts[column - 1], 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

// The ids are matched by number in rowMenuItemChosen(), so the order shown may change freely but
// the numbers may not. No item may use 0, which JUCE reports for a dismissed menu.
template <class DataType>
juce::PopupMenu ExternalFileTableBase<DataType>::createRowMenu() const
{
    // No look-and-feel of the table's own: the dialog service may keep the menu
    // (and so a pointer to it) after the table is gone.
    juce::PopupMenu m;
    m.addItem (1, "Properties");
    m.addItem (2, "Show in Finder");
    m.addItem (4, "Reload File");
    m.addItem (3, "Load all " + getPanelId().toString() + " into pool");
    return m;
}

template <class DataType>
void ExternalFileTableBase<DataType>::cellClicked (int row, int, const juce::MouseEvent& e)
{
    auto* mc = getController();

    if (! e.mods.isRightButtonDown() || mc == nullptr)
        return;

    // The choice arrives through a callback that can outlive the table, so it carries a safe
    // pointer and the row number instead of a plain this.
    juce::Component::SafePointer<juce::Component> safe (this);

    mc->getDialogService().showMenu (createRowMenu(), juce::PopupMenu::Options().withTargetComponent (this), [safe, row] (int id)
                                     {
                                         if (auto* t = dynamic_cast<ExternalFileTableBase*> (safe.getComponent()))
                                             t->rowMenuItemChosen (row, id);
                                     });
}

template <class DataType>
void ExternalFileTableBase<DataType>::rowMenuItemChosen (int row, int id)
{
    auto* p = pool.get();

    if (p == nullptr || id == 0)
        return;

    const auto ref = p->getReference (row);

    switch (id)
    {
        case 1:
        {
            // Built even without a desktop, where it is simply destroyed again at the end of this
            // case.
            auto preview = std::make_unique<PreviewComponent> (p->getWeakHandle (ref));

            // Only with a screen: the box lives on the desktop.
            if (platform::hasDesktop())
            {
                // The row is cut to the visible width, so that the box points at a part of the row
                // that is on screen.
                const auto rowArea = table.getRowPosition (row, true).withWidth (table.getViewport()->getViewWidth());
                // The box takes ownership of the preview. Without a parent component it expects
                // screen coordinates, hence the conversion.
                juce::CallOutBox::launchAsynchronously (std::move (preview), table.localAreaToGlobal (rowArea), nullptr);
            }

            break;
        }
        case 2: platform::revealInFileBrowser (ref.getFile()); break;
        // Works on the whole project folder; the clicked row plays no part.
        case 3: p->loadAllFilesFromProjectFolder(); break;
        case 4: p->loadFromReference (ref, PoolHelpers::ReloadWeak); break;
        default: break;
    }
}

template <class DataType>
void ExternalFileTableBase<DataType>::buttonClicked (juce::Button* b)
{
    if (b == &previewButton)
        togglePreview();
}

template <class DataType>
void ExternalFileTableBase<DataType>::togglePreview()
{
    // For the other data types the body is compiled away, so their preview button does nothing.
    if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
    {
        auto* p = pool.get();
        auto* mc = getController();

        if (p == nullptr || mc == nullptr)
            return;

        // An index of 0 or more means that a preview is playing. The same button then stops it,
        // whatever row is selected.
        if (mc->getPreviewIndex() >= 0)
        {
            mc->stopPreview();
            return;
        }

        const auto row = table.getSelectedRow();

        if (row < 0)
            return;

        // An entry without a stored sample rate passes 0 as its rate.
        if (auto h = p->getWeakHandle (p->getReference (row)))
            mc->previewBuffer (*h.getData(), checkedDouble (h.getAdditionalData().getProperty ("SampleRate", 0.0), 0.0));
    }
}

// Inserts the row's reference string into the code editor that currently takes text. Nothing
// happens without such an editor, or when the reference is invalid or its absolute file no longer
// exists.
template <class DataType>
void ExternalFileTableBase<DataType>::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    auto* p = pool.get();
    auto* mc = getController();

    if (p == nullptr || mc == nullptr)
        return;

    auto* target = mc->getTextInsertionTarget();

    if (target == nullptr)
        return;

    const auto ref = p->getReference (row);

    if (PoolTableHelpers::pointsToUsableData (ref))
        insertIntoCodeEditor (target, ref.getReferenceString());
}

template <class DataType>
juce::var ExternalFileTableBase<DataType>::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    auto* p = pool.get();

    // JUCE starts no drag for a void description, so this is how a drag is refused.
    if (p == nullptr || selectedRows.isEmpty())
        return {};

    return p->getReference (selectedRows[0]).createDragDescription();
}

template <class DataType>
juce::Image ExternalFileTableBase<DataType>::createDragImage (int row) const
{
    auto* p = pool.get();

    if (p == nullptr)
        return PoolHelpers::createMissingImage (256, 128);

    const auto ref = p->getReference (row);

    if (! PoolTableHelpers::pointsToUsableData (ref))
        return PoolHelpers::createMissingImage (256, 128);

    // The data type selects the preview overload. The handle stays alive until the picture is
    // finished, as h lives through the return expression.
    if (auto h = p->getWeakHandle (ref))
        return PoolTableHelpers::getPreviewImage (h.getData(), 256);

    return PoolHelpers::createMissingImage (256, 150);
}

template <class DataType>
void ExternalFileTableBase<DataType>::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();

    if (auto* tile = getParentTile())
        area = tile->getContentBounds();

    area = area.reduced (4);
    // Clamped for small tiles: a content height of 20 leaves 12 after the margins, so the text
    // gets 12 pixels instead of 24.
    const auto textArea = area.withHeight (juce::jmax (0, juce::jmin (24, area.getHeight())));

    g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xb2ffffff));
    g.drawText (getHeaderText(), textArea, juce::Justification::centredLeft, true);
}

template <class DataType>
void ExternalFileTableBase<DataType>::resized()
{
    auto area = getLocalBounds();

    // A tile that has not been laid out yet reports no width; the table's own bounds are used
    // until then.
    if (auto* tile = getParentTile(); tile != nullptr && tile->getContentBounds().getWidth() > 0)
        area = tile->getContentBounds().getIntersection (getLocalBounds());

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto strip = juce::jmin (h, 32);
    const auto bh = juce::jmax (0, strip - 8);
    // The buttons shrink before they would leave the strip. At width 400 the preview button is 28
    // wide at x = 368 and reload sits left of it at 340; at width 20 preview gets 12 pixels and
    // reload none.
    const auto p = juce::jmin (juce::jmax (0, w - 8), 28);
    previewButton.setBounds (x + 4 + (w - 8) - p, y + 4, p, bh);
    const auto r = juce::jmax (0, juce::jmin (w - 8 - p, 28));
    reloadButton.setBounds (previewButton.getX() - r, y + 4, r, bh);

    table.setBounds (x, y + strip, w, juce::jmax (0, h - strip));
    // The name column takes what the two fixed columns of 50 leave, 300 at a width of 400, but
    // never less than its minimum of 30.
    table.getHeader().setColumnWidth (1, juce::jmax (30, getWidth() - 100));
    table.getHeader().setColumnWidth (2, 50);
    table.getHeader().setColumnWidth (3, 50);
}

// The member bodies live in this source file, so code elsewhere can link only against the types
// instantiated here. These lines have to follow all the definitions above.
template class ExternalFileTableBase<juce::Image>;
template class ExternalFileTableBase<SharedFileReference<juce::MidiFile>>;
template class ExternalFileTableBase<juce::AudioBuffer<float>>;
template class ExternalFileTableBase<juce::ValueTree>;

// The same applies to this free function template; the data type is deduced from the pool
// argument.
template juce::String PoolTableHelpers::getHeaderText (SharedPoolBase<juce::Image>*);
template juce::String PoolTableHelpers::getHeaderText (SharedPoolBase<juce::AudioBuffer<float>>*);
template juce::String PoolTableHelpers::getHeaderText (SharedPoolBase<juce::ValueTree>*);
template juce::String PoolTableHelpers::getHeaderText (SharedPoolBase<SharedFileReference<juce::MidiFile>>*);

} // namespace taiv

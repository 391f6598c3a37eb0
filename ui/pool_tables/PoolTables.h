#pragma once

#include "pools/ExpansionHandler.h"
#include "pools/SharedPool.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/look_and_feel/TableHeaderLookAndFeel.h"

namespace taiv
{

class MainController;
class MarkdownRenderer;

namespace PoolTableHelpers
{
/** The icons of the pool tables' buttons: "preview" and "reload". */
struct Factory : public PathFactory
{
    juce::String getId() const override { return "Pool Table Icons"; }
    juce::Path createPath (const juce::String& name) const override;
};

/** A reference that is set and, for an absolute file, names an existing file
    (not a folder). */
bool pointsToUsableData (const PoolHelpers::Reference& ref);

/** The picture of one entry's data at a width (see each overload). */
juce::Image getPreviewImage (const juce::ValueTree* sampleMap, int width);
juce::Image getPreviewImage (const juce::AudioBuffer<float>* buffer, int width);
juce::Image getPreviewImage (const SharedFileReference<juce::MidiFile>* midi, int width);
juce::Image getPreviewImage (const juce::Image* image, int width);

/** The markdown of an entry's preview: file, reference, hash code, metadata
    and the preview link; empty without an entry. */
juce::String createPreviewText (const PoolHelpers::Reference& ref, const juce::var& additionalData);

/** "Size: N (M MB)" of a pool: its loaded items and their data sizes. */
template <class DataType>
juce::String getHeaderText (SharedPoolBase<DataType>* pool);
} // namespace PoolTableHelpers

/** A table of one resource pool: each loaded entry with its reference, size
    and holders, a menu with a preview, "Show in Finder", a reload and a load
    of the whole folder, row dragging with a picture of the entry, and a double
    click that inserts the row's reference into the code editor the controller
    names for insertions. It follows the current expansion. Message thread. */
template <class DataType>
class ExternalFileTableBase : public juce::Component,
                              public FloatingTileContent,
                              public juce::TableListBoxModel,
                              public PoolBase::Listener,
                              public juce::DragAndDropContainer,
                              public juce::Button::Listener,
                              public ExpansionHandler::Listener
{
public:
    using PoolType = SharedPoolBase<DataType>;

    /** The call-out content of "Properties": a small markdown document. */
    class PreviewComponent : public juce::Component
    {
    public:
        explicit PreviewComponent (typename PoolType::EntryHandle entry);
        ~PreviewComponent() override;

        void paint (juce::Graphics& g) override;

        juce::String getText() const { return text; }

    private:
        juce::WeakReference<PoolEntry<DataType>> entry;
        juce::String text;
        std::unique_ptr<MarkdownRenderer> renderer;
    };

    class CustomSnapshotTableListBox : public juce::TableListBox
    {
    public:
        explicit CustomSnapshotTableListBox (ExternalFileTableBase& o) : owner (o) {}
        juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override;

    private:
        ExternalFileTableBase& owner;
    };

    explicit ExternalFileTableBase (FloatingTile* parent);
    ~ExternalFileTableBase() override;

    static juce::Identifier getPanelId();
    juce::Identifier getTypeId() const override { return getPanelId(); }

    void expansionPackLoaded (Expansion*) override { bindPool(); }
    void buttonClicked (juce::Button* b) override;

    /** The "Preview" button: the audio-file table plays the selected row's
        audio into the output through the controller, or stops the preview
        that plays; the other tables have nothing to play. */
    void togglePreview();

    void poolWasReloaded() override { refreshContent(); }
    void poolWasCleared() override { refreshContent(); }
    void poolEntryAdded (PoolHelpers::Reference) override { refreshContent(); }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRow) override { lastSelectedRow = lastRow; }
    void cellClicked (int row, int column, const juce::MouseEvent& e) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent& e) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The row menu and what a chosen id does (1 preview, 2 reveal, 3 load all, 4 reload). */
    juce::PopupMenu createRowMenu() const;
    void rowMenuItemChosen (int row, int id);

    /** The drag picture of a row. */
    juce::Image createDragImage (int row) const;

    PoolType* getPool() const { return pool.get(); }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::String getHeaderText() const { return PoolTableHelpers::getHeaderText<DataType> (pool.get()); }

    PoolTableHelpers::Factory iconFactory;
    TaivShapeButton reloadButton, previewButton;

private:
    void bindPool();
    void refreshContent();
    MainController* getController() const;

    juce::WeakReference<PoolType> pool;
    CustomSnapshotTableListBox table;
    juce::Font cellFont;
    std::unique_ptr<TableHeaderLookAndFeel> headerLookAndFeel;
    int lastSelectedRow = -1;
};

#define TAIV_POOL_TABLE_ID(dataType, idText) \
    template <> \
    inline juce::Identifier ExternalFileTableBase<dataType>::getPanelId() \
    { \
        static const juce::Identifier panelId (idText); \
        return panelId; \
    }

TAIV_POOL_TABLE_ID (juce::Image, "ImagePool")
TAIV_POOL_TABLE_ID (SharedFileReference<juce::MidiFile>, "MidiFilePool")
TAIV_POOL_TABLE_ID (juce::AudioBuffer<float>, "AudioFilePool")
TAIV_POOL_TABLE_ID (juce::ValueTree, "SampleMapPool")

#undef TAIV_POOL_TABLE_ID

extern template class ExternalFileTableBase<juce::Image>;
extern template class ExternalFileTableBase<SharedFileReference<juce::MidiFile>>;
extern template class ExternalFileTableBase<juce::AudioBuffer<float>>;
extern template class ExternalFileTableBase<juce::ValueTree>;

} // namespace taiv

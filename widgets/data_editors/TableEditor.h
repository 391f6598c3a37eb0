#pragma once

#include "data/Table.h"
#include "widgets/CopyPasteTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace taiv
{

/** Shows and edits a table: the curve as a path, one draggable square per point,
    a ruler at the position audio code last read and a value label while a point
    moves. Holds the table weakly (a fallback table of its own is edited when none
    is given); table events may come from any thread and only post work here.
    Edits are recorded on the table's undo manager when it has one.
    Message thread only. */
class TableEditor : public juce::Component,
                    public juce::SettableTooltipClient,
                    public CopyPasteTarget,
                    public Table::Listener,
                    public ComplexDataUIBase::EditorBase
{
public:
    enum ColourIds
    {
        bgColour = 1024,
        lineColour = 1025,
        fillColour = 1026,
        rulerColour = 1027,
        labelTextColour = 1028,
        labelBackgroundColour = 1029
    };

    /** Drawing of the editor's parts; a special look-and-feel that implements it
        replaces the editor's default. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        virtual bool shouldClosePath() { return true; }
        virtual void drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                          double rulerPosition);
        virtual void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                                    float lineThickness);
        virtual void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> tablePoint,
                                     bool isEdge, bool isHover, bool isDragged);
        virtual void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                     float lineThickness, double rulerPosition);
        virtual void drawTableValueLabel (juce::Graphics& g, TableEditor& te, juce::Font f, const juce::String& text,
                                          juce::Rectangle<int> textBox);
    };

    /** The default style: the editor's colour ids with custom colours, else fixed greys. */
    struct TaivTableLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
        void drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                  double rulerPosition) override;
        void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area,
                            float lineThickness) override;
        void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> tablePoint, bool isEdge,
                             bool isHover, bool isDragged) override;
        void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                             double rulerPosition) override;
    };

    /** Told of point drags (a value popup of a script table shows them). */
    struct EditListener
    {
        virtual ~EditListener() { masterReference.clear(); }
        virtual void pointDragStarted (juce::Point<int> /*position*/, float /*x*/, float /*y*/) {}
        virtual void pointDragEnded() {}
        virtual void pointDragged (juce::Point<int> /*position*/, float /*x*/, float /*y*/) {}
        virtual void curveChanged (juce::Point<int> /*position*/, float /*curve*/) {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (EditListener)
    };

    /** One table point on screen; start and end points are larger and keep their x. */
    class DragPoint : public juce::Component
    {
    public:
        DragPoint (bool isStart, bool isEnd, float x, float y, float curve);

        void paint (juce::Graphics& g) override;

        bool isStartOrEnd() const noexcept { return isStart || isEnd; }
        bool isStartPoint() const noexcept { return isStart; }
        bool isEndPoint() const noexcept { return isEnd; }

        float getNormalisedX() const noexcept { return normalisedX; }
        float getNormalisedY() const noexcept { return normalisedY; }
        float getCurve() const noexcept { return curve; }
        void setCurve (float c) noexcept { curve = juce::jlimit (0.0f, 1.0f, c); }
        void setNormalisedPosition (float x, float y) noexcept { normalisedX = x; normalisedY = y; }

        void setHover (bool shouldHover);
        bool isHover() const noexcept { return hover; }

        /** Centres the point on its position in the editor's table area. */
        void placeIn (juce::Rectangle<int> tableArea);

        juce::Point<int> getPixelPosition (juce::Rectangle<int> tableArea) const;

    private:
        bool isStart, isEnd;
        bool hover = false;
        float normalisedX, normalisedY, curve;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DragPoint)
    };

    /** The line at the last read position; on top of the points, never clicked. */
    class Ruler : public juce::Component
    {
    public:
        Ruler();
        void paint (juce::Graphics& g) override;

        void setPosition (float p) noexcept { position.store (p, std::memory_order_relaxed); }
        float getPosition() const noexcept { return position.load (std::memory_order_relaxed); }

    private:
        // Table events store it from any thread.
        std::atomic<float> position { 0.0f };
    };

    /** An edit of the editor's points in pixel positions; does nothing once the editor is gone. */
    class TableAction : public juce::UndoableAction
    {
    public:
        enum Type
        {
            Add = 0,
            Drag = 2,
            Curve = 3
        };

        TableAction (TableEditor& te, Type t, int index, int x, int y, int oldX, int oldY, float curve, float oldCurve);

        bool perform() override;
        bool undo() override;

    private:
        juce::Component::SafePointer<TableEditor> editor;
        Type type;
        int index, x, y, oldX, oldY;
        float curve, oldCurve;
    };

    using ValueTextFunction = std::function<juce::String (float, float)>;

    explicit TableEditor (juce::UndoManager* um = nullptr, Table* table = nullptr);
    ~TableEditor() override;

    void setEditedTable (Table* t);
    Table* getEditedTable() const noexcept { return editedTable.get(); }

    void setComplexDataUIBase (ComplexDataUIBase* newData) override;

    void setSnapValues (const juce::var& snapValues);
    void setUseCustomColours (bool shouldUse) noexcept { useCustomColours = shouldUse; }
    bool isUsingCustomColours() const noexcept { return useCustomColours; }
    void setLineThickness (float t) noexcept { lineThickness = t; }

    /** The space kept free on every side: the curve, the points and the ruler
        fill the rest, so that the larger start and end points are not cut at
        the borders. 0 by default; never negative. */
    void setMargin (int newMargin);
    int getMargin() const noexcept { return margin; }

    /** The editor's bounds less the margin: where the table's unit square lies. */
    juce::Rectangle<int> getTableArea() const noexcept { return getLocalBounds().reduced (margin); }

    float getLineThickness() const noexcept { return lineThickness; }
    void setValueTextFunction (const ValueTextFunction& f) { valueTextFunction = f; }
    juce::String getPointText (float x, float y) const;

    void addEditListener (EditListener* l);
    void removeEditListener (EditListener* l);

    LookAndFeelMethods& getTableLookAndFeel();

    int getNumDragPoints() const noexcept { return dragPoints.size(); }
    DragPoint* getDragPoint (int index) const noexcept { return dragPoints[index]; }
    DragPoint* getCurrentlyDraggedPoint() const noexcept { return draggedPoint.get(); }
    Ruler& getRuler() noexcept { return ruler; }
    const juce::Path& getCurvePath() const noexcept { return path; }

    /** The snapped pixel x: within 10 pixels before (or, not including, after) a snap value it takes that value. */
    int snapValue (int pixelX) const;

    // Editing in pixel positions, with undo recorded when asked and possible.
    void addDragPoint (int x, int y, bool isStart, bool isEnd, bool useUndo, float curve);
    void removeDragPointAt (int x, int y);
    void changePointPosition (int index, int x, int y, bool useUndo);
    void changeCurve (int x, int y, bool useUndo, float amount);
    void updateTable (bool refillLookupTable);
    void refreshGraph();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void displayedIndexChanged (float position) override;
    void graphHasChanged (int pointIndex) override;

    juce::String getObjectTypeName() override { return "Table Data"; }
    void copyAction() override;
    void pasteAction() override;

    /** The label drawn while a point is dragged, in editor pixels. */
    juce::Rectangle<int> getValueLabelArea (const juce::String& text) const;

private:
    void rebuildDragPoints();
    void rebuildPath();
    DragPoint* createDragPoint (int x, int y, bool isStart, bool isEnd, float curve);
    DragPoint* findDragPointAt (juce::Point<int> p) const;
    juce::Point<float> toNormalised (juce::Point<int> pixel) const;
    void sortDragPoints();
    bool canEdit() const;

    template <typename F>
    void callEditListeners (F&& f)
    {
        const juce::ScopedLock sl (editListenerLock);

        for (auto& l : editListeners)
            if (l != nullptr)
                f (*l);
    }

    juce::WeakReference<Table> editedTable;
    SampleLookupTable::Ptr fallbackTable;
    TaivTableLookAndFeel defaultLookAndFeel;

    juce::CriticalSection editListenerLock;
    juce::Array<juce::WeakReference<EditListener>> editListeners;

    juce::Font labelFont;
    juce::OwnedArray<DragPoint> dragPoints;
    juce::WeakReference<DragPoint> draggedPoint;
    float lastCurveDragY = 0.0f;
    Ruler ruler;
    juce::Path path;
    juce::Array<float> snapValues;
    bool useCustomColours = false;
    float lineThickness = 2.0f;
    int margin = 0;
    ValueTextFunction valueTextFunction;
    juce::Point<int> mouseDownPosition;

    JUCE_DECLARE_NON_COPYABLE (TableEditor)
};

} // namespace taiv

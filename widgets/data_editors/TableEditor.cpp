/*
 * Draws the graph of a table and turns mouse gestures into edits of its points. The DragPoint
 * components are a working copy in normalised coordinates: a gesture changes them, updateTable
 * writes them to the table sorted by x, and rebuildPath then reads the curve back from the table,
 * so the path is rebuilt after the table is updated. When the table has an undo manager, adding,
 * dragging and bending go through a TableAction, which calls the same editing method again with
 * undo off. In the other direction, table events move the ruler or, when no drag is running,
 * rebuild the points and the path from the table.
 */
#include "widgets/data_editors/TableEditor.h"

#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "widgets/data_editors/DataPathStyle.h"

namespace taiv
{

namespace
{
const juce::Colour tableEditorLightGrey (0xffd3d3d3);

// The enclosing editor of a point or the ruler.
TableEditor* findTableEditorOf (juce::Component& c)
{
    // Null while the component is not inside a TableEditor, so the paint methods that call this
    // draw nothing in that case.
    return c.findParentComponentOfClass<TableEditor>();
}
} // namespace

//==============================================================================
void TableEditor::LookAndFeelMethods::drawTableBackground (juce::Graphics&, TableEditor&, juce::Rectangle<float>, double)
{
}

void TableEditor::LookAndFeelMethods::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p,
                                                     juce::Rectangle<float>, float lineThickness)
{
    g.setColour (te.findColour (fillColour));
    g.fillPath (p);
    g.setColour (te.findColour (lineColour));
    g.strokePath (p, juce::PathStrokeType (lineThickness));
}

void TableEditor::LookAndFeelMethods::drawTablePoint (juce::Graphics& g, TableEditor& te,
                                                      juce::Rectangle<float> tablePoint, bool, bool, bool)
{
    g.setColour (te.findColour (lineColour));
    g.fillRect (tablePoint.reduced (3.0f));
}

void TableEditor::LookAndFeelMethods::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                                      float lineThickness, double rulerPosition)
{
    const auto x = area.getX() + (float) rulerPosition * area.getWidth();
    g.setColour (te.findColour (rulerColour));
    g.drawLine (x, area.getY(), x, area.getBottom(), lineThickness);
}

void TableEditor::LookAndFeelMethods::drawTableValueLabel (juce::Graphics& g, TableEditor& te, juce::Font f,
                                                           const juce::String& text, juce::Rectangle<int> textBox)
{
    g.setColour (te.findColour (labelBackgroundColour));
    g.fillRect (textBox);
    g.setColour (te.findColour (labelTextColour));
    g.drawRect (textBox, 1);
    g.setFont (f);
    g.drawText (text, textBox, juce::Justification::centred, false);
}

//==============================================================================
void TableEditor::TaivTableLookAndFeel::drawTableBackground (juce::Graphics& g, TableEditor& te,
                                                             juce::Rectangle<float> area, double)
{
    // Custom colours fill the whole clip region, so the margin around the table area is coloured
    // too. Without them only a thin outline of the table area is drawn and the rest stays as it
    // was.
    if (te.isUsingCustomColours())
    {
        g.setColour (te.findColour (bgColour));
        g.fillRect (g.getClipBounds());
    }
    else
    {
        g.setColour (tableEditorLightGrey.withAlpha ((juce::uint8) 0x1a));
        g.drawRect (area, 1.0f);
    }
}

void TableEditor::TaivTableLookAndFeel::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p,
                                                       juce::Rectangle<float>, float lineThickness)
{
    if (te.isUsingCustomColours())
    {
        // An empty path or clip region skips the fill only; the stroke below still runs.
        if (! p.isEmpty() && ! g.getClipBounds().isEmpty())
        {
            g.setColour (te.findColour (fillColour));
            g.fillPath (p);
        }

        g.setColour (te.findColour (lineColour));
        g.strokePath (p, juce::PathStrokeType (lineThickness, juce::PathStrokeType::mitered,
                                               juce::PathStrokeType::butt));
        return;
    }

    DataPathStyle::draw (g, p);
}

void TableEditor::TaivTableLookAndFeel::drawTablePoint (juce::Graphics& g, TableEditor& te,
                                                        juce::Rectangle<float> tablePoint, bool, bool isHover, bool)
{
    // The square is drawn 3 pixels inside the component on each side: a 14 pixel inner point gives
    // a side of 8 and corners of 1.6, a 20 pixel start or end point a side of 14 and corners of
    // 2.8.
    const auto side = tablePoint.getWidth() - 6.0f;
    const auto cornerSize = 0.2f * side;

    if (te.isUsingCustomColours())
    {
        g.setColour (te.findColour (lineColour));
        g.fillRoundedRectangle (tablePoint.reduced (3.0f), cornerSize);
        return;
    }

    // Starts at a fixed (3, 3) instead of the rectangle's own origin, which works because
    // DragPoint::paint passes its local bounds, and these begin at (0, 0).
    const juce::Rectangle<float> r (3.0f, 3.0f, side, side);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (r, cornerSize, isHover ? 2.0f : 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (r, cornerSize);
}

void TableEditor::TaivTableLookAndFeel::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area,
                                                        float lineThickness, double rulerPosition)
{
    const auto x = area.getX() + (float) rulerPosition * area.getWidth();

    if (te.isUsingCustomColours())
    {
        g.setColour (te.findColour (rulerColour));
        g.drawLine (x, area.getY(), x, area.getBottom(), lineThickness);
        return;
    }

    g.setColour (tableEditorLightGrey.withAlpha ((juce::uint8) 0x0d));
    // A faint band 10 pixels wide is centred on the line: with an area from 0 to 400 and position
    // 0.5 the line is at 200 and the band covers 195 to 205. At position 0 the left half would
    // fall outside the area, so jmax moves the start to the border and the width drops to 5.
    g.fillRect (juce::jmax (area.getX(), x - 5.0f), area.getY(), rulerPosition == 0.0 ? 5.0f : 10.0f, area.getHeight());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.drawLine (x, area.getY(), x, area.getBottom(), 0.5f);
}

//==============================================================================
TableEditor::DragPoint::DragPoint (bool isStart_, bool isEnd_, float x, float y, float curve_)
    : isStart (isStart_), isEnd (isEnd_), normalisedX (x), normalisedY (y), curve (checkedFloat (curve_, 0.5f, 0.0f, 1.0f))
{
    // Presses go to the editor, which finds the point itself.
    setInterceptsMouseClicks (false, false);
}

void TableEditor::DragPoint::paint (juce::Graphics& g)
{
    if (auto* te = findTableEditorOf (*this))
        te->getTableLookAndFeel().drawTablePoint (g, *te, getLocalBounds().toFloat(), isStartOrEnd(), hover, false);
}

// Repaints on a real change only, since mouseMove calls this for each point on every movement.
void TableEditor::DragPoint::setHover (bool shouldHover)
{
    if (hover != shouldHover)
    {
        hover = shouldHover;
        repaint();
    }
}

juce::Point<int> TableEditor::DragPoint::getPixelPosition (juce::Rectangle<int> area) const
{
    // The y axis is flipped, as 1 is the top of the table and pixels count downwards. In an area
    // at (10, 10) of 200 by 100 pixels, the point (0.25, 0.75) gives x = 10 + 50 = 60 and y = 10 +
    // 25 = 35. The casts drop fractions, so going to pixels and back can move a point slightly.
    return { area.getX() + (int) (normalisedX * (float) area.getWidth()),
             area.getY() + (int) ((1.0f - normalisedY) * (float) area.getHeight()) };
}

// Has to be called again whenever the normalised position or the table area changes;
// setNormalisedPosition alone does not move the component.
void TableEditor::DragPoint::placeIn (juce::Rectangle<int> area)
{
    const int size = isStartOrEnd() ? 20 : 14;
    setSize (size, size);
    setCentrePosition (getPixelPosition (area));
}

//==============================================================================
TableEditor::Ruler::Ruler()
{
    setInterceptsMouseClicks (false, false);
}

// The area is in editor coordinates but is drawn in the ruler's own. The two agree because
// resized() gives the ruler the editor's full local bounds; a ruler of another size or offset
// would draw its line in the wrong place.
void TableEditor::Ruler::paint (juce::Graphics& g)
{
    if (auto* te = findTableEditorOf (*this))
        te->getTableLookAndFeel().drawTableRuler (g, *te, te->getTableArea().toFloat(), te->getLineThickness(),
                                                  (double) position);
}

//==============================================================================
TableEditor::TableAction::TableAction (TableEditor& te, Type t, int index_, int x_, int y_, int oldX_, int oldY_,
                                       float curve_, float oldCurve_)
    : editor (&te), type (t), index (index_), x (x_), y (y_), oldX (oldX_), oldY (oldY_), curve (curve_),
      oldCurve (oldCurve_)
{
}

// Runs on the first edit and on each redo. The editing methods are called with useUndo false,
// otherwise replaying an action would try to record another one.
bool TableEditor::TableAction::perform()
{
    auto* te = editor.getComponent();

    if (te == nullptr)
        return false;

    switch (type)
    {
        case Add:
            // addDragPoint only creates the component, so this case has to write the table and
            // rebuild the path itself; changePointPosition and changeCurve do both on their own.
            te->addDragPoint (x, y, false, false, false, curve);
            te->updateTable (false);
            te->refreshGraph();
            break;
        case Drag:
            te->changePointPosition (index, x, y, false);
            break;
        case Curve:
            te->changeCurve (x, y, false, curve);
            break;
    }

    return true;
}

bool TableEditor::TableAction::undo()
{
    auto* te = editor.getComponent();

    if (te == nullptr)
        return false;

    switch (type)
    {
        case Add:
            // The added point is found again by its pixel position, not by an index, as the action
            // was created before the point had one.
            te->removeDragPointAt (x, y);
            te->updateTable (false);
            te->refreshGraph();
            break;
        case Drag:
            te->changePointPosition (index, oldX, oldY, false);
            break;
        case Curve:
            // oldCurve is not an earlier curve value but the opposite change: changeCurve passes
            // -amount for it, and here it is added like any other amount.
            te->changeCurve (x, y, false, oldCurve);
            break;
    }

    return true;
}

//==============================================================================
TableEditor::TableEditor (juce::UndoManager* um, Table* table)
    : fallbackTable (new SampleLookupTable()), labelFont (Typefaces::getBoldFont (14.0f))
{
    fallbackTable->fillLookUpTable();
    valueTextFunction = [this] (float x, float y) { return getPointText (x, y); };

    setColour (bgColour, juce::Colour (0x00000000));
    setColour (lineColour, juce::Colour (0xffffffff));
    setColour (fillColour, juce::Colour (0x33ffffff));
    setColour (rulerColour, juce::Colour (0xffffffff));
    setColour (labelTextColour, juce::Colour (0xdd000000));
    setColour (labelBackgroundColour, juce::Colour (0xbbffffff));

    addAndMakeVisible (ruler);
    setSpecialLookAndFeel (&defaultLookAndFeel, false);
    // Comes after setSpecialLookAndFeel because building the path already asks the look-and-feel
    // whether the path should be closed.
    setEditedTable (table != nullptr ? table : fallbackTable.get());

    // The undo manager is stored on the table, not in the editor, so this has to follow
    // setEditedTable. Without a table argument the fallback table receives it; a null manager
    // leaves the one the table already has.
    if (um != nullptr && editedTable != nullptr)
        editedTable->setUndoManager (um);
}

TableEditor::~TableEditor()
{
    // Unregisters from the table's updater first, so that no table event is sent to an editor
    // whose members are being destroyed.
    setEditedTable (nullptr);
    // defaultLookAndFeel is a member of this class, and JUCE expects a look-and-feel to be out of
    // use before it is destroyed.
    setLookAndFeel (nullptr);
    dragPoints.clear();
}

TableEditor::LookAndFeelMethods& TableEditor::getTableLookAndFeel()
{
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getSpecialLookAndFeel()))
        return *m;

    return defaultLookAndFeel;
}

// Moves the listener registration from the old table to the new one, then loads points, path and
// ruler position from it. If the old table has already been deleted, the weak reference is null
// and there is nothing to unregister from. Passing null empties the editor, and paint() then shows
// a text instead of a graph.
void TableEditor::setEditedTable (Table* t)
{
    if (auto* old = editedTable.get())
        old->getUpdater().removeEventListener (this);

    editedTable = t;

    if (t != nullptr)
    {
        t->getUpdater().addEventListener (this);
        rebuildDragPoints();
        rebuildPath();

        const auto position = t->getUpdater().getLastDisplayValue();

        if (position != ruler.getPosition())
        {
            ruler.setPosition (position);
            SafeAsyncCall::repaint (&ruler);
        }
    }
    else
    {
        draggedPoint = nullptr;
        dragPoints.clear();
        path.clear();
        repaint();
    }
}

void TableEditor::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    // An object that is not a Table, or a null pointer, fails the cast and leaves the current
    // table in place; only setEditedTable (nullptr) detaches it.
    if (auto* t = dynamic_cast<Table*> (newData))
        setEditedTable (t);
}

void TableEditor::setMargin (int newMargin)
{
    newMargin = juce::jmax (0, newMargin);

    if (newMargin == margin)
        return;

    margin = newMargin;
    rebuildDragPoints();
    rebuildPath();
    ruler.repaint();
}

// A value that is not an array keeps the earlier snap positions, while an empty array clears them.
void TableEditor::setSnapValues (const juce::var& values)
{
    if (auto* a = values.getArray())
    {
        snapValues.clearQuick();

        // Normalised positions from a script: one that is not a number snaps nowhere.
        for (const auto& v : *a)
            if (isFiniteNumber (v))
                snapValues.add (checkedFloat (v, 0.0f, -1.0f, 2.0f));
    }
}

juce::String TableEditor::getPointText (float x, float y) const
{
    if (auto* t = editedTable.get())
        return t->getXValueText (x) + " | " + t->getYValueText (y);

    return juce::String (x, 2) + " | " + juce::String (y, 2);
}

void TableEditor::addEditListener (EditListener* l)
{
    const juce::ScopedLock sl (editListenerLock);
    editListeners.addIfNotAlreadyThere (l);
}

// Also drops entries that became null because their listener was destroyed without being removed.
// The lock is the one callEditListeners holds during its callbacks; it is re-entrant, so a
// callback on the same thread can get here without blocking.
void TableEditor::removeEditListener (EditListener* l)
{
    const juce::ScopedLock sl (editListenerLock);
    editListeners.removeAllInstancesOf (l);
    editListeners.removeAllInstancesOf (nullptr);
}

int TableEditor::snapValue (int pixelX) const
{
    const auto area = getTableArea();
    const auto w = (float) area.getWidth();

    if (w <= 0.0f)
        return pixelX;

    const auto x = (float) (pixelX - area.getX()) / w;
    // The 10 pixel range is turned into table units. With an area 200 pixels wide starting at 0, t
    // is 0.05: for a snap value of 0.5, pixel 95 becomes 0.475, lies in the range and returns 100.
    // Where ranges overlap, the first match in the order of snapValues wins.
    const auto t = 10.0f / w;

    for (auto s : snapValues)
        if (x >= s - t && x < juce::jmax (s + t, s - t))
            return area.getX() + (int) (w * s);

    return pixelX;
}

TableEditor::DragPoint* TableEditor::createDragPoint (int x, int y, bool isStart, bool isEnd, float curve)
{
    const auto n = toNormalised ({ x, y });
    auto* dp = new DragPoint (isStart, isEnd, n.x, n.y, curve);

    addAndMakeVisible (dp);
    dp->placeIn (getTableArea());

    // Goes before the first point with a larger x, or at the end if there is none, so a point with
    // the same x as existing ones is placed after them.
    int insertIndex = dragPoints.size();

    for (int i = 0; i < dragPoints.size(); ++i)
    {
        if (dragPoints[i]->getNormalisedX() > dp->getNormalisedX())
        {
            insertIndex = i;
            break;
        }
    }

    dragPoints.insert (insertIndex, dp);
    // The new child was added in front of the ruler, which has to stay on top of the points.
    ruler.toFront (false);
    return dp;
}

// Deletes the point components and creates new ones from the table, so DragPoint pointers held
// across this call become invalid. It also ends a running drag, as draggedPoint is cleared.
void TableEditor::rebuildDragPoints()
{
    draggedPoint = nullptr;
    dragPoints.clear();

    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    const auto points = t->getGraphPoints();
    const auto area = getTableArea();

    auto addPoint = [&] (const Table::GraphPoint& p, bool isStart, bool isEnd)
    {
        // The point is created at pixel (0, 0) and moved to its real position afterwards, so its
        // place in the list is provisional. Points at 0, 0.5 and 1 stand as 0, 1, 0.5 after this
        // loop until sortDragPoints puts them in order.
        auto* dp = createDragPoint (0, 0, isStart, isEnd, p.curve);
        dp->setNormalisedPosition (p.x, p.y);
        dp->placeIn (area);
    };

    for (int i = 0; i < points.size(); ++i)
        addPoint (points.getReference (i), i == 0, i == points.size() - 1);

    // A single point still shows a start and an end.
    if (points.size() == 1)
        addPoint (points.getReference (0), false, true);

    sortDragPoints();
}

void TableEditor::rebuildPath()
{
    path.clear();

    if (auto* t = editedTable.get())
    {
        t->createPath (path, getTableLookAndFeel().shouldClosePath(), true);

        const auto area = getTableArea().toFloat();

        // Stretches the curve to the table area without keeping its proportions. An empty area, as
        // before the first layout, is skipped because there is no size to scale to.
        if (! area.isEmpty())
            path.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
    }

    repaint();
}

void TableEditor::refreshGraph()
{
    rebuildPath();
}

void TableEditor::sortDragPoints()
{
    struct ByX
    {
        static int compareElements (DragPoint* a, DragPoint* b)
        {
            return a->getNormalisedX() < b->getNormalisedX() ? -1 : (b->getNormalisedX() < a->getNormalisedX() ? 1 : 0);
        }
    } sorter;

    // The second argument keeps the order of points with equal x, so repeated updates do not swap
    // them.
    dragPoints.sort (sorter, true);
}

// Replaces the table's whole point list with the editor's. Dragging passes false and mouseUp
// passes true, which leaves the refill of the lookup table to the end of the gesture. Sorting can
// change indices, so an index taken before this call may name another point afterwards.
void TableEditor::updateTable (bool refillLookupTable)
{
    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    sortDragPoints();

    juce::Array<Table::GraphPoint> points;

    for (auto* dp : dragPoints)
        points.add ({ dp->getNormalisedX(), dp->getNormalisedY(), dp->getCurve() });

    t->setGraphPoints (points, points.size(), refillLookupTable);
}

void TableEditor::addDragPoint (int x, int y, bool isStart, bool isEnd, bool useUndo, float curve)
{
    if (editedTable == nullptr)
        return;

    if (useUndo)
    {
        if (auto* um = editedTable->getUndoManager())
        {
            // perform() runs the action at once, which comes back here with useUndo false and
            // creates the point. The action does not carry isStart and isEnd and adds an inner
            // point, so this way suits inner points only. The -1 values are not read for Add.
            um->perform (new TableAction (*this, TableAction::Add, -1, x, y, -1, -1, curve, -1.0f));
            return;
        }
    }

    createDragPoint (x, y, isStart, isEnd, curve);
}

// Removes the topmost point under the position, unless it is a start or end point; the table is
// left for the caller to update.
void TableEditor::removeDragPointAt (int x, int y)
{
    if (auto* dp = findDragPointAt ({ x, y }))
    {
        if (! dp->isStartOrEnd())
        {
            if (draggedPoint == dp)
                draggedPoint = nullptr;

            dragPoints.removeObject (dp);
        }
    }
}

void TableEditor::changePointPosition (int index, int x, int y, bool useUndo)
{
    // An index outside the list gives null here, so the call ends without an edit.
    auto* dp = dragPoints[index];

    if (dp == nullptr || editedTable == nullptr)
        return;

    if (useUndo)
    {
        if (auto* um = editedTable->getUndoManager())
        {
            const auto old = dp->getPixelPosition (getTableArea());
            um->perform (new TableAction (*this, TableAction::Drag, index, x, y, old.x, old.y, 0.0f, 0.0f));
            return;
        }
    }

    const auto n = toNormalised ({ x, y });
    // Start and end points take only the new y; their x stays, so the curve keeps its borders.
    dp->setNormalisedPosition (dp->isStartOrEnd() ? dp->getNormalisedX() : n.x, n.y);
    dp->placeIn (getTableArea());

    updateTable (false);
    rebuildPath();
}

void TableEditor::changeCurve (int x, int y, bool useUndo, float amount)
{
    if (editedTable == nullptr)
        return;

    for (int i = 0; i + 1 < dragPoints.size(); ++i)
    {
        auto* left = dragPoints[i];
        auto* right = dragPoints[i + 1];

        // Compares the left edges of the point components, the same test mouseDrag uses to report
        // the curve, so both pick the same segment.
        if (left->getX() <= x && x <= right->getX())
        {
            if (useUndo)
            {
                if (auto* um = editedTable->getUndoManager())
                {
                    um->perform (new TableAction (*this, TableAction::Curve, i + 1, x, y, x, y, amount, -amount));
                    return;
                }
            }

            // Flips the sign on falling segments so that the same mouse movement bends them the
            // other way round. The undo branch above returns before this, so the action stores the
            // unflipped amount and the flip is applied once, when the action runs.
            if (left->getNormalisedY() > right->getNormalisedY())
                amount = -amount;

            // The curve of a segment belongs to its right point, and setCurve keeps it in 0 to 1.
            // An amount of 1 changes it by 0.1.
            right->setCurve (right->getCurve() + 0.1f * amount);
            updateTable (true);
            rebuildPath();
            return;
        }
    }
}

// The inverse of DragPoint::getPixelPosition: in an area at (10, 10) of 200 by 100 pixels, pixel
// (60, 35) gives (0.25, 0.75). The size is taken as at least 1 to avoid dividing by zero. With a
// margin of 0 nothing is limited here, so a pixel outside the area gives a value outside 0 to 1.
juce::Point<float> TableEditor::toNormalised (juce::Point<int> pixel) const
{
    // Presses in the margin land on the nearest border of the table.
    const auto area = getTableArea();
    const auto w = (float) juce::jmax (1, area.getWidth());
    const auto h = (float) juce::jmax (1, area.getHeight());
    const auto x = (float) (pixel.x - area.getX()) / w;
    const auto y = 1.0f - (float) (pixel.y - area.getY()) / h;
    return { margin > 0 ? juce::jlimit (0.0f, 1.0f, x) : x, margin > 0 ? juce::jlimit (0.0f, 1.0f, y) : y };
}

// Tests the full component bounds, which reach 3 pixels beyond the drawn square on each side, so a
// press just beside a point still picks it up.
TableEditor::DragPoint* TableEditor::findDragPointAt (juce::Point<int> p) const
{
    // The last one is on top.
    for (int i = dragPoints.size(); --i >= 0;)
        if (dragPoints[i]->getBounds().contains (p))
            return dragPoints[i];

    return nullptr;
}

bool TableEditor::canEdit() const
{
    return isEnabled() && editedTable != nullptr;
}

//==============================================================================
void TableEditor::mouseMove (const juce::MouseEvent& e)
{
    // The points do not intercept the mouse, so hovering is worked out here for the whole editor.
    // If two points overlap, only the top one is highlighted.
    auto* over = findDragPointAt (e.getEventRelativeTo (this).getPosition());

    for (auto* dp : dragPoints)
        dp->setHover (dp == over);

    repaint();
}

void TableEditor::mouseExit (const juce::MouseEvent&)
{
    for (auto* dp : dragPoints)
        dp->setHover (false);

    repaint();
}

// The right button, or a press with the command key, removes an inner point or prepares a curve
// drag; another press picks up a point or creates one. With Alt held, press, drag and release are
// ignored alike.
void TableEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! canEdit() || e.mods.isAltDown())
        return;

    const auto pos = e.getEventRelativeTo (this).getMouseDownPosition();
    mouseDownPosition = pos;
    auto* dp = findDragPointAt (pos);

    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        if (dp != nullptr)
        {
            if (! dp->isStartOrEnd())
            {
                dragPoints.removeObject (dp);
                updateTable (true);
                rebuildPath();
            }

            editedTable->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, -1,
                                                 juce::sendNotificationAsync);
        }

        // Starting height for the curve drag; mouseDrag measures each step from here and moves it
        // along.
        lastCurveDragY = (float) pos.y;
    }
    else
    {
        if (dp == nullptr)
        {
            // A press on empty space makes a point and picks it up at once.
            addDragPoint (snapValue (pos.x), pos.y, false, false, true, 0.5f);
            // addDragPoint returns nothing, so the new point is looked up by position, and with
            // the snapped x. In an area 200 pixels wide with a snap value of 0.5, a press at 92
            // puts the point at 100, where it starts at 93, so the press position itself would
            // miss it.
            dp = findDragPointAt ({ snapValue (pos.x), pos.y });
        }

        if (dp != nullptr)
        {
            draggedPoint = dp;
            const auto position = dp->getPosition();
            const auto x = dp->getNormalisedX();
            const auto y = dp->getNormalisedY();
            callEditListeners ([&] (EditListener& l) { l.pointDragStarted (position, x, y); });
        }
    }

    // Without an undo manager a new point exists only as a component so far; this is what puts it
    // into the table before the path is read back.
    updateTable (false);
    rebuildPath();
}

void TableEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! canEdit() || e.mods.isAltDown())
        return;

    const auto area = getTableArea();
    auto pos = e.getEventRelativeTo (this).getPosition();
    // Keeps x at least one pixel inside the left and right borders, before snapping. The jmax
    // keeps the upper limit from falling below the lower one when the area is very narrow.
    pos.x = juce::jlimit (area.getX() + 1, juce::jmax (area.getX() + 1, area.getRight() - 1), pos.x);
    pos.y = juce::jlimit (area.getY(), area.getBottom(), pos.y);

    if (auto* dp = draggedPoint.get())
    {
        if (e.mods.isShiftDown())
            pos.x = mouseDownPosition.x;

        pos.x = snapValue (pos.x);
        // The index is looked up on each step, because sorting moves the point in the list once it
        // passes a neighbour.
        changePointPosition (dragPoints.indexOf (dp), pos.x, pos.y, true);

        // The weak reference is read again instead of reusing dp, as it turns null if the point
        // was deleted during the change.
        if (auto* moved = draggedPoint.get())
        {
            const auto position = moved->getPosition();
            const auto x = moved->getNormalisedX();
            const auto y = moved->getNormalisedY();
            callEditListeners ([&] (EditListener& l) { l.pointDragged (position, x, y); });
        }
    }
    else if (e.mods.isRightButtonDown())
    {
        const auto h = (float) juce::jmax (1, area.getHeight());
        // Upward movement is positive: 50 pixels up in an area 200 high gives -50 / 200 * -4 = 1,
        // which changeCurve turns into a step of 0.1.
        const auto amount = ((float) pos.y - lastCurveDragY) / h * -4.0f;
        lastCurveDragY = (float) pos.y;
        changeCurve (pos.x, pos.y, true, amount);

        for (int i = 0; i + 1 < dragPoints.size(); ++i)
        {
            if (dragPoints[i]->getX() <= pos.x && pos.x <= dragPoints[i + 1]->getX())
            {
                const auto curve = dragPoints[i + 1]->getCurve();
                callEditListeners ([&] (EditListener& l) { l.curveChanged (pos, curve); });
                break;
            }
        }
    }
}

void TableEditor::mouseUp (const juce::MouseEvent& e)
{
    if (! canEdit() || e.mods.isAltDown())
        return;

    // Cleared first, as graphHasChanged skips its rebuild while a point is held; from here on
    // table changes are taken over again.
    draggedPoint = nullptr;
    updateTable (true);
    repaint();
    callEditListeners ([] (EditListener& l) { l.pointDragEnded(); });
}

void TableEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! canEdit())
        return;

    if (auto* dp = findDragPointAt (e.getEventRelativeTo (this).getPosition()))
    {
        if (! dp->isStartOrEnd())
        {
            // The second press of a double click has already passed through mouseDown, so the
            // point may be held as the dragged one.
            if (draggedPoint == dp)
                draggedPoint = nullptr;

            dragPoints.removeObject (dp);
            updateTable (true);
        }
    }

    updateTable (false);
    rebuildPath();
}

juce::Rectangle<int> TableEditor::getValueLabelArea (const juce::String& text) const
{
    auto* dp = draggedPoint.get();

    if (dp == nullptr)
        return {};

    // The text gets 5 pixels of space on each side. The label is centred on the point, starts 20
    // pixels above it and is pushed back inside the editor: 80 wide in an editor of 300, a point
    // at x = 290 asks for 250 and gets 220.
    const int w = (int) std::ceil (labelFont.getStringWidthFloat (text)) + 10;
    const int h = (int) labelFont.getHeight() + 10;
    const auto p = dp->getPixelPosition (getTableArea());

    auto limit = [] (int v, int maxValue)
    {
        if (v < 0)
            return 0;

        return v > maxValue ? maxValue : v;
    };

    return { limit (p.x - w / 2, getWidth() - w), limit (p.y - 20, getHeight() - h), w, h };
}

void TableEditor::paint (juce::Graphics& g)
{
    if (editedTable == nullptr)
    {
        g.setFont (Typefaces::getBoldFont (14.0f));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.drawText ("No table", getLocalBounds(), juce::Justification::centred);
        return;
    }

    auto& laf = getTableLookAndFeel();
    const auto area = getTableArea().toFloat();
    laf.drawTableBackground (g, *this, area, (double) ruler.getPosition());
    laf.drawTablePath (g, *this, path, area, lineThickness);

    if (auto* dp = draggedPoint.get())
    {
        const auto text = valueTextFunction ? valueTextFunction (dp->getNormalisedX(), dp->getNormalisedY())
                                            : getPointText (dp->getNormalisedX(), dp->getNormalisedY());
        laf.drawTableValueLabel (g, *this, labelFont, text, getValueLabelArea (text));
    }
}

void TableEditor::paintOverChildren (juce::Graphics& g)
{
    if (isSelectedAsCopyPasteTarget())
    {
        g.setColour (juce::Colour (0x4c90ffb1));
        g.drawRect (getLocalBounds(), 1);
    }
}

// Pixel positions depend on the size, so points and path are built again from the table. This also
// ends a drag in progress.
void TableEditor::resized()
{
    ruler.setBounds (getLocalBounds());
    rebuildDragPoints();
    rebuildPath();
}

void TableEditor::displayedIndexChanged (float position)
{
    if (position != ruler.getPosition())
    {
        ruler.setPosition (position);
        SafeAsyncCall::repaint (&ruler);
    }
}

// The drag check runs inside the posted call, so it sees the state at that moment. While a point
// is held, rebuilding would delete it under the mouse, and the editor's own updates during a drag
// change the table too.
void TableEditor::graphHasChanged (int)
{
    SafeAsyncCall::call<TableEditor> (this, [] (TableEditor& te)
    {
        if (te.draggedPoint == nullptr)
        {
            te.rebuildDragPoints();
            te.rebuildPath();
        }
    });
}

void TableEditor::copyAction()
{
    if (auto* t = editedTable.get())
        copyToClipboard (t->exportData());
}

void TableEditor::pasteAction()
{
    if (auto* t = editedTable.get())
    {
        t->restoreData (getClipboardText());
        rebuildDragPoints();
        rebuildPath();
    }
}

} // namespace taiv

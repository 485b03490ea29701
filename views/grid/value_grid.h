// The grid that shows the value table (`ValueList`): a scroll area that
// keeps a 64-bit top row, paints only the rows in view, reads them straight
// from the table, and keeps nothing per row, so a table of billions of rows
// shows at once.
//
// Rows are counted from 0 here, as the table's indices (RowIndex; the
// table's grid row r is row r - 1); an empty table shows one blank row. The column titles are a real header over
// a two-column model without rows. The value editor is always open on the
// current row's value cell, and the table's current row is the grid's.
//
// A selection of rows is kept as its two ends, the anchor row and the
// current row, so selecting billions of rows costs nothing. Shift with the
// keys that move the current row, or Shift with a click on a value cell,
// starts it at the current row and stretches it to where the current row
// goes; a move or click without Shift, typing, and any change of which rows
// there are end it. The editor leaves the window Ctrl+A, and Ctrl+C and
// Ctrl+V while rows are selected (Ctrl+V also for rows on the clipboard),
// for its commands on rows.
//
// The key column is as wide as the longest key needs, at least
// KeyColumnWidth, until the user drags its border; from then on the user's
// width stays, until the table is loaded afresh (New, Open) or the border is
// double-clicked.
//
// The grid hears the table's changes as one of its observers and lets go
// of it when destroyed, so the table must outlive the grid. Whoever else
// wants to hear of the table's changes listens to the table itself.
//
// The grid stands below the window: it asks nothing of the user itself.
// Ctrl+G is told by goToRowAsked(), and the grid's own changes of the table
// run through the command runner the window installs, which shows a failure.
#pragma once

#include "document/table/value_table.h"
#include "views/grid/row_scroll_map.h"

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QHeaderView;
class QStyleOptionViewItem;
class ValueEditor;

class ValueGrid : public QAbstractScrollArea, private vendramo::TableObserver {
    Q_OBJECT
public:
    static constexpr int KeyColumnWidth = 72;
    static constexpr int RowHeight = 18;
    enum Column { KeyColumn = 0, ValueColumn = 1 };

    explicit ValueGrid(vendramo::ValueTable& table, QWidget* parent = nullptr);
    ~ValueGrid() override;

    vendramo::ValueTable& table() noexcept { return table_; }
    QHeaderView* header() const noexcept { return header_; }
    ValueEditor* editor() const noexcept { return editor_; }

    // --- what is shown -----------------------------------------------------
    // The rows shown: the table's rows, or the blank row of an empty table.
    std::int64_t rowCount() const noexcept;
    vendramo::RowIndex currentRow() const noexcept; // the row the editor is on
    vendramo::RowIndex topRow() const noexcept { return top_; }
    int pageRows() const noexcept; // whole rows in view, at least 1
    RowScrollMap scrollMap() const noexcept { return RowScrollMap(rowCount(), pageRows()); }
    // What a cell shows (a long value only in part); empty past the rows.
    QString cellText(vendramo::RowIndex row, int column) const;
    QString columnTitle(int column) const;
    // A cell's place in the viewport, as drawn; empty when it is out of view.
    QRect cellRect(vendramo::RowIndex row, int column) const;
    // The row at a viewport y; none above the rows or below the last row.
    std::optional<vendramo::RowIndex> rowAt(int y) const noexcept;
    int columnAt(int x) const noexcept; // -1 right of the last column
    int columnX(int column) const;      // viewport x of a column's left edge

    // --- moving --------------------------------------------------------------
    // Scrolls without moving the current row.
    void setTopRow(vendramo::RowIndex row);
    // Makes row the current row, as the keys do, and ends any selection; the
    // row left is removed when it is empty. Scrolls as little as needed to show it,
    // or centres it when `centre` and it is out of view.
    void goToRow(vendramo::RowIndex row, bool centre = false);

    // --- failures ----------------------------------------------------------------
    // Runs one of the grid's own changes of the table (typing, leaving an
    // empty row, moving the current row), shows its failure if it fails, and
    // gives back whether it ran to its end; no exception leaves it. Until one
    // is installed, a failure just ends the change.
    using CommandRunner = std::function<bool(const std::function<void()>&)>;
    void setCommandRunner(CommandRunner run);

    // --- the selection of rows ------------------------------------------------
    // A selection stands from a Shift move or selectAll() until it ends, even
    // while it holds the one row it started on.
    bool hasSelection() const noexcept { return selecting_; }
    // The selected rows, first to last (both included), or nullopt.
    std::optional<vendramo::RowRange> selectedRows() const noexcept;

public slots:
    // Selects every row. The current row and the view stay where they are,
    // as a spreadsheet's Ctrl+A leaves the current cell; a Shift move after
    // it selects from the first row to where the current row goes.
    void selectAll();
    void clearSelection();
    // Selects rows anchor .. current (either way round), as a Shift move
    // from anchor would, the current row going to `current`.
    void selectRows(vendramo::RowIndex anchor, vendramo::RowIndex current);

signals:
    // A selection began or ended, or its rows changed.
    void selectionChanged();
    // The rows in view or the current row may have moved.
    void viewMoved();
    // Ctrl+G: the user asks to go to a row by its number. The window asks
    // for the number and goes there with goToRow().
    void goToRowAsked();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The table's notifications.
    void BeginInsertRows(vendramo::RowRange rows) override;
    void EndInsertRows() override;
    void BeginRemoveRows(vendramo::RowRange rows) override;
    void EndRemoveRows() override;
    void RowsChanged(vendramo::RowRange rows) override;
    void BeginReset() override;
    void EndReset() override;
    void CurrentRowChanged(vendramo::GridRow row) override;
    void Changed() override;
    void ShowRow(vendramo::GridRow row) override;

    bool handleKey(QKeyEvent* e);
    bool passesShortcut(const QKeyEvent* e) const;
    // Moves the current row as the plain keys do; with `extend`, stretches
    // the selection to it instead of ending the selection.
    void moveOrExtend(bool extend, vendramo::RowIndex row, std::optional<vendramo::RowIndex> top);
    void endSelection();
    void tellSelection();
    void fitKeyColumn();
    int keyColumnWidthFor(std::size_t keyLength) const;
    void resizeKeyColumn(int width);
    void moveCurrent(vendramo::RowIndex row, std::optional<vendramo::RowIndex> top, bool centre);
    void scrollBarAction(int action);
    void setTop(vendramo::RowIndex top);
    void ensureVisible(vendramo::RowIndex row, bool centre);
    void rowsSettled(bool currentMoved);
    void followTable(bool fresh);
    void layoutParts();
    void fitValueColumn();
    void updateScrollBars();
    void placeEditor();
    void writeValue(const QString& text);
    void removeRowIfEmpty();
    // Tells, through the command runner, why the current value cannot be edited.
    void refuseEdit();
    void initCellOption(QStyleOptionViewItem* option, vendramo::RowIndex row, int column, bool selected) const;

    vendramo::ValueTable& table_;
    CommandRunner run_;
    QHeaderView* header_ = nullptr;
    ValueEditor* editor_ = nullptr;
    vendramo::RowIndex top_;                          // the truth; the scroll bar shows it
    std::optional<vendramo::RowIndex> editorRow_;     // the row the editor was opened on
    vendramo::RowIndex changeFirst_{-1};              // first row of a change of rows under way
    bool changing_ = false;                           // the table is halfway through a change of its rows
    bool settingBars_ = false;                        // the grid is setting its scroll bars itself
    bool leading_ = false;                            // the grid is moving the table's current row
    bool selecting_ = false;                          // a selection of rows stands
    bool wholeTable_ = false;                         // ... and it is every row (select all)
    vendramo::RowIndex anchor_;                       // where the selection started
    bool sizingKeyColumn_ = false;                    // the grid is setting the key column's width itself
    bool userKeyWidth_ = false;                       // the user dragged the key column's border
    std::optional<std::size_t> keyLength_;            // the longest key's length the key column was fitted to
    std::optional<vendramo::RowRange> toldSelection_; // as last told of
    int wheelRest_ = 0;                               // wheel turns of less than a row, in 1/120 of a notch × lines
};

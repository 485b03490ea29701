// The grid that shows the value table: a view over the table itself, never a
// copy of it, so a table of millions of rows shows at once.
//
// The grid becomes the table's observer and lets go of it when destroyed, so
// the table must outlive the grid.
#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

namespace vendramo {
class ValueTable;
}

class ValueGridModel;

class ValueGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int KeyColumnWidth = 72;
    static constexpr int RowHeight = 18;

    explicit ValueGrid(vendramo::ValueTable& table, QWidget* parent = nullptr);
    ~ValueGrid() override;

    vendramo::ValueTable& table() noexcept { return table_; }

signals:
    // The table's change event: any change of its content, by the user or
    // by a command.
    void tableChanged();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void fitValueColumn();
    void followTable();
    void placeEditor();
    void writeValue(const QString& text);
    void removeRowIfEmpty();
    QWidget* visibleEditor() const;

    vendramo::ValueTable& table_;
    ValueGridModel* model_ = nullptr;
    QPersistentModelIndex editorIndex_; // the value cell the editor is open on
    bool leading_ = false;              // the view is moving the table's current row
    bool following_ = false;            // the view is moving to the table's current row
};

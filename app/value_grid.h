// The grid that shows the value table: a view over the table itself, never a
// copy of it, so a table of millions of rows shows at once.
#pragma once

#include <QTableView>

namespace vendramo {
class ValueTable;
}

class ValueGridModel;

class ValueGrid : public QTableView {
    Q_OBJECT
public:
    explicit ValueGrid(vendramo::ValueTable& table, QWidget* parent = nullptr);
    ~ValueGrid() override;

    vendramo::ValueTable& table() noexcept { return table_; }

signals:
    // The table's change event: any change of its content, by the user or
    // by a command.
    void tableChanged();

private:
    vendramo::ValueTable& table_;
    ValueGridModel* model_ = nullptr;
};

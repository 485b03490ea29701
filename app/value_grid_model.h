// The value table seen through Qt's item model: one model row per table row,
// read from the table on demand, so the model holds nothing per row. An empty
// table still shows one blank row, which typing can turn into a real one.
#pragma once

#include "document/value_table.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Texts cross between the table's code page 1251 bytes and Qt's Unicode here.
QString TableTextToQString(std::string_view bytes);
// nullopt when the text holds a character the code page cannot hold.
std::optional<std::string> QStringToTableText(const QString& text);

class ValueGridModel : public QAbstractTableModel, public vendramo::TableObserver {
    Q_OBJECT
public:
    enum Column { KeyColumn = 0, ValueColumn = 1 };

    explicit ValueGridModel(vendramo::ValueTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes a value cell as the user's editing does: the table's change
    // event follows. A failure is shown in the error box.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // True between the two halves of a change of the table's rows. Views
    // react to the first half (moving their current index, say); they must
    // not start a table operation of their own then.
    bool changingRows() const noexcept { return pending_ != Pending::None; }

signals:
    void tableChanged();                      // the table's change event
    void currentRowChanged(qint64 gridRow);   // a table operation moved the current row
    void rowsSettled();                       // a change of the rows has ended
    void rowToShow(qint64 gridRow);           // an undo or redo changed this row

private:
    enum class Pending { None, Reset, Insert, Remove, BlankOnly, InsertAfterBlank, RemoveToBlank };

    void BeginInsertRows(std::int64_t first, std::int64_t last) override;
    void EndInsertRows() override;
    void BeginRemoveRows(std::int64_t first, std::int64_t last) override;
    void EndRemoveRows() override;
    void RowsChanged(std::int64_t first, std::int64_t last) override;
    void BeginReset() override;
    void EndReset() override;
    void CurrentRowChanged(std::int64_t gridRow) override;
    void Changed() override;
    void ShowRow(std::int64_t gridRow) override;

    void finishRows();
    void blankRowChanged();

    vendramo::ValueTable& table_;
    Pending pending_ = Pending::None;
};

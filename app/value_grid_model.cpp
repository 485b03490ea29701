#include "app/value_grid_model.h"

#include "app/messages.h"
#include "document/cp1251.h"

#include <QByteArray>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Qt counts rows in int; a table beyond that shows its first rows only, and
// any change of its rows is passed on as a reset.
constexpr std::int64_t kMaxRows = std::numeric_limits<int>::max();

// A cell shows at most this many characters of its text. No cell is wider,
// and the style lays out the whole of a text to draw it: for a table file
// line of tens of megabytes that took minutes on every paint.
constexpr std::size_t kShownLength = 4096;

QString shownText(std::string bytes, int role) {
    if (role == Qt::DisplayRole && bytes.size() > kShownLength)
        bytes.resize(kShownLength);
    return TableTextToQString(bytes);
}

} // namespace

QString TableTextToQString(std::string_view bytes) {
    const std::string utf8 = vendramo::Cp1251ToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> QStringToTableText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return vendramo::Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

ValueGridModel::ValueGridModel(vendramo::ValueTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int ValueGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(std::clamp<std::int64_t>(table_.Count(), 1, kMaxRows));
}

int ValueGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ValueGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (index.row() >= table_.Count())
        return QString(); // the blank row of an empty table
    // Painting asks for cells; an error box from inside a paint event would
    // re-enter it, so a cell that cannot be read shows blank instead.
    try {
        if (index.column() == KeyColumn)
            return shownText(table_.KeyAt(index.row()), role);
        return shownText(table_.ValueAt(index.row()), role);
    } catch (const std::exception&) {
        return QString();
    }
}

QVariant ValueGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case KeyColumn: return QStringLiteral("№ of value");
    case ValueColumn: return QStringLiteral("Value");
    default: return {};
    }
}

Qt::ItemFlags ValueGridModel::flags(const QModelIndex& index) const {
    // Key cells are there to be read only; leaving them disabled also makes
    // the view's mouse and keyboard handling pass over them.
    if (!index.isValid() || index.column() == KeyColumn)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool ValueGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ValueColumn || role != Qt::EditRole)
        return false;
    const std::optional<std::string> text = QStringToTableText(value.toString());
    if (!text)
        return false;
    return messages::RunCommand([&] { table_.SetValue(index.row() + 1, *text); });
}

// --- the table's notifications ---------------------------------------------
//
// The model has one row more than the table exactly when the table is empty
// (its blank row), so a change between no rows and some rows keeps model row
// 0 and reports it as changed data.

void ValueGridModel::BeginInsertRows(std::int64_t first, std::int64_t last) {
    const std::int64_t before = table_.Count();
    if (before + (last - first + 1) > kMaxRows) {
        pending_ = Pending::Reset;
        beginResetModel();
    } else if (before == 0) {
        if (last >= 1) {
            pending_ = Pending::InsertAfterBlank;
            beginInsertRows({}, 1, static_cast<int>(last));
        } else {
            pending_ = Pending::BlankOnly;
        }
    } else {
        pending_ = Pending::Insert;
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
    }
}

void ValueGridModel::EndInsertRows() { finishRows(); }

void ValueGridModel::BeginRemoveRows(std::int64_t first, std::int64_t last) {
    const std::int64_t before = table_.Count();
    if (before > kMaxRows) {
        pending_ = Pending::Reset;
        beginResetModel();
    } else if (before - (last - first + 1) == 0) {
        if (last >= 1) {
            pending_ = Pending::RemoveToBlank;
            beginRemoveRows({}, 1, static_cast<int>(last));
        } else {
            pending_ = Pending::BlankOnly;
        }
    } else {
        pending_ = Pending::Remove;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
    }
}

void ValueGridModel::EndRemoveRows() { finishRows(); }

void ValueGridModel::BeginReset() {
    // A reset costs the views nothing per old row, where removing and
    // inserting millions of rows would.
    pending_ = Pending::Reset;
    beginResetModel();
}

void ValueGridModel::EndReset() { finishRows(); }

void ValueGridModel::finishRows() {
    const Pending pending = pending_;
    pending_ = Pending::None;
    switch (pending) {
    case Pending::Reset: endResetModel(); break;
    case Pending::Insert: endInsertRows(); break;
    case Pending::Remove: endRemoveRows(); break;
    case Pending::InsertAfterBlank: endInsertRows(); blankRowChanged(); break;
    case Pending::RemoveToBlank: endRemoveRows(); blankRowChanged(); break;
    case Pending::BlankOnly: blankRowChanged(); break;
    case Pending::None: return;
    }
    emit rowsSettled();
}

void ValueGridModel::blankRowChanged() { emit dataChanged(index(0, KeyColumn), index(0, ValueColumn)); }

void ValueGridModel::RowsChanged(std::int64_t first, std::int64_t last) {
    if (first >= kMaxRows)
        return;
    last = std::min(last, kMaxRows - 1);
    emit dataChanged(index(static_cast<int>(first), KeyColumn), index(static_cast<int>(last), ValueColumn));
}

void ValueGridModel::CurrentRowChanged(std::int64_t gridRow) { emit currentRowChanged(gridRow); }

void ValueGridModel::Changed() { emit tableChanged(); }

void ValueGridModel::ShowRow(std::int64_t gridRow) { emit rowToShow(gridRow); }

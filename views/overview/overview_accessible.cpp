/*
 * Presents the overview strip to assistive technology as a slider over row numbers counted from 1.
 * Values are read from the strip on request, so nothing is stored here. Setting a value only emits
 * the strip's rowChosen(); the change is announced once setView() has stored a different current
 * row.
 */
#include "views/overview/overview_accessible.h"

#include "views/overview/overview_strip.h"

#include <QAccessibleWidget>

#include <algorithm>

using vendramo::GridRow;
using vendramo::RowIndex;
using vendramo::ToRowIndex;

namespace {

// The slider's value: the row's number as the grid shows it, from 1.
qlonglong numberOf(RowIndex row) { return vendramo::ToGridRow(row).value(); }

class OverviewAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit OverviewAccessible(OverviewStrip* strip) : QAccessibleWidget(strip, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast picks the second base's address, which a plain void* to this object would not
        // give.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Rows past INT_MAX are told as numbers all the same: QVariant holds
    // them whole.
    QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(numberOf(strip()->currentRow())); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // Numbers out of range go to the nearest end: with 100 rows, 0 gives row index 0 and 5000
        // gives 99. rowCount() is at least 1, so the clamp's bounds stay in order.
        if (ok)
            emit strip()->rowChosen(ToRowIndex(GridRow(std::clamp<qlonglong>(number, 1, strip()->rowCount()))));
    }
    QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(strip()->rowCount()); }
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(1); }
    QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(1); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(numberOf(strip()->currentRow()));
        return QAccessibleWidget::text(t);
    }

private:
    OverviewStrip* strip() const { return static_cast<OverviewStrip*>(widget()); }
};

QAccessibleInterface* overviewFactory(const QString& className, QObject* object) {
    // The name must match the strip's meta-object class name exactly, since the static_cast below
    // relies on it.
    if (className == QLatin1String("OverviewStrip") && object && object->isWidgetType())
        return new OverviewAccessible(static_cast<OverviewStrip*>(object));
    return nullptr;
}

} // namespace

void InstallOverviewAccessibility() {
    // The static's initialiser runs once, however many strips are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(overviewFactory);
        return true;
    }();
    (void)installed;
}

void NotifyOverviewValueChanged(OverviewStrip* strip) {
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(strip, QVariant::fromValue<qlonglong>(numberOf(strip->currentRow())));
    QAccessible::updateAccessibility(&event);
}

/*
 * Presents the overview strip to assistive tools as a slider whose value is the current row,
 * counted from 1. Qt gets the interface from the installed factory; a value set through it leaves
 * as the strip's rowChosen signal, and changes of the current row are announced by a separate
 * event.
 */
#include "grid/overview_accessible.h"

#include "grid/overview_strip.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace {

class OverviewAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit OverviewAccessible(OverviewStrip* strip) : QAccessibleWidget(strip, QAccessible::Slider) {}

    // Qt reaches the value methods through this cast. The conversion must come before the pointer
    // turns into void*, as the second base may lie at another address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Rows past INT_MAX are told as numbers all the same: QVariant holds
    // them whole.
    QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(vendramo::ToGridRow(strip()->currentRow()).value()); }
    // Only asks for a row; the strip's current row is not set here. With 10 rows, 25 is clamped to
    // row 10 and sent as index 9.
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const qlonglong row = value.toLongLong(&ok);
        if (ok)
            emit strip()->rowChosen(vendramo::ToRowIndex(vendramo::GridRow(std::clamp<qlonglong>(row, 1, strip()->rowCount()))));
    }
    QVariant maximumValue() const override { return QVariant::fromValue<qlonglong>(strip()->rowCount()); }
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(1); }
    QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(1); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(vendramo::ToGridRow(strip()->currentRow()).value());
        return QAccessibleWidget::text(t);
    }

private:
    OverviewStrip* strip() const { return static_cast<OverviewStrip*>(widget()); }
};

QAccessibleInterface* overviewFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("OverviewStrip") && object && object->isWidgetType())
        return new OverviewAccessible(static_cast<OverviewStrip*>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void InstallOverviewAccessibility() {
    // The static's initialiser runs once, however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(overviewFactory);
        return true;
    }();
    (void)installed;
}

void NotifyOverviewValueChanged(OverviewStrip* strip) {
    if (!QAccessible::isActive())
        return;
    // The row is read here, so the strip must already hold the new one.
    QAccessibleValueChangeEvent event(strip, QVariant::fromValue<qlonglong>(vendramo::ToGridRow(strip->currentRow()).value()));
    QAccessible::updateAccessibility(&event);
}

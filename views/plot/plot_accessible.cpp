/*
 * Gives the plot widget a chart role and a description for assistive technology. Once the factory
 * is installed, Qt offers it objects that need an interface; the text is then asked of the widget
 * at each query, so nothing is cached here.
 */
#include "views/plot/plot_accessible.h"

#include "views/plot/value_plot.h"

#include <QAccessibleWidget>

namespace {

class PlotAccessible : public QAccessibleWidget {
public:
    explicit PlotAccessible(ValuePlot* plot) : QAccessibleWidget(plot, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return static_cast<ValuePlot*>(widget())->description();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* plotFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ValuePlot") && object && object->isWidgetType())
        return new PlotAccessible(static_cast<ValuePlot*>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void InstallPlotAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(plotFactory);
        return true;
    }();
    (void)installed;
}

void NotifyPlotChanged(ValuePlot* plot) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(plot, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

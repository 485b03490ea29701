// What assistive technology sees of the plot of the values: a chart whose
// description tells the rows shown and their least and greatest value, read
// afresh each time it is asked for.
#pragma once

class ValuePlot;

// Makes Qt build the plot's accessible interface; once is enough.
void InstallPlotAccessibility();

// Tells assistive technology that the rows shown, and so the description, changed.
void NotifyPlotChanged(ValuePlot* plot);

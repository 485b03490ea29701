// What assistive technology sees of the value overview: a slider whose
// value is the current row (from 1 to the number of rows), named after
// what it shows. Setting its value moves the current row there, as a
// click on the strip does.
#pragma once

class OverviewStrip;

// Makes Qt build the overview's accessible interface; once is enough.
void InstallOverviewAccessibility();

// Tells assistive technology that the slider's value (the current row) changed.
void NotifyOverviewValueChanged(OverviewStrip* strip);

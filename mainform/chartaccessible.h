#pragma once

// Gives every TChart its accessible interface (the chart reading its last
// values), from the first call on. It stands where it is on the X screen as
// the window's other widgets do, which only the platform knows, so the
// chart itself leaves it to the form that shows it.
void InstallChartAccessible();

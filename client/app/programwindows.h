#pragma once
// Joins the program's windows to each other: each part reaches the windows of the others only
// through the seam it declares, and this is the one place that knows them all.

namespace startup {

// Installs the real windows into every seam; for the whole run.
void installProgramWindows();

}  // namespace startup

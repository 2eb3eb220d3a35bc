#pragma once

#include <QString>

// Large page scans written row by row, so that no picture of the whole page
// is held: lines of words in dark strokes on white, inside white margins.
// A bilevel page as CCITT group 4 TIFF in one strip (1 = black), as scanners
// write them.
bool WriteBilevelScan(const QString &fileName, int width, int height);
// A grey page as 8-bit PNG, its paper a little grainy.
bool WriteGreyScan(const QString &fileName, int width, int height);

// The resident memory of this process now and at its peak, in MB (0 where
// /proc does not tell).
double ResidentMb();
double PeakResidentMb();
// Sets the peak back to the present (Linux 4.0 and later); false when it
// cannot be.
bool ResetPeakResident();

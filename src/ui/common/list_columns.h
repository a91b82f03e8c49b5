// Column widths of the program's lists: the designed widths, the last (empty) column taking
// whatever room is left, and no horizontal scroll bar at the window's own size: when the
// designed widths do not fit (a vertical scroll bar appeared, say), one wide text column gives
// way, as long as the member has not sized it by hand.
#pragma once

class QTableView;

namespace talvesso {

void FitColumnsToView(QTableView& view, const int* widths, int count, int yieldingColumn);

}  // namespace talvesso

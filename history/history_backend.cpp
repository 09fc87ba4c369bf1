/*
 * Merges one coverage cell into a list by linear search on sector and band, keeping the farther
 * cell.
 */
#include "history/history_backend.h"

void keepFarthest(std::vector<CoverageCell>& cells, const CoverageCell& cell)
{
    for (CoverageCell& c : cells) {
        if (c.sector == cell.sector && c.band == cell.band) {
            if (cell.rangeM > c.rangeM)
                c = cell;
            return;
        }
    }
    cells.push_back(cell);
}

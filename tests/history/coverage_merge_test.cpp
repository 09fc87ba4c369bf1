/*
 * Checks that keepFarthest holds one cell per sector and band, and replaces a cell only with a
 * farther range. It also checks where historyAltitudeBand puts the edges between altitude bands.
 */
#include "history/history_backend.h"

#include <gtest/gtest.h>

TEST(CoverageMerge, KeepsTheFarthestCellPerSectorAndBand)
{
    std::vector<CoverageCell> cells;
    keepFarthest(cells, {3, 1, 1000, 1, 1});
    keepFarthest(cells, {3, 1, 500, 2, 2});  // nearer: passed over
    keepFarthest(cells, {3, 2, 200, 3, 3});  // another band
    keepFarthest(cells, {3, 1, 4000, 4, 4}); // farther: replaces
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].rangeM, 4000);
    EXPECT_EQ(cells[0].lat, 4);
    EXPECT_EQ(cells[1].band, 2);
}

TEST(CoverageMerge, AltitudeBands)
{
    // Altitudes below zero fall in band 0, and 10000 ft is the first value of band 1.
    EXPECT_EQ(historyAltitudeBand(-500), 0);
    EXPECT_EQ(historyAltitudeBand(9999), 0);
    EXPECT_EQ(historyAltitudeBand(10000), 1);
    EXPECT_EQ(historyAltitudeBand(29999), 2);
    EXPECT_EQ(historyAltitudeBand(45000), 3);
}

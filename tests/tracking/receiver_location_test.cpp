#include "tracking/receiver_location.h"

#include <gtest/gtest.h>

TEST(ReceiverLocationTest, ParsesDegreesAndRefusesWhatIsNoPlace)
{
    const std::optional<ReceiverLocation> london = parseReceiverLocation("51.47,-0.4543");
    ASSERT_TRUE(london);
    EXPECT_DOUBLE_EQ(london->lat, 51.47);
    EXPECT_DOUBLE_EQ(london->lon, -0.4543);
    for (const char* bad : {"", "51.47", "91,0", "0,181", "x,1", "1,y", "51.47,-0.45,3", "nan,0"})
        EXPECT_FALSE(parseReceiverLocation(bad)) << bad;
}

TEST(ReceiverLocationTest, DistanceAndBearingMatchKnownLegs)
{
    // Heathrow to Gatwick on a local flat approximation: 35.17 km south and
    // 18.91 km east, 39.93 km on a bearing of 151.7 degrees; one degree of
    // latitude is 111.19 km on a sphere of 6371 km.
    EXPECT_NEAR(greatCircleDistanceM(51.4700, -0.4543, 51.1537, -0.1821), 39930, 60);
    EXPECT_NEAR(initialBearingDeg(51.4700, -0.4543, 51.1537, -0.1821), 151.7, 0.5);
    EXPECT_NEAR(greatCircleDistanceM(0, 0, 1, 0), 111195, 5);
    EXPECT_NEAR(initialBearingDeg(0, 0, 0, -1), 270, 1e-9);
    EXPECT_NEAR(initialBearingDeg(0, 0, 1, 0), 0, 1e-9);
    // Across the antimeridian the short way round.
    EXPECT_NEAR(greatCircleDistanceM(0, 179.5, 0, -179.5), 111195, 5);
    EXPECT_NEAR(initialBearingDeg(0, 179.5, 0, -179.5), 90, 1e-9);
}

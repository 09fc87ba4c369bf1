#include "tracking/descriptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The import's own output: an empty first line, every record ending in a
// comma, no line break after the last one, CR LF where written in text mode.
TEST(Descriptions, ReadsTheImportsLines)
{
    const DescriptionIndex index = DescriptionIndex::fromText(
        "\r\n4CA2D6,B738,Ryanair,Ireland,2016,\r\n"
        "40621D,A320,,United Kingdom,,\r\n"
        "3C6444,,,,,\r\n"
        "not an address,x,y,z,w,\r\n"
        "3c6444,A346,Lufthansa,Germany,2004,\n"
        "abc");
    EXPECT_EQ(index.size(), 4u);
    const AircraftDescription* ryanair = index.find(0x4CA2D6);
    ASSERT_NE(ryanair, nullptr);
    EXPECT_EQ(ryanair->model, "B738");
    EXPECT_EQ(ryanair->operatorName, "Ryanair");
    EXPECT_EQ(ryanair->country, "Ireland");
    EXPECT_EQ(ryanair->year, "2016");
    EXPECT_EQ(index.find(0x40621D)->operatorName, "");
    // A repeated address (the import writes one per record) fills what was empty.
    EXPECT_EQ(index.find(0x3C6444)->operatorName, "Lufthansa");
    EXPECT_NE(index.find(0xABC), nullptr);
    EXPECT_EQ(index.find(0x123456), nullptr);
    // The non-ICAO marker is not part of the address looked up.
    EXPECT_EQ(index.find(0x14CA2D6), ryanair);
}

TEST(Descriptions, AHundredThousandLinesAndAMissingFile)
{
    std::string text;
    for (int k = 0; k < 100000; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "\n%06X,B77W,Operator %d,Country,20%02d,", 0x100000 + k, k, k % 100);
        text += line;
    }
    const std::string path = ::testing::TempDir() + "/Importeddata.csv";
    std::ofstream(path, std::ios::binary) << text;
    const auto started = std::chrono::steady_clock::now();
    const auto index = DescriptionIndex::fromFile(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->size(), 100000u);
    EXPECT_EQ(index->find(0x100000 + 99999)->operatorName, "Operator 99999");
    std::printf("100000 lines read in %.3f s\n", seconds);
    EXPECT_FALSE(DescriptionIndex::fromFile(::testing::TempDir() + "/none/Importeddata.csv").has_value());
}

} // namespace

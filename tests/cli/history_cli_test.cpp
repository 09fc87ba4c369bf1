// `aerovane-cli history ...` over a store that `replay --history` filled
// from a synthesised recording: the flights, a track as KML and GeoJSON
// that real parsers read, the statistics, pruning, and the wrong command
// lines and files.
#include "cli/commands.h"
#include "run_cli.h"
#include "history/sqlite_backend.h"
#include "sim/frames.h"
#include "sim/synth.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using ::testing::HasSubstr;

namespace {

// Puts a program name in front as argv[0], because cliMain takes a full command line. The pointers
// aim into args, which lives until the call returns, and stdin is empty.
int runCliOut(std::vector<std::string> args, std::string& out, std::string& err)
{
    std::istringstream in;
    std::ostringstream o, e;
    args.insert(args.begin(), "aerovane-cli");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    const int rc = cliMain(int(argv.size()), argv.data(), CliStreams{in, o, e});
    out = o.str();
    err = e.str();
    return rc;
}

class HistoryCli : public ::testing::Test {
protected:
    // Builds a recording in memory, writes it as r.cu8 and replays it with --history into h.db.
    // Every test then questions that same store.
    void SetUp() override
    {
        // Two aircraft flying north-east from near the receiver, 30 positions each.
        std::vector<std::vector<uint8_t>> frames;
        frames.push_back(synthIdentification(0x4CA2D6, "EIN12A"));
        frames.push_back(synthIdentification(0x3C6586, "DLH4XY"));
        frames.push_back(synthIdentityReply(0x4CA2D6, 7000));
        for (int i = 0; i < 30; ++i) {
            // Each step moves 0.002 degrees. The first aircraft climbs 1000 ft per position, from
            // 3000 to 32000 ft, while the second stays at 36000 ft.
            frames.push_back(synthAirbornePosition(0x4CA2D6, 52.0 + i * 0.002, 4.0 + i * 0.002, 3000 + i * 1000, i % 2));
            frames.push_back(synthAirbornePosition(0x3C6586, 51.5 + i * 0.002, 4.5, 36000, i % 2));
        }
        SynthOptions options;
        options.rate = 20;
        uint64_t total = 0;
        // total comes back through the pointer and must be passed on to the renderer.
        const auto replies = synthSchedule(frames, options, &total);
        const std::vector<uint8_t> bytes = synthRenderToMemory(replies, total, options);
        recording_ = (dir_.path() / "r.cu8").string();
        std::ofstream(recording_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        store_ = (dir_.path() / "h.db").string();
        std::string out, err;
        // The receiver stands at 52,4, the first aircraft's starting point. A failed ASSERT here
        // ends SetUp before the test body runs.
        ASSERT_EQ(runCliOut({"replay", "--history", store_, "--location", "52,4", recording_}, out, err), 0) << err;
    }

    TempDirectory dir_;
    std::string recording_, store_;
};

TEST_F(HistoryCli, FlightsOfTheLastHourAsTableJsonAndCsv)
{
    std::string out, err;
    ASSERT_EQ(runCliOut({"history", "flights", "--since", "1h", "--history", store_}, out, err), 0) << err;
    EXPECT_THAT(out, HasSubstr("4CA2D6"));
    EXPECT_THAT(out, HasSubstr("EIN12A"));
    EXPECT_THAT(out, HasSubstr("3C6586"));
    EXPECT_THAT(out, HasSubstr("DLH4XY"));
    EXPECT_THAT(out, HasSubstr("7000"));
    EXPECT_THAT(out, HasSubstr("2 flights"));

    // The callsign filter ignores case, since lower-case ein12a finds EIN12A.
    ASSERT_EQ(runCliOut({"history", "flights", "--json", "--callsign", "ein12a", "--history", store_}, out, err), 0);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out;
    ASSERT_EQ(doc.array().size(), 1);
    const QJsonObject f = doc.array()[0].toObject();
    EXPECT_EQ(f["address"].toString(), "4CA2D6");
    EXPECT_EQ(f["min_altitude_ft"].toInt(), 3000);
    // The farthest position is 29 × 0.002 = 0.058 degrees north and east of the receiver: about
    // 6.45 km north and 3.98 km east at 52 degrees, so about 7.6 km.
    EXPECT_GT(f["max_distance_km"].toDouble(), 5.0);
    EXPECT_LT(f["max_distance_km"].toDouble(), 10.0);

    ASSERT_EQ(runCliOut({"history", "flights", "--csv", "--address", "3c6586", "--history", store_}, out, err), 0);
    std::istringstream lines(out);
    std::string header, row, extra;
    std::getline(lines, header);
    std::getline(lines, row);
    EXPECT_EQ(header.rfind("address,callsigns,squawks,first_seen,last_seen", 0), 0u);
    // The second aircraft sent no identity reply, so its squawks column is empty.
    EXPECT_EQ(row.rfind("3C6586,DLH4XY,,", 0), 0u) << row;
    // The address filter leaves exactly one data row.
    EXPECT_FALSE(std::getline(lines, extra));

    // Nothing before the replay started.
    ASSERT_EQ(runCliOut({"history", "flights", "--until", "2020-01-01", "--history", store_}, out, err), 0);
    EXPECT_THAT(out, HasSubstr("0 flights"));
}

TEST_F(HistoryCli, TrackAsKmlAndGeoJsonThatParsersRead)
{
    std::string out, err;
    ASSERT_EQ(runCliOut({"history", "track", "EIN12A", "--kml", "--history", store_}, out, err), 0) << err;
    QXmlStreamReader xml(QByteArray::fromStdString(out));
    int placemarks = 0, styles = 0, points = 0;
    QString root;
    double firstLat = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root.isEmpty())
            root = xml.name().toString();
        if (xml.name() == QStringLiteral("Placemark"))
            ++placemarks;
        if (xml.name() == QStringLiteral("Style"))
            ++styles;
        if (xml.name() == QStringLiteral("coordinates")) {
            // KML writes space-separated lon,lat,alt tuples, so index 1 is the latitude.
            const QStringList tuples = xml.readElementText().split(' ', Qt::SkipEmptyParts);
            if (points == 0)
                firstLat = tuples.front().split(',')[1].toDouble();
            points += int(tuples.size());
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "kml");
    EXPECT_EQ(xml.namespaceUri().toString(), QString());
    EXPECT_GE(styles, 8);
    // Climbing 1000 ft a point through several colour steps: several lines.
    EXPECT_GE(placemarks, 4);
    EXPECT_GE(points, 5);
    EXPECT_NEAR(firstLat, 52.0, 0.01);

    // With no format option, track writes GeoJSON.
    ASSERT_EQ(runCliOut({"history", "track", "3c6586", "--history", store_}, out, err), 0) << err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out;
    EXPECT_EQ(doc.object()["type"].toString(), "FeatureCollection");
    const QJsonObject feature = doc.object()["features"].toArray()[0].toObject();
    EXPECT_EQ(feature["properties"].toObject()["address"].toString(), "3C6586");
    const QJsonArray coordinates = feature["geometry"].toObject()["coordinates"].toArray();
    ASSERT_GE(coordinates.size(), 2);
    EXPECT_NEAR(coordinates[0].toArray()[0].toDouble(), 4.5, 0.001); // longitude first
    EXPECT_EQ(feature["properties"].toObject()["times"].toArray().size(), coordinates.size());

    ASSERT_EQ(runCliOut({"history", "track", "4CA2D6", "--csv", "--history", store_}, out, err), 0) << err;
    EXPECT_EQ(out.rfind("address,callsign,time,lat,lon,altitude_ft\n4CA2D6,EIN12A,", 0), 0u) << out;

    // An address or callsign with no flight exits with 1.
    EXPECT_EQ(runCliOut({"history", "track", "NOSUCH", "--history", store_}, out, err), 1);
    EXPECT_THAT(err, HasSubstr("no flight of 'NOSUCH'"));
}

TEST_F(HistoryCli, StatsAndPrune)
{
    std::string out, err;
    ASSERT_EQ(runCliOut({"history", "stats", "--json", "--history", store_}, out, err), 0) << err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const QJsonArray hours = doc["hours"].toArray();
    ASSERT_GE(hours.size(), 1);
    int messages = 0, flights = 0;
    for (const QJsonValue& h : hours) {
        messages += h.toObject()["messages"].toInt();
        flights += h.toObject()["flights"].toInt();
    }
    // Replay may lose some of the 63 synthesised messages, so only a lower bound is checked.
    EXPECT_GE(messages, 55);
    EXPECT_EQ(flights, 2);
    // Equal steps of latitude and longitude at 52 degrees north run at 31.6
    // degrees from north: the 30-35 sector, a cell for each band it climbed through.
    int northEast = 0;
    for (const QJsonValue& c : doc["coverage"].toArray())
        northEast += c.toObject()["bearing_from"].toInt() == 30;
    EXPECT_EQ(northEast, 4) << out;

    ASSERT_EQ(runCliOut({"history", "stats", "--history", store_}, out, err), 0);
    EXPECT_THAT(out, HasSubstr("coverage: farthest position"));

    // A flight of 2020 with two positions goes; the replay's stay.
    {
        HistoryStatus status;
        auto store = openSqliteHistory(store_, &status);
        ASSERT_TRUE(store) << status.message;
        HistoryBatch old;
        FlightRow f;
        f.address = 0xABCDEF;
        // The time is in milliseconds since the epoch and lies far more than 30 days before the
        // replay.
        f.firstSeenMs = 1'580'000'000'000ull;
        f.lastSeenMs = f.firstSeenMs + 60000;
        old.flights = {f};
        old.positions = {{0xABCDEF, f.firstSeenMs, 50, 8, false, 0}, {0xABCDEF, f.lastSeenMs, 50, 9, false, 0}};
        ASSERT_TRUE(store->write(old).ok());
    }
    ASSERT_EQ(runCliOut({"history", "prune", "--days", "30", "--history", store_}, out, err), 0) << err;
    // Three rows: the old flight and its two positions.
    EXPECT_THAT(out, HasSubstr("removed 3 rows older than"));
    ASSERT_EQ(runCliOut({"history", "flights", "--since", "2019-01-01", "--history", store_}, out, err), 0);
    EXPECT_THAT(out, HasSubstr("2 flights"));
}

TEST(HistoryCliErrors, WrongCommandLinesAndFiles)
{
    TempDirectory dir;
    std::ofstream(dir.path() / "notes.txt") << "not a database, but long enough to look at the header of it";
    const std::string notes = (dir.path() / "notes.txt").string();
    const std::string missing = (dir.path() / "none.db").string();
    // Each case gives the command line, the exit code it must end with (2 for bad usage, 1 for a
    // bad file) and a piece of the error text.
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* says;
    };
    const Case cases[] = {
        {{"history"}, 2, "no question given"},
        {{"history", "bogus"}, 2, "unknown question 'bogus'"},
        {{"history", "flights", "--since", "yesterday"}, 2, "--since wants an ISO 8601 time"},
        {{"history", "flights", "--address", "XYZ"}, 2, "--address wants the address in hex"},
        {{"history", "flights", "--csv", "--json"}, 2, "give one of"},
        {{"history", "track"}, 2, "track needs an ADDRESS or a CALLSIGN"},
        {{"history", "stats", "--kml"}, 2, "--geojson and --kml are for track"},
        {{"history", "prune"}, 2, "prune needs --days N"},
        {{"history", "prune", "--days", "x"}, 2, "--days wants a whole number"},
        {{"history", "flights", "--history", missing}, 1, "no such file"},
        {{"history", "flights", "--history", notes}, 1, "not an Aerovane history store"},
        {{"receive", "--location", "95,0"}, 2, "--location wants LAT,LON"},
        {{"replay", "--history=", "x.cu8"}, 2, "--history needs a file name"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        // Failures are labelled with the case's last argument.
        EXPECT_EQ(runCliOut(c.args, out, err), c.rc) << c.args.back();
        EXPECT_THAT(err, HasSubstr(c.says)) << c.args.back();
    }
    // Looking up a store that does not exist must not create the file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A store that cannot be opened does not stop the receiving.
TEST(HistoryCliErrors, ReplayGoesOnWhenTheStoreCannotBeOpened)
{
    TempDirectory dir;
    std::ofstream(dir.path() / "notes.txt") << "not a database, but long enough to look at the header of it";
    SynthOptions options;
    uint64_t total = 0;
    const auto replies = synthSchedule({synthIdentification(0x4CA2D6, "EIN12A")}, options, &total);
    const std::vector<uint8_t> bytes = synthRenderToMemory(replies, total, options);
    const std::string recording = (dir.path() / "r.cu8").string();
    std::ofstream(recording, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out, err;
    // The exit code stays 0 even though the store is rejected.
    EXPECT_EQ(runCliOut({"replay", "--history", (dir.path() / "notes.txt").string(), recording}, out, err), 0);
    EXPECT_THAT(err, HasSubstr("not an Aerovane history store"));
    EXPECT_THAT(err, HasSubstr("receiving goes on without it"));
    // The replayed frame is still printed as a '*'-framed hex line.
    EXPECT_THAT(out, HasSubstr("*8D4CA2D6")) << out;
}

} // namespace

// `replay --history clickhouse://...` and `history ...` from that server
// answer as from an SQLite file filled by the same replay.
#include "run_cli.h"
#include "history/history_store.h"
#include "sim/frames.h"
#include "sim/synth.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <unistd.h>

TEST(HistoryClickHouseCli, TheSameQuestionsGetTheSameAnswersFromEitherStore)
{
    const char* server = std::getenv("AEROVANE_CLICKHOUSE_URL");
    if (!server || std::string(server).rfind("http://", 0) != 0)
        GTEST_SKIP() << "no ClickHouse server: AEROVANE_CLICKHOUSE_URL is not set (scripts/test.sh starts one with "
                        "scripts/start-clickhouse.sh)";
    TempDirectory dir;
    std::vector<std::vector<uint8_t>> frames;
    frames.push_back(synthIdentification(0x4CA2D6, "EIN12A"));
    frames.push_back(synthIdentityReply(0x4CA2D6, 7000));
    for (int i = 0; i < 40; ++i) {
        frames.push_back(synthAirbornePosition(0x4CA2D6, 52.0 + i * 0.002, 4.0 + i * 0.003, 3000 + i * 700, i % 2));
        frames.push_back(synthAirbornePosition(0x3C6586, 51.5 + i * 0.004, 4.5, 36000, i % 2));
    }
    SynthOptions options;
    options.rate = 20;
    uint64_t total = 0;
    const auto replies = synthSchedule(frames, options, &total);
    const std::vector<uint8_t> bytes = synthRenderToMemory(replies, total, options);
    std::ofstream("r.cu8", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const std::string base = "clickhouse://" + std::string(server).substr(7) + "/cli_" + std::to_string(getpid());
    const std::string clickhouse = base + "_copy", replayed = base + "_replay";
    const std::string sqlite = (dir.path() / "h.db").string();
    std::string err;
    for (const std::string& store : {sqlite, replayed})
        ASSERT_EQ(runCli("replay", {"--history", store, "--location", "52,4", "r.cu8"}, err), 0) << err;
    // The replay wrote the same flights to the server as to the file.
    std::string flightsFile, flightsServer;
    ASSERT_EQ(runCli("history", {"flights", "--since", "2000-01-01", "--history", sqlite}, err, &flightsFile), 0);
    ASSERT_EQ(runCli("history", {"flights", "--since", "2000-01-01", "--history", replayed}, err, &flightsServer), 0)
        << err;
    EXPECT_NE(flightsFile.find("2 flights"), std::string::npos) << flightsFile;
    // Each replay's clock starts at its own start: the times differ.
    const std::regex times("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  [0-9:]{8}");
    EXPECT_EQ(std::regex_replace(flightsServer, times, "T"), std::regex_replace(flightsFile, times, "T"));

    // Which points a track keeps depends on when the recorder's batches were
    // cut, so for answers to compare byte for byte the server gets the very
    // rows of the file.
    {
        HistoryStatus status;
        auto from = openHistoryStore(sqlite, &status, true);
        ASSERT_TRUE(from) << status.message;
        auto to = openHistoryStore(clickhouse, &status);
        ASSERT_TRUE(to) << status.message;
        HistoryBatch all;
        all.flights = from->flights({});
        all.positions = from->positions(0, kHistoryForever);
        all.minutes = from->stats(0, kHistoryForever);
        ASSERT_FALSE(all.positions.empty());
        ASSERT_TRUE(to->write(all).ok());
    } // the server's writer sends what waits as it closes

    const std::vector<std::vector<std::string>> questions = {
        {"flights", "--since", "2000-01-01", "--json"},
        {"flights", "--since", "2000-01-01", "--callsign", "ein12a"},
        {"track", "4CA2D6", "--csv"},
        {"track", "EIN12A", "--kml"},
        {"track", "3C6586"},
        {"stats", "--since", "2000-01-01", "--json"},
    };
    for (std::vector<std::string> q : questions) {
        std::string fromSqlite, fromClickHouse;
        std::vector<std::string> a = q, b = q;
        a.insert(a.end(), {"--history", sqlite});
        b.insert(b.end(), {"--history", clickhouse});
        ASSERT_EQ(runCli("history", a, err, &fromSqlite), 0) << q[0] << ": " << err;
        ASSERT_EQ(runCli("history", b, err, &fromClickHouse), 0) << q[0] << ": " << err;
        EXPECT_GT(fromSqlite.size(), 40u) << q[0] << " " << q[1];
        EXPECT_EQ(fromClickHouse, fromSqlite) << q[0] << " " << q[1];
    }

    // A server that is not there: said in one line, exit code 1.
    ASSERT_EQ(runCli("history", {"flights", "--history", "clickhouse://127.0.0.1:1/x"}, err), 1);
    EXPECT_NE(err.find("aerovane-cli history: clickhouse://127.0.0.1:1/x: cannot reach"), std::string::npos) << err;
    // A database that holds no history (a mistyped name) is said so, not made.
    const std::string none = base + "_none";
    ASSERT_EQ(runCli("history", {"flights", "--history", none}, err), 1);
    EXPECT_NE(err.find("aerovane-cli history: " + none + ": no history is kept there"), std::string::npos) << err;
    ASSERT_EQ(runCli("history", {"flights", "--history", "clickhouse://127.0.0.1:1/a-b"}, err), 1);
    EXPECT_NE(err.find("the database name may hold letters, digits and '_' only"), std::string::npos) << err;
}

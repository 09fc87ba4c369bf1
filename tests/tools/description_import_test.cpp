/*
 * Tests CDB::Import, which reads a folder's json files and writes one CSV line per aircraft: a
 * newline, then address, model, operator, country and year, each followed by a comma. Inline cases
 * pin the key search: an exact "Key":"value" form, commas turned into blanks, and duplicates
 * dropped by whole address. A multi-megabyte single line checks scale, and failure cases check
 * statuses, messages and that a failed write keeps the old output. The last two tests check shared
 * real files against Qt's JSON parser and skip when that data is absent.
 */
#include "support/test_support.h"
#include "tools/description_import.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Imported {
    CDB::Result result;
    std::string csv;
    std::vector<CDB::Message> messages;
};

// Messages are collected in the order sent; csv stays empty when no output file exists afterwards.
Imported importFolder(const fs::path& folder, const fs::path& out)
{
    Imported imported;
    imported.result = CDB::Import(folder, out, [&](const CDB::Message& m) { imported.messages.push_back(m); });
    if (fs::is_regular_file(out))
        imported.csv = readFile(out);
    return imported;
}

// A fresh directory per call, so each input is imported with an empty list of written addresses.
std::string importText(const std::string& json)
{
    TempDirectory dir;
    fs::create_directory(dir.path() / "in");
    writeFile(dir.path() / "in" / "a.json", json);
    return importFolder(dir.path() / "in", dir.path() / "out.csv").csv;
}

} // namespace

struct RecordCase {
    const char* name;
    std::string json;
    std::string csv;
};

TEST(DescriptionImport, RecordsBecomeLinesOfFiveValues)
{
    // Keys outside the five fields, such as Reg, are ignored, and a record whose address has no
    // exact key match yields no line at all.
    const RecordCase cases[] = {
        {"all keys", R"({"acList":[{"Id":1,"Icao":"4CA75B","Mdl":"Airbus A319 111","Op":"Ernest Air","Cou":"Ireland","Year":"2013"}]})",
         "\n4CA75B,Airbus A319 111,Ernest Air,Ireland,2013,"},
        {"no operator", R"({"Icao":"471F5F","Mdl":"A320","Cou":"Hungary","Year":"2013"})", "\n471F5F,A320,,Hungary,2013,"},
        {"no keys at all", R"({"Icao":"471F5F","Reg":"HA-LWX"})", "\n471F5F,,,,,"},
        {"commas become blanks", R"({"Icao":"AB,CD","Mdl":"Cessna 172, Skyhawk","Op":"Fly, Inc."})",
         "\nAB CD,Cessna 172  Skyhawk,Fly  Inc.,,,"},
        {"two records on one line, fields kept to their own record",
         R"([{"Icao":"000001","Mdl":"A"},{"Icao":"000002","Op":"B"}])", "\n000001,A,,,,\n000002,,B,,,"},
        {"escaped quotes stay in the value", R"({"Icao":"A2","Op":"\"REACH 18\"","Cou":"A\\B\/C"})",
         "\nA2,,\"REACH 18\",A\\B/C,,"},
        {"a value cut by a line end stops there; the record goes on below",
         "{\"Icao\":\"48C9E2\",\"Mdl\":\"AAT3 Pierwszy\n, Poland\",\"Op\":\"SPT\"}", "\n48C9E2,AAT3 Pierwszy,SPT,,,"},
        {"CR LF line ends", "{\"Icao\":\"48C9E2\",\"Mdl\":\"AAT3\r\n\",\"Op\":\"SPT\"}\r\n", "\n48C9E2,AAT3,SPT,,,"},
        {"a blank after the colon is not the key", R"({"Icao": "495249","Mdl":"B738"})", ""},
        {"an address already written is left out whole",
         R"([{"Icao":"AAAAAA","Mdl":"first"},{"Icao":"AAAAAA","Mdl":"second"},{"Icao":"AAAAAA1","Mdl":"third"}])",
         "\nAAAAAA,first,,,,\nAAAAAA1,third,,,,"},
        {"long addresses are compared whole",
         R"([{"Icao":"5109_1184_VP-BKF"},{"Icao":"5109_1184_VP-BKF"},{"Icao":"5109_1180_VP-BKC"}])",
         "\n5109_1184_VP-BKF,,,,,\n5109_1180_VP-BKC,,,,,"},
        {"empty addresses are never taken as written", R"([{"Icao":"","Op":"x"},{"Icao":"","Op":"y"}])",
         "\n,,x,,,\n,,y,,,"},
        {"invalid UTF-8 passes through", "{\"Icao\":\"ABC\",\"Op\":\"S\xe3o P\xff\"}", "\nABC,,S\xe3o P\xff,,,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importText(c.json), c.csv) << c.name;
}

TEST(DescriptionImport, OneLineOfManyMegabytesLosesNoRecord)
{
    // The service writes all aircraft on one line.
    std::string json = R"({"acList":[)";
    std::string expected;
    // Addresses run from 000000 upward as six hex digits; each operator holds ", Ltd", which
    // becomes two blanks.
    for (int i = 0; i < 40000; ++i) {
        char icao[8];
        std::snprintf(icao, sizeof icao, "%06X", i);
        json += std::string(i ? "," : "") + R"({"Id":)" + std::to_string(i) + R"(,"Icao":")" + icao +
                R"(","Reg":"N)" + std::to_string(i) + R"(","Mdl":"Boeing 737-800","Op":"Op )" + std::to_string(i) +
                R"(, Ltd","Cou":"United States","Year":"1999"})";
        expected += std::string("\n") + icao + ",Boeing 737-800,Op " + std::to_string(i) + "  Ltd,United States,1999,";
    }
    json += "]}";
    // Over four million bytes on one line, so the reader cannot rely on short lines.
    ASSERT_GT(json.size(), 4000000u);
    EXPECT_EQ(importText(json), expected); // more than 32 000 distinct addresses as well
}

TEST(DescriptionImport, MessagesAndFailures)
{
    TempDirectory dir;
    fs::create_directory(dir.path() / "empty");
    fs::create_directory(dir.path() / "in");
    // The upper-case .JSON file is read and b.txt is not: only 43C291 appears in the output.
    writeFile(dir.path() / "in" / "a.JSON", R"({"Icao":"43C291","Mdl":"x"})");
    writeFile(dir.path() / "in" / "b.txt", R"({"Icao":"000001"})");

    // An empty folder path stops before anything is opened, with an empty caption.
    auto none = CDB::Import("", dir.path() / "out.csv", [](const CDB::Message& m) {
        EXPECT_EQ(m.text, "Please select a folder containing a set of json files before clicking Import");
        EXPECT_EQ(m.caption, "");
    });
    EXPECT_EQ(none.status, CDB::Status::NoFolder);

    // A folder that is empty and one that does not exist give the same result; out.csv is refilled
    // with "old" to show it is emptied even then.
    for (const char* folder : {"empty", "missing"}) {
        writeFile(dir.path() / "out.csv", "old");
        Imported empty = importFolder(dir.path() / folder, dir.path() / "out.csv");
        EXPECT_EQ(empty.result.status, CDB::Status::NoJsonFiles);
        ASSERT_EQ(empty.messages.size(), 1u);
        EXPECT_EQ(empty.messages[0].text,
                  "Error can't find any json files in the specified folder.\nCheck that you have selected the correct folder.");
        EXPECT_EQ(empty.messages[0].caption, "Import json data");
        EXPECT_EQ(empty.csv, ""); // emptied on opening
    }

    // The parent folder "no" does not exist, so the output cannot be opened; the message names
    // only the file, not its path.
    Imported unwritable = importFolder(dir.path() / "in", dir.path() / "no" / "out.csv");
    EXPECT_EQ(unwritable.result.status, CDB::Status::CannotOpenOutput);
    ASSERT_EQ(unwritable.messages.size(), 1u);
    // The messages name the file asked for.
    EXPECT_EQ(unwritable.messages[0].text,
              "Error OnBnClickedImport can not open or create the output data file out.csv.");

    // Importing twice writes the file anew with a fresh list of addresses.
    for (int round = 0; round < 2; ++round) {
        Imported ok = importFolder(dir.path() / "in", dir.path() / "out.csv");
        EXPECT_EQ(ok.result.status, CDB::Status::Finished);
        EXPECT_EQ(ok.csv, "\n43C291,x,,,,");
        std::vector<std::string> texts;
        for (const auto& m : ok.messages) {
            texts.push_back(m.text);
            EXPECT_EQ(m.caption, "Import json data");
        }
        // Per round: two "got" messages for the single record, then the finish message.
        EXPECT_EQ(texts, (std::vector<std::string>{"got 43C291 .", "got 43C291 .",
                                                   "Finished all  json files in the specified folder.\n"}));
    }

    // Writes to /dev/full fail with no space left, so opening works but writing does not.
    if (fs::exists("/dev/full")) {
        Imported full = importFolder(dir.path() / "in", "/dev/full");
        EXPECT_EQ(full.result.status, CDB::Status::WriteFailed);
        ASSERT_FALSE(full.messages.empty());
        EXPECT_EQ(full.messages.back().text, "Error OnBnClickedImport can not write the output data file full.");
    }

    // A write that fails (here: files may not grow past 20 bytes) leaves the
    // earlier file whole, and no temporary file beside it.
    writeFile(dir.path() / "in" / "c.json", R"({"Icao":"400001","Mdl":"a long model name"})");
    writeFile(dir.path() / "out.csv", "old");
    Imported cut;
    {
        // The limit ends with this block, so the checks below run without it.
        const FileSizeLimit limit(20);
        cut = importFolder(dir.path() / "in", dir.path() / "out.csv");
    }
    EXPECT_EQ(cut.result.status, CDB::Status::WriteFailed);
    EXPECT_EQ(cut.csv, "old");
    // Exactly three entries prove no temporary file was left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 3); // empty, in, out.csv
}

namespace {

// What the real files hold, read with Qt's JSON parser (not the import's
// key search): per aircraft its address and the four values, as the CSV
// should show them.
std::map<std::string, std::string> expectedLines(const fs::path& file)
{
    const std::string bytes = readFile(file);
    // One file holds an invalid UTF-8 sequence; both sides are compared
    // after the same replacement.
    const QJsonDocument doc = QJsonDocument::fromJson(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8());
    std::map<std::string, std::string> lines;
    for (const QJsonValue& v : doc.object().value("acList").toArray()) {
        const QJsonObject ac = v.toObject();
        std::string line = ac.value("Icao").toString().toStdString() + ",";
        for (const char* key : {"Mdl", "Op", "Cou", "Year"})
            line += ac.value(key).toString().replace(',', ' ').toStdString() + ",";
        // emplace keeps the first record for a repeated address and ignores later ones.
        lines.emplace(ac.value("Icao").toString().toStdString(), line);
    }
    return lines;
}

std::vector<std::string> csvLines(const std::string& csv)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(csv);
    while (std::getline(in, line))
        lines.push_back(QString::fromUtf8(line.data(), qsizetype(line.size())).toStdString());
    return lines;
}

} // namespace

TEST(DescriptionImport, RealServiceFilesMatchAnIndependentReading)
{
    const fs::path data = testDataDir();
    if (data.empty())
        GTEST_SKIP() << "shared test data not found (set AEROVANE_TESTDATA)";
    const fs::path vrs = data / "realdata/adsbx/vrs_aircraftlist";
    if (!fs::is_directory(vrs))
        GTEST_SKIP() << "no ADS-B Exchange files in " << vrs;

    TempDirectory dir;
    std::map<std::string, std::string> expected;
    size_t aircraft = 0;
    for (const auto& entry : fs::directory_iterator(vrs)) {
        auto lines = expectedLines(entry.path());
        aircraft += lines.size();
        // merge moves only addresses not yet present, so expected keeps one line per address while
        // aircraft counts every record.
        expected.merge(lines);
    }
    ASSERT_GT(aircraft, 9000u);

    Imported imported = importFolder(vrs, dir.path() / "out.csv");
    EXPECT_EQ(imported.result.status, CDB::Status::Finished);
    EXPECT_EQ(imported.result.filesRead, 3u);
    // The output starts with a newline; it is stripped so the first split line is not empty.
    ASSERT_EQ(imported.csv.substr(0, 1), "\n");
    std::vector<std::string> lines = csvLines(imported.csv.substr(1));
    EXPECT_EQ(lines.size(), expected.size());
    // Every record read is either written or dropped as a repeat.
    EXPECT_EQ(imported.result.recordsWritten + imported.result.duplicatesDropped, aircraft);
    size_t checked = 0;
    for (const auto& line : lines) {
        // The address is the text before the first comma.
        const std::string icao = line.substr(0, line.find(','));
        auto it = expected.find(icao);
        ASSERT_NE(it, expected.end()) << line;
        EXPECT_EQ(line, it->second);
        ++checked;
    }
    EXPECT_EQ(checked, expected.size());

    // The service's minute files with one aircraft per line give the same lines.
    const fs::path hist = data / "realdata/adsbx/derived_hist_layout";
    // The per-line minute files must give byte-for-byte the same CSV as the one-line file.
    Imported perLine = importFolder(hist, dir.path() / "hist.csv");
    Imported oneLine = [&] {
        fs::create_directory(dir.path() / "one");
        fs::copy_file(vrs / "caribjin_AircraftList.json", dir.path() / "one/a.json");
        return importFolder(dir.path() / "one", dir.path() / "one.csv");
    }();
    EXPECT_EQ(perLine.result.recordsWritten, 5145u);
    EXPECT_EQ(perLine.csv, oneLine.csv);
}

TEST(DescriptionImport, FilesOfOtherProgramsKeepTheirWrappedAndLongRecords)
{
    const fs::path data = testDataDir();
    const fs::path other = data / "realdata/adsbx/derived_not_adsbx";
    if (data.empty() || !fs::is_directory(other))
        GTEST_SKIP() << "shared test data not found (set AEROVANE_TESTDATA)";
    TempDirectory dir;

    // Records wrapped over several lines: every record is written with its
    // model and operator, even where they lie on the lines after the address.
    fs::create_directory(dir.path() / "logs");
    fs::copy_file(other / "winhour_3DPS_logs_AircraftList.json", dir.path() / "logs/a.json");
    Imported logs = importFolder(dir.path() / "logs", dir.path() / "logs.csv");
    const std::string raw = readFile(other / "winhour_3DPS_logs_AircraftList.json");
    size_t records = 0, ops = 0;
    // Counting raw "Icao":" occurrences gives a record count independent of the import's parser.
    for (size_t at = raw.find("\"Icao\":\""); at != std::string::npos; at = raw.find("\"Icao\":\"", at + 1))
        ++records;
    for (size_t at = raw.find("\"Op\":\""); at != std::string::npos; at = raw.find("\"Op\":\"", at + 1))
        ++ops;
    EXPECT_EQ(records, 13u);
    EXPECT_EQ(logs.result.recordsWritten, records);
    std::vector<std::string> lines = csvLines(logs.csv.substr(1));
    ASSERT_EQ(lines.size(), records);
    EXPECT_EQ(lines[0], "6230,A319 Stanisławów Pierwszy  gmina Nieporęt,A31 F-EPLB5,,,");
    size_t withOperator = 0;
    for (const auto& line : lines)
        withOperator += line.find(",,,,") == std::string::npos && std::count(line.begin(), line.end(), ',') == 5;
    EXPECT_EQ(withOperator, ops);

    // Addresses longer than seven characters are kept whole; repeated ones once.
    fs::create_directory(dir.path() / "v2");
    fs::copy_file(other / "winhour_3DPS_AircraftList_v2.json", dir.path() / "v2/a.json");
    Imported v2 = importFolder(dir.path() / "v2", dir.path() / "v2.csv");
    std::set<std::string> distinct;
    const std::string v2raw = readFile(other / "winhour_3DPS_AircraftList_v2.json");
    size_t v2records = 0;
    for (size_t at = v2raw.find("\"Icao\":\""); at != std::string::npos; at = v2raw.find("\"Icao\":\"", at + 1)) {
        const size_t start = at + 8;
        // The address starts right after the 8-character "Icao":" match and runs to the next
        // quote.
        distinct.insert(v2raw.substr(start, v2raw.find('"', start) - start));
        ++v2records;
    }
    EXPECT_EQ(v2.result.recordsWritten, distinct.size());
    EXPECT_EQ(v2.result.duplicatesDropped, v2records - distinct.size());
    EXPECT_NE(v2.csv.find("\n5109_1184_VP-BKF,Boeing 737-800,null,,,"), std::string::npos);

    // A re-dump with a blank after each colon has no record in this format.
    fs::create_directory(dir.path() / "london");
    fs::copy_file(other / "realwanpengli_london-aircraft.json", dir.path() / "london/a.json");
    Imported london = importFolder(dir.path() / "london", dir.path() / "london.csv");
    EXPECT_EQ(london.result.status, CDB::Status::Finished);
    // Every colon there is followed by a blank, so no key matches and nothing is written, yet the
    // import still finishes normally.
    EXPECT_EQ(london.result.recordsWritten, 0u);
}

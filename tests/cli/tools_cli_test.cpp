// The side tools' commands: import-descriptions and make-pan as the
// command line runs them.
#include "support/test_support.h"
#include "ui/settings.h"

#include "run_cli.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A level of COLUMNS x ROWS solid tiles named as atlas makers name them.
QString makeLevel(TempDirectory& dir, int columns, int rows, int tileSize)
{
    const QString level = QString::fromStdString(dir.path().string()) + QStringLiteral("/World 05");
    QDir().mkpath(level + QStringLiteral("/set"));
    Settings::setStoreFileForTests(QString::fromStdString((dir.path() / "NAVRO.conf").string()));
    QImage tile(tileSize, tileSize, QImage::Format_RGB32);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            tile.fill(QColor((c * 37) % 256, (r * 53) % 256, ((c + r) * 91) % 256));
            tile.save(level + QStringLiteral("/set/t_%1_%2.jpg").arg(c * tileSize).arg(r * tileSize), "JPG", 95);
        }
    return level;
}

} // namespace

TEST(DescriptionImportCommand, CommandLine)
{
    TempDirectory dir;
    fs::create_directory(dir.path() / "in");
    fs::create_directory(dir.path() / "empty");
    writeFile(dir.path() / "in" / "a.json", R"({"Icao":"000001","Op":"x"})");
    auto run = [](std::vector<std::string> args, std::string& err) { return runCli("import-descriptions", std::move(args), err); };
    std::string err;
    EXPECT_EQ(run({(dir.path() / "in").string()}, err), 0);
    EXPECT_NE(err.find("Finished all  json files in the specified folder.\n"), std::string::npos);
    EXPECT_EQ(readFile(dir.path() / "Importeddata.csv"), "\n000001,,x,,,");

    EXPECT_EQ(run({(dir.path() / "in").string(), "--out", (dir.path() / "x.csv").string()}, err), 0);
    EXPECT_EQ(readFile(dir.path() / "x.csv"), "\n000001,,x,,,");

    EXPECT_EQ(run({(dir.path() / "empty").string()}, err), 2);
    EXPECT_NE(err.find("Error can't find any json files"), std::string::npos);
    EXPECT_EQ(run({(dir.path() / "nowhere").string()}, err), 2);
    EXPECT_EQ(run({}, err), 2);
    EXPECT_EQ(run({"--bogus", "x"}, err), 2);
    EXPECT_NE(err.find("unknown option '--bogus'"), std::string::npos);
}

TEST(PanImageCommand, CommandLine)
{
    TempDirectory dir;
    const QString level = makeLevel(dir, 2, 2, 32);
    auto run = [](std::vector<std::string> args, std::string& err) { return runCli("make-pan", std::move(args), err); };
    std::string err;
    EXPECT_EQ(run({level.toStdString()}, err), 0);
    EXPECT_NE(err.find("row 2 of 2"), std::string::npos);
    EXPECT_EQ(QImage(level + QStringLiteral("/pan.jpg")).size(), QSize(160, 160));

    const std::string empty = (dir.path() / "empty").string();
    std::filesystem::create_directory(empty);
    EXPECT_EQ(run({empty}, err), 2);
    EXPECT_NE(err.find("no reference tile"), std::string::npos);
    EXPECT_EQ(run({}, err), 2);
    EXPECT_EQ(run({"--nope"}, err), 2);
}

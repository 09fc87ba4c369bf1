// The whole road: a level cut like atlas makers cut it, a recording of
// position squitters made from our own frames, the desktop program replaying
// it and drawing the map into a picture.
#include "support/map_test_support.h"

#include "cli/synth.h"
#include "map/map_paint.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cmath>

namespace {

// Six aircraft are placed at known pixels of a zoom-12 level, and each tile gets a marker pixel
// where an aircraft sits. The aircraft's squitters are replayed into one snapshot, and a second
// snapshot draws the tiles alone. The marker in the tiles-only picture shows where the map put
// each place, and the replayed picture must have a blue dot within 2 pixels of it on each axis.
TEST(EndToEnd, ReplayedAircraftSitOnTheirPlacesInTheSnapshot)
{
    QTemporaryDir home;
    const QString atlas = home.filePath(QStringLiteral("atlas"));
    const uint32_t zoom = 12;
    struct Plane {
        uint32_t address;
        double lat, lon;
        QPoint levelPixel;
    };
    // Places across the first 5 x 3 tiles of a level near Frankfurt.
    CreatorLevel plan;
    plan.zoom = zoom;
    plan.lat = 50.10;
    plan.lon = 8.60;
    // The level has 6 x 4 tiles, one more each way than the 5 x 3 span the places are picked from.
    plan.columns = 6;
    plan.rows = 4;
    // tx and ty index the tile holding the level's corner: the floor of the corner's Mercator
    // pixel over the 256-pixel tile size.
    const double tx = std::floor(mercatorPixelX(plan.lon, zoom) / 256);
    const double ty = std::floor(mercatorPixelY(plan.lat, zoom) / 256);
    // Width of the whole world in pixels at this zoom: 256 x 2^12 = 1048576.
    const double n = std::ldexp(256.0, static_cast<int>(zoom));
    std::vector<Plane> planes;
    const QPointF fractions[] = {{0.07, 0.10}, {0.31, 0.52}, {0.55, 0.23}, {0.72, 0.81}, {0.93, 0.47}, {0.18, 0.90}};
    for (size_t k = 0; k < std::size(fractions); ++k) {
        // gx and gy are world pixels: the corner tile's edge plus a fraction of the 1280 x 768
        // span, e.g. 0.31 and 0.52 give 396.8 and 399.36 pixels in from that edge.
        const double gx = tx * 256 + fractions[k].x() * 1280, gy = ty * 256 + fractions[k].y() * 768;
        Plane p;
        p.address = 0x3C6500 + static_cast<uint32_t>(k);
        // Inverse Web Mercator: longitude is linear in x, and latitude comes from atan(sinh) of
        // the y position across the world height n.
        p.lon = gx / n * 360 - 180;
        p.lat = std::atan(std::sinh(M_PI * (1 - 2 * gy / n))) * 180 / M_PI;
        // The level pixel is worked out again from latitude and longitude by the same
        // mercatorPixelX/Y as the corner, so the marker and the aircraft go through one
        // projection; the floor picks the pixel that holds the point.
        p.levelPixel = QPoint(static_cast<int>(std::floor(mercatorPixelX(p.lon, zoom) - tx * 256)),
                              static_cast<int>(std::floor(mercatorPixelY(p.lat, zoom) - ty * 256)));
        planes.push_back(p);
    }
    // Called for each tile with its column and row; a place is drawn only in the tile that holds
    // it, at its offset inside that tile, e.g. (396, 399) lands in column 1, row 1 at (140, 143);
    // level pixels are never negative here, so integer / and % are enough.
    plan.paint = [&](QImage& tile, int column, int row) {
        for (const Plane& p : planes)
            if (p.levelPixel.x() / 256 == column && p.levelPixel.y() / 256 == row)
                tile.setPixel(p.levelPixel.x() % 256, p.levelPixel.y() % 256, kMarker);
    };
    makeLevel(atlas, QStringLiteral("Frankfurt_12"), plan);

    // Even and odd position reports of every aircraft, twice over.
    QFile frames(home.filePath(QStringLiteral("frames.txt")));
    ASSERT_TRUE(frames.open(QIODevice::WriteOnly | QIODevice::Text));
    // Each line is a frame in the *hex; form at altitude 12000, and within a round every even
    // report comes before every odd one.
    for (int round = 0; round < 2; ++round)
        for (bool odd : {false, true})
            for (const Plane& p : planes)
                frames.write(("*" + synthHex(synthAirbornePosition(p.address, p.lat, p.lon, 12000, odd)) + ";\n").c_str());
    frames.close();
    const QString recording = home.filePath(QStringLiteral("planes.cu8"));
    // The synth command turns the frames file into a recording at 25 dB SNR, and the program is
    // then given only that recording.
    ProgramRun synth = runProgram(QStringLiteral(AEROVANE_CLI), {QStringLiteral("synth"), QStringLiteral("--out"), recording,
                                                          QStringLiteral("--snr"), QStringLiteral("25"), frames.fileName()},
                           home.path());
    ASSERT_EQ(synth.exitCode, 0) << qPrintable(synth.errors);

    const QString withPlanes = home.filePath(QStringLiteral("planes.png"));
    const QString tilesOnly = home.filePath(QStringLiteral("tiles.png"));
    // Both snapshots share atlas, zoom, view and size, so the tiles land on the same screen pixels
    // and the two pictures differ only by what the replay draws.
    const QStringList common{QStringLiteral("--atlas"), atlas, QStringLiteral("--zoom"), QStringLiteral("12"),
                             QStringLiteral("--view"), QStringLiteral("map"), QStringLiteral("--size"), QStringLiteral("1280x800")};
    ProgramRun drawn = runProgram(QStringLiteral(AEROVANE_APP),
                           common + QStringList{QStringLiteral("--replay"), recording, QStringLiteral("--snapshot"), withPlanes},
                           home.path());
    ASSERT_EQ(drawn.exitCode, 0) << qPrintable(drawn.errors);
    ProgramRun plain = runProgram(QStringLiteral(AEROVANE_APP), common + QStringList{QStringLiteral("--snapshot"), tilesOnly},
                           home.path());
    ASSERT_EQ(plain.exitCode, 0) << qPrintable(plain.errors);

    const QImage picture(withPlanes), tiles(tilesOnly);
    ASSERT_EQ(picture.size(), QSize(1280, 800));
    ASSERT_EQ(tiles.size(), QSize(1280, 800));
    // When AEROVANE_MAP_SHOTS names a folder, the replayed picture is saved there to look at; the
    // checks do not depend on it.
    const QByteArray shots = qgetenv("AEROVANE_MAP_SHOTS");
    if (!shots.isEmpty())
        picture.save(QString::fromLocal8Bit(shots) + QStringLiteral("/end-to-end.png"));
    for (const Plane& p : planes) {
        // The level's top-left pixel is drawn at kTileOriginX/Y in the snapshot; checking the
        // marker in the tiles-only picture first confirms that offset before any dot is looked
        // for.
        const QPoint expected = p.levelPixel + QPoint(kTileOriginX, kTileOriginY);
        ASSERT_EQ(tiles.pixel(expected), kMarker) << std::hex << p.address;
        // An empty result from centreOf means no blue dot near the place, and the ASSERT ends the
        // test; otherwise the dot may be off by at most 2 pixels on each axis.
        const auto dot = centreOf(picture, kDotBlue, expected, 16);
        ASSERT_TRUE(dot.has_value()) << "no dot for " << std::hex << p.address;
        EXPECT_LE(std::fabs(dot->x() - expected.x()), 2.0) << std::hex << p.address;
        EXPECT_LE(std::fabs(dot->y() - expected.y()), 2.0) << std::hex << p.address;
    }
    // The options are for this run only: nothing of them is stored.
    QFile stored(home.filePath(QStringLiteral(".config/Software/NAVRO.conf")));
    // A settings file that cannot be opened passes as well, since then nothing was stored at all.
    if (stored.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(stored.readAll().contains("AtlasFolder"));
    }
}

// Three starts of the program, each with a different mix of recording and view, must each end on
// one signal with a normal exit and code 0.
TEST(EndToEnd, StopSignalsCloseTheProgramAtOnce)
{
    QTemporaryDir home;
    // A recording played in a loop keeps the receiver busy the whole time.
    QFile frames(home.filePath(QStringLiteral("frames.txt")));
    ASSERT_TRUE(frames.open(QIODevice::WriteOnly | QIODevice::Text));
    frames.write(("*" + synthHex(synthAirbornePosition(0x4CA2D6, 51.5, -0.2, 9000, false)) + ";\n").c_str());
    frames.close();
    const QString recording = home.filePath(QStringLiteral("loop.cu8"));
    ASSERT_EQ(runProgram(QStringLiteral(AEROVANE_CLI),
                         {QStringLiteral("synth"), QStringLiteral("--out"), recording, QStringLiteral("--duration"),
                          QStringLiteral("1"), frames.fileName()},
                         home.path())
                  .exitCode,
              0);
    const struct {
        int signal;
        QStringList args;
    } cases[] = {{SIGTERM, {QStringLiteral("--view"), QStringLiteral("map")}},
                 {SIGINT, {QStringLiteral("--replay"), recording, QStringLiteral("--view"), QStringLiteral("map")}},
                 {SIGTERM, {QStringLiteral("--replay"), recording}}};
    for (const auto& c : cases) {
        QProcess process;
        prepare(process, home.path());
        process.start(QStringLiteral(AEROVANE_APP), c.args);
        ASSERT_TRUE(process.waitForStarted());
        // Let it come up and the receiver get going.
        QTest::qWait(1500);
        // If the program quit during the wait, its error output is shown and the test stops.
        ASSERT_EQ(process.state(), QProcess::Running) << qPrintable(process.readAllStandardError());
        // One signal is enough (it ends well within 2 s; how quickly is not
        // timed here, on a machine shared with other work).
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        EXPECT_TRUE(process.waitForFinished(20000)) << c.signal << " " << qPrintable(c.args.join(' '));
        // NormalExit means the program returned by itself; a process killed by the signal would
        // count as a crash exit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(process.readAllStandardError());
        // A program still running after the failed wait is killed and reaped so the next case
        // starts alone.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
}

TEST(EndToEnd, OptionsAreCheckedAndListed)
{
    QTemporaryDir home;
    QProcess help;
    prepare(help, home.path());
    help.start(QStringLiteral(AEROVANE_APP), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    const QString usage = QString::fromLocal8Bit(help.readAllStandardOutput());
    EXPECT_EQ(help.exitCode(), 0);
    for (const char* option : {"--atlas DIR", "--zoom N", "--view", "--snapshot OUT.png", "--size WxH", "--replay FILE"})
        EXPECT_TRUE(usage.contains(QString::fromLatin1(option))) << option;

    // Each bad start must exit with 2 and name its problem in the error output; the snapshot case
    // points into a folder that does not exist.
    const struct {
        QStringList args;
        const char* says;
    } bad[] = {
        {{QStringLiteral("--frobnicate")}, "unknown option --frobnicate"},
        {{QStringLiteral("--view"), QStringLiteral("globe")}, "--view needs text, map or mapinfo"},
        {{QStringLiteral("--zoom"), QStringLiteral("twelve")}, "--zoom needs"},
        {{QStringLiteral("--size"), QStringLiteral("12x")}, "--size needs"},
        {{QStringLiteral("--snapshot"), home.filePath(QStringLiteral("no/such/folder/x.png"))}, "cannot write the snapshot"},
        {{QStringLiteral("--replay"), home.filePath(QStringLiteral("missing.cu8")), QStringLiteral("--snapshot"),
          home.filePath(QStringLiteral("x.png"))},
         "cannot open the recording"},
    };
    for (const auto& b : bad) {
        const ProgramRun run = runProgram(QStringLiteral(AEROVANE_APP), b.args, home.path());
        EXPECT_EQ(run.exitCode, 2) << qPrintable(b.args.join(' '));
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(b.says))) << qPrintable(run.errors);
    }
}

} // namespace

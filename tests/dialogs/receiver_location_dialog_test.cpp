/*
 * Checks that the receiver location dialog refuses out-of-range or unreadable coordinates, with a
 * problem text naming the field and nothing stored, and that a good location is saved in a
 * temporary settings store and shown again by a new dialog.
 */
#include "dialogs/receiver_location_dialog.h"
#include "ui/settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Out-of-range or unreadable values are refused with a reason and nothing
// is stored; a good location is stored and shown again next time.
TEST(ReceiverLocationDialog, RefusesOutOfRangeAndStoresTheRest)
{
    QTemporaryDir dir;
    Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
    {
        CReceiverLocationDialog dialog;
        // An empty store leaves the latitude edit blank.
        EXPECT_TRUE(dialog.latitudeEdit()->text().isEmpty());
        const struct {
            const char *lat, *lon, *problem;
        } refused[] = {{"91", "0", "latitude"}, {"-90.5", "0", "latitude"}, {"north", "0", "latitude"},
                       {"51.5", "180.01", "longitude"}, {"51.5", "", "longitude"}};
        for (const auto& r : refused) {
            dialog.latitudeEdit()->setText(QString::fromLatin1(r.lat));
            dialog.longitudeEdit()->setText(QString::fromLatin1(r.lon));
            dialog.accept();
            // A result of 0 means the dialog was not accepted and stays open for correction.
            EXPECT_EQ(dialog.result(), 0) << r.lat << " " << r.lon;
            EXPECT_TRUE(dialog.problemLabel()->text().contains(QString::fromLatin1(r.problem))) << r.lat << " " << r.lon;
            EXPECT_FALSE(Settings::receiverLocation().has_value());
        }
        // Blanks around the text are ignored and a decimal comma is accepted, so " 51,4775 " reads
        // as 51.4775.
        dialog.latitudeEdit()->setText(QStringLiteral(" 51,4775 "));
        dialog.longitudeEdit()->setText(QStringLiteral("-0.4614"));
        dialog.nameEdit()->setText(QStringLiteral("Roof"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), 1);
    }
    // The inner block has closed the dialog by now, so the location is read back from the store
    // alone.
    const auto stored = Settings::receiverLocation();
    ASSERT_TRUE(stored.has_value());
    EXPECT_DOUBLE_EQ(stored->lat, 51.4775);
    EXPECT_DOUBLE_EQ(stored->lon, -0.4614);
    EXPECT_EQ(stored->name, "Roof");
    CReceiverLocationDialog again;
    EXPECT_EQ(again.nameEdit()->text(), QStringLiteral("Roof"));
    EXPECT_EQ(again.latitudeEdit()->text().toDouble(), 51.4775);
}

} // namespace

// Options -> History... takes a ClickHouse server in place of the file.
#include "dialogs/history_dialogs.h"
#include "ui/settings.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

TEST(HistoryDialog, TakesAClickHouseServerAsItIsWritten)
{
    // No test store file is set here, so the dialog writes to whatever store Settings already
    // uses; the old history settings are kept to be written back at the end.
    const Settings::HistorySettings before = Settings::history();
    CHistoryDialog dialog;
    // The blanks around the address are dropped on accept, and it is kept as written rather than
    // turned into a file path.
    dialog.fileEdit()->setText(QStringLiteral("  clickhouse://db.example:8123/club "));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.problemLabel()->text().toStdString();
    EXPECT_EQ(Settings::history().file, QStringLiteral("clickhouse://db.example:8123/club")); // not a path

    CHistoryDialog wrong;
    // Port 0 falls outside 1 to 65535, so the dialog stays open, shows the problem label and
    // leaves the value saved by the first dialog in place.
    wrong.fileEdit()->setText(QStringLiteral("clickhouse://db.example:0/club"));
    wrong.accept();
    EXPECT_NE(wrong.result(), QDialog::Accepted);
    EXPECT_TRUE(wrong.problemLabel()->isVisibleTo(&wrong));
    EXPECT_TRUE(wrong.problemLabel()->text().contains(QStringLiteral("the port must be a number from 1 to 65535")))
        << wrong.problemLabel()->text().toStdString();
    EXPECT_EQ(Settings::history().file, QStringLiteral("clickhouse://db.example:8123/club"));
    // Puts the history settings back as they were found.
    Settings::setHistory(before);
}

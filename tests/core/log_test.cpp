#include "base/host.h"
#include "base/log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BoxRecorder : ReceiverHost {
    std::vector<std::string> boxes;
    void setStatusLine(int, const std::string&) override {}
    void setViewMode(int) override {}
    void messageBox(const std::string& text, const std::string& caption, MessageIcon) override
    {
        boxes.push_back(caption + "|" + text);
    }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { previousHost_ = setReceiverHost(&host_); }
    void TearDown() override { setReceiverHost(previousHost_); }
    TempDirectory dir_;
    DiagnosticLog log_;
    BoxRecorder host_;
    ReceiverHost* previousHost_ = nullptr;
};

TEST_F(LogTest, WritersAppendExactTexts)
{
    EXPECT_EQ(log_.text("Starting loop\n"), 0);
    EXPECT_EQ(log_.number(-5), 0);
    uint8_t bytes[30];
    for (int i = 0; i < 30; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(log_.frame(bytes), 0);
    log_.flush();
    const std::string expected =
        "Starting loop\n"
        "-5\n"
        "00  01  02  03  04  05  06  07  08  09 0a  0b  0c  0d  0e  0f  10  11  12  13 "
        "14  15  16  17  18  19  1a  1b  1c  1d \n\n";
    EXPECT_EQ(dir_.readFile("VKlog.txt"), expected);
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(LogTest, WritesStopAtTheCapAndTheCounterSurvivesReopening)
{
    for (int i = 0; i < kLogWriteCap; ++i)
        ASSERT_EQ(log_.text("x"), 0);
    log_.flush();
    const std::string full = dir_.readFile("VKlog.txt");
    EXPECT_EQ(full.size(), static_cast<size_t>(kLogWriteCap));

    EXPECT_EQ(log_.text("the 1001st write"), 0);
    EXPECT_EQ(log_.number(7), 0);
    log_.flush();
    EXPECT_EQ(dir_.readFile("VKlog.txt"), full);
    EXPECT_EQ(log_.writeCount(), kLogWriteCap);

    // A new receiver start closes the log: the next write deletes the old
    // file, but the spent counter leaves the new one empty.
    log_.close();
    EXPECT_EQ(log_.text("after restart"), 0);
    log_.flush();
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    EXPECT_EQ(dir_.readFile("VKlog.txt"), "");
}

TEST_F(LogTest, ReopeningDeletesTheOldFile)
{
    log_.text("first run\n");
    log_.close();
    log_.text("second run\n");
    log_.flush();
    EXPECT_EQ(dir_.readFile("VKlog.txt"), "second run\n");
}

TEST_F(LogTest, OpenFailureIsShownAndReturnsMinusOne)
{
    // A directory named VKlog.txt cannot be opened as a file.
    std::filesystem::create_directory(dir_.path() / "VKlog.txt");
    std::filesystem::create_directory(dir_.path() / "VKlog.txt" / "keep");
    EXPECT_EQ(log_.text("lost"), -1);
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0], "log file|Error can't open the logfile\n");
    EXPECT_EQ(log_.writeCount(), 0);

    // Later writes keep failing without a box each, until the log is closed
    // for a new receiver start.
    EXPECT_EQ(log_.number(1), -1);
    EXPECT_EQ(log_.text("lost again"), -1);
    EXPECT_EQ(host_.boxes.size(), 1u);
    log_.close();
    EXPECT_EQ(log_.text("after restart"), -1);
    EXPECT_EQ(host_.boxes.size(), 2u);

    // Once the folder can take the file, writing works again.
    std::filesystem::remove_all(dir_.path() / "VKlog.txt");
    EXPECT_EQ(log_.text("found"), 0);
    log_.flush();
    EXPECT_EQ(dir_.readFile("VKlog.txt"), "found");
}

} // namespace

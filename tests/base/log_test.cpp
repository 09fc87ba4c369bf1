#include "base/clock.h"
#include "base/host.h"
#include "base/log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    ManualClock clock_{1000};
    ScopedClock scopedClock_{&clock_};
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

    // A failed open is tried again at most once a minute: until then the
    // writes fail at once, even though the folder could now take the file.
    std::filesystem::remove_all(dir_.path() / "VKlog.txt");
    clock_.advance(59999);
    EXPECT_EQ(log_.text("too soon"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    clock_.advance(1);
    EXPECT_EQ(log_.text("found"), 0);
    log_.flush();
    EXPECT_EQ(dir_.readFile("VKlog.txt"), "found");
}

// Makes and enters a folder under base whose whole path is `length`
// characters long, the added names made of `letter` (one character).
void enterFolderOfLength(const std::filesystem::path& base, size_t length, const std::string& letter)
{
    std::filesystem::path path = base;
    size_t chars = base.string().size(); // the temporary folder's name is ASCII
    while (chars < length) {
        size_t name = std::min<size_t>(100, length - chars - 1);
        if (length - chars - (name + 1) == 1)
            --name; // leave room for one more "/x"
        std::string part;
        for (size_t i = 0; i < name; ++i)
            part += letter;
        path /= part;
        chars += name + 1;
    }
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
}

TEST_F(LogTest, FolderMustFitThePathBufferCountedInCharacters)
{
    const std::string tooLong = "Aerovane|Can't read your path back from the CurrentDirectory.\n\nYour path has been "
                                "extended to over 500 characters and is longer this programs 500 character "
                                "buffer.\n\nCan't continue.";
    struct Case {
        size_t length;
        const char* letter;
        bool accepted;
    } cases[] = {
        {499, "a", true},
        {500, "a", false}, // no room left for the terminator
        {300, "\u00e9", true}, // 300 characters, 600 bytes
        {499, "\u00e9", true},
        {500, "\u00e9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + c.letter);
        DiagnosticLog log; // a new log for each folder
        host_.boxes.clear();
        enterFolderOfLength(dir_.path() / std::to_string(c.length) / (c.letter[0] == 'a' ? "ascii" : "wide"),
                            c.length, c.letter);
        ASSERT_EQ(std::filesystem::current_path().u16string().size(), c.length);
        if (c.accepted) {
            EXPECT_EQ(log.text("fits"), 0);
            log.flush();
            EXPECT_TRUE(host_.boxes.empty());
            EXPECT_TRUE(std::filesystem::exists("VKlog.txt"));
        } else {
            EXPECT_EQ(log.text("too long"), -1);
            ASSERT_EQ(host_.boxes.size(), 1u);
            EXPECT_EQ(host_.boxes[0], tooLong);
            EXPECT_FALSE(std::filesystem::exists("VKlog.txt"));
            // Told once per start, also when the minute's retry fails again.
            EXPECT_EQ(log.number(2), -1);
            clock_.advance(60000);
            EXPECT_EQ(log.text("still too long"), -1);
            EXPECT_EQ(host_.boxes.size(), 1u);
        }
        std::filesystem::current_path(dir_.path());
    }
}

TEST_F(LogTest, DeletedFolderIsToldOncePerStart)
{
    std::filesystem::create_directory(dir_.path() / "gone");
    std::filesystem::current_path(dir_.path() / "gone");
    std::filesystem::remove(dir_.path() / "gone");
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(log_.text("lost"), -1);
        clock_.advance(1000);
    }
    std::filesystem::current_path(dir_.path());
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0], "Aerovane|Can't read your path back from the CurrentDirectory.\n\n\nCan't continue.");
    log_.close(); // the next receiver start
    EXPECT_EQ(log_.text("found"), 0);
}

} // namespace

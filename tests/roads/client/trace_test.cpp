// The adapter's trace: it writes only into a regular file, never waits on what QUENLARK_LOG names, and what a
// path or a client's words hold cannot drive the terminal of whoever reads it.
#include "client/trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points QUENLARK_LOG at a name inside a new folder without creating the file, so a test can put
// something else there first, such as a FIFO.
class AdapterTrace : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array,
        // not a pointer to a literal.
        char pattern[] = "/tmp/adapter-trace-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* saved = std::getenv("QUENLARK_LOG");
        // Copied before setenv, which may invalidate the pointer from getenv. The optional keeps
        // an unset variable apart from an empty one, so TearDown restores either.
        savedLog = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("QUENLARK_LOG", path().c_str(), 1);
    }

    void TearDown() override
    {
        if (savedLog)
            ::setenv("QUENLARK_LOG", savedLog->c_str(), 1);
        else
            ::unsetenv("QUENLARK_LOG");
        ::unlink(path().c_str());
        ::rmdir(folder.c_str());
    }

    std::string path() const { return folder + "/trace"; }

    std::string content() const
    {
        std::ifstream file(path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string folder;
    std::optional<std::string> savedLog;
};

TEST_F(AdapterTrace, FifoIsNeitherWaitedOnNorWrittenTo)
{
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    // Opening a FIFO for writing normally blocks until a reader comes. On its own thread, such a
    // wait becomes a failed expectation, not a hung test.
    auto traced = std::async(std::launch::async, [] { client::trace("client started: process %d", 1); });
    const bool returned = traced.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    int reader = -1;
    if (!returned) {
        // Lets a trace held in its open go on, so the test can end.
        reader = ::open(path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        traced.wait();
        ::close(reader);
    }
    EXPECT_TRUE(returned) << "the trace waited on a FIFO";

    // With a reader present, even a non-blocking open for writing would succeed, so the second
    // trace must turn the FIFO down for what it is.
    reader = ::open(path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    client::trace("client started: process %d", 2);
    char byte = 0;
    // Read gives 0 with no writer and -1 when a writer is there but sent nothing; one byte gives 1
    // and fails.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the trace went into the FIFO";
    ::close(reader);
}

TEST_F(AdapterTrace, ControlsSeparatorsBidiAndStrayBytesAreEscaped)
{
    client::trace("cannot run the exit hook %s",
                  "/x/\x1b]52;c;aWQ=\x07\r\n\x9b"
                  "2J\xe2\x80\xae"
                  "exe.\xc2\x85 \xe7\x9b\xb4 \xc0\xaf");

    const std::string text = content();
    ASSERT_FALSE(text.empty());
    // The only line feed is the one ending the entry, so the argument's own line break cannot
    // start a second one.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    const std::string step = text.substr(text.find("] ") + 2);
    EXPECT_EQ(step,
              "cannot run the exit hook /x/\\x1b]52;c;aWQ=\\x07\\x0d\\x0a\\x9b2J\\u{202e}exe.\\x85 \xe7\x9b\xb4 "
              "\\xc0\\xaf\n");
}

}  // namespace

/*
 * Checks the pieces of a session record: the server address taken from the client's arguments, the
 * start mark taken from a process stat line, and the text that joins them with two process
 * numbers. Each function returns nullopt where it can't give a usable value.
 */
#include "client/core/session_record.h"

#include <gtest/gtest.h>

namespace {

using client::serverAddress;
using client::sessionRecordText;
using client::startMarkFromStat;

TEST(ServerAddress, IsTheLastServerArgument)
{
    EXPECT_EQ(serverAddress({"/v:127.0.0.1:3390", "/u:demo", "/p:x"}), "127.0.0.1:3390");
    EXPECT_EQ(serverAddress({"/v:[::1]:3389", "/v:10.0.0.2:3390"}), "10.0.0.2:3390");
    // An RDP file names its computer inside the file: no record.
    EXPECT_EQ(serverAddress({"/home/u/.local/share/quenlark/last.rdp", "/size:1280x800"}), std::nullopt);
    EXPECT_EQ(serverAddress({"/vmconnect:x", "v:1.2.3.4"}), std::nullopt);
}

// The command name may itself hold spaces and parentheses, as in "(a) b (c)", so fields can be
// counted only after the last closing one.
TEST(StartMarkFromStat, IsFieldTwentyTwoWhateverTheCommandName)
{
    // "S" is field 3, so the number n here is field n + 3: 18 is field 21 and 987654 is field 22.
    const std::string after = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21 22\n";
    EXPECT_EQ(startMarkFromStat("812 (sdl-freerdp)" + after), "987654");
    EXPECT_EQ(startMarkFromStat("812 (a) b (c)" + after), "987654");
    EXPECT_EQ(startMarkFromStat("812 (x)  S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 77\n"), "77");
    EXPECT_EQ(startMarkFromStat("812 (x) S 1 2 3"), std::nullopt);
    EXPECT_EQ(startMarkFromStat("no name at all"), std::nullopt);
}

TEST(SessionRecordText, OneNameAndValueALine)
{
    EXPECT_EQ(sessionRecordText("127.0.0.1:3390", 812, "5512", 813),
              "address=127.0.0.1:3390\nadapter=812\nstarted=5512\nclient=813\n");
    // A line break inside the address would start a new line in the record, so no text is made.
    EXPECT_EQ(sessionRecordText("host\n:1", 812, "5512", 813), std::nullopt);
    EXPECT_EQ(sessionRecordText("host\r:1", 812, "5512", 813), std::nullopt);
}

}  // namespace

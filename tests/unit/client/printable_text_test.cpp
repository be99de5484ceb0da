/*
 * Checks that contract::printableText makes control and text-direction characters visible while
 * leaving ordinary text alone. Each row pairs a raw text with its printable form.
 */
#include "contract/contract.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrintableCase {
    const char* name;
    // A std::string rather than a C string, because one row holds a NUL in the middle.
    std::string text;
    std::string printable;
};

class PrintableText : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableText, EscapesWhatCouldDriveATerminalOrReorderALine)
{
    EXPECT_EQ(contract::printableText(GetParam().text), GetParam().printable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintableText,
    testing::Values(PrintableCase{"PlainStaysAsItIs", "连接失败 C:\\x <b>", "连接失败 C:\\x <b>"},
                    PrintableCase{"ScreenClear", "\x1b[2J\x1b[Hdone", "\\x1b[2J\\x1b[Hdone"},
                    PrintableCase{"ClipboardWrite", "\x1b]52;c;aWQ=\x07", "\\x1b]52;c;aWQ=\\x07"},
                    PrintableCase{"ForgedLines", "a\rb\nc\u2028d\u2029e\u0085f",
                                  "a\\x0db\\x0ac\\u{2028}d\\u{2029}e\\x85f"},
                    PrintableCase{"NulTabAndDelete", std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7f"},
                    PrintableCase{"EightBitControlSequence", "\u009b2J", "\\x9b2J"},
                    PrintableCase{"BidiControls", "\u202egnp.exe\u202c \u2066\u2069\u200e\u200f\u061c",
                                  "\\u{202e}gnp.exe\\u{202c} \\u{2066}\\u{2069}\\u{200e}\\u{200f}\\u{61c}"},
                    PrintableCase{"AstralCharacterStays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                    // Bytes that are no UTF-8 could be C1 controls to a terminal that reads Latin-1.
                    PrintableCase{"StrayBytes",
                                  "\x9b"
                                  "2J \xc0\xaf \xed\xa0\x80 \xe7\x9b",
                                  "\\x9b2J \\xc0\\xaf \\xed\\xa0\\x80 \\xe7\\x9b"}),
    [](const testing::TestParamInfo<PrintableCase>& row) { return std::string(row.param.name); });

}  // namespace

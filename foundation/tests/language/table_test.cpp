// Parsing of table texts and text lookup in one table.
#include <cstring>

#include "langtest.h"

namespace {

using langtest::TableBytes;

struct Expected {
    int32_t id;
    const wchar_t *text;  // null: the entry has no text
};

struct ParseCase {
    const char *name;
    // A std::wstring rather than a pointer, because one case contains a zero unit at which a plain
    // literal would end.
    std::wstring text;
    std::vector<Expected> entries;
};

// Passes the size in bytes, not units, so a test can also hand over an odd count.
bool Load(clMsgObject &table, const std::vector<uint8_t> &bytes)
{
    return table.Load(reinterpret_cast<const wchar_t *>(bytes.data()), uint32_t(bytes.size()));
}

TEST(MsgTable, ParsesLinesIntoEntries)
{
    // An id counts only if the line starts with digits and a separator follows: "20002" and "
    // 20003\tX" both become id 0 without text. Digits end at the first other unit, and the text
    // starts after the separator, so "20010abc\tX" gives 20010 and "X". Unit 0x0130 has the low
    // byte 0x30, the digit 0, so "2", 0x0130 reads as 20. CR, LF, 0x1A and zero each end a line,
    // and empty lines make no entry.
    const ParseCase cases[] = {
        {"tab separator", L"20001\tHello\r\n", {{20001, L"Hello"}}},
        {"space separator keeps later blanks", L"20006 Two  words \r\n", {{20006, L"Two  words "}}},
        {"id only", L"20002\r\n", {{0, nullptr}}},
        {"leading blank", L" 20003\tX\r\n", {{0, nullptr}}},
        {"separator is the last unit", L"20004\t\r\n", {{20004, L""}}},
        {"two tabs", L"20005\t\tX\r\n", {{20005, L"\tX"}}},
        {"every line end",
         std::wstring(L"1\ta\r2\tb\n3\tc\x1a"
                      L"4\td") +
             L'\0' + L"5\te",
         {{1, L"a"}, {2, L"b"}, {3, L"c"}, {4, L"d"}, {5, L"e"}}},
        {"empty lines", L"\r\n\r\n20007\tX\r\n\n\r\n", {{20007, L"X"}}},
        {"no final line end", L"20008\tfirst\r\n20009\tlast", {{20008, L"first"}, {20009, L"last"}}},
        {"junk after the digits", L"20010abc\tX", {{20010, L"X"}}},
        {"digit by low byte", L"2\x0130\tX", {{20, L"X"}}},
        {"no digits", L"abc\tX", {{0, L"X"}}},
        {"empty table", L"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clMsgObject table;
        ASSERT_TRUE(Load(table, TableBytes(c.text, false)));
        // Must stop the test on a mismatch, because the loop below indexes the table by the
        // expected count.
        ASSERT_EQ(table.EntryCount(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const clMsgEntry &entry = table.Entries()[i];
            EXPECT_EQ(entry.id, c.entries[i].id) << i;
            if (c.entries[i].text) {
                ASSERT_NE(entry.text, nullptr) << i;
                EXPECT_STREQ(entry.text, c.entries[i].text) << i;
                // The length is in units and leaves out the terminator.
                EXPECT_EQ(entry.length, std::wcslen(c.entries[i].text)) << i;
            } else {
                EXPECT_EQ(entry.text, nullptr) << i;
            }
        }
    }
}

TEST(MsgTable, LookupRules)
{
    clMsgObject table;
    ASSERT_TRUE(Load(table, TableBytes(L"20002\r\n 20003\tX\r\n20004\t\r\n"
                                       L"20005\tfirst\r\n20005\tsecond\r\nabc\tno id",
                                       false)));
    // Lines that give no text for their ids.
    for (int32_t id : {20002, 20003, 20004, 0, 99999})
        EXPECT_EQ(table.GetText(id), nullptr) << id;
    // Three lines above were stored with id 0, one of them with a text, yet 0 is never found.
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_STREQ(table.Find(20004), L"");  // stored, but empty counts as missing
    // When an id occurs twice, the first line wins.
    EXPECT_STREQ(table.GetText(20005), L"first");

    // A table that was never loaded answers lookups with null.
    clMsgObject empty;
    EXPECT_EQ(empty.Find(20005), nullptr);
    EXPECT_EQ(empty.GetText(20005), nullptr);
}

TEST(MsgTable, LastLineWithoutLineEndIsTerminatedInsideTheCopy)
{
    // The source has no terminator of its own and is followed by non-zero units.
    std::wstring source = L"20001\tabc";
    std::wstring padded = source + L"XXXXXXXX";
    clMsgObject table;
    // Only the first 9 units are handed over, so a parser that looked for a terminator would run
    // on into the X units.
    ASSERT_TRUE(table.Load(padded.data(), uint32_t(source.size() * sizeof(wchar_t))));
    EXPECT_STREQ(table.GetText(20001), L"abc");
    // 6 is the offset of the text: five digits and the tab.
    EXPECT_NE(table.Find(20001), padded.data() + 6);  // points into the table's own copy
}

TEST(MsgTable, OddByteCountIgnoresTheLastByte)
{
    auto bytes = TableBytes(L"20009\tab", false);
    // The extra byte is half a unit. It must be dropped, not joined with whatever follows the
    // buffer.
    bytes.push_back('c');
    clMsgObject table;
    ASSERT_TRUE(Load(table, bytes));
    EXPECT_STREQ(table.GetText(20009), L"ab");
}

TEST(MsgTable, GetTextExpandsEscapesIntoTheScratchBuffer)
{
    clMsgObject table;
    ASSERT_TRUE(Load(table, TableBytes(L"1\tPlain text\r\n2\tLine\\nBreak\\rEnd\r\n3\t100%% sure\r\n"
                                       L"4\tQuit %s\r\n5\tOne\\ntwo\r\n6\ta\\\\nb\r\n",
                                       false)));
    // Nothing to expand: the stored text itself.
    EXPECT_EQ(table.GetText(1), table.Find(1));
    EXPECT_EQ(table.GetText(3), table.Find(3));
    // The stored text is a, two backslashes, n, b. The doubled backslash keeps the n from becoming
    // a line feed, and the same pointer comes back.
    EXPECT_EQ(table.GetText(6), table.Find(6));

    const wchar_t *expanded = table.GetText(2);
    EXPECT_STREQ(expanded, L"Line\nBreak\rEnd");
    EXPECT_NE(expanded, table.Find(2));
    EXPECT_STREQ(table.GetText(4), L"Quit %s");
    // The scratch buffer is shared by the table's expanded texts.
    const wchar_t *second = table.GetText(5);
    // The first pointer now shows the second text, so a caller must use or copy an expanded text
    // before asking this table for another one.
    EXPECT_EQ(second, expanded);
    EXPECT_STREQ(second, L"One\ntwo");
}

TEST(MsgTable, LoadAgainReplacesTheEntries)
{
    clMsgObject table;
    ASSERT_TRUE(Load(table, TableBytes(L"1\tone\r\n2\ttwo\r\n", false)));
    ASSERT_TRUE(Load(table, TableBytes(L"3\tthree\r\n", false)));
    // A second load replaces the old entries instead of adding to them: ids 1 and 2 are gone.
    EXPECT_EQ(table.EntryCount(), 1u);
    EXPECT_EQ(table.GetText(1), nullptr);
    EXPECT_STREQ(table.GetText(3), L"three");
}

}  // namespace

// Report file: the whole format byte for byte from a synthetic log, the outcome lines, the
// report name, wide file names, replacement, failures, and the cut of over-long 8-bit lines.
#include "logfixture.h"

#include "app/engine/run/copyreport.h"
#include "foundation/paths.h"

#include <vector>

using namespace copylogtest;

namespace {

// Returns no bytes when the file cannot be opened, so a missing report shows up as a mismatch in
// the comparing test.
std::vector<unsigned char> ReadAll(const std::wstring &path)
{
    std::vector<unsigned char> bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    unsigned char chunk[4096];
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with a count of 0, so both the result and the count
    // have to end the loop.
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got)
        bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(h);
    return bytes;
}

// The file bytes of a report text: byte-order mark, then UTF-16LE units.
std::vector<unsigned char> Utf16File(const std::wstring &text)
{
    std::vector<unsigned char> bytes = {0xFF, 0xFE};
    // Low byte first: the letter M, 0x4D, becomes 4D 00. A wchar_t has 16 bits on Windows, so two
    // bytes hold every unit.
    for (wchar_t c : text) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

std::wstring AsText(const std::vector<unsigned char> &bytes)
{
    std::wstring text;
    // Starts behind the two bytes of the byte-order mark. The bound drops an odd last byte and
    // also makes an empty file give an empty text.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

double At(int h, int m, int s, int ms) { return TimeOfDayValue(MakeTime(2026, 12, 19, h, m, s, ms)); }

// Adds the path buffer, a tree, a temporary folder and a zeroed ReportRunResult to the common
// fixture, which resets none of these itself.
class ReportTest : public CopyLogTest {
protected:
    void SetUp() override
    {
        CopyLogTest::SetUp();
        ASSERT_TRUE(AllocReportPathBuffer());
        ASSERT_NE(tree.file, nullptr);
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder = std::wstring(temp) + L"copylog_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        // A global that WriteCopyReport reads. Its fields are the failed step, files and bytes to
        // copy, then files and bytes copied.
        ReportRunResult = {0, 0, 0, 0, 0};
    }
    void TearDown() override
    {
        // The files go first, because RemoveDirectoryW removes only an empty folder.
        for (const std::wstring &f : made)
            DeleteFileW(f.c_str());
        RemoveDirectoryW(folder.c_str());
        FreeReportPathBuffer();
        ReportRunResult = {0, 0, 0, 0, 0};
        CopyLogTest::TearDown();
    }
    // Creates nothing: it builds the path and notes it for TearDown. A file written without going
    // through here would stay behind and keep the folder from being removed.
    std::wstring File(const std::wstring &name)
    {
        made.push_back(folder + L"\\" + name);
        return made.back();
    }
    // Appends an event made at a given time of day.
    void Add(double time, CopyStep step, int32_t value, void *object)
    {
        CopyEvent *event = NewCopyEvent(step, value, object);
        // ASSERT returns from the enclosing function, so it needs a void helper and ends only Add,
        // not the test that called it.
        ASSERT_NE(event, nullptr);
        // Replaces the event's own time, so a log with many different times can be built without
        // moving the fixed clock.
        event->time = time;
        AppendCopyEvent(event);
    }
    SmallTree tree;
    std::wstring folder;
    std::vector<std::wstring> made;
};

// Covers the kinds of line a log can give: plain steps, folder, file and volume objects, a pair,
// an error without a system text and a failed step.
TEST_F(ReportTest, GoldenReportOfAFailedRun)
{
    VolumeContext volume = Volume('E');
    CopyPair pair = {};
    pair.targetNode = tree.file;
    // The folder gets an id and the file keeps the unset one, so the report must show 0x1A2B for
    // the first and sixteen F digits for the second.
    tree.folder->fileRef = 0x1A2Bull;
    ASSERT_EQ(tree.file->fileRef, ~0ull) << "a new node's id is unset";
    // Bit 29 is set, which Windows keeps free for application codes. In decimal the number is
    // 536914893, as the report prints it.
    const int32_t kNoText = 0x2000ABCD;  // customer-defined: no system text

    Add(At(9, 5, 3, 7), kStepCopyStart, 0, nullptr);
    Add(At(9, 5, 3, 120), kStepPrepare, 0, nullptr);
    Add(At(9, 5, 4, 0), kStepCreateFolders, 5, tree.folder);
    Add(At(9, 5, 5, 1), kStepLoadFileSystem, 50, &volume);
    // The search events are the ones whose lines end in an id, FolderId for a folder and FileId
    // for a file. The same folder under Create Folder(s) above gets none.
    Add(At(9, 5, 6, 2), kStepSearchFiles, 3, tree.folder);
    Add(At(9, 5, 6, 3), kStepSearchFiles, 2, tree.file);
    Add(At(9, 5, 7, 40), kStepCopyFiles, kNoText, &pair);
    // A null object with a value other than 0 gives the step's failure text, without the number.
    Add(At(9, 5, 8, 500), kStepCheckFreeSpace, 112, nullptr);
    Add(At(9, 5, 9, 999), kStepExitCopy, 0, nullptr);
    // Moved on after the events were added: the report time has to be that of writing. Its 13 ms
    // do not appear.
    FixedNow() = MakeTime(2026, 12, 19, 10, 11, 12, 13);
    // 3584 / 1024 gives the 3.50 K of the report, and 1024 gives 1.00 K.
    ReportRunResult = {kStepCheckFreeSpace, 3, 3584, 1, 1024};

    const std::wstring path = File(L"golden.txt");
    ASSERT_TRUE(WriteCopyReport(path.c_str()));

    // These checks back the expected text: the system must know errors 5 and 2 and must not know
    // kNoText, whose line therefore ends right after the number.
    ASSERT_FALSE(SystemErrorText(5).empty());
    ASSERT_FALSE(SystemErrorText(2).empty());
    ASSERT_TRUE(SystemErrorText(kNoText).empty());
    const std::wstring expected = L"Morvantis Copy Result\r\n"
                                  L"Ver 1.04.00\r\n"
                                  L"Report Time : 2026-12-19 10:11:12\r\n"
                                  L"\r\n"
                                  L"Check Free Space Failed\r\n"
                                  L"File(s) To Copy :3 Files (3.50 K Bytes)\r\n"
                                  L"File(s) Copyed :1 Files (1.00 K Bytes)\r\n"
                                  L"\r\n"
                                  L"09:05:03.7 : Copy Start\r\n"
                                  L"09:05:03.120 : Prepare\r\n"
                                  L"09:05:04.0 : E:\\Docs -(5)" +
                                  SystemErrorText(5) +
                                  L"\r\n"
                                  L"09:05:05.1 : E:\\ -(50)" +
                                  SystemErrorText(50) +
                                  L"\r\n"
                                  L"09:05:06.2 : E:\\Docs -(3)" +
                                  SystemErrorText(3) +
                                  L" - FolderId=[0x1A2B]\r\n"
                                  L"09:05:06.3 : E:\\Docs\\a.txt -(2)" +
                                  SystemErrorText(2) +
                                  L" - FileId=[0xFFFFFFFFFFFFFFFF]\r\n"
                                  L"09:05:07.40 : E:\\Docs\\a.txt -(536914893)\r\n"
                                  L"09:05:08.500 : Check Free Space Failed\r\n"
                                  L"09:05:09.999 : Exit Copy\r\n"
                                  L"\r\n";
    std::vector<unsigned char> bytes = ReadAll(path);
    // On a mismatch the file is printed as text, with a question mark for each character beyond
    // ASCII.
    EXPECT_EQ(bytes, Utf16File(expected)) << Narrow(AsText(bytes));
}

TEST_F(ReportTest, OutcomeAndTotalsLines)
{
    struct Case {
        CopyReportResult result;
        const wchar_t *outcome;
        const wchar_t *toCopy;
        const wchar_t *copied;
    };
    // Step 0 stands for a completed run. Code 6 has no failure text, yet its empty line is still
    // written. File counts are scaled by 1024 like bytes: 2048 files give 2.00 K, and 5 shifted
    // left by 30 gives 5.00 G Bytes.
    const Case cases[] = {
        {{0, 3, 3584, 3, 3584},
         L"Copy completed.",
         L"File(s) To Copy :3 Files (3.50 K Bytes)",
         L"File(s) Copyed :3 Files (3.50 K Bytes)"},
        {{kStepCopyFiles, 2048, 0, 0, 0},
         L"Copy File(s) Failed",
         L"File(s) To Copy :2.00 K Files (0 Bytes)",
         L"File(s) Copyed :0 Files (0 Bytes)"},
        {{6, 1, 5ull << 30, 0, 0},
         L"",
         L"File(s) To Copy :1 Files (5.00 G Bytes)",
         L"File(s) Copyed :0 Files (0 Bytes)"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.outcome));
        ReportRunResult = c.result;
        const std::wstring path = File(L"outcome" + std::to_wstring(n++) + L".txt");
        ASSERT_TRUE(WriteCopyReport(path.c_str()));
        // The log is empty, so the blank line behind the totals and the one that closes the report
        // follow each other directly.
        const std::wstring expected = std::wstring(L"Morvantis Copy Result\r\nVer 1.04.00\r\n"
                                                   L"Report Time : 2026-12-19 09:05:03\r\n\r\n") +
                                      c.outcome + L"\r\n" + c.toCopy + L"\r\n" + c.copied + L"\r\n\r\n\r\n";
        EXPECT_EQ(ReadAll(path), Utf16File(expected));
    }
}

TEST_F(ReportTest, DefaultNameAndDesktopFolder)
{
    // Two digits each for year, month and day, then for hour, minute and second. The second date
    // shows the padding, with 2000 as 00, and that 999 ms do not round the 5 seconds up.
    EXPECT_EQ(DefaultReportName(), "Morvantis Result 261219-090503");
    FixedNow() = MakeTime(2000, 1, 2, 3, 4, 5, 999);
    EXPECT_EQ(DefaultReportName(), "Morvantis Result 000102-030405");
    const char *desktop = GetDesktopPathA();
    // A null desktop path must give an empty text, so the test also holds on a system that reports
    // no such folder.
    EXPECT_EQ(DesktopFolderText(), desktop ? std::string(desktop) : std::string());
}

TEST_F(ReportTest, WrittenByItsWideNameAndReplacedWhenSavedAgain)
{
    // Han, Greek and Cyrillic letters: not all of them fit any 8-bit code page.
    const std::wstring path = File(L"\u4E2D\u6587 \u0394\u0436 report.txt");
    BOOL lossy = FALSE;
    char narrow[MAX_PATH * 4];
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, sizeof narrow, nullptr, &lossy);
    // Under a UTF-8 code page every character fits, so there is no loss to expect and the check is
    // left out.
    if (GetACP() != CP_UTF8) {
        EXPECT_TRUE(lossy) << "the name does not fit the 8-bit code page";
    }
    AddStepEvent(kStepCopyStart);
    AddStepEvent(kStepPrepare);
    ASSERT_TRUE(WriteCopyReport(path.c_str()));
    std::vector<unsigned char> first = ReadAll(path);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(first[1], 0xFE);
    EXPECT_NE(AsText(first).find(L"09:05:03.7 : Prepare\r\n"), std::wstring::npos);

    // With no events the second report is shorter, so an old file that was overwritten but not cut
    // would still show the end of the first.
    ClearCopyEvents();
    ASSERT_TRUE(WriteCopyReport(path.c_str()));
    std::vector<unsigned char> second = ReadAll(path);
    EXPECT_LT(second.size(), first.size());
    EXPECT_EQ(AsText(second).find(L"Prepare"), std::wstring::npos);
    // Six characters are three line ends: that of the last totals line and the two blank lines of
    // a report without events.
    EXPECT_EQ(AsText(second).substr(AsText(second).size() - 6), L"\r\n\r\n\r\n");
}

TEST_F(ReportTest, FailuresWriteNothingOrReportFalse)
{
    // No event list made yet: no report, no file.
    FreeReportPathBuffer();
    const std::wstring path = File(L"never.txt");
    EXPECT_FALSE(WriteCopyReport(path.c_str()));
    // The report is refused before its file is created, so no empty file is left behind.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(AllocReportPathBuffer());

    EXPECT_FALSE(WriteCopyReport(nullptr));
    EXPECT_FALSE(WriteCopyReport(L""));
    EXPECT_FALSE(WriteCopyReport((folder + L"\\missing\\r.txt").c_str()));
    // A file another handle holds without sharing cannot be replaced.
    const std::wstring held = File(L"held.txt");
    // Share mode 0 keeps others from opening the file until the handle is closed. The same path
    // succeeds afterwards, which shows that the open handle caused the failure.
    HANDLE h = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteCopyReport(held.c_str()));
    CloseHandle(h);
    EXPECT_TRUE(WriteCopyReport(held.c_str()));
}

TEST_F(ReportTest, LongAnsiTextsAreCutToTheLineBuffer)
{
    struct Case {
        size_t length;
        bool lineEnd;
        size_t written;  // characters of the text that reach the file
    };
    // The limit is 1022 characters: a text of 1022 is written whole and one of 1023 loses its
    // last. The line end is not part of the limit and follows a cut text in full.
    const Case cases[] = {
        {0, true, 0},       {1021, true, 1021}, {1022, true, 1022},
        {1023, true, 1022}, {5000, true, 1022}, {5000, false, 1022},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const std::wstring path = File(L"long" + std::to_wstring(n++) + L".txt");
        ReportFile file;
        ASSERT_TRUE(OpenReportFile(&file, path.c_str()));
        std::string text(c.length, 'x');
        // The y marks the end of the text, so it reaches the file at 1022 and is missing at 1023.
        // An empty string has no last character to set.
        if (c.length)
            text.back() = 'y';
        // A text that is cut still counts as written, so the caller does not learn of the cut from
        // the result.
        EXPECT_TRUE(WriteReportAnsi(&file, text.c_str(), c.lineEnd));
        CloseReportFile(&file);
        // Closing also has to clear the line pointer, so that the ReportFile does not keep a stale
        // one.
        EXPECT_EQ(file.line, nullptr);

        std::vector<unsigned char> bytes = ReadAll(path);
        std::wstring expected = Widen(text.substr(0, c.written));
        if (c.lineEnd)
            expected += L"\r\n";
        std::vector<unsigned char> want = Utf16File(expected);
        want.erase(want.begin(), want.begin() + 2);  // no byte-order mark here
        EXPECT_EQ(bytes, want);
    }
}

}  // namespace

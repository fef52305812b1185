// Copy event log: the adders, the log's order and clearing, time texts, and the texts of the
// event list's columns.
#include "logfixture.h"

#include <cstdlib>

using namespace copylogtest;

namespace {

// Adds a path buffer and a small file tree to the common fixture. The tree is a member, so it is
// still there when the base TearDown clears the events that point to its nodes.
class EventLogTest : public CopyLogTest {
protected:
    void SetUp() override
    {
        CopyLogTest::SetUp();
        // EventColumnText can build no path without this buffer, so every expected path in these
        // tests depends on it.
        ASSERT_TRUE(AllocReportPathBuffer());
        ASSERT_NE(tree.file, nullptr);
    }
    void TearDown() override
    {
        FreeReportPathBuffer();
        CopyLogTest::TearDown();
    }
    SmallTree tree;
};

// Calls the adders in table order, then walks the linked list beside the same table, which checks
// order and content together.
TEST_F(EventLogTest, AddersAppendTheirStepObjectAndValueInOrder)
{
    VolumeContext volume = Volume('F');
    CopyPair pair = {};
    // Lambdas without captures convert to plain function pointers, so adders with different
    // signatures fit one table. Each lambda casts the object back to the type its adder takes and
    // ignores arguments the adder has no use for.
    struct Case {
        bool (*add)(void *object, int32_t value);
        void *object;
        int32_t value;
        CopyStep step;
    };
    // Rows double as input and expected event. Where an adder takes no object or value, the row
    // holds null or 0, because that is what the event must then contain.
    const Case cases[] = {
        {[](void *, int32_t) { return AddStepEvent(kStepPrepare); }, nullptr, 0, kStepPrepare},
        {[](void *o, int32_t v) { return AddCreateFolderEvent(static_cast<FileNode *>(o), v); }, tree.folder,
         5, kStepCreateFolders},
        {[](void *o, int32_t v) { return AddObjectEvent(kStepCreateFiles, o, v); }, &pair, 32,
         kStepCreateFiles},
        {[](void *o, int32_t v) { return AddFreeSpaceEvent(static_cast<VolumeContext *>(o), v); }, &volume,
         112, kStepCheckFreeSpace},
        {[](void *, int32_t v) { return AddStepResult(kStepCheckFreeSpace, v); }, nullptr, 112,
         kStepCheckFreeSpace},
        {[](void *o, int32_t v) { return AddLoadFileSystemEvent(static_cast<VolumeContext *>(o), v); },
         &volume, 50, kStepLoadFileSystem},
        {[](void *o, int32_t v) { return AddSearchEvent(static_cast<FileNode *>(o), v); }, tree.file, 2,
         kStepSearchFiles},
        {[](void *o, int32_t v) { return AddObjectEvent(kStepCopyFiles, o, v); }, &pair, 29, kStepCopyFiles},
        {[](void *o, int32_t v) { return AddUpdateFileSystemEvent(static_cast<VolumeContext *>(o), v); },
         &volume, 31, kStepUpdateFileSystem},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.add(c.object, c.value));

    const CopyEvent *e = CopyEventLog.head;
    for (const Case &c : cases) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->step, c.step);
        EXPECT_EQ(e->object, c.object);
        EXPECT_EQ(e->value, c.value);
        // Only the last event has no successor, and the log's tail must be that very event.
        if (!e->next) {
            EXPECT_EQ(CopyEventLog.tail, e);
        }
        e = e->next;
    }
    // Null here shows that the list holds nothing beyond the table's rows.
    EXPECT_EQ(e, nullptr);
}

// For these three steps AddStepResult returns true without adding an event, so its result does not
// tell whether the log has grown.
TEST_F(EventLogTest, StepResultsOfStartExitAndSearchAddNothing)
{
    for (CopyStep step : {kStepCopyStart, kStepExitCopy, kStepSearchFiles})
        EXPECT_TRUE(AddStepResult(step, 1223));
    EXPECT_EQ(CopyEventLog.head, nullptr);
    EXPECT_EQ(CopyEventLog.tail, nullptr);
    // The same value on another step does add an event, which shows that the step decides and not
    // the number.
    EXPECT_TRUE(AddStepResult(kStepCopyFiles, 1223));
    ASSERT_NE(CopyEventLog.head, nullptr);
    EXPECT_EQ(CopyEventLog.head, CopyEventLog.tail);
    EXPECT_EQ(CopyEventLog.head->value, 1223);
}

TEST_F(EventLogTest, ClearFreesEverythingAndForgetsTheLastShownEvent)
{
    AddStepEvent(kStepCopyStart);
    AddStepEvent(kStepPrepare);
    // Left as it was, lastShown would point to a freed event after the clear.
    CopyEventLog.lastShown = CopyEventLog.tail;
    ClearCopyEvents();
    EXPECT_EQ(CopyEventLog.head, nullptr);
    EXPECT_EQ(CopyEventLog.tail, nullptr);
    EXPECT_EQ(CopyEventLog.lastShown, nullptr);
    // A new log starts at the head again.
    AddStepEvent(kStepExitCopy);
    ASSERT_NE(CopyEventLog.head, nullptr);
    EXPECT_EQ(CopyEventLog.head->step, kStepExitCopy);
    EXPECT_EQ(CopyEventLog.head->next, nullptr);
}

// TakeUnshownCopyEvent returns the event behind lastShown and moves lastShown on to it; with
// lastShown null it starts at the head.
TEST_F(EventLogTest, ListWalkShowsEachEventOnceAndRestartsWhenForgotten)
{
    EXPECT_EQ(TakeUnshownCopyEvent(), nullptr);
    AddStepEvent(kStepCopyStart);
    AddStepEvent(kStepPrepare);
    CopyEvent *first = CopyEventLog.head;
    EXPECT_EQ(TakeUnshownCopyEvent(), first);
    EXPECT_EQ(TakeUnshownCopyEvent(), first->next);
    EXPECT_EQ(TakeUnshownCopyEvent(), nullptr);
    // The null result at the end leaves lastShown on the tail. Were it reset there, the next call
    // would show the whole log again.
    EXPECT_EQ(CopyEventLog.lastShown, CopyEventLog.tail);
    // Events added later are walked from behind the last shown one.
    AddStepEvent(kStepCreateFolders);
    EXPECT_EQ(TakeUnshownCopyEvent(), CopyEventLog.tail);
    EXPECT_EQ(TakeUnshownCopyEvent(), nullptr);
    // A language switch forgets the shown events: every row is built again.
    CopyEventLog.lastShown = nullptr;
    // Two events from the start and the one added later make three.
    int walked = 0;
    while (TakeUnshownCopyEvent())
        ++walked;
    EXPECT_EQ(walked, 3);
}

TEST_F(EventLogTest, EventsAreStampedWithTheTimeOfDay)
{
    AddStepEvent(kStepCopyStart);
    // Moving the clock between the two events shows that each keeps the time at which it was
    // added, not the time at which its text is built.
    FixedNow() = MakeTime(2026, 12, 19, 23, 59, 59, 999);
    AddStepEvent(kStepPrepare);
    ASSERT_NE(CopyEventLog.head, nullptr);
    EXPECT_EQ(EventTimeColumnText(CopyEventLog.head), "09:05:03.7");
    EXPECT_EQ(EventTimeColumnText(CopyEventLog.tail), "23:59:59.999");
}

TEST_F(EventLogTest, TimeTextsOfDayFractions)
{
    struct Case {
        int h, m, s, ms;
        const char *withMs;
        const char *withoutMs;
    };
    // Hours, minutes and seconds are padded to two digits, milliseconds are not: 7 gives .7 and 70
    // gives .70. The 1 ms row would show a loss in the conversion from a day fraction.
    const Case cases[] = {
        {9, 5, 3, 7, "09:05:03.7", "09:05:03"},     {0, 0, 0, 0, "00:00:00.0", "00:00:00"},
        {12, 30, 0, 70, "12:30:00.70", "12:30:00"}, {23, 59, 59, 999, "23:59:59.999", "23:59:59"},
        {10, 0, 0, 1, "10:00:00.1", "10:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.withMs);
        // The value is a fraction of a day, about 0.52 for 12:30. With 46000 whole days added, a
        // double still resolves less than a microsecond, so the milliseconds must come out
        // unchanged.
        double t = TimeOfDayValue(MakeTime(2026, 1, 1, c.h, c.m, c.s, c.ms));
        EXPECT_EQ(TimeText(t, true), c.withMs);
        EXPECT_EQ(TimeText(t, false), c.withoutMs);
        // Whole days (a full date-time value) do not change the time of day.
        EXPECT_EQ(TimeText(t + 46000.0, true), c.withMs);
    }
    EXPECT_EQ(DateText(MakeTime(2026, 3, 4, 0, 0, 0, 0)), "2026-03-04");
}

TEST_F(EventLogTest, EventColumnShowsObjectPathsOrStepTexts)
{
    VolumeContext volume = Volume('E');
    CopyPair pair = {};
    pair.targetNode = tree.file;
    CopyPair orphan = {};  // no target: no path
    struct Case {
        CopyStep step;
        void *object;
        int32_t value;
        const wchar_t *event;
    };
    // An object takes precedence over the step's text: nodes give their path, pairs that of their
    // targetNode, volumes their root. Without an object the value chooses, so Prepare with 0 gives
    // the step text and with 1450 the failure text. Code 6 has no text at all.
    const Case cases[] = {
        {kStepCreateFolders, tree.folder, 5, L"E:\\Docs"},
        {kStepSearchFiles, tree.file, 2, L"E:\\Docs\\a.txt"},
        {kStepCreateFiles, &pair, 5, L"E:\\Docs\\a.txt"},
        {kStepCopyFiles, &pair, 29, L"E:\\Docs\\a.txt"},
        {kStepCopyFiles, &orphan, 29, L""},
        {kStepCheckFreeSpace, &volume, 112, L"E:\\"},
        {kStepLoadFileSystem, &volume, 50, L"E:\\"},
        {kStepUpdateFileSystem, &volume, 31, L"E:\\"},
        {kStepPrepare, &volume, 5, L""},  // an object on a step that shows none
        {kStepPrepare, nullptr, 0, L"Prepare"},
        {kStepPrepare, nullptr, 1450, L"Prepare Failed"},
        {kStepExitCopy, nullptr, 0, L"Exit Copy"},
        {6, nullptr, 0, L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.event));
        // Built by hand and not linked into the log, since the column text needs only the event
        // itself. The values are next, time, step, value and object, in that order.
        CopyEvent event = {nullptr, 0.0, c.step, c.value, c.object};
        EXPECT_EQ(EventColumnText(&event), c.event);
    }
    // Without the path buffer no path can be built.
    FreeReportPathBuffer();
    // The same folder gave E:\Docs in the table above. TearDown frees the buffer a second time
    // after this test, so FreeReportPathBuffer has to accept repeated calls.
    CopyEvent event = {nullptr, 0.0, kStepCreateFolders, 5, tree.folder};
    EXPECT_EQ(EventColumnText(&event), L"");
}

TEST_F(EventLogTest, ReasonColumnIsTheSystemTextWithoutLineEnds)
{
    // Value 0 means no error, so there is no reason to show.
    CopyEvent ok = {nullptr, 0.0, kStepPrepare, 0, nullptr};
    EXPECT_EQ(ReasonColumnText(&ok), L"");

    // The expected text is read from the system at run time, because its wording depends on the
    // Windows language. The caller owns the returned string and releases it with std::free.
    wchar_t *raw = GetSystemMessageText(CurrentLanguageId(), 2, nullptr);
    ASSERT_NE(raw, nullptr) << "the system has a text for error 2";
    std::wstring expected(raw);
    std::free(raw);
    while (!expected.empty() && (expected.back() == L'\r' || expected.back() == L'\n'))
        expected.pop_back();
    // With an empty expected text, a missing reason would pass as correct.
    ASSERT_FALSE(expected.empty());

    CopyEvent failed = {nullptr, 0.0, kStepSearchFiles, 2, tree.file};
    std::wstring reason = ReasonColumnText(&failed);
    EXPECT_EQ(reason, expected);
    EXPECT_NE(reason.back(), L'\n');
    EXPECT_NE(reason.back(), L'\r');

    // A customer-defined number has no system text: an empty reason.
    CopyEvent unknown = {nullptr, 0.0, kStepCopyFiles, 0x2000ABCD, nullptr};
    EXPECT_EQ(ReasonColumnText(&unknown), L"");
}

// The event stores the step code and no text, so the same event reads differently once another
// language is selected.
TEST_F(EventLogTest, RowsFollowTheCurrentLanguage)
{
    CopyEvent event = {nullptr, 0.0, kStepCopyFiles, 0, nullptr};
    std::wstring english = EventColumnText(&event);
    EXPECT_EQ(english, L"Copy File(s)");
    ASSERT_TRUE(SelectLanguage("DEU"));
    std::wstring german = EventColumnText(&event);
    EXPECT_FALSE(german.empty());
    // A fall back to the English table would also give a text that is not empty; this comparison
    // rules it out.
    EXPECT_NE(german, english);
    EXPECT_EQ(german, std::wstring(LangText(20110)));
}

}  // namespace

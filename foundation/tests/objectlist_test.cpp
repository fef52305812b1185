/*
 * Checks the linked object list and the page list that builds on it. Members carry their own next,
 * prev and owner fields; Append and InsertAfter only link them, and Clear deletes those whose
 * owner is the list while merely unlinking the others. AddPage sets the owner, then calls Create
 * and, if that succeeds, Hide. SetPage hides the old page before it updates and shows the new one,
 * and its switching flag refuses a nested switch. Recording pages write each call to a log, so the
 * tests can compare the exact order.
 */
#include "foundation/pagelist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Counts destructor calls in a counter that belongs to the test and must outlive the object.
struct Tracked : clZelkObject {
    explicit Tracked(int *deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int *deaths;
};

TEST(ObjectList, EmptyListQueries)
{
    clZelkObjectList list;
    EXPECT_EQ(list.isList, 1);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    // Null members are ignored: the count below stays 0.
    list.Append(nullptr);
    list.Remove(nullptr);
    list.InsertAfter(nullptr, nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST(ObjectList, LinksStayConsistentThroughInsertAndRemove)
{
    // Declared before its members and so destroyed after them. It has to be empty by then, because
    // its destructor clears it and would otherwise walk dead objects.
    clZelkObjectList list;
    clZelkObject a, b, c, d;
    list.Append(&a);
    list.Append(&c);
    list.InsertAfter(&b, &a);       // a b c
    // A null anchor means insert at the head.
    list.InsertAfter(&d, nullptr);  // d a b c
    std::vector<clZelkObject *> order;
    for (clZelkObject *m = list.First(); m; m = m->next)
        order.push_back(m);
    ASSERT_EQ(order, (std::vector<clZelkObject *>{&d, &a, &b, &c}));
    EXPECT_EQ(d.prev, nullptr);
    EXPECT_EQ(a.prev, &d);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(c.prev, &b);
    EXPECT_EQ(list.Last(), &c);
    EXPECT_EQ(a.owner, nullptr);  // Append does not set the owner

    list.Remove(&c);  // last member
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(c.prev, nullptr);
    list.Remove(&d);  // head
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(a.prev, nullptr);
    list.Remove(&b);  // middle-turned-last
    list.Remove(&a);  // only member
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Count(), 0);

    // A member that is not in the list only gets its links cleared.
    clZelkObject stray;
    stray.next = &a;
    list.Remove(&stray);
    EXPECT_EQ(stray.next, nullptr);
}

TEST(ObjectList, ClearDeletesOnlyOwnMembersAndLeavesNoDanglingLinks)
{
    int deaths = 0;
    // Lives outside the block, so the foreign member still has a valid owner after the first list
    // is gone.
    clZelkObjectList other;
    {
        clZelkObjectList list;
        auto *own1 = new Tracked(&deaths);
        auto *foreign = new Tracked(&deaths);
        auto *own2 = new Tracked(&deaths);
        list.Append(own1);
        // Set by hand because Append leaves the owner alone; without it Clear would unlink this
        // object but not delete it.
        own1->owner = &list;
        list.Append(foreign);
        foreign->owner = &other;
        list.Append(own2);
        own2->owner = &list;
        list.Clear();
        // own1 and own2 are gone; foreign was only unlinked.
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(list.First(), nullptr);
        // The kept member points at nothing that was deleted.
        EXPECT_EQ(foreign->prev, nullptr);
        EXPECT_EQ(foreign->next, nullptr);
        other.Append(foreign);
        auto *own3 = new Tracked(&deaths);
        list.Append(own3);
        own3->owner = &list;
    }  // destructor clears
    // The destructor deleted own3, the third. The fourth is foreign, which goes when its owner is
    // cleared.
    EXPECT_EQ(deaths, 3);
    other.Clear();
    EXPECT_EQ(deaths, 4);
}

// Logs each call as "name.Method". The log is borrowed, so tests declare it before the page list.
struct RecordingPage : clCustomPage {
    RecordingPage(std::string name, std::vector<std::string> *log, bool createOk = true)
        : name(std::move(name)), log(log), createOk(createOk)
    {}
    bool Create() override
    {
        log->push_back(name + ".Create");
        return createOk;
    }
    void Show() override
    {
        log->push_back(name + ".Show");
        // Runs after the log entry, so calls made by a nested switch are logged behind the one
        // that caused them.
        if (onShow)
            onShow();
    }
    void Hide() override
    {
        log->push_back(name + ".Hide");
        if (onHide)
            onHide();
    }
    void UpdateTexts() override { log->push_back(name + ".UpdateTexts"); }
    std::string name;
    std::vector<std::string> *log;
    bool createOk;
    std::function<void()> onShow, onHide;
};

TEST(PageList, AddAndSwitchInFixedOrder)
{
    std::vector<std::string> log;
    clCustomPageList pages;
    // Not deleted here: AddPage makes the list their owner.
    auto *a = new RecordingPage("a", &log);
    auto *b = new RecordingPage("b", &log);
    EXPECT_FALSE(pages.AddPage(nullptr));
    ASSERT_TRUE(pages.AddPage(a));
    ASSERT_TRUE(pages.AddPage(b));
    EXPECT_EQ(a->owner, &pages);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Create", "a.Hide", "b.Create", "b.Hide"}));

    log.clear();
    // No page is current yet, so this switch logs no Hide.
    EXPECT_TRUE(pages.SetPage(a));
    EXPECT_TRUE(pages.SetPage(b));
    EXPECT_EQ(log,
              (std::vector<std::string>{"a.UpdateTexts", "a.Show", "a.Hide", "b.UpdateTexts", "b.Show"}));
    log.clear();
    EXPECT_TRUE(pages.SetPage(b));  // already current: no calls
    EXPECT_TRUE(log.empty());

    pages.Refresh();
    EXPECT_EQ(log, (std::vector<std::string>{"b.UpdateTexts"}));
    log.clear();
    // Null hides the current page and selects none. Refresh then has nothing to update, so
    // "b.Hide" is the only entry.
    EXPECT_TRUE(pages.SetPage(nullptr));
    EXPECT_EQ(pages.currentPage, nullptr);
    pages.Refresh();
    EXPECT_EQ(log, (std::vector<std::string>{"b.Hide"}));
}

TEST(PageList, FailedCreateKeepsPageInList)
{
    std::vector<std::string> log;
    clCustomPageList pages;
    // AddPage reports the failure and skips Hide, but the page stays linked.
    EXPECT_FALSE(pages.AddPage(new RecordingPage("bad", &log, false)));
    EXPECT_EQ(pages.Count(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"bad.Create"}));
}

TEST(PageList, NestedSwitchRefusedUnlessGuardCleared)
{
    std::vector<std::string> log;
    clCustomPageList pages;
    auto *a = new RecordingPage("a", &log);
    auto *b = new RecordingPage("b", &log);
    auto *c = new RecordingPage("c", &log);
    pages.AddPage(a);
    pages.AddPage(b);
    pages.AddPage(c);
    pages.SetPage(a);

    bool inner = true;
    // Runs while SetPage(b) is still hiding a. inner starts as true, so false proves that the hook
    // ran and was refused.
    a->onHide = [&] { inner = pages.SetPage(c); };
    EXPECT_TRUE(pages.SetPage(b));
    EXPECT_FALSE(inner);
    EXPECT_EQ(pages.currentPage, b);
    a->onHide = nullptr;

    // A page whose Show clears the guard may switch on by itself.
    b->onShow = nullptr;
    c->onShow = [&] {
        // With the guard cleared, the nested call goes from c to a. The outer SetPage(c) still
        // returns true and must not put c back as the current page once Show returns.
        pages.switching = 0;
        inner = pages.SetPage(a);
    };
    EXPECT_TRUE(pages.SetPage(c));
    EXPECT_TRUE(inner);
    EXPECT_EQ(pages.currentPage, a);
    EXPECT_EQ(pages.switching, 0);
}

}  // namespace

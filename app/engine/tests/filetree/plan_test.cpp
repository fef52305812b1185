// Plan operations on in-memory trees: adding, merging, conflicts, replacements, removal
// chains, entries that change kind, drive removal and the drop rule.
#include "treefixture.h"

#include "app/engine/tree/filetreeinternal.h"
#include "disk/fs/bootsector.h"
#include "disk/device/device.h"

using namespace treetest;

namespace {

// Source drive E (bay 0, FAT32) and target drive F (bay 1, NTFS), both as if listed.
class PlanTest : public TreeTest {
protected:
    // The two drives share names on purpose. Docs and b.txt match in kind and can merge; Same is a
    // file on E but a folder in Dest; Clash is a folder on E but a file in Dest. A trailing
    // backslash in the list makes a folder, and folders on the way are made as well.
    void SetUp() override
    {
        TreeTest::SetUp();
        e = Root(L'E', 0, kFsFat32, 32256);
        f = Root(L'F', 1, kFsNtfs, 1048576);
        for (const wchar_t *p :
             {L"a.txt", L"Same", L"Clash\\x.txt", L"Docs\\b.txt", L"Docs\\Sub\\c.txt", L"Docs\\Empty\\"})
            ASSERT_NE(Disk(e, p), nullptr);
        for (const wchar_t *p :
             {L"Out\\", L"Dest\\a.txt", L"Dest\\Same\\", L"Dest\\Clash", L"Dest\\Docs\\b.txt"})
            ASSERT_NE(Disk(f, p), nullptr);
        // Building the trees may leave messages, so the log is emptied and a test sees its own
        // operations from index 0.
        views.log.clear();
    }
    FileNode *e = nullptr;
    FileNode *f = nullptr;
};

// Expected state of a node after planning: P planned, L on disk and linked to a source,
// D on disk without a link, X absent.
struct NodeState {
    const wchar_t *path;  // below the target drive
    char state;
};

// One row plans source into target the given number of times and then checks counts and nodes. A
// second pass must leave the counts as they were after the first.
struct PlanCase {
    const char *what;
    const wchar_t *source;  // below E; empty for the root itself
    const wchar_t *target;  // below F
    int times;
    uint64_t targetFolders, targetFiles;  // planned counts of the target folder (= F's)
    std::vector<NodeState> nodes;
};

TEST_F(PlanTest, AddToPlanCases)
{
    // In the merge row, Docs and b.txt are already in Dest, so the new folders are Sub and Empty
    // (2), while the files are the replaced b.txt and the new c.txt (2). The whole drive gives
    // five folders, its own plus Clash, Docs, Sub and Empty, and five files: a.txt, Same, x.txt,
    // b.txt and c.txt.
    const PlanCase cases[] = {
        {"a file into an empty folder", L"a.txt", L"Out", 1, 0, 1, {{L"Out\\a.txt", 'P'}}},
        {"a folder tree",
         L"Docs",
         L"Out",
         1,
         3,
         2,
         {{L"Out\\Docs", 'P'},
          {L"Out\\Docs\\b.txt", 'P'},
          {L"Out\\Docs\\Sub", 'P'},
          {L"Out\\Docs\\Sub\\c.txt", 'P'},
          {L"Out\\Docs\\Empty", 'P'}}},
        {"a merge into an existing folder",
         L"Docs",
         L"Dest",
         1,
         2,
         2,
         {{L"Dest\\Docs", 'L'},
          {L"Dest\\Docs\\b.txt", 'L'},
          {L"Dest\\Docs\\Sub", 'P'},
          {L"Dest\\Docs\\Sub\\c.txt", 'P'},
          {L"Dest\\Docs\\Empty", 'P'}}},
        {"a file where a folder of its name exists", L"Same", L"Dest", 1, 0, 0, {{L"Dest\\Same", 'D'}}},
        {"a folder where a file of its name exists",
         L"Clash",
         L"Dest",
         1,
         0,
         0,
         {{L"Dest\\Clash", 'D'}, {L"Dest\\Clash\\x.txt", 'X'}}},
        {"a replacement counted once", L"a.txt", L"Dest", 2, 0, 1, {{L"Dest\\a.txt", 'L'}}},
        {"an empty source folder", L"Docs\\Empty", L"Out", 1, 1, 0, {{L"Out\\Empty", 'P'}}},
        {"a whole drive",
         L"",
         L"Out",
         1,
         5,
         5,
         {{L"Out\\Local Disk (E)", 'P'},
          {L"Out\\Local Disk (E)\\Clash\\x.txt", 'P'},
          {L"Out\\Local Disk (E)\\Docs\\Sub\\c.txt", 'P'},
          {L"Out\\Local Disk (E)\\Same", 'P'}}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs fresh trees, since planned nodes of the last one would change its counts.
        // The framework has already run SetUp once, so TearDown comes first; the trees of the last
        // row are left to the framework's own TearDown. This also renews e and f.
        TearDown();
        SetUp();
        // Gives the whole-drive row its folder name: "Local Disk (E:)" loses the colon and becomes
        // "Local Disk (E)".
        e->displayName = _wcsdup(L"Local Disk (E:)");
        FileNode *source = c.source[0] ? Find(e, c.source) : e;
        FileNode *target = Find(f, c.target);
        ASSERT_TRUE(source && target);
        for (int i = 0; i < c.times; ++i)
            EXPECT_EQ(AddToPlan(target, source), 0u);
        EXPECT_TRUE(TreesConsistent());
        EXPECT_EQ(target->plannedFolders, c.targetFolders);
        EXPECT_EQ(target->plannedFiles, c.targetFiles);
        EXPECT_EQ(f->plannedFolders, c.targetFolders);
        EXPECT_EQ(f->plannedFiles, c.targetFiles);
        // A conflict row plans nothing, so the question must be answered with no there, although
        // AddToPlan returned 0.
        EXPECT_EQ(HasPlannedItems(), c.targetFolders + c.targetFiles > 0);
        // Planned counts belong to the receiving side; the source drive must not gain any.
        EXPECT_EQ(e->plannedFolders + e->plannedFiles, 0u);
        // Stops the test before index 0 is read from an empty log. The note comes first in each
        // row, even where a name conflict leaves nothing to plan.
        ASSERT_FALSE(views.log.empty());
        EXPECT_EQ(views.log[0], "note " + Narrow(source->name));
        for (const NodeState &n : c.nodes) {
            SCOPED_TRACE(Narrow(n.path));
            FileNode *node = Find(f, n.path);
            if (n.state == 'X') {
                EXPECT_EQ(node, nullptr);
                continue;
            }
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->existsOnDisk, n.state != 'P');
            bool linked = node->source != nullptr;
            // A link is required for on-disk nodes marked L and for planned files. For a planned
            // folder it is left open, so the table does not depend on it. The link must lead to a
            // node that is on the disk of E, not to another planned one.
            if (n.state == 'L' || (n.state == 'P' && !node->isFolder)) {
                ASSERT_TRUE(linked);
                EXPECT_TRUE(node->source->existsOnDisk);
                EXPECT_EQ(GetNodeRoot(node->source), e);
                EXPECT_TRUE(WStrEqualNoCase(node->source->name, node->name) || node->source == e);
            }
            if (n.state == 'D') {
                EXPECT_FALSE(linked);
            }
            if (n.state == 'P') {
                EXPECT_TRUE(views.Has("add " + Narrow(node->name)));
            }
        }
    }
}

// IsInPlan says no for the planned folder itself, which holds nothing, but yes for Out above it.
// The counts still include it, so HasPlannedItems is the question that tells whether anything is
// left to do.
TEST_F(PlanTest, EmptyPlannedFolderIsNotInPlanButCounts)
{
    ASSERT_EQ(AddToPlan(Find(f, L"Out"), Find(e, L"Docs\\Empty")), 0u);
    FileNode *planned = Find(f, L"Out\\Empty");
    ASSERT_NE(planned, nullptr);
    EXPECT_FALSE(IsInPlan(planned));
    EXPECT_TRUE(IsInPlan(Find(f, L"Out")));
    EXPECT_EQ(f->plannedFolders, 1u);
    EXPECT_TRUE(HasPlannedItems());
}

TEST_F(PlanTest, PlannedNodesAreNeverSourcesAndLinksStayFinal)
{
    ASSERT_EQ(AddToPlan(Find(f, L"Out"), Find(e, L"a.txt")), 0u);
    FileNode *planned = Find(f, L"Out\\a.txt");
    views.log.clear();
    // A planned node has no data on disk to copy. The call still returns 0, but it adds no child
    // and sends no message, not even the note.
    EXPECT_EQ(AddToPlan(Find(f, L"Dest\\Same"), planned), 0u);
    EXPECT_EQ(Find(f, L"Dest\\Same")->firstChild, nullptr);
    EXPECT_TRUE(views.log.empty());

    // A linked existing file used as a source passes its own source on.
    ASSERT_EQ(AddToPlan(Find(f, L"Dest"), Find(e, L"a.txt")), 0u);
    FileNode *replaced = Find(f, L"Dest\\a.txt");
    // The source given here is F's own a.txt, which is due to be replaced by E's a.txt. The copy
    // is linked straight to E's file, so links stay one step long and do not form chains.
    FileNode *copy = AddPlannedFile(Find(f, L"Dest\\Same"), L"a.txt", replaced, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->source, Find(e, L"a.txt"));
    EXPECT_TRUE(TreesConsistent());
}

TEST_F(PlanTest, RemovingLastFileRemovesEmptyPlannedChain)
{
    FileNode *out = Find(f, L"Out");
    ASSERT_EQ(AddToPlan(out, Find(e, L"Docs")), 0u);
    views.log.clear();
    RemoveFromPlan(Find(f, L"Out\\Docs\\Sub\\c.txt"));
    EXPECT_TRUE(TreesConsistent());
    EXPECT_EQ(Find(f, L"Out\\Docs\\Sub"), nullptr);
    EXPECT_NE(Find(f, L"Out\\Docs"), nullptr);  // still holds b.txt and Empty
    // The whole log is compared, which fixes the order: the file leaves first, then the folder it
    // emptied. Nothing follows for Docs, because it still has children.
    EXPECT_EQ(views.log, (std::vector<std::string>{"remove Sub/c.txt", "remove Docs/Sub"}));

    // Without b.txt, Docs still holds the planned folder Empty and stays. Removing Empty then
    // leaves Docs with nothing, so it goes too, and the climb ends at Out because that is on the
    // disk.
    RemoveFromPlan(Find(f, L"Out\\Docs\\b.txt"));
    EXPECT_NE(Find(f, L"Out\\Docs"), nullptr);
    RemoveFromPlan(Find(f, L"Out\\Docs\\Empty"));
    EXPECT_EQ(Find(f, L"Out\\Docs"), nullptr);
    EXPECT_EQ(Find(f, L"Out"), out);  // on disk: stays
    EXPECT_FALSE(HasPlannedItems());
    EXPECT_TRUE(TreesConsistent());
}

// Taking a merged folder out of the plan treats its nodes in two ways: those on the disk lose
// their link and are refreshed in place, and those that were planned only are removed. The same
// pointer is expected afterwards, so the folder is not rebuilt.
TEST_F(PlanTest, RemovingMergedFolderKeepsDiskNodes)
{
    ASSERT_EQ(AddToPlan(Find(f, L"Dest"), Find(e, L"Docs")), 0u);
    FileNode *merged = Find(f, L"Dest\\Docs");
    RemoveFromPlan(merged);
    EXPECT_TRUE(TreesConsistent());
    EXPECT_EQ(Find(f, L"Dest\\Docs"), merged);
    EXPECT_EQ(merged->source, nullptr);
    FileNode *b = Find(f, L"Dest\\Docs\\b.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->existsOnDisk);
    EXPECT_EQ(b->source, nullptr);
    EXPECT_EQ(Find(f, L"Dest\\Docs\\Sub"), nullptr);
    EXPECT_EQ(Find(f, L"Dest\\Docs\\Empty"), nullptr);
    EXPECT_FALSE(HasPlannedItems());
    EXPECT_TRUE(views.Has("refresh b.txt"));
    EXPECT_TRUE(views.Has("refresh Docs"));
}

TEST_F(PlanTest, ListedEntryOfOtherKindReplacesNode)
{
    // A linked existing file turns out to be a folder now.
    ASSERT_NE(AddPlannedFile(Find(f, L"Dest"), L"Clash", Find(e, L"a.txt"), nullptr), nullptr);
    EXPECT_EQ(f->plannedFiles, 1u);
    // The name comes in capitals, so the existing Clash must be matched without regard to case
    // before its kind is compared.
    WIN32_FIND_DATAW folder = FindData(L"CLASH", true);
    EXPECT_EQ(AddListedEntry(Find(f, L"Dest"), &folder), 0u);
    FileNode *clash = Find(f, L"Dest\\Clash");
    ASSERT_NE(clash, nullptr);
    EXPECT_TRUE(clash->isFolder && clash->existsOnDisk);
    // The replaced node was linked, so its planned file has to leave the counts all the way up to
    // the drive; otherwise F would keep counting a file that is gone.
    EXPECT_EQ(f->plannedFiles, 0u);
    EXPECT_TRUE(views.Has("remove Dest/Clash"));

    // A planned folder tree meets a file of its name on the disk.
    ASSERT_EQ(AddToPlan(Find(f, L"Out"), Find(e, L"Docs")), 0u);
    // A file cannot hold the planned tree below Docs, so three folders and two files must leave
    // the plan together. The size 7 shows that the node now carries the data of the entry found.
    WIN32_FIND_DATAW file = FindData(L"docs", false, 7);
    EXPECT_EQ(AddListedEntry(Find(f, L"Out"), &file), 0u);
    FileNode *docs = Find(f, L"Out\\Docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_FALSE(docs->isFolder);
    EXPECT_EQ(docs->info.size, 7u);
    EXPECT_FALSE(HasPlannedItems());
    EXPECT_TRUE(TreesConsistent());

    // A planned folder found on the disk stops counting as planned; its content stays.
    ASSERT_EQ(AddToPlan(Find(f, L"Dest\\Same"), Find(e, L"Docs")), 0u);
    // Docs, Sub and Empty make three. Once Docs is found on the disk, two planned folders remain,
    // and the two files b.txt and c.txt are still to be copied.
    EXPECT_EQ(f->plannedFolders, 3u);
    WIN32_FIND_DATAW same = FindData(L"Docs", true);
    EXPECT_EQ(AddListedEntry(Find(f, L"Dest\\Same"), &same), 0u);
    EXPECT_TRUE(Find(f, L"Dest\\Same\\Docs")->existsOnDisk);
    EXPECT_EQ(f->plannedFolders, 2u);
    EXPECT_EQ(f->plannedFiles, 2u);
    EXPECT_TRUE(TreesConsistent());

    // A replaced file seen again keeps its link and takes the new size.
    ASSERT_EQ(AddToPlan(Find(f, L"Dest"), Find(e, L"a.txt")), 0u);
    // This size is 2 to the power 32: its low half is zero and its high half is one. If the high
    // half were dropped, the size would read as 0.
    WIN32_FIND_DATAW again = FindData(L"a.txt", false, 0x100000000ull);
    EXPECT_EQ(AddListedEntry(Find(f, L"Dest"), &again), 0u);
    EXPECT_EQ(Find(f, L"Dest\\a.txt")->source, Find(e, L"a.txt"));
    EXPECT_EQ(Find(f, L"Dest\\a.txt")->info.size, 0x100000000ull);
    EXPECT_TRUE(TreesConsistent());
}

// F first collects planned trees, a merge and a replacement from E, plus one file from G. Removing
// E must undo all that came from it, and nothing else, in both target folders.
TEST_F(PlanTest, DriveRemovalTakesItsPlannedCopies)
{
    ASSERT_EQ(AddToPlan(Find(f, L"Out"), Find(e, L"Docs")), 0u);
    ASSERT_EQ(AddToPlan(Find(f, L"Out"), e), 0u);
    ASSERT_EQ(AddToPlan(Find(f, L"Dest"), Find(e, L"Docs")), 0u);
    ASSERT_EQ(AddToPlan(Find(f, L"Dest"), Find(e, L"a.txt")), 0u);
    // A planned file merged under an on-disk folder from the other drive stays untouched.
    FileNode *g = Root(L'G', 0, kFsFat16, 512);
    ASSERT_NE(Disk(g, L"keep.txt"), nullptr);
    ASSERT_EQ(AddToPlan(Find(f, L"Dest\\Docs"), Find(g, L"keep.txt")), 0u);
    ASSERT_TRUE(HasPlannedItems());

    clDrive drive;
    // The letter is enough to find the root; E is slot 4 of the table, counting A as 0.
    drive.letter = 'E';
    RemoveDriveRoot(&drive);  // tracking off: nothing happens
    EXPECT_EQ(CurrentRoots[4], e);

    // Drive removal takes effect only while tracking is on, as the call just before shows. From
    // here on the test must not use e or nodes below it.
    EnableTreeTracking();
    views.log.clear();
    RemoveDriveRoot(&drive);
    EXPECT_EQ(CurrentRoots[4], nullptr);
    ASSERT_FALSE(views.log.empty());
    // The message gives parent and child, and a root has no parent. It must be the first one,
    // ahead of the messages for the copies on F.
    EXPECT_EQ(views.log[0], "remove -/E:");
    EXPECT_EQ(Find(f, L"Out")->firstChild, nullptr);
    FileNode *a = Find(f, L"Dest\\a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->existsOnDisk);
    EXPECT_EQ(a->source, nullptr);
    FileNode *docs = Find(f, L"Dest\\Docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->source, nullptr);
    EXPECT_EQ(Find(f, L"Dest\\Docs\\Sub"), nullptr);
    EXPECT_NE(Find(f, L"Dest\\Docs\\b.txt"), nullptr);
    // Its folder Docs lost its link to E, but this file came from G, so the link of each child has
    // to be judged by itself.
    EXPECT_EQ(Find(f, L"Dest\\Docs\\keep.txt")->source, Find(g, L"keep.txt"));
    // What is left is keep.txt alone; the planned folders all came from E.
    EXPECT_EQ(f->plannedFiles, 1u);
    EXPECT_EQ(f->plannedFolders, 0u);
    EXPECT_TRUE(TreesConsistent());
}

TEST_F(PlanTest, RootFolderNames)
{
    // The colon is dropped, while the other characters not allowed in a file name become
    // underscores. Blanks and dots at both ends are trimmed, so "  Data. . " gives "Data". If
    // nothing is left, as with " ... ", or there is no display name, the drive letter is used.
    const struct {
        const wchar_t *display;
        const wchar_t *expected;
    } cases[] = {
        {L"Local Disk (E:)", L"Local Disk (E)"},
        {nullptr, L"E"},
        {L"", L"E"},
        {L" (E:)", L"(E)"},
        {L"a\\b/c*d?e\"f<g>h|i (E:)", L"a_b_c_d_e_f_g_h_i (E)"},
        {L"  Data. . ", L"Data"},
        {L" ... ", L"E"},
        {L":", L"E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.expected));
        // The node's display name is a heap string, so the old one is freed before it is replaced.
        // For the row without a name the field stays null.
        free(e->displayName);
        e->displayName = c.display ? _wcsdup(c.display) : nullptr;
        wchar_t *name = PlannedRootFolderName(e);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.expected);
        // The returned name belongs to the caller.
        free(name);
    }
}

TEST_F(PlanTest, DropRule)
{
    struct DropCase {
        const char *what;
        uint8_t targetFs;
        int64_t targetOffset;
        uint8_t sourceFs;
        int64_t sourceOffset;
        int sourceBay;
        bool handler;
        bool expected;
    };
    // A row is allowed when both offsets are known, both file systems can take part, the two
    // volumes differ and a handler exists for the pair. The row with the same bay and offset names
    // one volume twice: both sides are bay 1 at 1048576, although the letters differ.
    const DropCase cases[] = {
        {"FAT32 onto NTFS", kFsNtfs, 1048576, kFsFat32, 32256, 0, true, true},
        {"FAT12 onto FAT16", kFsFat16, 0, kFsFat12, 0, 0, true, true},
        {"target offset unknown", kFsNtfs, -1, kFsFat32, 32256, 0, true, false},
        {"source offset unknown", kFsNtfs, 1048576, kFsFat32, -1, 0, true, false},
        {"target exFAT", kFsExFat, 1048576, kFsFat32, 32256, 0, true, false},
        {"source not read", kFsNtfs, 1048576, kFsNone, 32256, 0, true, false},
        {"source other", kFsNtfs, 1048576, kFsOther, 32256, 0, true, false},
        {"same bay and offset", kFsNtfs, 1048576, kFsNtfs, 1048576, 1, true, false},
        {"no handler for the pair", kFsNtfs, 1048576, kFsFat32, 32256, 0, false, false},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.what);
        RootVolume(f)->fsCode = c.targetFs;
        RootVolume(f)->partitionOffset = c.targetOffset;
        RootVolume(e)->fsCode = c.sourceFs;
        RootVolume(e)->partitionOffset = c.sourceOffset;
        RootVolume(e)->bayIndex = c.sourceBay;
        // Null selects the default answer. The lambda captures nothing, so it converts to a plain
        // function pointer, and it refuses any pair.
        CopyHandlerQuery query = nullptr;
        if (!c.handler)
            query = [](uint8_t, uint8_t) { return false; };
        SetCopyHandlerQuery(query);
        EXPECT_EQ(CanDropOnto(Find(f, L"Out"), Find(e, L"Docs")), c.expected);
        // Whole drives have to follow the same rule as folders inside them.
        EXPECT_EQ(CanDropOnto(f, e), c.expected);
    }
    // The last row leaves a query that refuses everything. If it stayed, the checks for false
    // below would pass for the wrong reason. The volumes go back to the values from SetUp as well.
    SetCopyHandlerQuery(nullptr);
    RootVolume(e)->bayIndex = 0;
    RootVolume(e)->partitionOffset = 32256;
    RootVolume(e)->fsCode = kFsFat32;
    RootVolume(f)->fsCode = kFsNtfs;
    RootVolume(f)->partitionOffset = 1048576;
    // The node kinds.
    EXPECT_FALSE(CanDropOnto(Find(f, L"Dest\\a.txt"), Find(e, L"a.txt")));  // onto a file
    EXPECT_FALSE(CanDropOnto(Find(f, L"Out"), Find(f, L"Dest\\a.txt")));    // same volume
    ASSERT_EQ(AddToPlan(Find(f, L"Out"), Find(e, L"a.txt")), 0u);
    EXPECT_FALSE(CanDropOnto(Find(e, L"Docs"), Find(f, L"Out\\a.txt")));  // planned source
    // Lives on the stack and is linked to no tree, so it is only initialised and must not go to
    // FreeFileNode.
    FileNode orphan;
    InitFileNode(&orphan);
    orphan.isFolder = 1;
    orphan.existsOnDisk = 1;
    EXPECT_FALSE(CanDropOnto(&orphan, Find(e, L"a.txt")));  // no root
    // The same target is accepted once more, which shows that the refusals above came from the
    // nodes and not from settings left behind, and that an item already planned does not block a
    // drop.
    EXPECT_TRUE(CanDropOnto(Find(f, L"Out"), Find(e, L"a.txt")));
}

TEST_F(PlanTest, RootTableQueries)
{
    EXPECT_EQ(FindRootByBayAndOffset(1, 1048576), f);
    // F's offset with the other bay finds nothing: both values have to match.
    EXPECT_EQ(FindRootByBayAndOffset(0, 1048576), nullptr);
    EXPECT_EQ(DriveLetterIndex(L'e'), 4);
    EXPECT_EQ(DriveLetterIndex(L'Z'), 25);
    // The characters '@' and '[' stand directly before 'A' and after 'Z', so these two lines test
    // the edges of the range.
    EXPECT_EQ(DriveLetterIndex(L'@'), -1);
    EXPECT_EQ(DriveLetterIndex(L'['), -1);

    FileNode *a = Find(e, L"Docs");
    FileNode *b = Find(e, L"a.txt");
    // By name alone a.txt would come before Docs, so the result can only come from the kind of
    // node.
    EXPECT_LT(CompareNodes(a, b), 0);  // folder first, whatever the names
    EXPECT_GT(CompareNodes(b, a), 0);
    EXPECT_LT(CompareNodes(Find(e, L"a.txt"), Find(e, L"Same")), 0);

    ASSERT_EQ(AddToPlan(Find(f, L"Out"), Find(e, L"Docs")), 0u);
    EXPECT_EQ(FindPlannedCopyOf(Find(e, L"Docs\\Sub\\c.txt")), Find(f, L"Out\\Docs\\Sub\\c.txt"));
    EXPECT_EQ(FindPlannedCopyOf(Find(e, L"a.txt")), nullptr);

    // Old trees are freed apart from the current table; ClearRootTable frees nothing.
    for (int i = 0; i < kDriveLetterCount; ++i)
        OldRoots[i] = CurrentRoots[i];
    // The pointers must be copied to the old table before this call. It empties the slots without
    // freeing, and the trees could no longer be reached from them.
    ClearRootTable();
    EXPECT_FALSE(HasPlannedItems());
    FreeOldTrees();
    for (FileNode *r : OldRoots)
        EXPECT_EQ(r, nullptr);
}

TEST_F(PlanTest, RelativePaths)
{
    FileNode *out = Find(f, L"Out");
    FileNode *c = Find(e, L"Docs\\Sub\\c.txt");
    // The folders x and y do not exist, so they are planned on the way. They have no source of
    // their own; the link belongs to the file at the end.
    FileNode *planned = AddPlannedPath(out, L"x\\y\\c.txt", c);
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ(planned, Find(f, L"Out\\x\\y\\c.txt"));
    EXPECT_EQ(planned->source, c);
    EXPECT_FALSE(Find(f, L"Out\\x")->existsOnDisk);
    EXPECT_EQ(Find(f, L"Out\\x")->source, nullptr);
    EXPECT_EQ(f->plannedFolders, 2u);
    EXPECT_EQ(f->plannedFiles, 1u);
    EXPECT_EQ(AddPlannedPath(out, L"x\\y\\c.txt", c), planned);                // entered once
    EXPECT_EQ(AddPlannedPath(Find(f, L"Dest"), L"a.txt\\z.txt", c), nullptr);  // a file on the way
    EXPECT_EQ(AddPlannedPath(out, L"x\\y", c), nullptr);                       // a folder of that name
    EXPECT_TRUE(TreesConsistent());

    // Listed paths: folders on disk, the file named by the find data.
    WIN32_FIND_DATAW d = FindData(L"real.txt", false, 42);
    // The last part of the path, "whatever", is not used as a name: the find data supplies
    // real.txt. The folders before it are taken as found on the disk, which brings the planned
    // folders from 2 to 0, while c.txt stays planned.
    FileNode *listed = AddListedPath(out, L"x\\y\\whatever", &d);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed, Find(f, L"Out\\x\\y\\real.txt"));
    EXPECT_TRUE(listed->existsOnDisk);
    EXPECT_EQ(listed->info.size, 42u);
    EXPECT_TRUE(Find(f, L"Out\\x")->existsOnDisk);  // planned folders found on the disk
    EXPECT_EQ(f->plannedFolders, 0u);
    EXPECT_EQ(f->plannedFiles, 1u);
    EXPECT_TRUE(TreesConsistent());
}

TEST(FileNodeTest, InitAndInfo)
{
    FileNode *node = NewFileNode(L"name");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, L"name");
    EXPECT_EQ(node->fileRef, ~0ull);
    EXPECT_EQ(node->entryOffset, -1);
    EXPECT_FALSE(node->isFolder || node->isRoot || node->existsOnDisk || node->listed);
    EXPECT_EQ(RootVolume(node), nullptr);

    FileInfo src = {1, 2, 3, 4, 5, 6, 7};
    FileInfo dst = {9, 9, 9, 9, 9, 9, 9};
    // The allocated size keeps its 9, so a copy leaves that field of the target alone. The first
    // and last values of the source, 1 and 7, do arrive.
    CopyFileInfo(&dst, &src);
    EXPECT_EQ(dst.allocatedSize, 9u);
    EXPECT_EQ(dst.size, 1u);
    EXPECT_EQ(dst.lastAccessTime, 7u);
    WIN32_FIND_DATAW d = FindData(L"x", false, 0x123456789ull);
    // The top bit is set to catch a sign extension: the 64-bit field must hold 0x80000021, not
    // 0xFFFFFFFF80000021.
    d.dwFileAttributes = 0x80000021;
    FileInfoFromFindData(&dst, &d);
    EXPECT_EQ(dst.size, 0x123456789ull);
    EXPECT_EQ(dst.attributes, 0x80000021ull);
    EXPECT_EQ(dst.creationTime, 4u);
    ClearFileInfo(&dst);
    EXPECT_EQ(dst.size + dst.allocatedSize + dst.attributes + dst.thirdTime, 0u);
    FreeFileNode(node);

    // A lower-case letter is accepted and stored as a capital. The partition offset starts at -1,
    // which the drop rule treats as unknown, so a new root takes no part in drops until its volume
    // data is set.
    FileNode *root = NewDriveRoot(L'q', 1);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, L"Q:");
    EXPECT_TRUE(root->isFolder && root->isRoot && root->existsOnDisk);
    EXPECT_EQ(RootVolume(root)->partitionOffset, -1);
    EXPECT_EQ(RootVolume(root)->bayIndex, 1);
    EXPECT_EQ(RootVolume(root)->fsCode, 0);
    FreeFileNode(root);
    EXPECT_EQ(NewDriveRoot(L'1', 0), nullptr);
}

}  // namespace

namespace {

// A folder of many entries (searched through its name index): lookups ignore case, follow
// planned and removed children, children of another kind replacing a name, children linked
// at the head past the tree's own calls, and names that occur twice (the first in child
// order wins, the next one after it leaves).
TEST_F(PlanTest, LargeFolderLookups)
{
    FileNode *big = Disk(e, L"Big\\");
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(Disk(big, L"f" + std::to_wstring(i) + L".bin"), nullptr);
    FileNode *out = Disk(f, L"Out\\");
    FileNode *planned = nullptr;
    ASSERT_EQ(AddToPlan(out, big), 0u);
    planned = FindChildByName(out, L"BIG");
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ(planned->plannedFiles, 300u);
    // Samples every seventh file by a name in capitals, so each lookup must ignore case on both
    // the source and the planned side.
    for (int i = 0; i < 300; i += 7) {
        const std::wstring name = L"F" + std::to_wstring(i) + L".BIN";
        FileNode *source = FindChildByName(big, name.c_str());
        FileNode *target = FindChildByName(planned, name.c_str());
        ASSERT_NE(source, nullptr) << i;
        ASSERT_NE(target, nullptr) << i;
        EXPECT_EQ(target->source, source);
    }
    // Planning the folder again changes nothing.
    ASSERT_EQ(AddToPlan(out, big), 0u);
    EXPECT_EQ(planned->plannedFiles, 300u);

    // Removed children are gone from the lookups; the others stay.
    for (int i = 0; i < 300; i += 3)
        RemoveFromPlan(FindChildByName(planned, (L"f" + std::to_wstring(i) + L".bin").c_str()));
    // The loop removed the multiples of 3 from 0 to 297, which are 100 files, and left 200. So
    // f3.bin must be gone and f4.bin still there.
    EXPECT_EQ(planned->plannedFiles, 200u);
    EXPECT_EQ(FindChildByName(planned, L"f3.bin"), nullptr);
    EXPECT_NE(FindChildByName(planned, L"f4.bin"), nullptr);
    EXPECT_TRUE(TreesConsistent());

    // A listed folder where a file of the name was: the lookup gives the folder.
    ASSERT_NE(Disk(big, L"f5.bin\\"), nullptr);
    FileNode *now = FindChildByName(big, L"F5.bin");
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->isFolder);

    // Linked by hand at the head (as the writers' fixtures do), then twice the same name.
    auto linkAtHead = [&](const wchar_t *name) {
        // Sets the links directly instead of calling LinkChildNode, so no tree function is told of
        // the new child and a lookup has to notice it. It relies on the folder having a first
        // child already.
        FileNode *n = NewFileNode(name);
        n->existsOnDisk = 1;
        n->parent = big;
        n->next = big->firstChild;
        big->firstChild->previous = n;
        big->firstChild = n;
        return n;
    };
    FileNode *first = linkAtHead(L"Twice");
    EXPECT_EQ(FindChildByName(big, L"twice"), first);
    FileNode *second = linkAtHead(L"TWICE");
    EXPECT_EQ(FindChildByName(big, L"twice"), second);
    FileNode *third = NewFileNode(L"twice");
    third->existsOnDisk = 1;
    LinkChildNode(big, third);
    // The third node went in through LinkChildNode and is found ahead of the two linked by hand,
    // so it precedes them in child order.
    EXPECT_EQ(FindChildByName(big, L"Twice"), third);
    // A node is unlinked before it is freed, so that its neighbours and the lookup do not keep a
    // pointer to it. The order is third, second, first, and after each removal the next one must
    // be found, until the name is gone.
    UnlinkChildNode(third);
    FreeFileNode(third);
    EXPECT_EQ(FindChildByName(big, L"Twice"), second);
    UnlinkChildNode(second);
    FreeFileNode(second);
    EXPECT_EQ(FindChildByName(big, L"Twice"), first);
    UnlinkChildNode(first);
    FreeFileNode(first);
    EXPECT_EQ(FindChildByName(big, L"Twice"), nullptr);
    // An original file is still found after all the linking and unlinking.
    EXPECT_NE(FindChildByName(big, L"f299.BIN"), nullptr);
    EXPECT_TRUE(TreesConsistent());
}

}  // namespace

// The copy run benchmark (not a test; run by bench.sh): whole runs of large plans on the
// simulated dock with file views (NTFS to NTFS, FAT32 to FAT32, FAT32 to NTFS). It measures
// the program rather than the simulation: the time of each step, split into the
// simulation's device time and the program's own; per copied file the volume reads and
// writes, the vendor commands and the metadata bytes; and from those counts a projection
// for a real dock next to a host copy's, with the link rate, disk rate and command round
// trip given to it.
//
// Environment (set by bench.sh): COPYRUN_BENCH_PLANS ("files:MiB,..."), COPYRUN_BENCH_KINDS
// ("7,32,32>7": NTFS or FAT32 on both sides, FAT32 to NTFS), COPYRUN_BENCH_LINK_MBS,
// COPYRUN_BENCH_DISK_MBS, COPYRUN_BENCH_RTT_MS, COPYRUN_BENCH_SHORT_MS (a run shorter than
// this is repeated: the median of three), COPYRUN_BENCH_HOST (1: also time the host's cp -a
// between ntfs-3g mounts), COPYRUN_BENCH_CACHE (a Unix folder keeping the fresh images of
// each plan between runs).
#include "app/engine/tests/copyrunview/viewfixture.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace viewruntest;

namespace {

// --- Device calls of the program and the simulation's time behind them ---

struct DeviceCounts {
    uint64_t reads = 0, writes = 0;            // calls on the run's volume handles
    uint64_t readBytes = 0, writtenBytes = 0;  // bytes of those calls
    double deviceMs = 0;                       // time inside every device call
};
// The device hooks have fixed system signatures and can carry no context, so they add to this
// global. RunPlan zeroes it just before the run.
DeviceCounts Counts;

// What the device bindings held before the timed hooks took their place. RunPlan sets all three
// before it installs the hooks, which call through them.
BOOL(WINAPI *SimReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
BOOL(WINAPI *SimWriteBelow)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
BOOL(WINAPI *SimIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

// Only differences between two calls mean anything. The counter's frequency is fixed while the
// system runs, so it is asked for once.
double NowMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Without a context table, before the preparation or after the release, no handle counts. The
// callers search only after they have taken the time, so the search is not charged to the device.
bool IsRunVolume(HANDLE h)
{
    if (!RunVolumeContexts || h == INVALID_HANDLE_VALUE)
        return false;
    for (int i = 0; i < kRunLetterCount; ++i)
        if (RunVolumeContexts[i].volumeHandle == h)
            return true;
    return false;
}

// Time is taken for every handle, but calls and bytes are counted only for the run's volumes. The
// figures per file thus leave out other reads, while deviceMs covers them all.
BOOL WINAPI TimedReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    const double start = NowMs();
    BOOL ok = SimReadFile(h, buffer, count, done, overlapped);
    Counts.deviceMs += NowMs() - start;
    if (IsRunVolume(h)) {
        ++Counts.reads;
        // A failed call still counts as a read but adds no bytes, and neither does a call without
        // a place for the byte count.
        Counts.readBytes += ok && done ? *done : 0;
    }
    return ok;
}

BOOL WINAPI TimedWriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    const double start = NowMs();
    BOOL ok = SimWriteBelow(h, buffer, count, done, overlapped);
    Counts.deviceMs += NowMs() - start;
    if (IsRunVolume(h)) {
        ++Counts.writes;
        Counts.writtenBytes += ok && done ? *done : 0;
    }
    return ok;
}

// Control calls are only timed. The vendor commands among them are counted from the simulation's
// command log instead.
BOOL WINAPI TimedIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                           LPDWORD returned, LPOVERLAPPED overlapped)
{
    const double start = NowMs();
    BOOL ok = SimIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
    Counts.deviceMs += NowMs() - start;
    return ok;
}

// --- Steps of a run, timed through the message pump (which runs at every step change) ---

struct PhaseTime {
    // Elapsed time of the step; what remains after taking off deviceMs is the program's own time.
    double wallMs = 0;
    double deviceMs = 0;
};
// Keyed by step number. A step that is entered more than once adds up in one entry.
std::map<int, PhaseTime> Phases;
// -1 means that no phase is open.
int PhaseStep = -1;
double PhaseStart = 0, PhaseDeviceStart = 0;

// The device share is the growth of the running total since the phase was opened: from 120 to 450
// ms gives 330. A second call in a row does nothing, since the first leaves no phase open.
void ClosePhase()
{
    if (PhaseStep >= 0) {
        Phases[PhaseStep].wallMs += NowMs() - PhaseStart;
        Phases[PhaseStep].deviceMs += Counts.deviceMs - PhaseDeviceStart;
    }
    PhaseStep = -1;
}

// Notes a step change, then serves the queue as the program's pump does.
void RecordingPump()
{
    // A new step is noticed at the first pump call after the change, so anything done between the
    // two is still charged to the old step.
    if (int(CopyStatus.step) != PhaseStep) {
        ClosePhase();
        PhaseStep = int(CopyStatus.step);
        PhaseStart = NowMs();
        PhaseDeviceStart = Counts.deviceMs;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// An unset or empty variable gives the fallback, but text that is no number gives 0.
uint64_t EnvNumber(const char *name, uint64_t fallback)
{
    const char *text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

double EnvReal(const char *name, double fallback)
{
    const char *text = getenv(name);
    return text && *text ? atof(text) : fallback;
}

std::string EnvText(const char *name, const char *fallback)
{
    const char *text = getenv(name);
    return text && *text ? text : fallback;
}

struct Plan {
    uint64_t files, mib;
};

std::vector<Plan> PlansFromEnvironment()
{
    std::vector<Plan> plans;
    // The older single-plan form.
    if (getenv("COPYRUN_BENCH_FILES") && *getenv("COPYRUN_BENCH_FILES")) {
        // When COPYRUN_BENCH_FILES is set, this one plan is the whole list and COPYRUN_BENCH_PLANS
        // is not read.
        plans.push_back({EnvNumber("COPYRUN_BENCH_FILES", 10000), EnvNumber("COPYRUN_BENCH_MIB", 2048)});
        return plans;
    }
    std::string text = EnvText("COPYRUN_BENCH_PLANS", "1000:2048,10000:2048,50000:1024,100000:2048");
    // For "1000:2048,10000:2048" the first item ends at the comma at 9 and the next begins at 10.
    // An item without a colon is dropped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(',', at);
        std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t colon = item.find(':');
        if (colon != std::string::npos)
            plans.push_back(
                {strtoull(item.c_str(), nullptr, 10), strtoull(item.c_str() + colon + 1, nullptr, 10)});
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return plans;
}

std::vector<int> KindsFromEnvironment()
{
    // "7" NTFS to NTFS, "32" FAT32 to FAT32, "32>7" FAT32 to NTFS: source x 100 + target.
    std::vector<int> kinds;
    std::string text = EnvText("COPYRUN_BENCH_KINDS", "7,32");
    for (size_t at = 0; at < text.size();) {
        const int source = atoi(text.c_str() + at);
        size_t arrow = text.find('>', at), comma = text.find(',', at);
        // The arrow counts only when it stands before the next comma. In "7,32>7" the first item
        // sees the arrow at 4 behind the comma at 1 and becomes 707; the last has no comma, npos
        // is larger than any position, and it becomes 3207.
        const int target =
            arrow != std::string::npos && arrow < comma ? atoi(text.c_str() + arrow + 1) : source;
        kinds.push_back(source * 100 + target);
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return kinds;
}

// Figures of one run.
struct RunFigures {
    // planMs covers the AddToPlan calls and runMs the whole of RunFastCopy.
    double planMs = 0, runMs = 0;
    std::map<int, PhaseTime> phases;
    DeviceCounts counts;
    uint64_t commands = 0, copied = 0;
    // Taken from the pairs, which count whole clusters, so it is somewhat more than the sum of the
    // file sizes.
    uint64_t dataBytes = 0;
};

// Step groups of the report.
constexpr int kOsSteps[] = {kStepPrepare, kStepCreateFolders, kStepCreateFiles, kStepCheckFreeSpace};
constexpr int kViewSteps[] = {kStepEnterDockMode, kStepLeaveDockMode};
// Device time is taken off these steps to get the program's own time. Exit Copy belongs to none of
// the three groups.
constexpr int kOwnSteps[] = {kStepLoadFileSystem, kStepSearchFiles, kStepCopyFiles, kStepUpdateFileSystem};

// A step that the run never reached adds nothing.
template <size_t N>
PhaseTime Sum(const std::map<int, PhaseTime> &phases, const int (&steps)[N])
{
    PhaseTime sum;
    for (int s : steps) {
        auto it = phases.find(s);
        if (it != phases.end()) {
            sum.wallMs += it->second.wallMs;
            sum.deviceMs += it->second.deviceMs;
        }
    }
    return sum;
}

// Includes whatever the program does during its four steps outside device calls, also the handling
// of window messages by the pump.
double OwnMs(const RunFigures &f)
{
    PhaseTime own = Sum(f.phases, kOwnSteps);
    return own.wallMs - own.deviceMs;
}

class Bench : public ViewRun {
protected:
    // One whole run of a plan; the images come from the cache when they are there.
    RunFigures RunPlan(int kind, const Plan &plan, bool check, double *hostMs);
};

// Gets the images, loads the views, puts the timed hooks over the device bindings, plans and runs,
// then collects the figures and puts the bindings back. The volume check and the host's copy come
// last, outside all measured times.
RunFigures Bench::RunPlan(int kind, const Plan &plan, bool check, double *hostMs)
{
    RunFigures figures;
    // Room for the data, a quarter more, 64 MiB and 8 KiB per file: 10000 files of 2048 MiB give
    // 2048 + 512 + 64 + 78 = 2702 MiB.
    const uint32_t imageMib = uint32_t(plan.mib + plan.mib / 4 + 64 + plan.files * 8 / 1024);
    const std::string cacheRoot = EnvText("COPYRUN_BENCH_CACHE", "");
    const int sourceKind = kind / 100, targetKind = kind % 100;
    const std::string kindKey = sourceKind == targetKind
                                    ? std::to_string(sourceKind)
                                    : std::to_string(sourceKind) + "to" + std::to_string(targetKind);
    // The key holds only kinds, file count and size. After a change to the generator or the image
    // layout, the cache folder has to be emptied for the change to take effect.
    const std::string cache =
        cacheRoot.empty()
            ? std::string()
            : cacheRoot + "/" + kindKey + "-" + std::to_string(plan.files) + "-" + std::to_string(plan.mib);
    const std::string img1 = unix + "/bay1.img", img2 = unix + "/bay2.img";
    // The image of bay 2 is looked for because it is stored last, and only after bay 1 was copied
    // successfully.
    const bool cached =
        !cache.empty() && GetFileAttributesA(WinPath(cache + "/bay2.img").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (cached) {
        // The run works on copies, since it writes to them and the cached images must stay fresh.
        // Sparse copies keep the empty part of an image from taking up disk space.
        std::string out = UnixOutput("cp --sparse=always '" + cache + "/bay1.img' '" + img1 +
                                     "' && cp --sparse=always '" + cache + "/bay2.img' '" + img2 + "'");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    } else {
        const std::string fill = unix + "/fill1", script = unix + "/gen.py";
        {
            // The inner block closes the stream, so the script is completely written before Python
            // reads it.
            std::ofstream gen(WinPath(script), std::ios::binary);
            // The fixed seed gives the same sizes each time. They spread evenly by magnitude from
            // 2 KiB to 8 MiB, are scaled to the wanted total and then held within those limits, so
            // the total is only approximate. Files go round 100 folders: number 205 lands in d005.
            gen << "import os, random, sys\n"
                   "random.seed(7)\n"
                   "root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                   "sizes = [int(2048 * (4096 ** random.random())) for _ in range(count)]\n"
                   "scale = total / sum(sizes)\n"
                   "sizes = [max(2048, min(8 << 20, int(s * scale))) for s in sizes]\n"
                   "block = os.urandom(1 << 20)\n"
                   "for i, size in enumerate(sizes):\n"
                   "    folder = os.path.join(root, 'd%03d' % (i % 100))\n"
                   "    os.makedirs(folder, exist_ok=True)\n"
                   "    with open(os.path.join(folder, 'f%06d.bin' % i), 'wb') as f:\n"
                   "        left = size\n"
                   "        while left:\n"
                   "            n = min(left, len(block))\n"
                   "            f.write(block[:n])\n"
                   "            left -= n\n";
        }
        const int kinds[2] = {sourceKind, targetKind};
        // With sectors of 512 bytes this makes clusters of 4096 bytes.
        fat32SectorsPerCluster = 8;
        nameOrderFill = true;  // as a copy onto a fresh disk writes it
        MakeImages(kinds, {}, {}, imageMib,
                   "python3 '" + script + "' '" + fill + "' " + std::to_string(plan.files) + " " +
                       std::to_string(plan.mib << 20));
        // A fatal failure inside a helper leaves only that helper, so it has to be asked for here.
        // The same holds after LoadViews.
        if (HasFatalFailure())
            return figures;
        UnixOutput("rm -rf '" + fill + "'");
        if (!cache.empty()) {
            // Stored before the run touches the images, so later runs start from the same fresh
            // volumes.
            std::string out =
                UnixOutput("mkdir -p '" + cache + "' && cp --sparse=always '" + img1 + "' '" + cache +
                           "/bay1.img' && cp --sparse=always '" + img2 + "' '" + cache + "/bay2.img'");
            EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }
    LoadViews();
    if (HasFatalFailure())
        return figures;
    // The old functions must be saved before the hooks go in; otherwise a hook would find itself
    // in the pointer and call itself without end.
    SimReadFile = DeviceBinding.ReadFile;
    SimWriteBelow = DeviceBinding.WriteFile;  // the source-write counter of the fixture
    SimIoControl = DeviceBinding.DeviceIoControl;
    DeviceBinding.ReadFile = TimedReadFile;
    DeviceBinding.WriteFile = TimedWriteFile;
    DeviceBinding.DeviceIoControl = TimedIoControl;
    FileNode *p = GetOrCreateDriveRoot(L'V', 0);
    FileNode *q = GetOrCreateDriveRoot(L'W', 1);
    // The top folders are listed before the clock starts, so planMs does not include this work.
    EXPECT_EQ(ListFolder(p), 0u);
    EXPECT_EQ(ListFolder(q), 0u);
    double start = NowMs();
    for (FileNode *child = p->firstChild; child; child = child->next)
        EXPECT_EQ(AddToPlan(q, child), 0u);
    figures.planMs = NowMs() - start;

    // Everything counted so far comes from loading, listing and planning. The figures start from
    // zero here so that they describe the run alone.
    SimClearCommandLog();
    Counts = DeviceCounts();
    Phases.clear();
    PhaseStep = -1;
    SetMessagePump(RecordingPump);
    start = NowMs();
    // An expectation rather than an assertion: after a failed run the lines below must still
    // remove the pump and put the bindings back.
    EXPECT_TRUE(RunFastCopy());
    figures.runMs = NowMs() - start;
    // No further step change follows the last step, so its phase has to be closed by hand.
    ClosePhase();
    SetMessagePump(nullptr);
    figures.phases = Phases;
    figures.counts = Counts;
    figures.commands = SimCommandLog().size();
    // This count and the pair totals below describe the current run, so they are read before
    // ReleaseCopyRun.
    figures.copied = PairsCopiedByDock();
    CopyPairTotals totals;
    GetCopyPairTotals(&totals);
    figures.dataBytes = totals.bytesToCopy;
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(PairsLeft(), 0u);
    // Without this the next RunPlan could save the timed hooks as the functions below them.
    DeviceBinding.ReadFile = SimReadFile;
    DeviceBinding.WriteFile = SimWriteBelow;
    DeviceBinding.DeviceIoControl = SimIoControl;
    ReleaseCopyRun();
    if (check) {
        std::string result = Check(2, targetKind);
        EXPECT_NE(result.find("rc=0"), std::string::npos) << result;
    }
    // The host's copy of the same files between ntfs-3g mounts onto a fresh volume.
    if (hostMs && sourceKind == 7) {
        // The host reads unchanged source files: the cached image if there is one, otherwise the
        // image the run only read from.
        const std::string fresh = cache.empty() ? img1 : cache + "/bay1.img";
        const std::string part = unix + "/host.img", ms = unix + "/ms", mt = unix + "/mt";
        // Makes an empty NTFS volume one MiB smaller than the image and mounts the source
        // partition read-only through a loop device at 1 MiB. The time runs until the ntfs-3g
        // process of the target has ended after the unmount, so data it still held back is counted
        // too. With set -e a failed command ends the script before it prints a time.
        std::string host = UnixOutput(
            "set -e; truncate -s " + std::to_string(uint64_t(imageMib - 1) << 10) + "K '" + part +
            "'; /usr/sbin/mkntfs -Q -F -q -c 4096 '" + part + "' >/dev/null 2>&1; mkdir -p '" + ms + "' '" +
            mt + "'; loop=$(losetup -f --show -o 1048576 '" + fresh + "'); ntfs-3g -o ro $loop '" + ms +
            "'; ntfs-3g -o big_writes '" + part + "' '" + mt + "'; t0=$(date +%s%N); cp -a '" + ms + "'/. '" +
            mt + "'/; pid=$(pgrep -f \\\"ntfs-3g .*" + mt + "$\\\" | head -n 1); umount '" + mt +
            "'; while kill -0 $pid 2>/dev/null; do sleep 0.02; done; t1=$(date +%s%N); umount '" + ms +
            "'; losetup -d $loop; rm -f '" + part + "'; echo host_ms=$(( (t1 - t0) / 1000000 ))");
        size_t at = host.find("host_ms=");
        *hostMs = at == std::string::npos ? -1 : atof(host.c_str() + at + 8);
    }
    return figures;
}

// Every kind other than 7 is shown as FAT32.
const char *KindName(int kind) { return kind == 7 ? "NTFS" : "FAT32"; }

std::string PairName(int kind) { return std::string(KindName(kind / 100)) + " to " + KindName(kind % 100); }

// A missed target fails the test but does not stop it, so the rest of the report is still printed.
void Verdict(const char *what, bool met)
{
    printf("target %-76s %s\n", what, met ? "met" : "MISSED");
    EXPECT_TRUE(met) << what;
}

// Googletest skips names that begin with DISABLED_ unless it is told to run them too, which keeps
// this out of normal test runs.
TEST_F(Bench, DISABLED_Benchmark)
{
    const std::vector<Plan> plans = PlansFromEnvironment();
    const std::vector<int> kinds = KindsFromEnvironment();
    const double linkMBs = EnvReal("COPYRUN_BENCH_LINK_MBS", 40);
    const double diskMBs = EnvReal("COPYRUN_BENCH_DISK_MBS", 120);
    const double rttMs = EnvReal("COPYRUN_BENCH_RTT_MS", 0.5);
    const double shortMs = EnvReal("COPYRUN_BENCH_SHORT_MS", 120000);
    const bool timeHost = EnvNumber("COPYRUN_BENCH_HOST", 0) != 0;
    // One hour, since making and checking images of several GiB can take long.
    unixTimeoutMs = 3600000;
    printf("projection: link %.0f MB/s, disk %.0f MB/s, command round trip %.2f ms\n", linkMBs, diskMBs,
           rttMs);
    // Own phases and planning by kind and file count, for the growth targets.
    std::map<int, std::map<uint64_t, std::pair<double, double>>> growth;
    bool first = true;
    for (int kind : kinds) {
        for (const Plan &plan : plans) {
            std::vector<RunFigures> runs;
            double hostMs = -1;
            for (int i = 0; i < 3; ++i) {
                NextCase(&first);
                // The volume check and the host's copy are done for the first repetition only;
                // both are slow and would tell the same again.
                runs.push_back(RunPlan(kind, plan, i == 0, i == 0 && timeHost ? &hostMs : nullptr));
                if (HasFatalFailure())
                    return;
                // The first run decides: if planning and running took long enough, it stays the
                // only one, otherwise there are three.
                if (runs[0].runMs + runs[0].planMs >= shortMs)
                    break;
            }
            // Sorted only after the loop, because the loop relies on the first run being at index
            // 0. The middle is index 1 of three runs or index 0 of one.
            std::sort(runs.begin(), runs.end(),
                      [](const RunFigures &a, const RunFigures &b) { return a.runMs < b.runMs; });
            const RunFigures &f = runs[runs.size() / 2];
            // Planning gets a median of its own, as the run with the middle run time need not have
            // the middle planning time.
            std::vector<double> plansMs;
            for (const RunFigures &r : runs)
                plansMs.push_back(r.planMs);
            std::sort(plansMs.begin(), plansMs.end());
            const double planMs = plansMs[plansMs.size() / 2];
            // Keeps the divisions below defined when the dock copied nothing.
            const double n = f.copied ? double(f.copied) : 1.0;
            const PhaseTime os = Sum(f.phases, kOsSteps), view = Sum(f.phases, kViewSteps);
            printf("\n== %s, %llu files, %llu MiB (median of %zu run(s))\n", PairName(kind).c_str(),
                   (unsigned long long)plan.files, (unsigned long long)plan.mib, runs.size());
            printf("plan (AddToPlan)                          %10.0f ms\n", planMs);
            printf("run                                       %10.0f ms\n", f.runMs);
            printf("  system folders and placeholders         %10.0f ms\n", os.wallMs);
            printf("  view detach and attach (lock, unlock)   %10.0f ms\n", view.wallMs);
            const std::pair<int, const char *> own[] = {{kStepLoadFileSystem, "load"},
                                                        {kStepSearchFiles, "search"},
                                                        {kStepCopyFiles, "copy"},
                                                        {kStepUpdateFileSystem, "flush"}};
            for (const auto &o : own) {
                // A step that the pump never saw has no entry and is shown as zero.
                PhaseTime t = f.phases.count(o.first) ? f.phases.at(o.first) : PhaseTime();
                printf("  %-6s program %10.0f ms, simulated devices %10.0f ms\n", o.second,
                       t.wallMs - t.deviceMs, t.deviceMs);
            }
            printf("  program's own load+search+copy+flush    %10.0f ms\n", OwnMs(f));
            const uint64_t roundTrips = f.counts.reads + f.counts.writes + f.commands;
            printf("per copied file (%llu copied by the dock):\n", (unsigned long long)f.copied);
            printf("  volume reads %.3f, volume writes %.3f, vendor commands %.3f, round trips %.3f\n",
                   f.counts.reads / n, f.counts.writes / n, f.commands / n, roundTrips / n);
            printf("  metadata read %.0f bytes, written %.0f bytes\n", f.counts.readBytes / n,
                   f.counts.writtenBytes / n);
            // A real dock: every call a round trip, metadata over the link, data at the disk
            // rate inside the dock. The host: the data over the link twice (or the disk
            // rate, whichever is slower) and about two commands per file.
            const double mb = 1e6;
            const double data = double(f.dataBytes);
            // The parts are added up, as if nothing overlapped. At the defaults 12000 round trips
            // take 6 s and 2147 MB of data 17.9 s, before metadata and the program's own time.
            const double dockS = (roundTrips * rttMs) / 1000.0 +
                                 double(f.counts.readBytes + f.counts.writtenBytes) / (linkMBs * mb) +
                                 data / (diskMBs * mb) + OwnMs(f) / 1000.0;
            // At the defaults, 2147 MB in 10000 files take the larger of 107.4 s over the link and
            // 17.9 s on the disk, plus 10 s for commands: 117.4 s.
            const double hostS = std::max(2 * data / (linkMBs * mb), data / (diskMBs * mb)) +
                                 2.0 * double(f.copied) * rttMs / 1000.0;
            printf("projection: program on a real dock %.1f s, host copy %.1f s", dockS, hostS);
            if (hostMs >= 0)
                printf(" (host cp -a between ntfs-3g mounts measured here: %.0f ms)", hostMs);
            printf("\n");
            // Keyed by file count alone, so of two plans with the same count and different sizes
            // the later one is kept.
            growth[kind][plan.files] = {OwnMs(f), planMs};
            // These two targets apply to NTFS targets only; runs onto FAT32 are reported without
            // them.
            if (kind % 100 == 7) {
                char what[200];
                snprintf(what, sizeof what, "%s %llu files: at most 1.5 device round trips per file (%.3f)",
                         PairName(kind).c_str(), (unsigned long long)plan.files, roundTrips / n);
                Verdict(what, roundTrips / n <= 1.5);
                snprintf(what, sizeof what,
                         "%s %llu files: at most 1.3 KB metadata written per file (%.0f B)",
                         PairName(kind).c_str(), (unsigned long long)plan.files, f.counts.writtenBytes / n);
                Verdict(what, f.counts.writtenBytes / n <= 1300);
            }
            // The benchmark can run for hours, and flushing shows each result as soon as it is
            // there.
            fflush(stdout);
        }
    }
    printf("\n");
    for (const auto &k : growth) {
        // Growth is judged only when plans of 10000 and of 100000 files were both measured, as in
        // the default list.
        auto ten = k.second.find(10000), hundred = k.second.find(100000);
        if (ten == k.second.end() || hundred == k.second.end())
            continue;
        char what[200];
        // The floor of 1 ms keeps a tiny time for 10000 files from blowing up the ratio.
        const double ownRatio = hundred->second.first / std::max(1.0, ten->second.first);
        snprintf(what, sizeof what, "%s: program's own phases 100k / 10k files at most 11x (%.2fx)",
                 PairName(k.first).c_str(), ownRatio);
        // Time that grows in step with the number of files gives 10, so 11 leaves a tenth for
        // noise; planning is allowed 12.
        Verdict(what, ownRatio <= 11);
        const double planRatio = hundred->second.second / std::max(1.0, ten->second.second);
        snprintf(what, sizeof what, "%s: planning 100k / 10k files at most 12x (%.2fx)",
                 PairName(k.first).c_str(), planRatio);
        Verdict(what, planRatio <= 12);
    }
}

}  // namespace

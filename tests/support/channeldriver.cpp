// Console driver of the test channel, for scripts:
//   channel.exe (--title TITLE | --pid PID) [--timeout SECONDS] [COMMAND WORDS...]
// Without a command it reads one command a line from standard input. Each reply is printed;
// the exit code is 1 as soon as a reply starts with "error" (or a wait times out), else 0.
// Besides the program's own commands (dump, click, answer, choose, drag, capture, log, ...):
//   wait NAME [KEY=VALUE...]   until the control is showing and has those fields
//   gone NAME                  until no control of that name is showing
//   close                      WM_CLOSE to the application window
//   ended                      until the application window is gone
//   sleep MS
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/channelclient.h"

using namespace testsupport;

namespace {

DWORD g_timeoutMs = 30000;

std::vector<std::string> Words(const std::string &line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

bool Matches(const ControlTree &t, const std::vector<std::string> &w)
{
    const DumpEntry *e = t.Find(w[1]);
    if (!e || !e->Flag("showing"))
        return false;
    for (size_t i = 2; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos || e->Get(w[i].substr(0, eq)) != w[i].substr(eq + 1))
            return false;
    }
    return true;
}

// Runs one command line; false on an error reply or a timeout.
bool Run(ChannelClient &client, const std::string &line)
{
    std::vector<std::string> w = Words(line);
    if (w.empty())
        return true;
    if (w[0] == "wait" && w.size() >= 2) {
        bool ok = client.WaitFor([&](const ControlTree &t) { return Matches(t, w); }, g_timeoutMs);
        printf("%s %s\n", ok ? "ok" : "error timeout waiting for", line.c_str());
        return ok;
    }
    if (w[0] == "gone" && w.size() >= 2) {
        bool ok = client.WaitFor([&](const ControlTree &t) { return !t.Showing(w[1]); }, g_timeoutMs);
        printf("%s %s\n", ok ? "ok" : "error timeout waiting for", line.c_str());
        return ok;
    }
    if (w[0] == "close") {
        PostMessageW(client.AppWindow(), WM_CLOSE, 0, 0);
        printf("ok\n");
        return true;
    }
    if (w[0] == "ended") {
        DWORD end = GetTickCount() + g_timeoutMs;
        while (IsWindow(client.AppWindow()) && static_cast<int>(end - GetTickCount()) > 0)
            Sleep(100);
        bool ok = !IsWindow(client.AppWindow());
        printf("%s\n", ok ? "ok" : "error still running");
        return ok;
    }
    if (w[0] == "sleep" && w.size() >= 2) {
        Sleep(static_cast<DWORD>(atoi(w[1].c_str())));
        return true;
    }
    std::string reply = client.Send(line);
    fputs(reply.c_str(), stdout);
    if (reply.empty() || reply.back() != '\n')
        fputc('\n', stdout);
    return reply.rfind("error", 0) != 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::wstring title;
    DWORD pid = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--title" && i + 1 < argc) {
            std::string t = argv[++i];
            title.assign(t.begin(), t.end());
        } else if (a == "--pid" && i + 1 < argc) {
            pid = static_cast<DWORD>(atoi(argv[++i]));
        } else if (a == "--timeout" && i + 1 < argc) {
            g_timeoutMs = static_cast<DWORD>(atoi(argv[++i])) * 1000;
        } else {
            break;
        }
    }
    if (title.empty() && !pid) {
        fprintf(stderr, "usage: channel (--title TITLE | --pid PID) [--timeout S] [COMMAND...]\n");
        return 2;
    }
    ChannelClient client;
    bool attached = pid ? client.AttachToProcess(pid, g_timeoutMs) : client.AttachByTitle(title, g_timeoutMs);
    if (!attached) {
        printf("error no program answers the channel\n");
        return 1;
    }
    if (i < argc) {
        std::string line;
        for (; i < argc; ++i)
            line += (line.empty() ? "" : " ") + std::string(argv[i]);
        return Run(client, line) ? 0 : 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        fflush(stdout);
        if (!Run(client, line))
            return 1;
    }
    return 0;
}

// A second process finds the first by its application window ("TApplication" and the
// title) and by its form's class and caption, and talks to the form.
#include <string>
#include "classlib/tests/windowtest.h"

using namespace windowtest;

namespace {

// FindWindowW compares the whole title, so the trailing blank has to be in both processes' copy;
// sharing the constant ensures that.
constexpr wchar_t kTitle[] = L"Layer Probe 2 ";
constexpr wchar_t kCaption[] = L"Probe Window";
constexpr UINT kQuery = 0x505;

class TFormProbe : public TForm {
public:
    explicit TFormProbe(TComponent *owner) : TForm(owner, L"TFormProbe") {}
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        // Only the pair of kQuery and 90 gives 7. Anything else goes to TForm, so the answer shows
        // that the message reached this override.
        if (msg == kQuery && wp == 90)
            return 7;
        return TForm::WndProc(msg, wp, lp);
    }
};

bool IsChild()
{
    wchar_t v[8];
    // The call returns 0 for an unset variable and the text length otherwise, so "1" gives 1.
    return GetEnvironmentVariableW(L"CLASSLIB_PROBE_CHILD", v, 8) > 0;
}

TEST(TwoProcess, SecondProcessFindsTheFirst)
{
    if (IsChild())
        GTEST_SKIP() << "runs in the first process only";
    StartWatchdog(60);
    TApplication app;
    app.SetTitle(kTitle);
    TFormProbe *form = nullptr;
    app.CreateForm(form);
    form->SetCaption(kCaption);
    form->SetBounds(10, 10, 200, 100);
    form->Show();
    ShowWindow(app.Handle(), SW_SHOWNA);

    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring cmd = std::wstring(L"\"") + exe + L"\" --gtest_filter=TwoProcess.Child";
    // The null environment argument below makes the child inherit this process's variables, so the
    // marker is set before the start. It is removed before the assertion, so a failed start leaves
    // nothing behind and Child still skips in this process.
    SetEnvironmentVariableW(L"CLASSLIB_PROBE_CHILD", L"1");
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL started =
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"CLASSLIB_PROBE_CHILD", nullptr);
    ASSERT_TRUE(started);
    // Keep answering messages while the second process looks for us.
    DWORD end = GetTickCount() + 40000;
    // The child's sent message is answered only while this thread dispatches. The signed
    // difference keeps the deadline right when the tick count wraps.
    while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           static_cast<int>(end - GetTickCount()) > 0)
        app.ProcessMessages();
    DWORD code = 99;
    // A child still running at the deadline reports STILL_ACTIVE, which is not 0 and fails the
    // test.
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << "the second process failed";
}

TEST(TwoProcess, Child)
{
    if (!IsChild())
        GTEST_SKIP() << "runs in the second process";
    HWND app = FindWindowW(L"TApplication", kTitle);
    ASSERT_NE(app, nullptr);
    HWND form = FindWindowW(L"TFormProbe", kCaption);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(GetWindow(form, GW_OWNER), app);
    EXPECT_EQ(FindWindowW(L"TForm", kCaption), nullptr);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(form, kQuery, 90, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_EQ(answer, 7u);
    DWORD pid = 0;
    GetWindowThreadProcessId(app, &pid);
    EXPECT_NE(pid, GetCurrentProcessId());
}

}  // namespace

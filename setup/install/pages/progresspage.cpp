/*
 * Runs the installation from inside the page's own Show, after a question when a newer version is
 * already present. Show sets up Cancel and the bar before it calls RunInstall, which returns only
 * when the work has ended and the next page is chosen. Page changes made during Show go through
 * SwitchInsideShow. The question's text comes from a language template whose placeholders are
 * filled by position.
 */
#include "setup/install/pages/progresspage.h"

#include "foundation/langcodes.h"
#include "foundation/textutil.h"
#include "foundation/ui/msgdialog.h"
#include "setup/common/productregistry.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupnames.h"
#include "setup/install/installpagelist.h"
#include "setup/install/installprocess.h"
#include "setup/install/pages/finalpage.h"
#include "setup/install/pages/optionspage.h"
#include "setup/install/pages/startpage.h"

namespace {

constexpr DWORD kOwnVersion = 10400;
constexpr size_t kQuestionUnits = 1024;
constexpr LANGID kFrench = 1036;

std::wstring VersionText(DWORD v)
{
    char text[32];
    FormatVersionA(text, v);
    return WidenAnsi(text);
}

// format with its "%s" placeholders filled by args in order (then empty texts) and "%%" as
// "%"; at most kQuestionUnits - 1 units.
std::wstring FillPlaceholders(const wchar_t *format, const std::wstring *args, size_t count)
{
    // For example, "%s 100%%" with the argument "A" becomes "A 100%".
    std::wstring out;
    size_t next = 0;
    for (const wchar_t *p = format; *p && out.size() < kQuestionUnits - 1; ++p) {
        if (p[0] == L'%' && p[1] == L's') {
            if (next < count)
                out += args[next];
            ++next;
            // Moves onto the second character of the pair, which the loop's own step then passes.
            ++p;
        } else if (p[0] == L'%' && p[1] == L'%') {
            out += L'%';
            ++p;
        } else {
            out += *p;
        }
    }
    // An argument is appended whole, so the last one can overshoot the limit and the text is cut
    // to 1023 units here.
    if (out.size() > kQuestionUnits - 1)
        out.resize(kQuestionUnits - 1);
    return out;
}

}  // namespace

bool clPageInstallProgress::Create()
{
    if (!CreateProgressBar(InstallPageList->frame.form))
        return false;
    SetProgressBarTop(236);
    return true;
}

void clPageInstallProgress::UpdateTexts()
{
    SetupFrame &frame = InstallPageList->frame;
    SetFrameTitle(&frame, LangText(20024));
    frame.right->SetCaption(SetupText(20005));
}

void clPageInstallProgress::Show()
{
    const DWORD installed = ReadInstalledVersion(kSetupProductKey);
    // Versions are compared as plain numbers: 10401 leads to the question, while 10400 or less is
    // replaced without asking. A No goes back to the start page before anything is installed.
    if (installed > kOwnVersion && !ConfirmReplace(installed)) {
        InstallPageList->SwitchInsideShow(InstallStartPage);
        return;
    }
    // The handler has to be in place before RunInstall, because that call takes up the rest of
    // Show.
    ShowRightButtonOnly(&InstallPageList->frame, [this](TObject *s) { CancelClick(s); });
    ShowProgressBar(true);
    RunInstall();
}

void clPageInstallProgress::Hide()
{
    ShowProgressBar(false);
    InstallPageList->frame.right->CtlSetOnClick(nullptr);
}

void clPageInstallProgress::CancelClick(TObject *) { RequestInstallCancel(); }

std::wstring ReplaceQuestionText(DWORD installedVersion)
{
    const wchar_t *format = LangText(20039);
    const char *code = CurrentLanguageCode();
    if (!format || !code)
        return std::wstring();
    const std::wstring product = L"Morvantis", installed = VersionText(installedVersion),
                       own = VersionText(kOwnVersion);
    // The placeholders carry no numbers, so a template that names the installed version first
    // needs its arguments in a different order.
    if (LanguageCodeToLangId(code) == kFrench) {
        const std::wstring args[] = {installed, product, own};
        return FillPlaceholders(format, args, 3);
    }
    const std::wstring args[] = {product, installed, own};
    return FillPlaceholders(format, args, 3);
}

bool ConfirmReplace(DWORD installedVersion)
{
    std::wstring question;
    try {
        question = ReplaceQuestionText(installedVersion);
    } catch (...) {
        // A text that cannot be built counts as Yes, and the installation goes on without a
        // question.
        return true;
    }
    return question.empty() || AskYesNo(question.c_str());
}

void ShowInstallError(DWORD code) { ShowSetupError(code); }

void RunInstall()
{
    const DWORD result =
        RunWithProgress([] { return InstallProduct(IsChecked(InstallOptionsPage->desktopBox)); });
    // The pages have different classes, so one is cast to the common base to give the conditional
    // a type. A nonzero result of any kind leads back to the start page.
    InstallPageList->SwitchInsideShow(result == 0 ? static_cast<clCustomPage *>(InstallFinalPage)
                                                  : InstallStartPage);
}

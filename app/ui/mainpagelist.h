// The main window's page controller: runs the start-up, owns the three pages and the frame's
// controls, drives the 100 ms UI timer, routes window messages, decides whether the window
// may close and carries the handlers of the caption and dialog buttons.
#pragma once
#include <windows.h>
#include "foundation/pagelist.h"
#include "foundation/ui/buttons.h"
#include "foundation/ui/formmove.h"

class TFormMorvantis;

class clMainPageList : public clCustomPageList {
public:
    // Critical-error boxes off, privileges on, Windows version detected, data folders made.
    clMainPageList();
    // Stops the device watch, then the base deletes the pages.
    ~clMainPageList() override;
    // The frame's language, the current page's texts, then the frame's layout.
    void Refresh() override;
    // Lays the frame out, then switches (Hide, UpdateTexts, Show).
    bool SetPage(clCustomPage *page) override;
    // The start-up sequence under the wait popup; false ends the program.
    virtual bool Start();

    void OnFirstActivate();
    void OnFormResize();
    void OnCloseQuery(bool &canClose);
    void OnUiTimer();
    void OnCloseClick();
    void OnMinimizeClick();
    void OnMaximizeClick();
    void OnRestoreClick();
    void OnLanguageClick();
    void OnLanguageOk();
    void OnLanguageCancel();
    void OnDiskOk();
    void OnDiskCancel();
    void OnWaitActivate();
    void OnWaitTimer();
    // After the form's own handling of every message: the dock query first, then (after
    // start-up) power and device-change messages. True when the message is answered here.
    bool RouteWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);

    TFormMorvantis *mainForm = nullptr;
    TclFormMove *moveArea = nullptr;
    FormResizeGrip grip;
    TImage *logoImage = nullptr;
    TImage *titleImage = nullptr;
    TLabel *versionLabel = nullptr;
    TImage *bannerImage = nullptr;
    TclCustomResourceImageButton *minimizeButton = nullptr;
    TclCustomResourceImageButton *maximizeButton = nullptr;
    TclCustomResourceImageButton *restoreButton = nullptr;
    TclCustomResourceImageButton *closeButton = nullptr;
    TclCustomResourceImageButton *languageButton = nullptr;
    TShape *bottomLine = nullptr;
    TLabel *pageTitleLabel = nullptr;
    TLabel *pageDescriptionLabel = nullptr;
};

// The one page controller; null before the main form is made and after it is destroyed.
extern clMainPageList *MainPageList;
// Set when the first activation of the main window has finished.
extern bool StartupDone;

// False (after its message) on a platform or Windows version the program does not accept.
bool CheckWindowsVersion();

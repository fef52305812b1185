// Fixed names of the product that both setup programs install, find and remove (8-bit).
#pragma once

// Registry subkeys, install folder name and uninstall entry name.
constexpr char kSetupProductKey[] = "ZelkMorvantis2";
constexpr char kMainProgramFile[] = "Morvantis.exe";
constexpr char kUninstallerFile[] = "Uninstall.exe";
// Application window title of a running main program (the trailing blank belongs to it).
constexpr char kMainProgramTitle[] = "Zelk Morvantis 2-Bays ";
// Name of the autostart value in the Run keys (the trailing blank belongs to it).
constexpr char kRunValueName[] = "Zelk Morvantis 2-Bays ";
// Name of the main program's shortcuts and of their Programs folder.
constexpr char kShortcutName[] = "Zelk Morvantis for 2-Bays";
constexpr char kUninstallShortcutName[] = "Uninstall";

constexpr char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kCompanyKey[] = "Software\\ZELK";

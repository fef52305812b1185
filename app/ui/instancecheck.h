// The single-instance rule of the program's entry: a running copy is found by its
// application window and brought to the front instead.
#pragma once

// The application window title by which copies of the program find each other.
extern const wchar_t kApplicationTitle[];

// True when a window of class "TApplication" with the program's title exists: it is restored
// when minimised and brought to the foreground.
bool CheckRunningInstance();
// CheckRunningInstance; when none runs, the application takes the program's title. True when
// another copy was found (this one then ends).
bool StartApplicationInstance();

/* Fixture for the import check: the same call, linked with the XP shim. */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
int main(void) { return (int)(GetTickCount64() & 1); }

/* Fixture for the import check: imports GetTickCount64 directly, as an XP-breaking build would. */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
int main(void) { return (int)(GetTickCount64() & 1); }

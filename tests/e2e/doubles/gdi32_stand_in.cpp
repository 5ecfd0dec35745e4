// The stand-in gdi32.dll: no code of its own but this entry point. Every export is a forwarder
// (gdi32_stand_in.py writes them from a gdi32's export table at build time): gdi32's own
// functions to the prefix's gdi32, copied beside it as wine_gdi32.dll, and the four kernel
// graphics entry points the program looks up to kmt_double.dll. Wine loads it in place of its
// own gdi32 for a process started with the override gdi32=n,b, so the shipped exe reaches the
// double through its ordinary lookup in gdi32. No C runtime and no imports: nothing else is
// loaded for it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI gdi32_stand_in_main(HINSTANCE, DWORD, LPVOID) { return TRUE; }

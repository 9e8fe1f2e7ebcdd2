// The user32 call wsprintfA. On Windows it is the system's own; elsewhere a
// small portable stand-in with the same name and the same formats, so that
// gauge code is written once against the Windows call.
#pragma once

#ifdef _WIN32
// user32's own; declared here rather than through <windows.h>, whose macros
// have no business in gauge sources.
extern "C" __declspec(dllimport) int __cdecl wsprintfA(char* buffer, const char* format, ...);
#else
extern "C" {
// Formats into buffer, which must hold the result: at most 1023 characters
// and the terminating zero, as the Windows call stores. Returns the number of
// characters stored, the zero not counted.
//
// Formats: %[-][#][0][width][.precision][h|l]type, where type is
//   d, i  signed decimal;  u  unsigned decimal;  x, X  hexadecimal (# adds 0x, 0X)
//   c  one character;  s  zero-terminated text ("(null)" for a null pointer)
//   C, lc, S, ls  the same from wide characters (wchar_t), non-ASCII as '?';
//   hc, hs  always narrow
//   %  a percent sign
// Width and precision are digits only (no '*'); precision is the least number
// of digits of a number, or the most characters of a text. Numbers are 32-bit
// (h reads a short, l a long cut to 32 bits); there is no floating point. An
// unknown type character is stored as it is.
int wsprintfA(char* buffer, const char* format, ...);
}
#endif

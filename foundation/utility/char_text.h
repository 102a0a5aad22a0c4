// Text functions on NUL-terminated character arrays (in place unless stated): trimming,
// case, file-name cleaning, hexadecimal and byte search.
#pragma once

#include <cstddef>

namespace libutil {

// Removes leading and trailing characters 9, 10, 13, 31 and 32; returns text.
char* TrimA(char* text);
char* RemoveLineBreaks(char* text);
int ToUpperAscii(int c);
int ToLowerAscii(int c);
// ASCII letters only; a byte from 129 to 254 leads a double-byte character whose second
// byte is left alone (a lead byte at the very end stops the walk).
char* UpperCaseMbcs(char* text);
char* LowerCaseMbcs(char* text);
// Removes the first n characters (all of them when n is the length or more).
char* EraseFront(char* text, size_t n);

// ASCII letters and digits, every byte of 128 or more, and "$%'-_@{}()~!#&. ".
bool IsFileNameChar(int c);
// dst must hold strlen(src) + 1 bytes. Characters outside the file-name set become blanks.
void SanitizeFileNameA(const char* src, char* dst, bool trim);
// As for file names, but blank, "/", "\" and a ":" in second position stay, and every
// other character becomes "_".
void SanitizePathA(const char* src, char* dst);

char HexDigitUpper(int n);
int HexValueA(int c);
int HexValueFast(int c);
// Upper-case hexadecimal of len bytes into out (2 x len + 1 bytes); empty for null data.
void BytesToHexA(const unsigned char* data, char* out, size_t len);
// Two digits per byte of out (len bytes), never read past the text's end: a final lone
// digit is its byte's value, bytes after the text are 0; null text zero-fills out.
void HexToBytesA(const char* hex, unsigned char* out, size_t len);
// Right-aligned: the text's last digits fill out's last bytes, missing leading digits are 0.
void HexToBytesPadded(const char* hex, unsigned char* out, size_t len);
// The first position within len bytes where the whole NUL-terminated needle occurs, or null.
const char* FindBytes(const char* buffer, const char* needle, size_t len);

}  // namespace libutil

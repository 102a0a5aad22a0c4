// The in-process 7-Zip command entry. It reads the argument vector of the 7-Zip command line
// (argument 0 is the program path and is dropped) and drives the codec library:
//   x <archive> -o<folder> [-p<password>] [-y]   extract with full paths, overwriting
//   a <archive> <folder>/* [-p<password>] [-m<name>=<value>]...   make a 7z archive
// Arguments are native UTF-8. Results reach the result callback (2, 8, 255, 260, 261, 262)
// and the percent done the progress callback, one call at a time; the exit code is 7-Zip's
// (0 ok, 2 fatal error, 7 command-line error, 8 out of memory, 255 break). One run at a time.
#pragma once

#include "package/alone_console.h"

int AloneMain(int argc, char** argv, void* context, AloneResultCallback onResult, AloneProgressCallback onProgress);

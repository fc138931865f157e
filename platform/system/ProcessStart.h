// What the process sets up before anything else runs, so that its standard streams and
// the files it writes fail by error codes rather than by descriptors taken over or by a
// signal that ends the run with its output lost.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later gets one of them; a closed standard output counts as a failed one
// (Console). Ignores SIGPIPE and SIGXFSZ: a write to a closed pipe or past the file-size
// limit then fails with EPIPE or EFBIG and the run goes on. Call first thing in main.
void prepareProcess();

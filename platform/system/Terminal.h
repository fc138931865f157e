// Whether the process's standard output and standard error are terminals, and how wide
// the standard error's terminal is. Asks the system each time; throws nothing.
#pragma once

class Terminal {
public:
    static bool standardOutputIsTerminal();
    static bool standardErrorIsTerminal();
    // The columns of standard error's terminal; 0 when it is none or does not say.
    static unsigned standardErrorColumns();
};

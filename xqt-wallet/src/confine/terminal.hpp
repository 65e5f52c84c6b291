// The terminal the user types on: once a command handles outside bytes, nothing it does can read
// what is typed there (an answer to a forged "re-enter your seed phrase", say).
#pragma once

namespace xqt::confine {

// At start-up, before anything is confined: a standard input that is a terminal is replaced by
// /dev/null (no command reads standard input), and a standard output or error that is a terminal
// is reopened write-only, with the status flags it had (non-blocking, append), so that every byte
// written and every terminal test (colour) stays as it was. A pipe or a file is left as it is:
// its open file is shared with the parent, whose offset a new one would not follow. Best effort:
// a terminal that cannot be reopened (another user's, after su) stays as it was.
void stop_reading_the_terminal();

}  // namespace xqt::confine

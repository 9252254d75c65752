#pragma once
// Requests to stop sent by signal (SIGTERM, SIGHUP, SIGINT) while the full
// screen owns the terminal. The handler only notes the signal and wakes the
// key loop through a pipe; the key loop throws StopRequested, which unwinds
// through the owners of the windows, the terminal and the tables like any
// other failure. Ctrl+C typed in raw mode is a key, not a signal.

#include <csignal>

#include "base/errors.h"

class StopRequested : public MessageError {
public:
    explicit StopRequested(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Catches the stop signals while it lives and puts back the handlers it
// found. One at a time.
class StopSignals {
public:
    // Throws MessageError when the signals cannot be caught.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Becomes readable when a stop signal has come.
    int wakeDescriptor() const;
};

// Holds the stop signals back until a StopSignals catches them (it lets them
// through once its handlers are in place), so that a stop sent while a full
// screen is being prepared (its tables opened, a new one made) is not lost
// to the default action, which would end the program with nothing cleaned
// up. A program that never starts the screen ends with them held.
void holdStopSignals();

// Throws StopRequested when a stop signal came while a StopSignals lives.
void throwIfStopRequested();

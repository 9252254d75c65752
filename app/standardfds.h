#pragma once
// The standard descriptors at the start of the program.

// Puts something harmless on each of standard input, output and error that
// the program was started without (schedulers and daemons start programs
// with them closed): otherwise the next file the program opens takes that
// number, and text meant for the closed stream lands in it. What is put
// there is opened for reading only, so a write to a closed standard output
// still fails and is reported, and the report never vanishes unnoticed.
// Failures are ignored: the engine keeps its own files above these numbers
// in any case.
void guardStandardDescriptors() noexcept;

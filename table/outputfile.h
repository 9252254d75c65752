#pragma once
// A file that is written whole before it takes the place of another: the
// bytes go to a new hidden file beside the target, made as the engine makes
// the temporaries of a table it stores (`.NAME.tavtmp-XXXXXX`, never an
// existing file, never through a symbolic link), and only `place` puts it
// over the target, durable before and after the rename. A file that is never
// placed is removed, and the target is left as it was.
//
// Only a report is ever replaced: the target must be nothing yet, or a
// regular file, its name no symbolic link, that the user may write, and
// neither a table's name nor a table's work file, nor (asked again just
// before the rename) a file the run read. The new file takes the old one's
// permission bits without set-user-ID, set-group-ID and sticky, or those of a
// new file (0666 less the umask); its owner is the user who runs the program.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine.h"

class OutputFile {
public:
    // Refuses a target that is not a report's, then makes the temporary
    // beside it, on the file system given (the engine session's, as given
    // to it). `target` is a path as the file system takes it. Throws
    // FileError (the target and the reason) when it refuses or cannot.
    OutputFile(std::string target, xbase::FileSystem& fs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Appends the bytes: 0, or the system's error number of the failure.
    int append(std::string_view bytes);
    // Makes the temporary durable with its permissions, asks again whether
    // the target may be replaced (and is none of the files `read`), and
    // renames it over the target. Throws FileError, the temporary removed and
    // the target as it was, when any step fails or the target is refused.
    void place(const std::vector<xbase::FileIdentity>& read = {});
    // Removes the temporary; the target stays as it was.
    void discard();

private:
    xbase::FileSystem& fs_;
    std::string target_;
    std::string temporary_;
    std::unique_ptr<xbase::File> file_;
    std::uint64_t size_ = 0;
};

// Removes every temporary (an --output file's, a table's being stored) and
// every lock file the program made and has not yet put in place or removed:
// for a process that a stop signal ends. May be called from a signal handler.
void removeUnplacedFiles() noexcept;

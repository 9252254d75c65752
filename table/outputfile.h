#pragma once
// A file that is written whole before it takes the place of another: the
// bytes go to a new hidden file beside the target, made as the engine makes
// the temporaries of a table it stores (`.NAME.tavtmp-XXXXXX`, never an
// existing file, never through a symbolic link), and only `place` puts it
// over the target, with the target's permissions (a new file's, 0666 less
// the umask, where there is none), durable before and after the rename. A
// file that is never placed is removed, and the target is left as it was.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xbase {
class File;
}

class OutputFile {
public:
    // Makes the temporary beside `target`, a path as the system takes it.
    // Throws FileError (the target and the reason) when it cannot.
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Appends the bytes: 0, or the system's error number of the failure.
    int append(std::string_view bytes);
    // Gives the temporary the target's permissions, makes it durable and
    // renames it over the target. Throws FileError, the
    // temporary removed, when any step fails.
    void place();
    // Removes the temporary; the target stays as it was.
    void discard();

private:
    std::string target_;
    std::string temporary_;
    std::unique_ptr<xbase::File> file_;
    std::uint64_t size_ = 0;
};

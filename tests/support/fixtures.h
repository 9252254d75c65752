#pragma once
// Test fixtures: temporary directories and xBase files written byte by byte,
// independent of the engine under test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file below the directory, making its parent directories.
    std::string write(const std::string& relative, const Bytes& bytes) const;
    std::string write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

Bytes readFile(const std::string& path);

struct FieldSpec {
    std::string name;
    char type;
    std::uint8_t length;
    std::uint8_t decimals = 0;
};

// A table as its bytes: header, descriptors, 0x0D, records, 0x1A. Records
// are given as their text without the deletion flag, which `deleted` sets.
struct Dbf {
    std::uint8_t version = 0x03;
    std::vector<FieldSpec> fields;
    std::vector<std::string> records;
    std::vector<bool> deleted;
    std::uint8_t flags = 0;           // header byte 28
    std::uint8_t languageDriver = 0;  // header byte 29: the code page of its texts
    bool visualFox = false;           // 263-byte backlink, displacements
    bool wideCharacters = false;      // a 'C' field's decimals are its length's high byte
    bool endMarker = true;
    long recordCountOverride = -1;  // header's record count, when not the real one

    Bytes bytes() const;
    std::size_t recordLength() const;
    std::size_t headerLength() const;
};

// Turns CCYYMMDD etc. into fixed-width record text: pads or cuts to width.
std::string pad(const std::string& text, std::size_t width);

// Directory holding the shared sample tables, or empty when it is absent.
std::string corpusDirectory();

}  // namespace fixtures

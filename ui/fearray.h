#pragma once
// An array of integers whose element access outside its bounds throws
// MessageError "FEArray: range error". Holds the allowed keys of a key entry.

#include <cstddef>
#include <string_view>
#include <vector>

class FEArray {
public:
    explicit FEArray(std::size_t count = 0) : elements_(count, 0) {}
    // One element per character, the character's code 0..255.
    explicit FEArray(std::string_view text);

    std::size_t count() const { return elements_.size(); }
    int& operator[](long index);
    int operator[](long index) const;
    bool contains(long value) const;

private:
    std::vector<int> elements_;
};

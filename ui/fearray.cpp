/*
 * Builds an integer array from a text, one element per character code, and bounds-checks both
 * element accessors, throwing MessageError outside 0..count-1; contains searches linearly.
 */
#include "ui/fearray.h"

#include <algorithm>

#include "base/errors.h"

FEArray::FEArray(std::string_view text) {
    elements_.reserve(text.size());
    // The unsigned char cast keeps codes 128..255 positive, so a code such as 0xE9 matches a key
    // code of 233.
    for (char c : text) elements_.push_back(static_cast<unsigned char>(c));
}

int& FEArray::operator[](long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size()) throw MessageError("FEArray: range error");
    return elements_[static_cast<std::size_t>(index)];
}

int FEArray::operator[](long index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size()) throw MessageError("FEArray: range error");
    return elements_[static_cast<std::size_t>(index)];
}

bool FEArray::contains(long value) const {
    return std::find(elements_.begin(), elements_.end(), value) != elements_.end();
}

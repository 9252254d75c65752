#pragma once
// The fields of a table to be made (Session::create).

#include <string>
#include <string_view>
#include <vector>

namespace xbase {

struct FieldDef {
    std::string name;  // upper case, no trailing blanks, at most 10 characters
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

class FieldDefList {
public:
    void add(std::string_view name, char type, int length, int decimals);
    const std::vector<FieldDef>& entries() const { return entries_; }

private:
    std::vector<FieldDef> entries_;
};

}  // namespace xbase

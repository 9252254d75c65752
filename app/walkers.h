#pragma once
// The walk over the host's tables: a profile lists areas, an area lists
// directories, a directory lists entries. Each walker handles the failures of
// its own table: the table is closed, the message becomes a report line, and
// the walk goes on with the next row of the walker above.

#include <string>

class StatApplication;

class ProfileWalker {
public:
    ProfileWalker(StatApplication& app, std::string name) : app_(app), name_(std::move(name)) {}
    void walk();

private:
    StatApplication& app_;
    std::string name_;
};

class AreaWalker {
public:
    AreaWalker(StatApplication& app, std::string name) : app_(app), name_(std::move(name)) {}
    void walk();

private:
    StatApplication& app_;
    std::string name_;
};

class DirectoryWalker {
public:
    DirectoryWalker(StatApplication& app, std::string name) : app_(app), name_(std::move(name)) {}
    void walk();

private:
    StatApplication& app_;
    std::string name_;
};

#pragma once
// The tables and memo files the engine's tests share (core/engine_test.cpp,
// and core/engine_posix_test.cpp for what needs POSIX), written byte by byte.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/fixtures.h"
#include "xbase/engine.h"

namespace enginetest {

using fixtures::Bytes;
using fixtures::Dbf;

// Three entries of a directory table.
inline Dbf entries() {
    Dbf t;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', 6}};
    t.records = {"0119950101   100", "1019941231    25", "01              "};
    return t;
}

// What opening the table says when it fails: its message and reason; empty
// when it opens.
struct OpenFailure {
    std::string text, reason;
};

inline OpenFailure openFailure(xbase::Session& session, const std::string& path) {
    try {
        session.open(path);
    } catch (const xbase::Error& e) {
        return {e.what(), e.reason()};
    }
    return {};
}

// A dBASE III memo file holding one text, written byte by byte.
inline Bytes dbt3(const std::string& text) {
    Bytes b(512, 0);
    b[0] = 2;
    Bytes block(text.begin(), text.end());
    block.push_back(0x1A);
    block.push_back(0x1A);
    block.resize(512, 0);
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// A table with a memo file: the text of record 1 is "old", record 2 has none.
inline Dbf memoTable() {
    Dbf t;
    t.version = 0x83;
    t.fields = {{"NAME", 'C', 3}, {"NOTES", 'M', 10}};
    t.records = {"abc         1", "def          "};
    return t;
}

inline void setMemo(xbase::Table& table, const std::string& text) {
    xbase::Field& notes = *table.field("NOTES");
    table.setMemoLength(notes, text.size());
    std::memcpy(table.memoBuffer(notes), text.data(), text.size());
}

inline std::set<std::string> namesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace enginetest

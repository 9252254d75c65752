#pragma once
// The walk over the host's tables: a profile lists areas, an area lists
// directories, a directory lists entries. The walk drives the columns and
// tells a report sink what it finds; it writes no text of its own. Each
// walker handles the failures of its own table: the table is closed, the
// message goes to the sink, and the walk goes on with the next row of the
// walker above.

#include <cstdint>
#include <string>
#include <vector>

#include "report/columns.h"
#include "report/sink.h"

class DataBase;
class EngineSession;
class MessageError;

// The level of the walk a table belongs to.
enum class WalkLevel { profile, area, directory };

// Told of every failure the walk makes a message of, with the table it arose
// in (or the table whose row named it), before the message reaches the sink;
// and of what the walk counts as it always has but an operator may want to
// mend, which the report does not show.
class FailureWatch {
public:
    virtual ~FailureWatch() = default;
    virtual void failed(WalkLevel level, const DataBase& table, const MessageError& failure) = 0;
    // Once per table, or per row of an area table: `what` says what is
    // there and what is needed.
    virtual void noticed(const DataBase& table, const std::string& what) = 0;
};

// What every walker of one run shares: where the host's tables are, the
// columns, whether directories are shown, and the sink.
class ReportWalk {
public:
    ReportWalk(EngineSession& session, std::string basePath, ColumnList& columns, bool showDirectories,
               ReportSink& sink)
        : session_(session),
          basePath_(std::move(basePath)),
          columns_(columns),
          showDirectories_(showDirectories),
          sink_(sink) {}

    EngineSession& session() { return session_; }
    const std::string& basePath() const { return basePath_; }
    ColumnList& columns() { return columns_; }
    bool showDirectories() const { return showDirectories_; }
    ReportSink& sink() { return sink_; }
    // Who is told of the failures, besides the sink; none by default.
    void watchFailures(FailureWatch* watch) { watch_ = watch; }
    void failed(WalkLevel level, const DataBase& table, const MessageError& failure) {
        if (watch_ != nullptr) watch_->failed(level, table, failure);
    }
    void noticed(const DataBase& table, const std::string& what) {
        if (watch_ != nullptr) watch_->noticed(table, what);
    }
    // The columns' counts, in column order.
    ColumnCounts counts();
    // Memory the directory walker keeps from one window of records to the next.
    std::vector<std::uint32_t>& scratch() { return scratch_; }

private:
    EngineSession& session_;
    std::string basePath_;
    ColumnList& columns_;
    bool showDirectories_;
    ReportSink& sink_;
    FailureWatch* watch_ = nullptr;
    std::vector<Count> counts_;
    std::vector<std::uint32_t> scratch_;
};

// Reports a profile with all its areas, or the single area, as the start
// says (nothing when it names neither), from begin to end.
void walkReport(ReportWalk& walk, const ReportStart& start);

class ProfileWalker {
public:
    ProfileWalker(ReportWalk& walk, std::string name) : walk_(walk), name_(std::move(name)) {}
    void walk();

private:
    ReportWalk& walk_;
    std::string name_;
};

// Where a table's name comes from: typed by the operator, or read from a
// row of another table, when it must not lead out of the base directory.
enum class NameFrom { Operator, Table };

class AreaWalker {
public:
    // `nameCodePage`: that of the table the name was read from (0: it names
    // none), or kCommandLineText.
    AreaWalker(ReportWalk& walk, std::string name, int nameCodePage, NameFrom from)
        : walk_(walk), name_(std::move(name)), nameCodePage_(nameCodePage), from_(from) {}
    void walk();

private:
    ReportWalk& walk_;
    std::string name_;
    int nameCodePage_;
    NameFrom from_;
};

// The row of an open table that names another table.
struct NamingRow {
    const DataBase* table = nullptr;  // none: the name came from elsewhere
    unsigned long number = 0;
};

class DirectoryWalker {
public:
    // `codePage`: that of the area table naming the directory (0: unknown);
    // `namedAt`: its row that does.
    DirectoryWalker(ReportWalk& walk, std::string area, std::string name, int codePage = 0, NamingRow namedAt = {})
        : walk_(walk), area_(std::move(area)), name_(std::move(name)), codePage_(codePage), namedAt_(namedAt) {}
    void walk();

private:
    ReportWalk& walk_;
    std::string area_;
    std::string name_;
    int codePage_ = 0;
    NamingRow namedAt_;
};

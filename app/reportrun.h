#pragma once
// One report run: what a parsed command line asks for, over the host below
// the settings' base directory. The run owns its columns, made fresh from the command line,
// so nothing of one run is left in the next.

#include <cstdint>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/settings.h"
#include "report/columns.h"
#include "report/sink.h"
#include "report/walkers.h"
#include "table/database.h"

class ReportRun {
public:
    ReportRun(const CommandLine& commandLine, const Settings& settings);

    const std::string& basePath() const { return basePath_; }
    ColumnList& columns() { return columns_; }
    const ColumnList& columns() const { return columns_; }
    bool showDirectories() const { return showDirectories_; }

    // Walks the profile or the area the command line names and gives the sink
    // the report from its beginning to its end. `today` is the day the report
    // is dated.
    // `watch`, when given, is told of every failure of the walk.
    void walk(EngineSession& session, ReportSink& sink, std::uint32_t today, FailureWatch* watch = nullptr);

private:
    std::string profile_;  // empty when none is named
    std::string area_;
    std::vector<ColumnSpec> asked_;
    std::string basePath_;
    ColumnList columns_;
    bool showDirectories_;
};

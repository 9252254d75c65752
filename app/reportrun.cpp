#include "app/reportrun.h"

#include "report/walkers.h"

ReportRun::ReportRun(const CommandLine& commandLine, const Settings& settings)
    : profile_(commandLine.profile),
      area_(commandLine.area),
      asked_(commandLine.columns),
      basePath_(settings.basePath),
      showDirectories_(commandLine.showDirectories) {
    for (const ColumnSpec& asked : asked_) columns_.push_back(makeColumn(asked));
}

void ReportRun::walk(EngineSession& session, ReportSink& sink, std::uint32_t today, FailureWatch* watch) {
    ReportStart start;
    start.columns = asked_;
    start.today = today;
    // A run that names neither a profile nor an area reports nothing: the
    // text report is empty, the other formats are whole reports of nothing,
    // so that a script reading them sees where they end.
    if (!profile_.empty()) {
        start.profile = profile_;
    } else if (!area_.empty()) {
        start.area = area_;
    }
    ReportWalk walk(session, basePath_, columns_, showDirectories_, sink);
    walk.watchFailures(watch);
    walkReport(walk, start);
}

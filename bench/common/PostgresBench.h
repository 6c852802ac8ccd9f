#pragma once

// What the sync-server benchmarks share: a step that must succeed, and psql on the private cluster.
#include "CorvanelSync/Tests/Server/PostgresCluster.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pgbench {

// Ends the bench, saying why, when `run` failed.
inline void must(const corvanel::test::ProgramRun& run, const char* what) {
    if (run.status != 0) {
        std::fprintf(stderr, "bench: %s failed: %s\n", what, run.output.c_str());
        std::exit(1);
    }
}

// psql as the cluster's administrator on `database`, running one meta-command or statement.
inline corvanel::test::ProgramRun psql(corvanel::test::PostgresCluster& cluster, const std::string& database,
                                       const std::string& command) {
    return corvanel::test::runProgram(
        {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", database, "-c", command},
        {"PATH=/usr/bin:/bin", "LC_ALL=C", "PGHOST=" + cluster.socketFolder(),
         "PGPORT=" + std::to_string(cluster.port()),
         "PGUSER=" + std::string(corvanel::test::PostgresCluster::administrator),
         "PGPASSFILE=" + (cluster.folder() / "passfile").string()});
}

} // namespace pgbench

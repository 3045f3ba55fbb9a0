// pgcluster start DIR | stop DIR: the PostgreSQL cluster the tests of one CTest run share.
#include <cstdio>
#include <cstring>
#include <exception>

#include "pgcluster.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: pgcluster start|stop DIR\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "start") == 0) {
            auto cluster = pgtest::PgCluster::start(argv[2]);
            std::printf("PostgreSQL test cluster on 127.0.0.1:%d\n", cluster->port());
            cluster.release();  // keeps running for the tests; `stop` ends it
        } else {
            pgtest::PgCluster::attach(argv[2])->stop();
            std::printf("PostgreSQL test cluster stopped\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pgcluster %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}

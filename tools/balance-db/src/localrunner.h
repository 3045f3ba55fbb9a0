#pragma once
// Runs statements on a local database file through the translator (bstore::Executor).

#include <memory>
#include <string>

#include "statementrunner.h"

namespace bstore {
class Database;
class Executor;
}  // namespace bstore

class LocalRunner : public StatementRunner {
public:
    explicit LocalRunner(bstore::Database& db);
    ~LocalRunner() override;
    PrintableResult run(std::string_view statement) override;
    std::string explain(std::string_view statement);

private:
    std::unique_ptr<bstore::Executor> executor_;
};

// Runs the statement corpus: each entry is translated and executed against a database built from
// the real schema with the fixture rows booked through the ledger rules. Each statement runs
// inside a savepoint that is rolled back, so every one sees the same fixture.
#include <bstore/database.h>
#include <bstore/executor.h>
#include <bstore/ledger.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string id;
    std::string text;
};

std::vector<Entry> readEntries(const std::string& file)
{
    std::ifstream in(std::string(CORPUS_DIR) + "/" + file);
    std::vector<Entry> entries;
    std::string line;
    const std::string marker = "-- @@ ";
    while (std::getline(in, line)) {
        if (line.rfind(marker, 0) == 0) {
            std::string rest = line.substr(marker.size());
            entries.push_back({rest.substr(0, rest.find(' ')), {}});
        } else if (!entries.empty()) {
            if (!entries.back().text.empty())
                entries.back().text += "\n";
            entries.back().text += line;
        }
    }
    for (auto& e : entries) {
        while (!e.text.empty() && (e.text.back() == '\n' || e.text.back() == ' '))
            e.text.pop_back();
    }
    return entries;
}

void PrintTo(const Entry& entry, std::ostream* os) { *os << entry.id; }

class Corpus : public ::testing::TestWithParam<Entry> {
protected:
    static void SetUpTestSuite()
    {
        path_ = (std::filesystem::temp_directory_path() / ("corpus-" + std::to_string(::getpid()) + ".db")).string();
        std::filesystem::remove(path_);
        db_ = new bstore::Database(path_);
        db_->init();
        executor_ = new bstore::Executor(*db_);
        for (const Entry& row : readEntries("fixture.sql")) {
            try {
                executor_->run(row.text);
            } catch (const std::exception& e) {
                fixtureError_ += row.id + ": " + e.what() + "\n";
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete executor_;
        delete db_;
        std::filesystem::remove(path_);
        std::filesystem::remove(path_ + "-wal");
        std::filesystem::remove(path_ + "-shm");
    }

    static inline std::string path_;
    static inline bstore::Database* db_ = nullptr;
    static inline bstore::Executor* executor_ = nullptr;
    static inline std::string fixtureError_;
};

TEST(CorpusFiles, FixtureAndStatementsArePresent)
{
    EXPECT_GT(readEntries("fixture.sql").size(), 50u);
    EXPECT_GT(readEntries("statements.sql").size(), 200u);
}

TEST_P(Corpus, TranslatesAndRuns)
{
    ASSERT_TRUE(fixtureError_.empty()) << fixtureError_;
    const Entry& entry = GetParam();
    db_->exec("SAVEPOINT corpus");
    try {
        const bstore::ResultSet result = executor_->run(entry.text);
        if (result.kind == sqlt::StatementKind::Select) {
            EXPECT_EQ(result.columns.size(), result.types.size());
            for (const auto& row : result.rows)
                ASSERT_EQ(row.size(), result.columns.size());
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << entry.id << ": " << e.what() << "\n" << entry.text;
    }
    db_->exec("ROLLBACK TO corpus");
    db_->exec("RELEASE corpus");
}

TEST(CorpusLedger, FixtureAndEveryStatementLeaveAConsistentLedger)
{
    const auto path = (std::filesystem::temp_directory_path() / ("corpus-all-" + std::to_string(::getpid()) + ".db")).string();
    std::filesystem::remove(path);
    {
        bstore::Database db(path);
        db.init();
        bstore::Executor executor(db);
        for (const Entry& row : readEntries("fixture.sql"))
            executor.run(row.text);
        for (const Entry& entry : readEntries("statements.sql")) {
            try {
                executor.run(entry.text);
            } catch (const std::exception&) {
                // Refusals are the ledger doing its job; consistency is what is checked here.
            }
        }
        const auto report = bstore::verifyLedger(db.handle());
        std::string problems;
        for (const auto& p : report.problems)
            problems += p + "\n";
        EXPECT_TRUE(report.ok()) << problems;
        EXPECT_GT(report.bookedDetails, 0);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
}

std::string entryName(const ::testing::TestParamInfo<Entry>& info)
{
    std::string name;
    for (char c : info.param.id)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Statements, Corpus, ::testing::ValuesIn(readEntries("statements.sql")), entryName);

} // namespace

// Client data set figures on 200,000 settlement-detail-like rows:
//  - heap per row after loading vs the raw size of the values (8 bytes per number or
//    date, 2 bytes per UTF-16 unit of text, nothing for NULL);
//  - local sort vs std::sort of the same values;
//  - filter time;
//  - appending and posting 100,000 and 400,000 rows (natural order, and with a local index
//    on a rising key), with the ratio of the two times (linear: 4x).
// Usage: bench_dataset [rows]

#include <platform/clientdataset.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace platform;

namespace {

// Answers the data set with one row set built beforehand, so that open() is timed without a
// database behind it. The command text is ignored, and the remaining overrides do nothing beyond
// returning a plain default.
class CannedServer : public RemoteServer {
public:
    explicit CannedServer(RowSet rs) : m_rs(std::move(rs)) {}
    RowSet query(const QString&, int) override { return m_rs; }
    qint64 execute(const QString&, int) override { return 0; }
    ApplyResult apply(const ApplyRequest&) override { return {}; }
    void startTransaction() override {}
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    QDateTime serverTime() override { return QDateTime::currentDateTime(); }

private:
    RowSet m_rs;
};

// Blocks in use in the arena plus the large blocks glibc maps on their own.
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Resident memory of the process (pages actually touched).
double residentBytes() {
    // The second number in statm is the resident size in pages, turned into bytes below at 4096
    // each. If the file cannot be opened or fewer than two numbers parse, the result is 0.
    FILE* f = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0;
}

// Runs `f` the given number of times and keeps the shortest time, since other load on the machine
// can lengthen a run but not shorten it. Whatever `f` does is timed, including any setup inside
// it.
template <typename F>
double bestMs(int runs, F&& f) {
    // Larger than any real time, so the first run always replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Builds `n` rows of 17 fields and adds up in `rawBytes` what their values take at the sizes given
// at the top. Values go into a row by position, so the order of the `r <<` lines must match the
// order of the field() calls; a field added in one place needs its value at the same place in the
// other.
RowSet makeRows(int n, double& rawBytes) {
    RowSet rs;
    auto field = [&](const char* name, FieldType t) {
        rs.fields << FieldDef{QString::fromLatin1(name), t, true, false};
    };
    field("GUID", FieldType::String);
    field("BALANCE_DATE", FieldType::DateTime);
    field("BALANCE_TYPE", FieldType::String);
    field("BALANCE_PRE_CONFIRM_MONEY", FieldType::Float);
    field("REMARK", FieldType::String);
    field("BILL_CODE", FieldType::String);
    field("BALANCE_CONFIRM_MONEY", FieldType::Float);
    field("BALANCE_CUR_MONEY", FieldType::Float);
    field("SOURCE_TYPE", FieldType::String);
    field("CENTER_NAME", FieldType::String);
    field("SITE_NAME", FieldType::String);
    field("BALANCE_BACK_CONFIRM_MONEY", FieldType::Float);
    field("BALANCE_ORDER", FieldType::Integer);
    field("BL_CONFIRM", FieldType::Integer);
    field("BALANCE_MAN", FieldType::String);
    field("OPERATA_DATE", FieldType::DateTime);
    field("CONFIRM_MAN", FieldType::String);
    rs.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    const QStringList types = {QStringLiteral("收中转费"), QStringLiteral("存款"),       QStringLiteral("罚款"),
                               QStringLiteral("派件费"),   QStringLiteral("支付宝充值"), QStringLiteral("转入"),
                               QStringLiteral("转出"),     QStringLiteral("扫描费")};
    // A fixed seed gives the same rows on each run, so figures from two runs can be compared.
    // Adding or moving a draw changes the values that follow it.
    QRandomGenerator rng(42);
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    rawBytes = 0;
    // Passes the value through while counting it: a text of 10 UTF-16 units adds 20 bytes. A bare
    // QVariant() in the loop skips both helpers, which is how NULL comes to count as nothing.
    auto text = [&](const QString& s) {
        rawBytes += 2.0 * double(s.size());
        return QVariant(s);
    };
    auto num = [&](const QVariant& v) {
        rawBytes += 8;
        return v;
    };
    rs.rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        Row r;
        r.reserve(rs.fields.size());
        // Drawn once per row and used for both names below, so a site keeps to one center: site 47
        // gives center 47 % 20 = 7 each time it turns up.
        const int site = int(rng.bounded(2000));
        // Amounts from -10000.00 to 9999.99 in steps of a cent. A draw of 250 gives (250 -
        // 1000000) / 100 = -9997.50.
        const double money = double(qint64(rng.bounded(2000000)) - 1000000) / 100.0;
        // The row number fills the first 8 hex digits, which keeps the keys distinct whatever the
        // random 12 digits are. The text is 33 units long, so it adds 66 raw bytes.
        r << text(QStringLiteral("{%1-4A2B-8C3D-%2}")
                      .arg(i, 8, 16, QLatin1Char('0'))
                      .arg(rng.generate64() & 0xFFFFFFFFFFFF, 12, 16, QLatin1Char('0'))
                      .toUpper());
        r << num(base.addSecs(qint64(rng.bounded(86400 * 365))));
        r << text(types[int(rng.bounded(types.size()))]);
        r << num(money * 3);
        // About three remarks in ten are NULL; the others carry a random number, which gives many
        // distinct texts. In a NULL row the second draw is skipped as well.
        r << (rng.bounded(10) < 3 ? QVariant() : text(QStringLiteral("备注%1号运单").arg(rng.bounded(100000))));
        r << text(QString::number(100000000000LL + qint64(rng.bounded(899999999))));
        r << num(money) << num(money);
        r << text(QStringLiteral("用户"));
        r << text(QStringLiteral("第%1中心").arg(site % 20));
        r << text(QStringLiteral("上海浦东第%1站").arg(site));
        r << num(money * 2);
        r << num(qint64(i));
        r << num(qint64(rng.bounded(2)));
        r << text(QStringLiteral("张三%1").arg(rng.bounded(500)));
        r << (rng.bounded(2) ? QVariant() : num(base.addSecs(qint64(rng.bounded(86400 * 365)))));
        // CONFIRM_MAN is NULL in each row. The value is still appended, because the row must hold
        // 17 entries to line up with the fields.
        r << QVariant();
        rs.rows << r;
    }
    return rs;
}

// Appends `n` rows of a few fields to an empty data set, each posted; milliseconds.
double appendMs(int n, bool sorted) {
    ClientDataSet cds;
    cds.createDataSet({FieldDef{QStringLiteral("BALANCE_ORDER"), FieldType::Integer, true, false},
                       FieldDef{QStringLiteral("SITE_NAME"), FieldType::String, true, false},
                       FieldDef{QStringLiteral("BALANCE_CONFIRM_MONEY"), FieldType::Float, true, false}});
    // The rising key puts each new row after those already in the index, so this measures keeping
    // an index up to date when additions go at its end.
    if (sorted) {
        cds.addIndex(QStringLiteral("ByOrder"), {QStringLiteral("BALANCE_ORDER")});
        cds.setIndexName(QStringLiteral("ByOrder"));
    }
    // Built before the timer starts, so that making the text is not counted in the append time.
    const QString site = QStringLiteral("上海浦东第7站");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        cds.append();
        // Fields are set by number, following the order given to createDataSet: 0 is the order, 1
        // the site, 2 the money.
        cds.setFieldValue(0, qint64(i));
        cds.setFieldValue(1, site);
        cds.setFieldValue(2, double(i % 1000) / 100.0);
        cds.post();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // The rows are never saved, so each posted row should still count as one change. A mismatch
    // means the time was taken over the wrong amount of work; it is reported but does not stop the
    // run.
    if (cds.recordCount() != n || cds.changeCount() != n)
        std::printf("append: expected %d rows, the data set holds %d\n", n, cds.recordCount());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A count below 1000, or text that atoi reads as 0, becomes 1000.
    const int n = argc > 1 ? std::max(1000, atoi(argv[1])) : 200000;
    double raw = 0;
    const size_t before = heapInUse();
    RowSet rs = makeRows(n, raw);
    // Taken while `rs` is the one holder of the rows, before the server gets them, so it is the
    // cost of the QVariant form that is printed for comparison.
    const size_t rowSetHeap = heapInUse() - before;
    CannedServer server(rs);
    // Lets go of the local rows; the server's member keeps what open() needs. This must come
    // before the baselines below, or memory given back here would be mixed into the growth.
    rs = RowSet();

    ClientDataSet cds;
    cds.setRemoteServer(&server);
    cds.setCommandText(QStringLiteral("select * from tab_balance_detail"));
    const double r0 = residentBytes();
    // The server's rows are already in the heap here and are still there at `h1`, so they cancel
    // out and the difference is what open() added.
    const size_t h0 = heapInUse();
    QElapsedTimer t;
    t.start();
    cds.open();
    const double loadMs = double(t.nsecsElapsed()) / 1e6;
    const size_t h1 = heapInUse();
    const double r1 = residentBytes();
    // Both readings become double before the subtraction, as an unsigned difference would wrap if
    // the heap had shrunk.
    const double perRow = (double(h1) - double(h0)) / n;
    std::printf("rows: %d, fields: %d\n", n, cds.fieldCount());
    std::printf("load: %.1f ms\n", loadMs);
    std::printf("raw data: %.1f bytes/row\n", raw / n);
    std::printf("data set heap growth on open: %.1f bytes/row (%.2fx raw)\n", perRow, perRow / (raw / n));
    std::printf("data set resident memory growth on open: %.1f bytes/row (%.2fx raw)\n", (r1 - r0) / n,
                (r1 - r0) / raw);
    std::printf("data set buffers by its own count: %.1f bytes/row (%.2fx raw)\n", double(cds.storageBytes()) / n,
                double(cds.storageBytes()) / raw);
    std::printf("for comparison, the QVariant rows from the server: %.1f bytes/row (%.2fx raw)\n",
                double(rowSetHeap) / n, double(rowSetHeap) / raw);

    // Sorting: the same values through std::sort.
    const int siteField = cds.fieldIndex(QStringLiteral("SITE_NAME"));
    const int moneyField = cds.fieldIndex(QStringLiteral("BALANCE_CONFIRM_MONEY"));
    const int dateField = cds.fieldIndex(QStringLiteral("BALANCE_DATE"));
    std::vector<QString> names;
    std::vector<double> amounts;
    std::vector<qint64> dates;
    // Reads the values out in natural order, before an index is set, so that std::sort starts from
    // the same sequence as the data set. Dates become whole seconds, which compare as plain
    // integers.
    for (int r = 0; r < n; ++r) {
        names.push_back(cds.textAt(r, siteField));
        amounts.push_back(cds.valueAt(r, moneyField).toDouble());
        dates.push_back(cds.valueAt(r, dateField).toDateTime().toSecsSinceEpoch());
    }
    auto stdSort = [](auto values) {
        return bestMs(3, [&] {
            // Each run needs a fresh unsorted copy, or the second and third would sort data
            // already in order. The copying is inside the timed part.
            auto copy = values;
            std::sort(copy.begin(), copy.end());
        });
    };
    const double stdNames = stdSort(names), stdAmounts = stdSort(amounts), stdDates = stdSort(dates);
    // Times the switch from natural order to the sorted one. Clearing the index name first makes
    // each of the three runs start from the same order, so a figure holds both switches. The four
    // calls below reuse one index name with different fields; `desc` runs parallel to `fields`.
    auto cdsSort = [&](const QStringList& fields, const QList<bool>& desc) {
        cds.addIndex(QStringLiteral("SortIndexEh"), fields, desc);
        return bestMs(3, [&] {
            cds.setIndexName(QString());
            cds.setIndexName(QStringLiteral("SortIndexEh"));
        });
    };
    const double natural = bestMs(3, [&] { cds.setIndexName(QString()); });
    const double sNames = cdsSort({QStringLiteral("SITE_NAME")}, {});
    const double sAmounts = cdsSort({QStringLiteral("BALANCE_CONFIRM_MONEY")}, {true});
    const double sDates = cdsSort({QStringLiteral("BALANCE_DATE")}, {});
    const double sMulti = cdsSort({QStringLiteral("SITE_NAME"), QStringLiteral("BALANCE_DATE")}, {false, true});
    std::printf("back to natural order: %.1f ms (included in the sort figures below)\n", natural);
    std::printf("sort by text  SITE_NAME:             %7.1f ms, std::sort of the QStrings %7.1f ms (%.2fx)\n", sNames,
                stdNames, sNames / stdNames);
    std::printf("sort by float money (descending):    %7.1f ms, std::sort of the doubles %7.1f ms (%.2fx)\n", sAmounts,
                stdAmounts, sAmounts / stdAmounts);
    std::printf("sort by date BALANCE_DATE:           %7.1f ms, std::sort of the dates   %7.1f ms (%.2fx)\n", sDates,
                stdDates, sDates / stdDates);
    std::printf("sort by SITE_NAME, BALANCE_DATE desc: %6.1f ms\n", sMulti);
    // The filters below are timed in natural order, without the last sort index.
    cds.setIndexName(QString());

    // Filters.
    auto filterMs = [&](const char* text) {
        cds.setFiltered(false);
        cds.setFilter(QString::fromUtf8(text));
        int count = 0;
        const double ms = bestMs(3, [&] {
            cds.setFiltered(false);
            cds.setFiltered(true);
            count = cds.recordCount();
        });
        std::printf("filter %-45s %7.1f ms, %d rows\n", text, ms, count);
    };
    filterMs("SITE_NAME='上海浦东第7站' ");
    filterMs("BL_CONFIRM=1 and BALANCE_TYPE='存款' ");
    // The field name is in lower case here, while the data set declares it as SITE_NAME.
    filterMs("site_name in ('上海浦东第1站','上海浦东第2站')");
    // No generated remark equals 'x', so the second half is decided by whether the remark is NULL
    // and how the filter compares that.
    filterMs("BALANCE_CONFIRM_MONEY>0 OR REMARK<>'x'");

    // The ratio shows how the cost grows: 4x the rows should take about 4x the time, while a cost
    // that grew with the square of the rows would take 16x. The target is printed and does not
    // affect the exit code.
    for (const bool sorted : {false, true}) {
        const double small = appendMs(100000, sorted), large = appendMs(400000, sorted);
        std::printf(
            "append+post %s: 100,000 rows %7.1f ms, 400,000 rows %7.1f ms (%.2fx time for 4x rows, "
            "target <= 4.5x)\n",
            sorted ? "with a local index on a rising key" : "in natural order", small, large, large / small);
    }
    return 0;
}

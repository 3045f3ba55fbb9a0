// Reading a 100,000-row xlsx into an entry grid's data set (every row through append, the
// defaults after insert and a check before post), beside python3-openpyxl reading the same
// file in read-only mode, in the same run. With the form test support built (tests on), the
// same file also goes into 结算明细导入 itself on a fresh database: its defaults (GUID, server
// time, login) and its checks (type list, waybill rule, sign, the left-the-network lookup), and is
// saved by the form's own save (the partial save: each row its own savepoint, the refused ones back
// in the grid), beside the bulk-booking rate the ledger bench measures, timed in the same run.
//
//   bench_import [rows [file]]   (default 100000 rows; the file is kept when named)
#include <importexcel/importexcel.h>

#include <companions/gridexport.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

#ifdef BENCH_WITH_FORM
#include <formtest/formtestenvironment.h>
#include <platform/messageservice.h>

#include "bulkbooking.h"
#include "frame_DataView.h"
#include "ufrm_ExcelBalanceDetail.h"
#endif

namespace {

const char* kOpenpyxl =
    "import sys, time\n"
    "t = time.perf_counter()\n"
    "import openpyxl\n"
    "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
    "n = 0\n"
    "for row in wb.worksheets[0].iter_rows(values_only=True):\n"
    "    n += 1\n"
    "print(n, time.perf_counter() - t)\n";

QString python() {
    // Debian's interpreter, where python3-openpyxl installs.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As balance-host starts: the time zone named once, so local times do not re-read it.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("rows.xlsx"));

    gridexport::ExportTable table;
    using FT = remote::FieldType;
    // The entry grid's own titles, so the mapping is found by header names.
    table.columns = {{QStringLiteral("开户站点"), 90, {}, FT::String},
                     {QStringLiteral("结算类型"), 80, {}, FT::String},
                     {QStringLiteral("结算金额"), 80, QStringLiteral("#,##0.00"), FT::Float},
                     {QStringLiteral("运单编号"), 110, {}, FT::String},
                     {QStringLiteral("备注"), 160, {}, FT::String},
                     {QStringLiteral("日期"), 130, {}, FT::DateTime}};
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0));
    for (int i = 0; i < rows; ++i)
        table.rows << QVariantList{QStringLiteral("网点%1").arg(i % 200),
                                   i % 3 ? QStringLiteral("罚款") : QStringLiteral("奖励"),
                                   (i % 997) * 1.25 + 0.5,
                                   QStringLiteral("88%1").arg(i, 10, 10, QLatin1Char('0')),
                                   QStringLiteral("第%1行 \"备注\"").arg(i),
                                   start.addSecs(i * 7)};
    QString error;
    if (!gridexport::writeXlsx(table, file, &error)) {
        std::fprintf(stderr, "cannot write the sample: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("file: %d rows, %.1f MB xlsx\n", rows, QFileInfo(file).size() / 1e6);

    // The entry grid.
    platform::ClientDataSet cds;
    cds.createDataSet({{QStringLiteral("GUID"), FT::String},
                       {QStringLiteral("SITE_NAME"), FT::String},
                       {QStringLiteral("BALANCE_TYPE"), FT::String},
                       {QStringLiteral("BALANCE_CONFIRM_MONEY"), FT::Float},
                       {QStringLiteral("BILL_CODE"), FT::String},
                       {QStringLiteral("REMARK"), FT::String},
                       {QStringLiteral("BALANCE_DATE"), FT::DateTime}});
    platform::DataSource source;
    source.setDataSet(&cds);
    platform::DBGridEh grid;
    grid.setDataSource(&source);
    grid.setColumns({platform::DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("开户站点")),
                     platform::DBGridColumn(QStringLiteral("BALANCE_TYPE"), QStringLiteral("结算类型")),
                     platform::DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("结算金额"))
                         .format(QStringLiteral("#,##0.00")),
                     platform::DBGridColumn(QStringLiteral("BILL_CODE"), QStringLiteral("运单编号")),
                     platform::DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注")),
                     platform::DBGridColumn(QStringLiteral("BALANCE_DATE"), QStringLiteral("日期"))});
    cds.afterInsert = [](platform::ClientDataSet& ds) {
        ds.setValue(QStringLiteral("GUID"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    };
    cds.beforePost = [](platform::ClientDataSet& ds) {
        return !ds.asString(QStringLiteral("SITE_NAME")).trimmed().isEmpty() &&
               ds.asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")) != 0;
    };

    // Three rounds, each measure interleaved with the others so that a change in the machine's
    // load meets them alike; the best of each is printed.
    const int kRounds =
        qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3;
    const QString py = python();
    double pyMs = 1e300, oursMs = 1e300, readMs = 0, appendMs = 0;
    QString pyRows;
    bool withPython = !py.isEmpty();
    QElapsedTimer t;
#ifdef BENCH_WITH_FORM
    double formMs = 1e300, saveMs = 1e300, bulkRate = 0;
    int formRows = 0, formRefused = 0, saveRefused = 0;
    qint64 savedRows = 0;
    QString total, saveMessage;
    // The types of the file open to hand entry; accounts at the center for every site of the
    // file but the last, whose rows the save refuses and gives back.
    FormTestEnvironment env(QStringLiteral(
        "INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES "
        "('罚款', '收罚款', '罚款', 1, 0, 3), ('奖励', '奖励', '奖励', 1, 1, 4);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 198) "
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) SELECT 'divido', '网点' || i, 1 FROM n;"));
    env.login(FormTestEnvironment::centerLogin());
    // The ledger bench's bulk booking on a database of its own, beside the form's saves.
    bstore::Database bulk(dir.filePath(QStringLiteral("bulk.db")).toStdString());
    bulk.init();
    ledgerbench::prepareAccounts(bulk);
#endif
    for (int round = 0; round < kRounds; ++round) {
        cds.cancelUpdates();  // the last round's rows, never saved
        t.restart();
        const importexcel::ReadResult read = importexcel::readSpreadsheet(file);
        const double readRound = t.nsecsElapsed() / 1e6;
        if (!read.ok) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(read.error));
            return 1;
        }
        const QList<importexcel::TargetField> targets = importexcel::targetFields(grid);
        const importexcel::ColumnMapping mapping = importexcel::guessMapping(targets, read.sheet.headers);
        t.restart();
        const importexcel::ImportReport report = importexcel::appendRows(cds, targets, read.sheet, mapping);
        const double appendRound = t.nsecsElapsed() / 1e6;
        if (readRound + appendRound < oursMs) {
            oursMs = readRound + appendRound;
            readMs = readRound;
            appendMs = appendRound;
        }
        if (round == 0)
            std::printf("plain data set: %d rows in the data set, %d refused\n", cds.recordCount(),
                        int(report.refused.size()));

#ifdef BENCH_WITH_FORM
        {
            auto* form = new Tfrm_ExcelBalanceDetail;
            platform::DBGridEh& entry = *form->DataView1->DataViewGrid;
            t.restart();
            const importexcel::ReadResult again = importexcel::readSpreadsheet(file);
            const QList<importexcel::TargetField> formTargets = importexcel::targetFields(entry);
            const importexcel::ColumnMapping formMapping = importexcel::guessMapping(formTargets, again.sheet.headers);
            form->Import.importing = true;
            const importexcel::ImportReport formReport =
                importexcel::appendRows(*form->cds, formTargets, again.sheet, formMapping);
            form->Import.importing = false;
            form->DataView1DSStateChange();
            entry.invalidateFooters();
            total = entry.footerText(2, 1);
            formMs = std::min(formMs, t.nsecsElapsed() / 1e6);
            formRows = form->cds->recordCount();
            formRefused = int(formReport.refused.size());
            if (round == 0)
                std::printf("结算明细导入: %d rows in the grid, %d refused, %d fields mapped, footer %s\n", formRows,
                            formRefused, int(formMapping.size()), qPrintable(total));

            // The form's save: the change log applied through the server core, the refused rows back.
            const QString count = QStringLiteral("select count(*) from tab_balance_detail where balance_site='divido'");
            const qint64 before = env.scalar(count).toLongLong();
            env.answer(platform::MessageService::Button::Ok);
            t.restart();
            form->Button1Click();
            saveMs = std::min(saveMs, t.nsecsElapsed() / 1e6);
            saveRefused = form->cds->recordCount();
            savedRows = env.scalar(count).toLongLong() - before;
            saveMessage = env.lastMessage();
            delete form;
        }
        bulkRate =
            std::max(bulkRate, ledgerbench::bookInBulk(bulk, "led" + std::to_string(round) + "-", 100000, 1000, 1));
#endif
        if (withPython) {
            QProcess p;
            p.start(py, {QStringLiteral("-c"), QString::fromLatin1(kOpenpyxl), file});
            if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                withPython = false;
            } else {
                const QStringList out = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char(' '));
                pyMs = std::min(pyMs, out.value(1).toDouble() * 1000.0);
                pyRows = out.value(0);
            }
        }
    }

    std::printf("best of %d rounds\n", kRounds);
    std::printf("ours: read %.0f ms + append/post %.0f ms = %.0f ms\n", readMs, appendMs, oursMs);
#ifdef BENCH_WITH_FORM
    std::printf("ours into 结算明细导入 (its defaults and checks): %.0f ms\n", formMs);
    const double saveRate = (formRows - saveRefused) / (saveMs / 1000.0);
    std::printf("save of 结算明细导入: %.0f ms (%lld rows booked, %d refused back in the grid: \"%s\")\n", saveMs,
                savedRows, saveRefused, qPrintable(saveMessage));
    std::printf("bulk booking (the ledger bench's run: 100000 rows, batches of 1000): %.0f rows/s\n", bulkRate);
    std::printf("ratio: save of the form / bulk booking = %.0f / %.0f rows/s = %.2fx (target >= 0.5x)\n", saveRate,
                bulkRate, saveRate / bulkRate);
#endif
    if (!withPython) {
        std::printf("openpyxl: skipped (python3-openpyxl is not installed: apt-get install python3-openpyxl)\n");
        return 0;
    }
    std::printf("openpyxl read-only, rows iterated: %s in %.0f ms (import of the module included)\n",
                qPrintable(pyRows), pyMs);
    std::printf("ratio: openpyxl read alone / our whole import = %.2fx (target >= 2x)\n", pyMs / oursMs);
#ifdef BENCH_WITH_FORM
    std::printf("ratio: openpyxl read alone / our import into the form = %.2fx (target >= 2x)\n", pyMs / formMs);
#endif
    return 0;
}

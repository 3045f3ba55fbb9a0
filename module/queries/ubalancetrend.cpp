/*
 * Draws the confirmed balance of one account over a period, with two amounts as dashed level lines
 * and the snapshots as dots, and passes the chart on for saving and printing. The constructor
 * builds the controls, fills in the period and ends with a first Query, which needs the edits, the
 * chart view and the label to exist. Query checks the period, loads two result sets and only then
 * swaps in a new chart, so a failed query leaves the old one on screen.
 */
#include "ubalancetrend.h"

#include "formscaffold.h"
#include "uchartoutput.h"
#include "uformservices.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/messageservice.h>

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Fixed width and ordered from year to second, so texts in this form sort in time order.
const QString DateFormat = u"yyyy-MM-dd HH:mm:ss"_s;
}

TBalanceTrend::TBalanceTrend(QWidget* parent, platform::RemoteServer* server, const Account& account,
                             const QDateTime& from, const QDateTime& to)
    : QDialog(parent), m_server(server), m_account(account) {
    setObjectName(u"frm_BalanceTrend"_s);
    setWindowTitle(u"余额走势"_s);
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    DBDateTimeEditEh1 = NewControl<platform::DBDateTimeEditEh>(this, u"DBDateTimeEditEh1"_s);
    DBDateTimeEditEh2 = NewControl<platform::DBDateTimeEditEh>(this, u"DBDateTimeEditEh2"_s);
    DBDateTimeEditEh1->setText(from.toString(DateFormat));
    DBDateTimeEditEh2->setText(to.toString(DateFormat));
    btnQuery = NewButton(this, u"btnQuery"_s, u"查询"_s, Qt::StrongFocus, [this] { Query(); });
    btnPrint = NewButton(this, u"btnPrint"_s, u"打印"_s, Qt::StrongFocus, [this] { print(); });
    btnPng = NewButton(this, u"btnPng"_s, u"导出PNG"_s, Qt::StrongFocus, [this] {
        const QString file = QFileDialog::getSaveFileName(this, windowTitle(), QString(), u"PNG (*.png)"_s);
        // A cancelled file dialog returns an empty name, and nothing is saved.
        if (!file.isEmpty()) SavePng(file);
    });
    btnPdf = NewButton(this, u"btnPdf"_s, u"导出PDF"_s, Qt::StrongFocus, [this] {
        const QString file = QFileDialog::getSaveFileName(this, windowTitle(), QString(), u"PDF (*.pdf)"_s);
        if (!file.isEmpty()) SavePdf(file);
    });
    AddCaptioned(top, u"开始"_s, DBDateTimeEditEh1);
    AddCaptioned(top, u"结束"_s, DBDateTimeEditEh2);
    for (QPushButton* b : {btnQuery, btnPrint, btnPng, btnPdf}) top->addWidget(b);
    top->addStretch(1);
    layout->addLayout(top);
    m_chart = new QChart;
    m_chart->setTitle(account.site + u" @ "_s + account.center + u" 确认余额"_s);
    ChartView = new QChartView(m_chart, this);
    ChartView->setObjectName(u"ChartView"_s);
    ChartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(ChartView, 1);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(u"lblInfo"_s);
    layout->addWidget(lblInfo);
    Query();
}

// Returns false for a reversed period or a failed load, with chart, counts and label unchanged,
// and true once the new chart is in place.
bool TBalanceTrend::Query() {
    const QString from = DBDateTimeEditEh1->text(), to = DBDateTimeEditEh2->text();
    // A comparison of texts, which works because DateFormat pads with zeros: day 09 sorts before
    // day 10. Equal times pass.
    if (from > to) {
        platform::MessageService::instance().warning(u"详细：开始时间不能晚于结束时间！"_s, windowTitle());
        return false;
    }
    // Both sets live only for this call; their values are copied into the series below.
    platform::ClientDataSet details, snapshots;
    details.setReadOnly(true);
    snapshots.setReadOnly(true);
    details.setRemoteServer(m_server);
    snapshots.setRemoteServer(m_server);
    // The line series joins its points in the order they are appended, so the order by decides the
    // path of the line. Only rows with bl_confirm=1 are drawn.
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/ t.BALANCE_DATE,t.BALANCE_BACK_CONFIRM_MONEY from "
        u"tab_balance_detail t where t.center_name=");
    sql.text(m_account.center)
        .add(u" and t.site_name=")
        .text(m_account.site)
        .add(u" and t.bl_confirm=1 and t.balance_date between ")
        .date(from)
        .add(u" and ")
        .date(to)
        .add(u" order by t.balance_order");
    SqlText snap(u"select s.SELECT_TIME,s.BALANCE_TIME from Tab_Balance_Time_Site s where s.CENTER_NAME=");
    snap.text(m_account.center)
        .add(u" and s.SITE_NAME=")
        .text(m_account.site)
        .add(u" and s.Select_Time between ")
        .date(from)
        .add(u" and ")
        .date(to)
        .add(u" order by s.Select_Time");
    // Both loads share one guard, so a failure of either ends the query before the old chart is
    // touched.
    const bool ok = Guarded(this, [&] {
        details.setCommandText(sql);
        details.open();
        snapshots.setCommandText(snap);
        snapshots.open();
    });
    if (!ok) return false;
    // A new chart each time: the view owns and frees the old one.
    QChart* previous = m_chart;
    m_chart = new QChart;
    m_chart->setTitle(previous->title());
    ChartView->setChart(m_chart);
    // The view lets go of the previous chart when it gets a new one, so it is deleted here, after
    // its title has been taken over.
    delete previous;
    auto* balance = new QLineSeries;
    balance->setName(u"确认余额"_s);
    balance->setPointsVisible(true);
    balance->setPen(QPen(QColor(30, 90, 200), 2));
    // The driver may deliver a date value or a text. DateFormat is 19 characters long, so cutting
    // the text there drops fractions of a second that would make the parse fail.
    const auto msecs = [](const QVariant& v) {
        const QDateTime t = v.typeId() == QMetaType::QDateTime
                                ? v.toDateTime()
                                : QDateTime::fromString(v.toString().left(19), DateFormat);
        return t.toMSecsSinceEpoch();
    };
    // The range starts from both level amounts and zero, so these stay in view even when no row is
    // found. Amounts of 500 and -200 start it at -200 to 500, and the rows can only widen it.
    double low = std::min({m_account.watchMoney, m_account.closeMoney, 0.0});
    double high = std::max({m_account.watchMoney, m_account.closeMoney, 0.0});
    for (details.first(); !details.eof(); details.next()) {
        const double money = details.asFloat(u"BALANCE_BACK_CONFIRM_MONEY"_s);
        // The series takes doubles, which hold millisecond times of this size exactly.
        balance->append(double(msecs(details.value(u"BALANCE_DATE"_s))), money);
        low = std::min(low, money);
        high = std::max(high, money);
    }
    auto* marks = new QScatterSeries;
    marks->setName(u"月度快照"_s);
    marks->setMarkerSize(10);
    for (snapshots.first(); !snapshots.eof(); snapshots.next()) {
        const double money = snapshots.asFloat(u"BALANCE_TIME"_s);
        marks->append(double(msecs(snapshots.value(u"SELECT_TIME"_s))), money);
        // Snapshots widen the range as well, or a dot away from the line could fall outside the
        // chart.
        low = std::min(low, money);
        high = std::max(high, money);
    }
    // The time axis and the level lines span the requested period, not the times of the rows
    // found, so gaps at either end stay visible.
    const double start = double(QDateTime::fromString(from, DateFormat).toMSecsSinceEpoch());
    const double end = double(QDateTime::fromString(to, DateFormat).toMSecsSinceEpoch());
    // Two points at the same amount make a horizontal line across the whole period.
    auto level = [&](const QString& name, double money, const QColor& colour) {
        auto* line = new QLineSeries;
        line->setName(name);
        line->append(start, money);
        line->append(end, money);
        QPen pen(colour);
        pen.setStyle(Qt::DashLine);
        pen.setWidth(2);
        line->setPen(pen);
        return line;
    };
    QList<QXYSeries*> all = {balance, level(u"警戒金额"_s, m_account.watchMoney, QColor(230, 140, 0)),
                             level(u"关闭金额"_s, m_account.closeMoney, Qt::red), marks};
    auto* x = new QDateTimeAxis;
    x->setFormat(u"MM-dd HH:mm"_s);
    x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(start)), QDateTime::fromMSecsSinceEpoch(qint64(end)));
    auto* y = new QValueAxis;
    // Five percent of the span, but at least 1: -200 to 500 gets 35 on each side and becomes -235
    // to 535. If all amounts are 0 the axis runs from -1 to 1 instead of having no height.
    const double margin = std::max(1.0, (high - low) * 0.05);
    y->setRange(low - margin, high + margin);
    // Works from the range just set and may widen it, so it has to follow setRange.
    y->applyNiceNumbers();  // ticks at round amounts a clerk reads at a glance
    y->setLabelFormat(u"%.0f"_s);
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    // A series can be attached only to axes its chart already holds, and only after it has joined
    // that chart, hence the order here. The chart owns the series and axes from then on, and
    // deleting it in the next Query frees them.
    for (QXYSeries* s : all) {
        m_chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // Counted from the series, so the label reports what is drawn.
    m_points = int(balance->count());
    m_snapshots = int(marks->count());
    lblInfo->setText(u"明细 %1 笔，快照 %2 个"_s.arg(m_points).arg(m_snapshots));
    return true;
}

bool TBalanceTrend::SavePng(const QString& file) {
    return SaveChartPng(ChartView, file);
}

// The window title goes along with the chart, unlike in SavePng.
bool TBalanceTrend::SavePdf(const QString& file) {
    return SaveChartPdf(ChartView, windowTitle(), file);
}

void TBalanceTrend::print() {
    PrintChart(ChartView, this);
}

/*
 * Builds and runs the summary bill per account, shows it on the first page and fetches the details
 * behind a cell on the second. Settlement-type groups are loaded once at start; each query
 * combines them with center, site, period and area list into one statement. The query keeps its
 * center and filter in BillCenter and BillFilter, and the detail statement is built from those, so
 * details match the bill on screen even after the inputs change. The groups must therefore be
 * loaded before a query, and a query run before details can be listed.
 */
#include "ufrm_BalanceQry2.h"

#include "ubillcommon.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/inistorage.h>
#include <platform/messageservice.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace bills;
using platform::ClientDataSet;
using namespace Qt::StringLiterals;

namespace {

// Empty means the program's own folder; AreaNameIniPath tests this on each call, so a new folder
// counts only for forms created afterwards.
QString g_areaIniFolder;

// Start and end text must parse with this mask before a query is sent.
const QString Mask = u"yyyy-MM-dd HH:mm:ss"_s;
// By-day mode needs a start strictly later than this moment. With the time fixed at 00:00:00,
// 2013-05-01 itself is refused and 2013-05-02 is the first day accepted.
const QDateTime ByDayFrom(QDate(2013, 5, 1), QTime(0, 0));

// Takes the date from the first ten characters of the box. The result is an invalid QDate when
// they do not parse, so callers that compute with it must check first.
QDate DateOf(const platform::DBDateTimeEditEh* box) {
    return QDate::fromString(box->text().left(10), u"yyyy-MM-dd"_s);
}

}  // namespace

QString AreaNameIniPath() {
    const QString folder = g_areaIniFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_areaIniFolder;
    return QDir(folder).filePath(u"WindowsIni/AreaName.ini"_s);
}

void SetAreaNameIniFolder(const QString& folder) {
    g_areaIniFolder = folder;
}

// The order matters: the data sets exist before buildLayout binds the pages to them, and
// FormCreate comes last because it fills the controls made there.
Tfrm_BalanceQry2::Tfrm_BalanceQry2(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_Balance_Radio"_s);
    SetCaption(FormCaption);
    cdsSum = NewDataSet(this, u"cdsSum"_s, true);
    cds = NewDataSet(this, u"cds"_s, true);
    buildLayout();
    // A newly opened bill may cover another period, so the remembered cell is forgotten. Otherwise
    // the same site and column would keep showing the previous bill's details.
    cdsSum->afterOpen = [this](ClientDataSet&) { DrillKey.clear(); };
    InitializeForm();
    FormCreate();
}

Tfrm_BalanceQry2::~Tfrm_BalanceQry2() {
    // The handler captures this and writes DrillKey, a member that is gone once this destructor
    // ends, so it is detached while the form is still whole.
    cdsSum->afterOpen = nullptr;
}

void Tfrm_BalanceQry2::buildLayout() {
    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    std::tie(panel, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    auto* dates = new QGroupBox(u"结算/上传日期范围(3天以内)"_s, panel);
    dates->setObjectName(u"GroupBox1"_s);
    auto* grid = new QGridLayout(dates);
    CheckBox2 = NewControl<QCheckBox>(dates, u"CheckBox2"_s);
    CheckBox2->setText(u"按天查询汇总数据"_s);
    SpeedButton1 = NewButton(dates, u"SpeedButton1"_s, u"《前一段"_s, Qt::NoFocus, [this] { SpeedButton1Click(); });
    SpeedButton2 = NewButton(dates, u"SpeedButton2"_s, u"》后一段"_s, Qt::NoFocus, [this] { SpeedButton2Click(); });
    auto dateBox = [dates](const char* name, const char* format, int width) {
        auto* box = NewControl<platform::DBDateTimeEditEh>(dates, QString::fromLatin1(name));
        box->setEditFormat(QString::fromLatin1(format));
        box->setMinimumWidth(width);
        return box;
    };
    // The date and the time joined by a blank must read with 'yyyy-mm-dd hh24:mi:ss'.
    DBDateTimeEditEh3 = dateBox("DBDateTimeEditEh3", "YYYY-MM-DD", 110);
    DBDateTimeEditEh1 = dateBox("DBDateTimeEditEh1", "HH:NN:SS", 80);
    DBDateTimeEditEh4 = dateBox("DBDateTimeEditEh4", "YYYY-MM-DD", 110);
    DBDateTimeEditEh2 = dateBox("DBDateTimeEditEh2", "HH:NN:SS", 80);
    grid->addWidget(CheckBox2, 0, 0, 1, 2);
    grid->addWidget(SpeedButton1, 0, 2);
    grid->addWidget(SpeedButton2, 0, 3);
    grid->addWidget(new QLabel(u"开始"_s, dates), 1, 0);
    grid->addWidget(DBDateTimeEditEh3, 1, 1);
    grid->addWidget(DBDateTimeEditEh1, 1, 2);
    grid->addWidget(new QLabel(u"结束"_s, dates), 2, 0);
    grid->addWidget(DBDateTimeEditEh4, 2, 1);
    grid->addWidget(DBDateTimeEditEh2, 2, 2);
    auto site = [panel](const char* name) { return bills::BillSiteBox(panel, name); };
    DBLookupComboboxEh4 = site("DBLookupComboboxEh4");
    DBLookupComboboxEh5 = site("DBLookupComboboxEh5");
    CheckBox1 = NewControl<QCheckBox>(panel, u"CheckBox1"_s);
    CheckBox1->setText(u"自动汇总标识"_s);
    DBComboBoxEh4 = NewControl<platform::DBComboBoxEh>(panel, u"DBComboBoxEh4"_s);
    DBComboBoxEh4->setMaxVisibleItems(20);
    DBMemo1 = NewControl<platform::DBMemoEh>(panel, u"DBMemo1"_s);
    DBMemo1->setReadOnly(true);
    DBMemo1->setStyleSheet(u"background:#ccffcc;"_s);
    DBMemo1->setFixedHeight(56);
    DBMemo1->setMinimumWidth(220);
    Button2 = NewButton(panel, u"Button2"_s, u"清空片区"_s, Qt::NoFocus, [this] { Button2Click(); });
    Button4 = NewButton(panel, u"Button4"_s, u"保存当前片区"_s, Qt::NoFocus, [this] { Button4Click(); });
    Button1 = NewButton(
        panel, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    auto* note = new QLabel(u"注意：文本框中为空的时候\r      为查询全部片区."_s.replace(u'\r', u'\n'), panel);
    note->setObjectName(u"Label1"_s);
    top->addWidget(dates, 0, 0, 3, 1);
    AddCaptioned(top, 0, 1, u"结算中心"_s, DBLookupComboboxEh4);
    AddCaptioned(top, 1, 1, u"开户站点"_s, DBLookupComboboxEh5);
    top->addWidget(CheckBox1, 2, 2);
    AddCaptioned(top, 0, 3, u"片区名称"_s, DBComboBoxEh4);
    top->addWidget(DBMemo1, 1, 3, 2, 2);
    top->addWidget(Button2, 0, 5);
    top->addWidget(Button4, 1, 5);
    top->addWidget(note, 2, 5);
    top->setColumnStretch(6, 1);
    // clicked is emitted for user clicks but not for setChecked. The handlers can thus untick the
    // box without calling themselves again, and FormCreate has to call CheckBox2Click by hand.
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    // Unlike clicked, this signal also follows changes made by code, which is why FormCreate
    // blocks it while filling the list.
    connect(DBComboBoxEh4, &QComboBox::currentTextChanged, this, [this] { DBComboBoxEh4Change(); });
    connect(DBDateTimeEditEh3, &QDateTimeEdit::dateTimeChanged, this, [this] { DBDateTimeEditEh3Change(); });

    PageControl1 = NewPageControl(this, u"PageControl1"_s);
    form->addWidget(PageControl1, 1);
    std::tie(TabSheet1, DataView1) =
        NewDataViewPage(PageControl1, u"TabSheet1"_s, u"汇总数据"_s, u"DataView1"_s, cdsSum);
    DataView1->DataViewGrid->setFrozenCols(3);
    DataView1->DataViewGrid->onGetCellParams = [this](platform::DBGridCellParams& p) {
        DataView1DataViewGridGetCellParams(p);
    };
    connect(DataView1->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView1DataViewGridDblClick(); });
    AddExportAction(DataView1, FormCaption);
    bills::PrepareBillPrint(DataView1);
    std::tie(TabSheet2, DataView4) = NewDataViewPage(PageControl1, u"TabSheet2"_s, u"明细数据"_s, u"DataView4"_s, cds);
    // Detail columns are fixed and set once here; the bill's columns depend on the fields returned
    // and are set after a query by FormatBill.
    DataView4->DataViewGrid->setColumns(DetailColumns(DetailGrid::Summary));
    DataView4->DataViewGrid->setFrozenCols(3);
    BindPage(this, PageControl1, TabSheet1, DataView1, cdsSum, Button1, nullptr);
    BindPage(this, PageControl1, TabSheet2, DataView4, cds, Button1, nullptr);
    // Index 1 is TabSheet2 because its page is created second; a page inserted before it would
    // break this test. Details are loaded only when that page is shown.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) TabSheet2Show();
    });
}

// Sets the starting state: yesterday as a one-day period, by-day mode on, and the area list as
// last saved.
void Tfrm_BalanceQry2::FormCreate() {
    if (dm_GlobalData->AccountServer) {
        cdsSum->setRemoteServer(dm_GlobalData->AccountServer);
        cds->setRemoteServer(dm_GlobalData->AccountServer);
    }
    LoginSite = GetGlobalValue(u"site"_s);
    const QString financeCenter = GetGlobalValue(u"FinanceCenter"_s);
    const QDate yesterday = QDate::currentDate().addDays(-1);
    DBDateTimeEditEh3->setText(yesterday.toString(u"yyyy-MM-dd"_s));
    DBDateTimeEditEh4->setText(yesterday.toString(u"yyyy-MM-dd"_s));
    GuardedQuiet(this, [&] {
        const QStringList areas = DistinctValues(*GetGlobalDataSet(u"area"_s), u"AREA_NAME"_s, QString());
        // Selecting the first item would otherwise run DBComboBoxEh4Change, as if the user had
        // picked that area.
        const QSignalBlocker quiet(DBComboBoxEh4);
        DBComboBoxEh4->setItems(areas);
        DBComboBoxEh4->setKeyItems(areas);
        DBComboBoxEh4->setItemIndex(0);
    });
    const bool isCenter = bills::KeepsAccounts(this, LoginSite);
    DBLookupComboboxEh4->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh5->setListSource(dm_GlobalData->AllSite);
    bills::PresetCenterAndSite(DBLookupComboboxEh4, DBLookupComboboxEh5, LoginSite, financeCenter, isCenter);
    BuildSummaryPivotSql();
    // The settings file beside the program; a missing one starts with an empty list.
    AreaIni = std::make_unique<platform::IniStorage>(AreaNameIniPath());
    if (!AreaIni->fileExists()) AreaIni->writeString(AreaSection, AreaKey, QString());
    // The saved list takes effect at once: the first query is already limited to these areas
    // unless the user clears them.
    DBMemo1->setPlainText(AreaIni->readString(AreaSection, AreaKey));
    CheckBox2->setChecked(true);
    CheckBox2Click();
    DBDateTimeEditEh1->setText(u"00:00:00"_s);
    DBDateTimeEditEh2->setText(u"23:59:59"_s);
    DBDateTimeEditEh1->setEnabled(false);
    DBDateTimeEditEh2->setEnabled(false);
}

// Loads the summary groups that QueryText and DrillText share. comm2 belongs to the common data
// module, so it is closed before its text is replaced and again after reading.
void Tfrm_BalanceQry2::BuildSummaryPivotSql() {
    GuardedQuiet(this, [&] {
        ClientDataSet* comm2 = dm_BasicData->comm2;
        comm2->close();
        // 其它费 is left out because it is not a group of its own: DrillText treats it as whatever
        // falls outside all the groups. The comparison also drops rows whose SUM_NAME is null.
        comm2->setCommandText(
            u"select a.SUM_NAME,a.BALANCE_TYPE from TAB_BALANCE_TYPE a where a.SUM_NAME<>'其它费' order by a.SUM_NAME"_s);
        comm2->open();
        Groups = BuildSummaryColumns(*comm2);
        comm2->close();
    });
}

// Only user type 2 bills the center chosen in the box; anyone else gets the login site whatever
// the box shows. QueryText passes the box text separately as well.
QString Tfrm_BalanceQry2::Center() const {
    return GetGlobalValue(u"userType"_s) == u"2"_s ? DBLookupComboboxEh4->text() : LoginSite;
}

QString Tfrm_BalanceQry2::StartText() const {
    return DBDateTimeEditEh3->text() + u' ' + DBDateTimeEditEh1->text();
}

QString Tfrm_BalanceQry2::EndText() const {
    return DBDateTimeEditEh4->text() + u' ' + DBDateTimeEditEh2->text();
}

// If date and time together do not parse, the date at midnight is tested instead. An invalid date
// counts as too early, since Qt orders an invalid QDateTime before every valid one.
bool Tfrm_BalanceQry2::ByDayTooEarly() const {
    const QDateTime start = QDateTime::fromString(StartText(), Mask);
    const QDate day = DateOf(DBDateTimeEditEh3);
    return (start.isValid() ? start : QDateTime(day, QTime(0, 0))) <= ByDayFrom;
}

// By-day mode works on whole days, so both times are set to the day's limits and locked. A start
// that is too early unticks the box and falls through to the lines that unlock the times.
void Tfrm_BalanceQry2::CheckBox2Click() {
    if (CheckBox2->isChecked() && ByDayTooEarly()) {
        platform::MessageService::instance().warning(u"详细：按天查询数据范围必须在2013-05-01时间之后的数据！"_s,
                                                     Caption());
        CheckBox2->setChecked(false);
    } else if (CheckBox2->isChecked()) {
        DBDateTimeEditEh1->setText(u"00:00:00"_s);
        DBDateTimeEditEh2->setText(u"23:59:59"_s);
        DBDateTimeEditEh1->setEnabled(false);
        DBDateTimeEditEh2->setEnabled(false);
        return;
    }
    DBDateTimeEditEh1->setEnabled(true);
    DBDateTimeEditEh2->setEnabled(true);
}

// Moving the start too far back while by-day is ticked drops the mode and unlocks the times, which
// keep their values. Without the tick any start is accepted here.
void Tfrm_BalanceQry2::DBDateTimeEditEh3Change() {
    if (!CheckBox2->isChecked() || !ByDayTooEarly()) return;
    platform::MessageService::instance().warning(u"详细：按天查询数据范围必须在2013-05-01时间之后的数据！"_s,
                                                 Caption());
    CheckBox2->setChecked(false);
    DBDateTimeEditEh1->setEnabled(true);
    DBDateTimeEditEh2->setEnabled(true);
}

void Tfrm_BalanceQry2::DBComboBoxEh4Change() {
    const QString area = DBComboBoxEh4->text().trimmed();
    const QString list = DBMemo1->toPlainText();
    if (area.isEmpty() || list.contains(area)) return;
    // The list keeps a semicolon on both sides of each name: adding A to an empty list gives
    // ";A;", and adding B then gives ";A;B;".
    DBMemo1->setPlainText(list.isEmpty() ? QString(u";"_s + area + u";"_s) : QString(list + area + u";"_s));
}

// An empty list means no area restriction. The settings file keeps its old list until Button4Click
// saves.
void Tfrm_BalanceQry2::Button2Click() {
    DBMemo1->clear();
}

void Tfrm_BalanceQry2::Button4Click() {
    if (!AreaIni->writeString(AreaSection, AreaKey, DBMemo1->toPlainText()))
        platform::MessageService::instance().warning(u"详细：片区保存失败！"_s + AreaIni->lastError(), Caption());
}

// Moves the period back by its own length so that it ends the day before the present start. From
// the 10th to the 12th, length is 2, so the new period is the 7th to the 9th.
void Tfrm_BalanceQry2::SpeedButton1Click() {
    if (CheckDateRange(DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(), 3, true)) return;
    const QDate s = DateOf(DBDateTimeEditEh3), e = DateOf(DBDateTimeEditEh4);
    const qint64 length = s.daysTo(e);
    DBDateTimeEditEh3->setText(s.addDays(-length - 1).toString(u"yyyy-MM-dd"_s));
    DBDateTimeEditEh4->setText(s.addDays(-1).toString(u"yyyy-MM-dd"_s));
}

void Tfrm_BalanceQry2::SpeedButton2Click() {
    const QDate s = DateOf(DBDateTimeEditEh3), e = DateOf(DBDateTimeEditEh4);
    if (!s.isValid() || !e.isValid()) return;
    const qint64 length = s.daysTo(e);
    // The 10th to the 12th becomes the 13th to the 15th. The end moves first so that the start
    // never passes it in between; stepping back moves the start first for the same reason.
    DBDateTimeEditEh4->setText(e.addDays(length + 1).toString(u"yyyy-MM-dd"_s));
    DBDateTimeEditEh3->setText(e.addDays(1).toString(u"yyyy-MM-dd"_s));
}

QString Tfrm_BalanceQry2::QueryText() {
    SummaryBillParams p;
    p.center = Center();
    p.box = DBLookupComboboxEh4->text();
    p.site = DBLookupComboboxEh5->text();
    p.start = StartText();
    p.end = EndText();
    p.byDay = CheckBox2->isChecked();
    // With a blank list withAreas is not set here, and the bill covers all areas.
    if (!DBMemo1->toPlainText().trimmed().isEmpty()) {
        SplitToList(p.areas, DBMemo1->toPlainText(), u";"_s);
        std::reverse(p.areas.begin(), p.areas.end());
        p.withAreas = true;
    }
    // Kept for the heading and for DrillText, which must use the center of this query and not the
    // one chosen later.
    BillCenter = p.center;
    return SummaryBillText(Groups, p, &BillFilter);
}

void Tfrm_BalanceQry2::Button1Click() {
    // Runs on every way out, refused input included. Being declared first, it acts after
    // FormatFlag is set at the end, so FormatBill sees the flag, which is then reset.
    struct Finally {
        Tfrm_BalanceQry2* f;
        ~Finally() {
            f->PageControl1->setCurrentWidget(f->TabSheet1);
            if (f->cdsSum->active()) f->FormatBill();
            f->FormatFlag = false;
        }
    } finally{this};
    if (DBLookupComboboxEh4->text().isEmpty()) {
        platform::MessageService::instance().warning(u"详细：\"结算中心\"必须选择！"_s, Caption());
        DBLookupComboboxEh4->setFocus();
        return;
    }
    if (CheckDateRange(DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(), 3, true)) return;
    // CheckDateRange is given the dates only, so the joined date and time are checked here.
    if (!QDateTime::fromString(StartText(), Mask).isValid() || !QDateTime::fromString(EndText(), Mask).isValid()) {
        platform::MessageService::instance().warning(u"详细：开始或结束时间不正确！"_s, Caption());
        return;
    }
    RunQuery(this, WorkPanel1, cdsSum, QueryText());
    FormatFlag = CheckBox1->isChecked();
}

// The group columns vary with the settlement types, so the grid's columns are derived from the
// fields of the opened bill.
void Tfrm_BalanceQry2::FormatBill() {
    QList<QString> fields;
    for (const platform::FieldDef& f : cdsSum->fieldDefs()) fields << f.name;
    QList<platform::DBGridColumn> columns = BillColumns(fields);
    // Without 自动汇总标识 the footers are removed and columns 120 wide shrink to 80; other widths stay.
    if (!FormatFlag)
        for (platform::DBGridColumn& c : columns) {
            c.footers.clear();
            if (c.width == 120) c.width = 80;
        }
    DataView1->DataViewGrid->setColumns(columns);
    SetBillHeader(DataView1, BillCenter, StartText(), EndText(), DBLookupComboboxEh5->text(), Receivable, Received,
                  Debt);
}

void Tfrm_BalanceQry2::DataView1DataViewGridGetCellParams(platform::DBGridCellParams& p) {
    // The test ignores which column is being drawn, so the whole row turns red, for a negative
    // debt as well as a positive one.
    if (p.value(Debt).toDouble() != 0) p.background = Qt::red;
}

// Gives the field under the grid's cursor, or an empty string when there is no current cell or it
// lies outside the designed columns.
QString Tfrm_BalanceQry2::SelectedField() const {
    platform::DBGridEh* grid = DataView1->DataViewGrid;
    const int column = grid->currentIndex().column();
    if (column < 0 || column >= grid->columnCountDesigned()) return QString();
    return grid->column(column).fieldName;
}

void Tfrm_BalanceQry2::DataView1DataViewGridDblClick() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString field = SelectedField();
    if (Groups.isGroup(field) || field == u"其它费"_s || field == Total) {
        // Changing the page triggers TabSheet2Show, which loads the details, so nothing is fetched
        // here. Cells of other columns open the center deposit instead.
        PageControl1->setCurrentWidget(TabSheet2);
        return;
    }
    OpenCenterDeposit(this, *cdsSum, u"站点"_s, u"当前余额"_s, u"警戒金额"_s);
}

// A summary cell holds confirmed details only; so does the list behind it.
QString Tfrm_BalanceQry2::DrillText(const QString& field) const {
    // The position in names also selects the entry in typeLists, so the two lists must stay in
    // step. A field that is neither a group, 其它费 nor the total yields an empty text, meaning there
    // is nothing to list.
    const qsizetype group = Groups.names.indexOf(field);
    if (group < 0 && field != u"其它费"_s && field != Total) return QString();
    SqlText sql(u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.* from tab_balance_detail t ");
    // The conditions after it start with "and", so BillFilter has to supply the where clause
    // itself.
    sql.add(BillFilter)
        .add(u" and t.CENTER_NAME=")
        .text(BillCenter)
        .add(u" and t.SITE_NAME=")
        .text(cdsSum->asString(u"站点"_s))
        .add(u" and t.bl_confirm=1");
    // 其它费 takes the types that no group claims, and a group takes its own types. The total matches
    // neither branch and so lists every type.
    if (field == u"其它费"_s && !Groups.allTypes.isEmpty())
        sql.add(u" and t.balance_type not in (").add(Groups.allTypes).add(u")");
    else if (group >= 0)
        sql.add(u" and t.balance_type in (").add(Groups.typeLists[group]).add(u")");
    return sql.add(u" order by t.CENTER_NAME,t.SITE_NAME,t.balance_date,t.balance_order");
}

void Tfrm_BalanceQry2::TabSheet2Show() {
    if (!cdsSum->active() || cdsSum->isEmpty()) return;
    const QString field = SelectedField();
    // Site and column together identify a cell; coming back to the same one reuses the rows
    // already loaded.
    const QString key = cdsSum->asString(u"站点"_s) + field;
    if (key == DrillKey) return;
    const QString sql = DrillText(field);
    if (sql.isEmpty()) return;
    // The key is stored only after a successful fetch, so a failed one is tried again the next
    // time the page is shown.
    if (RunQuery(this, nullptr, cds, sql)) DrillKey = key;
}

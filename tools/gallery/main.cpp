// Shows the data view, the data-aware controls, the bill list and the work panel over
// in-memory data sets, the progress window, and the site picker over a small database of its
// own (embedded server). With --screenshot DIR it writes one PNG per piece and exits.
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "gallerydatabase.h"
#include "udm_BasicData.h"
#include "ufrm_Info.h"
#include "ufrm_Progress.h"
#include "ufrm_SiteSelect.h"
#include "uhostcontext.h"

#include "standin/standinhost.h"

#include <platform/clientdataset.h>
#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/dbgridprinter.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

using namespace platform;

// Builds a statement whose rows follow from their index alone, so each run and each screenshot
// shows the same data. The parent owns the result.
static ClientDataSet* detailData(QObject* parent, int rows) {
    auto* cds = new ClientDataSet(parent);
    cds->setObjectName(QStringLiteral("cds"));
    cds->createDataSet(
        {FieldDef{"BL_CONFIRM", FieldType::Integer}, FieldDef{"SITE_NAME", FieldType::String},
         FieldDef{"BALANCE_DATE", FieldType::DateTime}, FieldDef{"BALANCE_TYPE", FieldType::String},
         FieldDef{"BALANCE_PRE_CONFIRM_MONEY", FieldType::Float}, FieldDef{"BALANCE_CONFIRM_MONEY", FieldType::Float},
         FieldDef{"BALANCE_BACK_CONFIRM_MONEY", FieldType::Float}, FieldDef{"REMARK", FieldType::String}});
    const QStringList sites = {"北京朝阳", "上海浦东", "广州天河", "深圳南山", "杭州西湖", "成都武侯"};
    const QStringList types = {"存款", "收中转费", "收派件费", "罚款", "转账"};
    double balance = 1000;
    // Held off until enableControls() below, so attached views need not follow each appended row.
    cds->disableControls();
    for (int i = 0; i < rows; ++i) {
        // Each fifth row is a credit, which lines up with 存款, the first of the five types; the
        // others are debits. Row 0 gives +2.5 and row 1 gives -(10 + 37) / 4 = -11.75, so the
        // balance runs 1000, 1002.5, 990.75. Quarters are exact in a double, so the sum gathers no
        // rounding error.
        const double amount = (i % 5 == 0 ? 1 : -1) * (10 + (i * 37) % 500) / 4.0;
        cds->append();
        cds->setValue("BL_CONFIRM", i % 3 == 0 ? 0 : 1);
        cds->setValue("SITE_NAME", sites[i % sites.size()]);
        // Days repeat after 28 rows, so row 28 is back on December 1. Times step by 61 seconds
        // from 08:00; the modulo keeps them before 18:00.
        cds->setValue("BALANCE_DATE",
                      QDateTime(QDate(2026, 12, 1).addDays(i % 28), QTime(8, 0).addSecs(i * 61 % 36000)));
        cds->setValue("BALANCE_TYPE", types[i % types.size()]);
        // Stored before the amount is added, the other balance after it, so each row's closing
        // balance is the next row's opening one.
        cds->setValue("BALANCE_PRE_CONFIRM_MONEY", balance);
        cds->setValue("BALANCE_CONFIRM_MONEY", amount);
        balance += amount;
        cds->setValue("BALANCE_BACK_CONFIRM_MONEY", balance);
        cds->setValue("REMARK", QStringLiteral("第%1笔").arg(i + 1));
        cds->post();
    }
    cds->mergeChangeLog();
    cds->enableControls();
    // Appending leaves the cursor on the last row; the view should open at the top.
    cds->first();
    return cds;
}

// Returns the concrete type because main() also needs the view's printer for --pdf.
static TDataView* dataViewPiece(QWidget* parent) {
    auto* view = new TDataView(parent, QStringLiteral("DataView1"));
    view->SetDataSet(detailData(view, 60));
    // Columns bind by field name, so these names must match those in detailData(). The amount
    // column carries two footers, the caption and the sum.
    view->DataViewGrid->setColumns({DBGridColumn::checkColumn("BL_CONFIRM", "确认", 40),
                                    DBGridColumn("SITE_NAME", "开户网点", 90),
                                    DBGridColumn("BALANCE_DATE", "结算日期", 140).format("yyyy-mm-dd hh:nn:ss"),
                                    DBGridColumn("BALANCE_TYPE", "结算类型", 80),
                                    DBGridColumn("BALANCE_PRE_CONFIRM_MONEY", "结算|前余额", 80).format("#,##0.00"),
                                    DBGridColumn("BALANCE_CONFIRM_MONEY", "结算|金额", 80)
                                        .format("#,##0.00")
                                        .withFooters({DBGridFooter::staticText("总金额"), DBGridFooter::sum()}),
                                    DBGridColumn("BALANCE_BACK_CONFIRM_MONEY", "结算|后余额", 80).format("#,##0.00"),
                                    DBGridColumn("REMARK", "备注", 120)});
    view->DataViewGrid->setFrozenCols(2);
    // Runs per cell but tests the row's amount, so the whole row turns red. The first such row is
    // index 11: -(10 + 407) / 4 = -104.25.
    view->DataViewGrid->onGetCellParams = [](DBGridCellParams& p) {
        if (p.value("BALANCE_CONFIRM_MONEY").toDouble() < -100) p.foreground = QColor(200, 0, 0);
    };
    // Two rows apart, so the picture shows selected and unselected rows side by side.
    view->DataViewGrid->setRowSelected(3, true);
    view->DataViewGrid->setRowSelected(5, true);
    return view;
}

// Binds one control of each kind to a single account record. The record and the list of sites are
// separate data sets: the first holds the value being edited, the second only supplies the
// choices.
static QWidget* controlsPiece(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* account = new ClientDataSet(w);
    account->createDataSet({FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"BL_OPEN", FieldType::Integer},
                            FieldDef{"WATCH_MONEY", FieldType::Float}, FieldDef{"START_DATE", FieldType::DateTime},
                            FieldDef{"PAY_MODE", FieldType::String}, FieldDef{"REMARK", FieldType::String}});
    account->append();
    account->setValue("SITE_NAME", "上海浦东");
    account->setValue("BL_OPEN", 1);
    account->setValue("WATCH_MONEY", 1500.5);
    account->setValue("START_DATE", QDateTime(QDate(2026, 12, 22), QTime(9, 30)));
    account->setValue("PAY_MODE", "1");
    account->setValue("REMARK", "多行备注\n第二行");
    account->post();
    account->mergeChangeLog();
    auto* sites = new ClientDataSet(w);
    sites->createDataSet({FieldDef{"SITE_CODE", FieldType::String}, FieldDef{"SITE_NAME", FieldType::String},
                          FieldDef{"SUPERIOR_SITE", FieldType::String}});
    for (const auto& r :
         QList<QStringList>{{"010", "北京朝阳", "北京"}, {"021", "上海浦东", "上海"}, {"020", "广州天河", "广州"}}) {
        sites->append();
        // Values go in by position, so each row must follow the field order of createDataSet()
        // above: code, name, superior.
        for (int i = 0; i < 3; ++i) sites->setFieldValue(i, r[i]);
        sites->post();
    }
    sites->mergeChangeLog();
    // All bound controls share this source and so the same record; the lookup and the plain edit
    // both show SITE_NAME.
    auto* ds = new DataSource(account, w);

    auto* form = new QFormLayout(w);
    auto* look = new DBLookupComboboxEh(w);
    look->setObjectName("DBLookupComboboxEh3");
    look->setListSource(sites);
    // Key and displayed field are the same, so the record stores the site's name, not its code.
    // The key must match a name in the list: 上海浦东 is its second row.
    look->setKeyField("SITE_NAME");
    look->setListField("SITE_NAME");
    look->setDropDownColumns({GridColumn{"SITE_CODE", "网点编号", 60}, GridColumn{"SITE_NAME", "网点名称", 90},
                              GridColumn{"SUPERIOR_SITE", "所属网点", 80}});
    look->setDataSource(ds);
    look->setDataField("SITE_NAME");
    form->addRow("开户网点", look);
    auto* check = new DBCheckBoxEh("启用此开户站点", w);
    check->setDataSource(ds);
    check->setDataField("BL_OPEN");
    form->addRow("", check);
    auto* num = new DBNumberEditEh(w);
    num->setDisplayFormat("#,##0.00");
    num->setDataSource(ds);
    num->setDataField("WATCH_MONEY");
    form->addRow("警戒金额", num);
    auto* date = new DBDateTimeEditEh(w);
    date->setDataSource(ds);
    date->setDataField("START_DATE");
    form->addRow("开户日期", date);
    auto* combo = new DBComboBoxEh(w);
    // Texts and keys are parallel lists split at \r, so both need the same order and length. The
    // key 1 goes with 支付成功 and 0 with 等待支付; the record above holds 1.
    combo->setItemsText("全部\r支付成功\r等待支付");
    combo->setKeyItemsText("\r1\r0");
    combo->setDataSource(ds);
    combo->setDataField("PAY_MODE");
    form->addRow("支付状态", combo);
    auto* edit = new DBEditEh(w);
    edit->setDataSource(ds);
    edit->setDataField("SITE_NAME");
    form->addRow("网点名称", edit);
    auto* memo = new DBMemoEh(w);
    memo->setDataSource(ds);
    memo->setDataField("REMARK");
    memo->setFixedHeight(60);
    form->addRow("备注", memo);
    // Has no data source: its value is set directly, to show the read-only look without a record.
    auto* readOnly = new DBNumberEditEh(w);
    readOnly->setValue(88.0);
    readOnly->setReadOnly(true);
    form->addRow("只读", readOnly);
    return w;
}

// Puts the bill-number list on the left and, on the right, a filter frame with the work panel and
// a line that echoes the numbers.
static QWidget* inputPiece(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QHBoxLayout(w);
    auto* list = new TInputList(w);
    list->Memo1->setPlainText("1000001\n1000002\n1000003");
    layout->addWidget(list);
    auto* right = new QVBoxLayout;
    auto* filter = new QFrame(w);
    filter->setFrameShape(QFrame::StyledPanel);
    filter->setFixedHeight(80);
    // Not kept in a variable: the frame is its parent and deletes it.
    new TWorkPanel(filter);
    auto* label = new QLabel(QStringLiteral("筛选面板（左上角为工作面板按钮）"), filter);
    // Placed by hand because the frame has no layout; the offset leaves room for the panel's
    // button.
    label->move(10, 30);
    right->addWidget(filter);
    // Read once while the page is built, so later edits in the list do not change this label.
    auto* result = new QLabel(QStringLiteral("单号列表：") + list->BillList(), w);
    right->addWidget(result);
    right->addStretch();
    layout->addLayout(right, 1);
    return w;
}

// The site picker as a head office sees it: two finance centers opened, one ticked whole.
static void prepareSitePicker(Tfrm_SiteSelect* picker) {
    // The tree must exist before anything can be expanded or ticked. Both the window opened by
    // hand and the screenshot go through here, so they show the same state.
    picker->BuildTree();
    picker->SpeedButton1Click();  // 展开
    // topLevelItem(0) is null when the query returned no sites; then nothing is ticked.
    if (QTreeWidgetItem* east = picker->fcTreeView1->topLevelItem(0)) picker->SetTicked(east, true);
    picker->fcTreeView1->setCurrentItem(picker->fcTreeView1->topLevelItem(0));
}

// Buttons that open the two windows by hand.
static QWidget* windowsPiece(QWidget* parent, QLabel** result) {
    // Hands the result label back through the out parameter; the page owns it along with the
    // buttons.
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    auto* pick = new QPushButton(QStringLiteral("站点选择…"), w);
    auto* progress = new QPushButton(QStringLiteral("进度窗口（三秒）"), w);
    *result = new QLabel(QStringLiteral("选择结果："), w);
    layout->addWidget(pick);
    layout->addWidget(progress);
    layout->addWidget(*result);
    layout->addStretch();
    // The click handler outlives this call, so it captures the label itself rather than the
    // caller's pointer to it.
    QLabel* shown = *result;
    QObject::connect(pick, &QPushButton::clicked, w, [w, shown] {
        // exec() blocks until the window closes. The choice is read from a static member, so the
        // local picker need not be asked for it.
        Tfrm_SiteSelect picker(w);
        prepareSitePicker(&picker);
        picker.exec();
        shown->setText(QStringLiteral("选择结果：") + Tfrm_SiteSelect::Result);
    });
    QObject::connect(progress, &QPushButton::clicked, w, [w] {
        ShowProgress(w->window(), QStringLiteral("进度"), QStringLiteral("正在处理"), 30);
        // Thirty timers 100 ms apart, the last at 3000 ms, give the three seconds promised on the
        // button while the event loop stays free to repaint. With the page as context, timers
        // still pending when it is destroyed do not fire.
        for (int i = 1; i <= 30; ++i)
            QTimer::singleShot(i * 100, w, [i] { StepProgress(QStringLiteral("正在处理第%1项").arg(i), -1); });
    });
    return w;
}

// The login the pieces read from the host: a head office whose finance center is itself.
static void loginAt(StandInHost& host, const QString& site) {
    // Uses the same site name as the database's head office row; with another name the picker's
    // queries would not match this login.
    auto* loginSite = new platform::ClientDataSet;
    loginSite->setObjectName(QStringLiteral("loginSite"));
    loginSite->createDataSet({platform::FieldDef{"SITE_NAME", platform::FieldType::String},
                              platform::FieldDef{"TYPE", platform::FieldType::String},
                              platform::FieldDef{"SUPERIOR_SITE", platform::FieldType::String},
                              platform::FieldDef{"SUPERIOR_FINANCE_CENTER", platform::FieldType::String}});
    loginSite->append();
    loginSite->setValue(QStringLiteral("SITE_NAME"), site);
    loginSite->setValue(QStringLiteral("TYPE"), QStringLiteral("总部"));
    loginSite->setValue(QStringLiteral("SUPERIOR_FINANCE_CENTER"), site);
    loginSite->post();
    loginSite->mergeChangeLog();
    host.addDataSet(loginSite);
    // Published as separate values beside the data set, so a piece can read the site's name from
    // either.
    host.setValue(QStringLiteral("site"), site);
    host.setValue(QStringLiteral("employeeName"), QStringLiteral("展示"));
    host.setValue(QStringLiteral("employeeCode"), QStringLiteral("1000011"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The texts are Chinese, so the font asked for has those glyphs; where it is not installed, Qt
    // picks a substitute.
    app.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Write PNGs of each piece into DIR and exit."),
                            QStringLiteral("DIR"));
    QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("Print the data view into FILE and exit."),
                           QStringLiteral("FILE"));
    parser.addOption(shot);
    parser.addOption(pdf);
    // Handles --help and unknown options by ending the process, before a database is made.
    parser.process(app);

    // The site picker reads the login from the host and queries the server.
    const QString headOffice = QStringLiteral("总部");
    // Locals are destroyed in reverse order, and the declarations below rely on it: first the tabs
    // with their pieces, then the module data, the database and this host.
    StandInHost host;
    loginAt(host, headOffice);
    SetHostMainForm(&host);
    // Declared outside the try block so that it lives until main() returns.
    std::unique_ptr<GalleryDatabase> database;
    try {
        database = std::make_unique<GalleryDatabase>(headOffice);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "balance-gallery: the site picker's database: %s\n", e.what());
        return 1;
    }
    // Must be bound to the server before the pieces are built, since they reach it through this
    // global.
    dm_BasicData = new Tdm_BasicData;
    dm_BasicData->BindHostConnection(database->server());
    // Gone before the database and the host it points at.
    struct ModuleData {
        // A destructor covers each return below, early failures included, without repeating the
        // cleanup.
        ~ModuleData() {
            delete dm_BasicData;
            dm_BasicData = nullptr;
            SetHostMainForm(nullptr);
        }
    } moduleData;

    // On the stack and after the module data, so the pages are gone before the global they may
    // read.
    QTabWidget tabs;
    tabs.setObjectName(QStringLiteral("frm_Gallery"));
    tabs.setWindowTitle(QStringLiteral("控件展示"));
    TDataView* view = dataViewPiece(&tabs);
    QWidget* controls = controlsPiece(&tabs);
    QWidget* input = inputPiece(&tabs);
    // A window of its own rather than a tab page, hidden until the screenshot run shows it.
    auto* info = new Tfrm_Info(&tabs);
    const QStringList lines = {"第3行：网点不存在", "第7行：金额为零"};
    info->Fill(&lines, QStringLiteral("导入信息提示"));
    tabs.addTab(view, QStringLiteral("数据视图"));
    tabs.addTab(controls, QStringLiteral("数据控件"));
    tabs.addTab(input, QStringLiteral("单号输入与工作面板"));
    // Filled in by windowsPiece().
    QLabel* pickResult = nullptr;
    tabs.addTab(windowsPiece(&tabs, &pickResult), QStringLiteral("站点选择与进度"));
    tabs.resize(900, 520);
    tabs.show();

    // Tested before --screenshot, so with both options given only the PDF is written.
    if (parser.isSet(pdf)) {
        view->DataViewPrint->setPageHeader(QStringLiteral("结算明细"));
        view->DataViewPrint->setConditions({{QStringLiteral("中心"), QStringLiteral("华东中心")},
                                            {QStringLiteral("期间"), QStringLiteral("2026-12-01 至 2026-12-31")},
                                            {QStringLiteral("网点"), QStringLiteral("全部网点")}});
        const QString file = parser.value(pdf);
        // The folder may not exist yet (the screenshot run that makes it can run after this one).
        if (!QFileInfo(file).absoluteDir().mkpath(QStringLiteral("."))) return 1;
        // The exit code tells a calling script whether the file was written.
        return view->DataViewPrint->printToPdf(file) ? 0 : 1;
    }
    if (parser.isSet(shot)) {
        QDir dir(parser.value(shot));
        if (!dir.mkpath(QStringLiteral("."))) return 1;
        // The first three follow the order of the tabs, because the loop below uses the same index
        // for both. The page of buttons is left out; the windows it opens are captured separately.
        const QList<std::pair<QString, QWidget*>> pieces = {
            {"dataview", view}, {"controls", controls}, {"inputlist", input}, {"info", info}};
        QTextStream out(stdout);
        // Pending events are handled first, so layout and painting are up to date when the widget
        // is grabbed. Each path is printed only after its file was saved.
        const auto save = [&dir, &out](const QString& name, QWidget* piece) {
            QCoreApplication::processEvents();
            const QString file = dir.filePath(name + QStringLiteral(".png"));
            if (!piece->grab().save(file)) return false;
            out << file << Qt::endl;
            return true;
        };
        for (int i = 0; i < pieces.size(); ++i) {
            // A page behind another tab is hidden, so each is brought to the front before it is
            // grabbed; index 3 is the separate window.
            if (i < 3)
                tabs.setCurrentIndex(i);
            else
                info->show();
            if (!save(pieces[i].first, pieces[i].second)) return 1;
        }
        Tfrm_SiteSelect picker(&tabs);
        prepareSitePicker(&picker);
        // show() instead of exec(), which would wait for a user to close the window.
        picker.show();
        // An empty tree would still save a picture, so it counts as a failure: the site query
        // returned nothing.
        if (picker.fcTreeView1->topLevelItemCount() == 0 || !save(QStringLiteral("siteselect"), &picker)) return 1;
        picker.hide();
        // Uses the plain functions as a caller would; the window itself is then reached through
        // the global frm_Progress, which may be null.
        ShowProgress(&tabs, QStringLiteral("导入"), QStringLiteral("正在导入第3行"), 5);
        StepProgress(QStringLiteral("正在导入第3行"), 3);
        if (!frm_Progress || !save(QStringLiteral("progress"), frm_Progress)) return 1;
        StepProgress(QString(), -2);
        return 0;
    }
    // Without either option the gallery stays open until its windows are closed.
    return app.exec();
}

/*
 * Lets the user tick sites in a two-level tree and hands back their names. The constructor builds
 * the dialog and opens the query; Choose then builds the tree, runs the dialog and splits Result.
 * Ticks live in two places, the check state of a site and a data role of a group, so the code goes
 * through IsTicked and SetTicked, and a group's change comes back through itemChanged to reach its
 * sites. Result is static and shared by all pickers: creating one clears it and only the select
 * button fills it.
 */
#include "ufrm_SiteSelect.h"
#include "ucommon.h"
#include "formscaffold.h"

#include "udm_BasicData.h"
#include "uhostcontext.h"

#include <platform/clientdataset.h>
#include <platform/messageservice.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using platform::ClientDataSet;

Tfrm_SiteSelect::Tfrm_SiteSelect(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frm_SiteSelect"));
    setWindowTitle(Caption);
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    setFixedSize(372, 433);
    auto* layout = new QVBoxLayout(this);
    fcTreeView1 = new QTreeWidget(this);
    fcTreeView1->setObjectName(QStringLiteral("fcTreeView1"));
    fcTreeView1->setHeaderHidden(true);
    fcTreeView1->setRootIsDecorated(true);
    fcTreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(fcTreeView1, 1);

    auto* row1 = new QHBoxLayout;
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("展开"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    row1->addWidget(SpeedButton1);
    row1->addWidget(new QLabel(QStringLiteral("数据定位"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    row1->addWidget(Edit1, 1);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    auto button = [this, row2](QPushButton*& b, const char* name, const QString& text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Without focus or auto-default, a click leaves the focus in the tree or the locate box,
        // and Enter there presses no button.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        row2->addWidget(b);
    };
    button(Button1, "Button1", QStringLiteral("选 择(&S)"));
    button(Button4, "Button4", QStringLiteral("全 选(&A)"));
    button(Button3, "Button3", QStringLiteral("反 选(&I)"));
    button(Button2, "Button2", QStringLiteral("关 闭(&C)"));
    layout->addLayout(row2);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Edit1Enter(); });
    // The signal fires for the group's data role as well as for check states, which is how a
    // group's tick gets to its sites.
    connect(fcTreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0) fcTreeView1ToggleCheckbox(item);
    });

    cds = new ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    // Comes last because it opens cds, created just above.
    FormCreate();
}

Tfrm_SiteSelect::~Tfrm_SiteSelect() = default;

// Walks the site hierarchy down from s and drops the sites that have an account at s. A where
// beside connect by filters after the walk, so the sites below a dropped one still appear. bl_asc
// is 1 for sites whose finance center is s, which puts them at the end. Other centers are not
// sorted, so their rows may come mixed and BuildTree has to cope with that.
QString Tfrm_SiteSelect::SiteQuery(const QString& s) {
    return QStringLiteral("select a.* from (select 0 as bl_print,a.* ,(case when superior_finance_center='") + s +
           QStringLiteral("' then 1 else 0  end) as bl_asc from tab_site a  ") +
           QStringLiteral(" where not exists (select 1 ") + QStringLiteral(" from TAB_BALANCE_ACCOUNT t ") +
           QStringLiteral(" where t.site_name = a.SITE_NAME ") + QStringLiteral(" and t.CENTER_NAME = '") + s +
           QStringLiteral("')") + QStringLiteral("  start with SITE_NAME='") + s +
           QStringLiteral("' connect by prior ") + QStringLiteral(" SITE_NAME=(case SITE_NAME when '") + s +
           QStringLiteral("' then '' else SUPERIOR_SITE end) ") +
           QStringLiteral(" order by a.type desc ) a order by bl_asc ");
}

void Tfrm_SiteSelect::FormCreate() {
    FinanceCenter = GetGlobalDataSet(QStringLiteral("loginSite"))->asString(QStringLiteral("SUPERIOR_FINANCE_CENTER"));
    cds->setRemoteServer(dm_BasicData && dm_BasicData->comm ? dm_BasicData->comm->remoteServer() : nullptr);
    cds->setCommandText(SiteQuery(GetGlobalValue(QStringLiteral("site"))));
    cds->open();
    // The static still holds the last picker's choice; without this a cancelled dialog would
    // return it again.
    Result.clear();
}

namespace {
// A group's tick: not the check-state role, whose mere presence draws a box.
constexpr int GroupTickRole = Qt::UserRole + 1;
// Depth alone decides: top-level nodes are groups, their children are sites.
bool isGroup(const QTreeWidgetItem* item) {
    return !item->parent();
}
}  // namespace

// A group whose role was never set yields an invalid value, which reads as false, so new groups
// start unticked.
bool Tfrm_SiteSelect::IsTicked(const QTreeWidgetItem* item) {
    return isGroup(item) ? item->data(0, GroupTickRole).toBool() : item->checkState(0) == Qt::Checked;
}

// For a site this changes the visible box. For a group it changes only the stored value, and the
// sites follow through fcTreeView1ToggleCheckbox unless one of its guard flags is set.
void Tfrm_SiteSelect::SetTicked(QTreeWidgetItem* item, bool ticked) {
    if (!isGroup(item)) {
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        return;
    }
    item->setData(0, GroupTickRole, ticked);  // itemChanged: the sites follow
}

static QTreeWidgetItem* childCaptioned(QTreeWidgetItem* group, const QString& caption) {
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->text(0) == caption) return group->child(i);
    return nullptr;
}

// Reads the rows once and files each site under the group of its finance center. Rows (F1,A),
// (F2,F2), (F1,B), (F1,A) give F1 with A and B, and F2 without children: the third row finds the
// F1 group again, the repeated A is skipped, and a center is not put under itself when its own row
// creates the group.
void Tfrm_SiteSelect::BuildTree() {
    TreeBuilt = true;
    cds->disableControls();
    fcTreeView1->setUpdatesEnabled(false);
    // TreeBuilt is already true, so this blocker is what keeps the tick handler quiet while nodes
    // are made.
    const QSignalBlocker block(fcTreeView1);
    try {
        cds->first();
        QString previous;
        bool first = true;
        QTreeWidgetItem* group = nullptr;
        auto addSite = [](QTreeWidgetItem* g, const QString& name) {
            auto* item = new QTreeWidgetItem(g, QStringList{name});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        };
        while (!cds->eof()) {
            const QString f = cds->asString(QStringLiteral("SUPERIOR_FINANCE_CENTER"));
            const QString n = cds->asString(QStringLiteral("site_name"));
            // The first flag matters when the first row has an empty center: it would equal the
            // initial previous and no group would be created.
            if (first || f != previous) {
                group = nullptr;
                const auto found = fcTreeView1->findItems(f, Qt::MatchExactly);
                for (QTreeWidgetItem* it : found)
                    if (!it->parent()) group = it;
                if (!group) {
                    // A group node has no check box: its tick is kept apart (SetTicked).
                    group = new QTreeWidgetItem(fcTreeView1, QStringList{f});
                    group->setFlags(group->flags() & ~Qt::ItemIsUserCheckable);
                    if (n != f) addSite(group, n);
                } else if (!childCaptioned(group, n)) {
                    addSite(group, n);
                }
            } else if (group && !childCaptioned(group, n)) {
                addSite(group, n);
            }
            previous = f;
            first = false;
            cds->next();
        }
        cds->first();
    } catch (...) {
        // Painting and the data controls are switched back on before the error goes to the caller.
        fcTreeView1->setUpdatesEnabled(true);
        cds->enableControls();
        throw;
    }
    fcTreeView1->setUpdatesEnabled(true);
    cds->enableControls();
}

// The return value of exec is not needed: Result is empty unless the select button was pressed
// with something ticked.
QStringList Tfrm_SiteSelect::Choose(QWidget* owner) {
    Tfrm_SiteSelect picker(owner);
    picker.BuildTree();
    picker.exec();
    QStringList names;
    SplitToList(names, Result, QStringLiteral(";"));
    // The outer semicolons of ";A;B;" may leave empty pieces; dropping them gives A and B.
    names.removeAll(QString());
    return names;
}

// Copies a group's tick to its sites and expands the group so that the change is seen. Sites have
// no children and leave at the first test, as does an empty group, which keeps its own tick.
// m_propagating stops the copying from starting itself again, and m_inverting lets each site flip
// on its own.
void Tfrm_SiteSelect::fcTreeView1ToggleCheckbox(QTreeWidgetItem* item) {
    if (!TreeBuilt || m_inverting || m_propagating || item->childCount() == 0) return;
    m_propagating = true;
    if (!item->isExpanded()) item->setExpanded(true);
    const Qt::CheckState s = IsTicked(item) ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(0, s);
    m_propagating = false;
}

// A group comes before its sites, so ticking it has already ticked them when the loop gets there.
// A site left open under an already ticked group is ticked by itself.
void Tfrm_SiteSelect::Button4Click() {
    for (QTreeWidgetItemIterator it(fcTreeView1); *it; ++it)
        if (!IsTicked(*it)) SetTicked(*it, true);
}

void Tfrm_SiteSelect::Button3Click() {
    // Take a ticked group with A ticked and B not. With the flag set all three simply flip,
    // leaving only B ticked. Without it the group's new state would clear A and B first, and the
    // flips would then tick both.
    m_inverting = true;
    for (QTreeWidgetItemIterator it(fcTreeView1); *it; ++it) SetTicked(*it, !IsTicked(*it));
    m_inverting = false;
}

// Collects the captions in tree order, a ticked group ahead of its sites: F1 with A gives
// ";F1;A;". With nothing ticked the result is empty, not a lone ";", and the dialog is still
// accepted.
void Tfrm_SiteSelect::Button1Click() {
    QString r = QStringLiteral(";");
    bool any = false;
    for (QTreeWidgetItemIterator it(fcTreeView1); *it; ++it)
        if (IsTicked(*it)) {
            r += (*it)->text(0) + QLatin1Char(';');
            any = true;
        }
    Result = any ? r : QString();
    accept();
}

void Tfrm_SiteSelect::Button2Click() {
    reject();
}

void Tfrm_SiteSelect::SpeedButton1Click() {
    // The caption serves as the state and names the next action, so it has to change together with
    // the tree.
    const bool expand = SpeedButton1->text() == QStringLiteral("展开");
    for (QTreeWidgetItemIterator it(fcTreeView1); *it; ++it)
        if ((*it)->childCount() > 0) (*it)->setExpanded(expand);
    SpeedButton1->setText(expand ? QStringLiteral("收缩") : QStringLiteral("展开"));
}

// Matches the whole caption, not a part of it. If the current node already carries the name it is
// kept, even when an earlier node has the same one. Success moves the focus to the tree.
void Tfrm_SiteSelect::Edit1Enter() {
    const QString t = Edit1->text().trimmed();
    if (fcTreeView1->topLevelItemCount() == 0 || t.isEmpty()) return;
    QTreeWidgetItem* sel = fcTreeView1->currentItem();
    if (!sel || sel->text(0) != t) {
        for (QTreeWidgetItemIterator it(fcTreeView1); *it; ++it)
            if ((*it)->text(0) == t) {
                fcTreeView1->setCurrentItem(*it);
                break;
            }
        sel = fcTreeView1->currentItem();
    }
    // The search may have left the old current node in place, so the name is tested again before
    // it counts as found.
    if (sel && sel->text(0) == t) {
        fcTreeView1->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The typed text is selected so that the next attempt overwrites it.
    Edit1->selectAll();
    platform::MessageService::instance().warning(
        QStringLiteral("详细：站点\"") + t + QStringLiteral("\"不存在树形列表中！"), Caption);
}

void Tfrm_SiteSelect::keyPressEvent(QKeyEvent* e) {
    // Escape takes the same way out as the close button and leaves Result untouched.
    if (e->key() == Qt::Key_Escape) {
        Button2Click();
        return;
    }
    QTreeWidgetItem* current = fcTreeView1->currentItem();
    if (e->key() == Qt::Key_Space && current && isGroup(current) && fcTreeView1->hasFocus()) {
        SetTicked(current, !IsTicked(current));
        return;
    }
    // Enter belongs to the locate box, never to a default button.
    if (IsEnterKey(e)) return;
    QDialog::keyPressEvent(e);
}

#pragma once
// 二级网点预付款调整: a site moves prepaid money between its own account and one of its
// second-level sites' accounts at the same center: a confirmed "转出" for the second-level site
// and a confirmed "转入" for the site, both in one server transaction.

#include "balance_transfers_export.h"
#include "ufrm_BasicBoot.h"

#include <QPointer>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBEditEh;
class DBLookupComboboxEh;
class DBNumberEditEh;
}  // namespace platform

class BALANCE_TRANSFERS_EXPORT Tfrm_SiteBalanceTran : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("二级网点预付款调整");

    explicit Tfrm_SiteBalanceTran(QWidget* owner = nullptr);
    ~Tfrm_SiteBalanceTran() override;

    QFrame* TopPanel = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    QLabel* Label3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // 查询条件
    platform::DBLookupComboboxEh* DBLookupComboboxEh10 = nullptr;
    platform::DBComboBoxEh* dbc1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* Button1 = nullptr;  // 查询
    QGroupBox* GroupBox2 = nullptr;  // 调整栏位
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;
    platform::DBEditEh* DBEditEh6 = nullptr;
    platform::DBEditEh* DBEditEh5 = nullptr;
    QPushButton* Button2 = nullptr;  // 调整保存
    QFrame* Panel2 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    TDataView* DataView1 = nullptr;
    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* Cds_Show = nullptr;

    void FormCreate();
    void Button1Click();
    void Button2Click();

    static QString QueryText(const QString& site, const QString& center, const QString& secondLevel,
                             const QString& state, bool onlyNegative);
    static QString ShowText(const QString& site, bool refresh);
    // The two rows of one adjustment: the second-level site's "转出", the site's "转入".
    static QStringList AdjustStatements(double amount, const QString& remark, const QString& waybill,
                                        const QString& center, const QString& secondLevel, const QString& site,
                                        const QString& employeeName, const QString& employeeCode);

private:
    void buildLayout();
    void showLoginAccount(bool refresh);

    QString m_site, m_employeeName, m_employeeCode, m_financeCenter;
};

extern BALANCE_TRANSFERS_EXPORT QPointer<Tfrm_SiteBalanceTran> frm_SiteBalanceTran;

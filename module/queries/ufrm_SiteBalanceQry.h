#pragma once
// 结算余额查询: the accounts held at or by a site with their balances, warning and closing
// amounts and three attributes of the account site. Only reads, always from the account server.

#include "balance_queries_export.h"

#include "ufrm_BasicBoot.h"

class QCheckBox;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBLookupComboboxEh;
}  // namespace platform

class BALANCE_QUERIES_EXPORT Tfrm_SiteBalanceQry : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算余额查询");

    explicit Tfrm_SiteBalanceQry(QWidget* parent = nullptr);

    platform::ClientDataSet* cdsAccount = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh7 = nullptr;   // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh8 = nullptr;   // 所属中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh10 = nullptr;  // 开户网点
    platform::DBComboBoxEh* dbc1 = nullptr;                        // 启用状态
    QCheckBox* CheckBox1 = nullptr;                                // 余额低于关闭金额
    QPushButton* Button1 = nullptr;                                // 查询 (hidden)
    TDataView* DataView1 = nullptr;

    void FormCreate();
    void Button1Click();
    QString QueryText() const;
};

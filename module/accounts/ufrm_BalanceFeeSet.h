#pragma once
// 结算费用设置: the fixed periodic fees a center charges each of its sites, one row per
// (center, site). Amounts of existing rows are changed here; rows are neither added nor
// removed. Fees are stored as positive amounts whatever sign was typed.

#include "balance_accounts_export.h"

#include "ufrm_BasicBoot.h"

#include <QString>

class QFrame;
class QKeyEvent;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBLookupComboboxEh;
}  // namespace platform

class BALANCE_ACCOUNTS_EXPORT Tfrm_BalanceFeeSet : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算费用设置");
    static inline const QString AuditUserType = QStringLiteral("2");

    explicit Tfrm_BalanceFeeSet(QWidget* parent = nullptr);
    ~Tfrm_BalanceFeeSet() override;

    platform::ClientDataSet* cds = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh7 = nullptr;  // 结算中心
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QPushButton* Button2 = nullptr;                               // 保存 (hidden)
    TDataView* DataView1 = nullptr;

    static QString FeeQuery(const QString& center);

    void FormCreate();
    void Button1Click();
    void Button2Click();
    bool cdsBeforePost();
    void cdsAfterScroll();
    void DataView1DSStateChange();

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    void buildLayout();
};

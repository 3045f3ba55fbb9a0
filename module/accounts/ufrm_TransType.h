#pragma once
// 转账费用类型维护: the transfer fee types a transfer voucher offers (code, name, default
// amount, handling-fee threshold and fee per transfer). Only headquarters changes the list;
// every other site sees it read-only.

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
class DataSource;
class DBCheckBoxEh;
class DBEditEh;
class DBNumberEditEh;
struct DBGridCellParams;
}  // namespace platform

class BALANCE_ACCOUNTS_EXPORT Tfrm_TransType : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("转账费用类型维护");
    static inline const QString Headquarters = QStringLiteral("revu");
    static inline const QString ReadOnlySite = QStringLiteral("详细：本站点不能进行开户操作！");
    static inline const QString ListQuery = QStringLiteral("select a.* from TAB_TRANS_TYPE a ");

    explicit Tfrm_TransType(QWidget* parent = nullptr);
    ~Tfrm_TransType() override;

    platform::ClientDataSet* cds = nullptr;
    platform::DataSource* DataSource1 = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBEditEh* DBEditEh1 = nullptr;              // 类型编号
    platform::DBEditEh* DBEditEh2 = nullptr;              // 费用类型
    platform::DBNumberEditEh* DBNumberEditEh3 = nullptr;  // 默认金额
    platform::DBNumberEditEh* DBNumberEditEh1 = nullptr;  // 手续费征收起点
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;  // 每笔手续费
    platform::DBCheckBoxEh* DBCheckBoxEh1 = nullptr;      // 启用
    QPushButton* Button3 = nullptr;                       // 批量启用
    QPushButton* Button1 = nullptr;                       // 保存 (hidden)
    QPushButton* Button2 = nullptr;                       // 查询 (hidden, no action)
    TDataView* DataView1 = nullptr;

    QString LoginSite;
    QString EmployeeName;
    QString EmployeeCode;

    void FormCreate();
    void Button1Click();
    void Button3Click();
    void DataView1DSStateChange();
    bool DataView1DataViewGridKeyDown(QKeyEvent* event);
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void cdsAfterInsert();
    bool cdsBeforePost();
    void cdsAfterScroll();

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    void buildLayout();
    void setBoxesReadOnly(bool on);
};

#pragma once
// 结算明细录入: center staff type charges and credits against the sites' accounts row after row
// and save them as one batch; rows the database refuses come back for correction while the
// others are booked.

#include "balance_entry_audit_export.h"

#include "uentrydetail.h"
#include "ufrm_BasicBoot.h"

#include <platform/datapacket.h>

#include <QString>

class QComboBox;
class QFrame;
class QKeyEvent;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DataSource;
class DBComboBoxEh;
class DBEditEh;
class DBLookupComboboxEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

class BALANCE_ENTRY_AUDIT_EXPORT Tfrm_InputBalanceDetail : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算明细录入");
    static inline const QString EntrySetQuery = entrydetail::EntrySetQuery;
    static inline const QString SiteRequired = entrydetail::SiteRequired;
    static inline const QString TypeRequired = entrydetail::TypeRequired;
    static inline const QString MoneyRequired = entrydetail::MoneyRequired;
    static inline const QString PartlySaved = entrydetail::PartlySaved;

    explicit Tfrm_InputBalanceDetail(QWidget* parent = nullptr);
    ~Tfrm_InputBalanceDetail() override;

    // The sites holding an open account at the center.
    static QString AccountQuery(const QString& center);

    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* ErrsCds = nullptr;
    platform::DataSource* ds_cdsAccount = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 开户站点
    QComboBox* cbbBALANCE_SUM_Name = nullptr;                     // 统计名称
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 结算类型
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;          // 结算金额
    platform::DBEditEh* DBEditEh1 = nullptr;                      // 运单编号
    platform::DBMemoEh* DBEditEh2 = nullptr;                      // 备注
    QPushButton* Button1 = nullptr;                               // 保存 (hidden)
    TDataView* DataView1 = nullptr;

    QString LastBalanceType;
    QString Site;
    QString EmployeeName;
    QString EmployeeCode;

    void FormCreate();
    void FillSumNames();
    void cbbBALANCE_SUM_NameChange();
    void DBComboBoxEh1Change();
    void cdsAfterInsert();
    bool cdsBeforePost();
    void DataView1DSStateChange();
    void Button1Click();

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    void buildLayout();

    EntryPanel m_panel;
    platform::DataPacket m_emptyPacket;
    bool m_typeChangeDetached = false;
};

#pragma once
// 结算明细导入: settlement details of any type open to hand entry, typed or imported from a
// spreadsheet, with the company's waybill rule; saved as one batch, rows the database refuses
// (a site without an open account here) come back for correction.

#include "balance_entry_audit_export.h"

#include "uentrydetail.h"
#include "ufrm_BasicBoot.h"

#include <platform/datapacket.h>

#include <QString>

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
struct DBGridCellParams;
}  // namespace platform

class BALANCE_ENTRY_AUDIT_EXPORT Tfrm_ExcelBalanceDetail : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算明细导入");
    static inline const QString TypeFilter = QStringLiteral("BL_INPUT=1");

    explicit Tfrm_ExcelBalanceDetail(QWidget* parent = nullptr);
    ~Tfrm_ExcelBalanceDetail() override;

    // "详细：结算类型 "…" 在范围之外！" and "详细： "…" 单号规则错误！"
    static QString TypeOutOfRange(const QString& type);
    static QString WaybillRuleBroken(const QString& waybill);

    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* ErrsCds = nullptr;
    platform::DataSource* ds_cdsAccount = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 开户站点
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 结算类型
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;          // 结算金额
    platform::DBEditEh* DBEditEh1 = nullptr;                      // 运单编号
    platform::DBMemoEh* DBEditEh2 = nullptr;                      // 备注
    QPushButton* btnImpExcel = nullptr;                           // Excel导入
    QPushButton* Button1 = nullptr;                               // 保存 (hidden)
    TDataView* DataView1 = nullptr;

    QString LastBalanceType;
    QString Site;
    QString EmployeeName;
    QString EmployeeCode;
    QString AllBill;                    // the company's waybill rule
    entrydetail::ImportSession Import;  // the import entry, its report and the importing flag

    void FormCreate();
    void FormDestroy();
    void cdsAfterInsert();
    bool cdsBeforePost();
    void DataView1DSStateChange();
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void btnImpExcelClick();
    void Button1Click();

protected:
    bool FormKeyDown(QKeyEvent* event) override;

private:
    EntryPanel m_panel;
    platform::DataPacket m_emptyPacket;
};

#pragma once
// 结算罚款录入: fines typed or imported from a spreadsheet against the sites of the center's
// list and saved as one batch; rows the database refuses come back for correction.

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

class BALANCE_ENTRY_AUDIT_EXPORT Tfrm_InputBalanceDetail1 : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算罚款录入");
    static inline const QString TypeFilter = QStringLiteral(" sum_name='收罚款'");

    explicit Tfrm_InputBalanceDetail1(QWidget* parent = nullptr);
    ~Tfrm_InputBalanceDetail1() override;

    // "详细：结算网点 "…" 在范围之外！"
    static QString SiteOutOfRange(const QString& site);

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

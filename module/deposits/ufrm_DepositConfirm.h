#pragma once
// 存款确认: a center lists the pending deposits into accounts held at it, ticks them (by hand
// or in a batch) and saves the ticks, stamping the confirmer. The ledger books each confirmed
// deposit into the account when the change is applied.

#include "balance_deposits_export.h"
#include "ufrm_BasicBoot.h"

#include <QPointer>

class QFrame;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
}  // namespace platform

class BALANCE_DEPOSITS_EXPORT Tfrm_DepositConfirm : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("存款确认");

    explicit Tfrm_DepositConfirm(QWidget* owner = nullptr);
    ~Tfrm_DepositConfirm() override;

    QFrame* TopPanel = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 存款网点
    QGroupBox* GroupBox1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;  // 开始
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;  // 结束
    QPushButton* Button1 = nullptr;                           // 批量确认
    QPushButton* Button2 = nullptr;                           // 查询 (through the host's toolbar)
    QPushButton* Button3 = nullptr;                           // 保存 (through the host's toolbar)
    TWorkPanel* WorkPanel1 = nullptr;
    TDataView* DataView1 = nullptr;
    platform::ClientDataSet* cds = nullptr;

    void FormCreate();
    void DBLookupComboboxEh3KeyDown(QKeyEvent* event);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void DataView1DataViewGridMouseMove();
    bool DataView1DataViewGridKeyDown(QKeyEvent* event);
    bool cdsBeforePost(platform::ClientDataSet& dataSet);

    // The pending deposits of the center between the two date texts, of one site when given.
    static QString QueryText(const QString& startText, const QString& endText, const QString& center,
                             const QString& site);

protected:
    bool FormKeyDown(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();

    QString m_site, m_employeeName, m_employeeCode, m_computerId;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_DepositConfirm> frm_DepositConfirm;

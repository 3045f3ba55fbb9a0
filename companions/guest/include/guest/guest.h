#pragma once
// libGuest.so: the waybill query window the fee audit opens on a double click.
//
// The host-facing call is the C function ShowQuestQuery: the waybill numbers to show, the
// host's application and screen objects, and the connections (element 0 is used; highIndex
// is the index of the last element). It returns when the clerk closes the window.
//
// For each waybill the window shows its record (TAB_BILL), its scans in time order
// (TAB_SCAN_COME: site, type, time, operator, fees, settled or not and under which listing
// code), its ledger rows (TAB_ACCOUNT_LIST), and the settlement details that name it
// (TAB_BALANCE_DETAIL by BILL_CODE, and the fee audit's rows by the scans' listing codes).
// Every value reaches the SQL as a quoted parameter.

#include <guest/guest_export.h>
#include <remote/remoteserver.h>

#include <QDialog>
#include <QStringList>

class QApplication;
class QLabel;
class QLineEdit;
class QListWidget;
class QScreen;
class QTabWidget;

namespace platform {
class ClientDataSet;
class DBGridEh;
}  // namespace platform

namespace guest {

class GridFrame;

class GUEST_EXPORT WaybillQueryWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaybillQueryWindow(remote::RemoteServer* server, QWidget* parent = nullptr);
    ~WaybillQueryWindow() override;

    // The waybills of the list (blank lines dropped, duplicates once); the first is queried.
    void setWaybills(const QStringList& waybills);
    // Loads every section for one waybill; false with a message on the window when the
    // server refused or the waybill is nowhere to be found.
    bool query(const QString& waybill);
    QString currentWaybill() const { return m_current; }
    QString statusText() const;

    platform::ClientDataSet* bill() const { return m_bill; }
    platform::ClientDataSet* scans() const { return m_scans; }
    platform::ClientDataSet* ledger() const { return m_ledger; }
    platform::ClientDataSet* details() const { return m_details; }
    platform::DBGridEh* scanGrid() const;
    platform::DBGridEh* ledgerGrid() const;
    platform::DBGridEh* detailGrid() const;
    QLineEdit* waybillBox() const { return m_box; }
    QListWidget* waybillList() const { return m_list; }
    QTabWidget* tabs() const { return m_tabs; }
    // The record's fields as shown: caption -> text.
    QString billText(const QString& caption) const;

private:
    void queryClicked();
    void showBill();
    void updateTabTitles();

    remote::RemoteServer* m_server = nullptr;
    QString m_current;
    QLineEdit* m_box = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QTabWidget* m_tabs = nullptr;
    QList<std::pair<QString, QLabel*>> m_billFields;
    platform::ClientDataSet* m_bill = nullptr;
    platform::ClientDataSet* m_scans = nullptr;
    platform::ClientDataSet* m_ledger = nullptr;
    platform::ClientDataSet* m_details = nullptr;
    GridFrame* m_scanFrame = nullptr;
    GridFrame* m_ledgerFrame = nullptr;
    GridFrame* m_detailFrame = nullptr;
};

}  // namespace guest

extern "C" {
typedef void (*ShowQuestQueryFunction)(QStringList* list, QApplication* application, QScreen* screen,
                                       remote::RemoteServer* const* connections, int highIndex);
GUEST_EXPORT void ShowQuestQuery(QStringList* list, QApplication* application, QScreen* screen,
                                 remote::RemoteServer* const* connections, int highIndex);
}

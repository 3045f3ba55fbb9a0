#pragma once
// What the module reads from the host: its main form's published properties, the global
// values and data sets behind them, and the server clock. The host's main form publishes
//   GlobalCdsAddr   (quintptr) address of a QList<QObject*> of client data sets, named by objectName
//   GlobalValueAddr (quintptr) address of a QList<QWidget*> of controls; objectName = value name,
//                   the "text" property = the value
//   ServerDateTime  (QDateTime) the server's time as the host last learned it
// and the invokable method ResetSearch(QObject* grid).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <stdexcept>

namespace platform {
class ClientDataSet;
class IniStorage;
}  // namespace platform

// The host's main form: the one set explicitly, else the first top-level widget that publishes
// GlobalCdsAddr. Null when there is none.
QObject* HostMainForm();
void SetHostMainForm(QObject* mainForm);

// The host's own data set (no copy). A missing name raises "全局数据集"name"不存在！".
platform::ClientDataSet* GetGlobalDataSet(const QString& name);
// The text of the named value; "" when the host holds no such value.
QString GetGlobalValue(const QString& name);
// Server time to the minute with the local clock's seconds.
QDateTime GetServerDateTime();
// The same rule on given inputs (kept apart so it can be checked without a host).
QDateTime CombineServerMinuteLocalSecond(const QDateTime& server, int localSecond);

// The module's layout storage, "WindowsIni/Balance.ini" under the host program's folder.
// Null before the library is loaded (see udm_BasicData's load hooks).
platform::IniStorage* BalanceIni();
void SetBalanceIni(platform::IniStorage* storage);

// Forgets the cached list positions (the library does this at load).
void ResetHostLookupCache();

class HostPropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#include "uhostcontext.h"

#include <platform/clientdataset.h>
#include <platform/inistorage.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

QPointer<QObject> g_mainForm;
platform::IniStorage* g_balanceIni = nullptr;
// Index of the last successful lookup in each host list; a hit makes the next lookup of the
// same name constant-time.
qsizetype g_cdsIndex = 0;
qsizetype g_valueIndex = 0;

QVariant readHostProperty(const char* name) {
    QObject* form = HostMainForm();
    if (!form) throw HostPropertyError(QStringLiteral("宿主主窗体不存在").toStdString());
    const QMetaObject* meta = form->metaObject();
    if (meta->indexOfProperty(name) < 0)
        throw HostPropertyError(QStringLiteral("宿主主窗体没有属性 %1").arg(QLatin1String(name)).toStdString());
    return form->property(name);
}

template <typename Item>
Item* findNamed(const QList<Item*>& list, const QString& name, qsizetype& cache) {
    const QString wanted = name.toLower();
    if (cache < list.size() && list.at(cache) && list.at(cache)->objectName().toLower() == wanted)
        return list.at(cache);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) && list.at(i)->objectName().toLower() == wanted) {
            cache = i;
            return list.at(i);
        }
    }
    return nullptr;
}

}  // namespace

QObject* HostMainForm() {
    if (g_mainForm) return g_mainForm;
    if (!qApp) return nullptr;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* w : widgets) {
        if (w->metaObject()->indexOfProperty("GlobalCdsAddr") >= 0) return w;
    }
    return nullptr;
}

void SetHostMainForm(QObject* mainForm) {
    g_mainForm = mainForm;
}

platform::ClientDataSet* GetGlobalDataSet(const QString& name) {
    const auto address = readHostProperty("GlobalCdsAddr").value<quintptr>();
    auto* list = reinterpret_cast<const QList<QObject*>*>(address);
    QObject* found = list ? findNamed(*list, name, g_cdsIndex) : nullptr;
    auto* dataSet = qobject_cast<platform::ClientDataSet*>(found);
    if (!dataSet) throw std::runtime_error(QStringLiteral("全局数据集\"%1\"不存在！").arg(name).toStdString());
    return dataSet;
}

QString GetGlobalValue(const QString& name) {
    const auto address = readHostProperty("GlobalValueAddr").value<quintptr>();
    auto* list = reinterpret_cast<const QList<QWidget*>*>(address);
    if (!list) return QString();
    QWidget* found = findNamed(*list, name, g_valueIndex);
    return found ? found->property("text").toString() : QString();
}

QDateTime CombineServerMinuteLocalSecond(const QDateTime& server, int localSecond) {
    // Built from its parts: the entry forms stamp every imported row with it.
    if (!server.isValid() || localSecond < 0 || localSecond > 59) return QDateTime();
    const QTime at = server.time();
    return QDateTime(server.date(), QTime(at.hour(), at.minute(), localSecond));
}

QDateTime GetServerDateTime() {
    const QDateTime server = readHostProperty("ServerDateTime").toDateTime();
    return CombineServerMinuteLocalSecond(server, QTime::currentTime().second());
}

platform::IniStorage* BalanceIni() {
    return g_balanceIni;
}
void SetBalanceIni(platform::IniStorage* storage) {
    g_balanceIni = storage;
}

void ResetHostLookupCache() {
    g_cdsIndex = 0;
    g_valueIndex = 0;
}

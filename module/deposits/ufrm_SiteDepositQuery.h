/*
 * Declares a form whose widgets and dataset are public members created by the constructor, with
 * Button1Click as the step that loads data. QueryText is static and takes the site as an argument,
 * so the SQL can be built without a form.
 */
#pragma once
// 未确认存款查询: a site lists, read-only, its deposits that no center has confirmed yet.

#include "balance_deposits_export.h"
#include "ufrm_BasicBoot.h"

#include <QPointer>

class QFrame;
class QGroupBox;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBDateTimeEditEh;
}  // namespace platform

class BALANCE_DEPOSITS_EXPORT Tfrm_SiteDepositQuery : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("未确认存款查询");

    explicit Tfrm_SiteDepositQuery(QWidget* owner = nullptr);
    ~Tfrm_SiteDepositQuery() override;

    QFrame* TopPanel = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;  // 开始
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;  // 结束
    QPushButton* Button1 = nullptr;                           // 查询 (through the host's toolbar)
    TWorkPanel* WorkPanel1 = nullptr;
    TDataView* DataView1 = nullptr;
    platform::ClientDataSet* cds = nullptr;

    void FormCreate();
    void Button1Click();

    static QString QueryText(const QString& startText, const QString& endText, const QString& site);

protected:
private:
    void buildLayout();

    // Read from the login in FormCreate and passed to QueryText as the site filter; no widget
    // changes it.
    QString m_site;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_SiteDepositQuery> frm_SiteDepositQuery;

#pragma once
// What the transfer tests share: the fixture network grown by a second first-level finance
// center 北京 (with its second level 海淀 and the site 辛站 under it) and by the accounts every
// chain needs, funded by booked deposits; every site's transfer password is the demo password.
//
//   revu ─┬─ 上海 ── voziva (二级) ─┬─ 庚站 (sender, balance 5000)
//         │                         └─ 己站 (under divido: no waybill, no limits; 1000)
//         └─ 北京 ─┬─ 海淀 (二级) ── 辛站
//                  └─ 壬站
//
// The voucher is opened as the module entry opens it and driven through its boxes; the password
// dialog is the real one, answered when it shows.

#include "formtest/formtestenvironment.h"

#include "ufrm_BalanceTransfer.h"
#include "ufrm_InputZFPwd.h"
#include "uformregistry.h"
#include "utransfersforms.h"

#include <bstore/database.h>
#include <bstore/ledger.h>
#include <sqlite3.h>
#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace transfertest {

inline const QString DemoPassword = QStringLiteral("123456");
inline const QString DemoHash = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");

inline QString extraSql() {
    return QStringLiteral(
        "INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER,"
        " SUPERIOR_TWO_FINANCE_CENTER) VALUES"
        " ('北京', '200001', '财务中心', 'revu', '北京', '北京'),"
        " ('海淀', '200002', '二级财务中心', '北京', '海淀', '北京'),"
        " ('辛站', '200003', '网点', '海淀', '海淀', '北京'),"
        " ('壬站', '200004', '网点', '北京', '北京', '北京');"
        "UPDATE TAB_SITE SET JY_PWD='e10adc3949ba59abbe56e057f20f883e';"
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
        " BL_JUDGE_WATCH) VALUES"
        " ('voziva', '庚站', 1, '2024-01-01 08:00:00', 0, 0, 1),"
        " ('voziva', '己站', 1, '2024-01-01 08:00:00', 0, 0, 1),"
        " ('revu', '北京', 1, '2024-01-01 08:00:00', 1000, 0, 1),"
        " ('北京', '海淀', 1, '2024-01-01 08:00:00', 0, 0, 1),"
        " ('海淀', '辛站', 1, '2024-01-01 08:00:00', 0, 0, 1),"
        " ('北京', '壬站', 1, '2024-01-01 08:00:00', 0, 0, 1);"
        "INSERT INTO TAB_BALANCE_AT (CENTER_NAME, SITE_NAME, CENTER_POS, BL_OPEN) VALUES"
        " ('海淀', '辛站', '上海系统', 1), ('北京', '辛站', '08', 1), ('voziva', '己站', '上海系统', 1),"
        " ('上海', '己站', '上海系统', 1), ('北京', '壬站', '上海系统', 1), ('北京', '北京', '上海系统', 1),"
        " ('上海', '甲站', '上海系统', 1), ('voziva', '庚站', '上海系统', 1);"
        "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY,"
        " FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE, OPERATA_DATE) VALUES"
        " ('{TF-1}', '2024-02-01 10:00:00', '存款', 5000, 5000, '2024-02-01 10:00:00', '用户', 'voziva', '庚站', 1,"
        "  'voziva', '2024-02-01 10:00:00'),"
        " ('{TF-5}', '2024-02-01 10:00:00', '存款', 1000, 1000, '2024-02-01 10:00:00', '用户', 'voziva', '己站', 1,"
        "  'voziva', '2024-02-01 10:00:00'),"
        " ('{TF-2}', '2024-02-01 10:00:00', '存款', 50000, 50000, '2024-02-01 10:00:00', '用户', 'revu', '上海', 1,"
        "  'revu', '2024-02-01 10:00:00'),"
        " ('{TF-3}', '2024-02-01 10:00:00', '存款', 20000, 20000, '2024-02-01 10:00:00', '用户', '上海', 'voziva', 1,"
        "  '上海', '2024-02-01 10:00:00'),"
        " ('{TF-4}', '2024-02-01 10:00:00', '存款', 30000, 30000, '2024-02-01 10:00:00', '用户', 'revu', '北京', 1,"
        "  'revu', '2024-02-01 10:00:00');"
        "INSERT INTO TAB_BILL (BILL_CODE, SEND_SITE) VALUES ('880000000001', '庚站');"
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN) VALUES"
        " ('3001', '庚站出纳', '庚站', '出纳', '1', 1), ('3002', 'voziva会计', 'voziva', '财务', '1', 1),"
        " ('3003', '上海会计', '上海', '财务', '1', 1);");
}

inline FormTestEnvironment::Login siteLogin() {
    return {QStringLiteral("庚站"), QStringLiteral("3001"), QStringLiteral("庚站出纳")};
}
inline FormTestEnvironment::Login secondLevelLogin() {
    return {QStringLiteral("voziva"), QStringLiteral("3002"), QStringLiteral("voziva会计")};
}
inline FormTestEnvironment::Login financeLogin() {
    return {QStringLiteral("上海"), QStringLiteral("3003"), QStringLiteral("上海会计")};
}

inline QString sq(const QString& text) {
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// One booked leg as the tests expect it.
struct Leg {
    QString type, center, site;
    double money;
    QString relative;
    bool operator==(const Leg&) const = default;
};
inline void PrintTo(const Leg& l, std::ostream* out) {
    *out << l.type.toStdString() << ' ' << l.center.toStdString() << '/' << l.site.toStdString() << ' ' << l.money
         << " rel " << l.relative.toStdString();
}

using Balances = std::map<std::pair<QString, QString>, double>;

class TransferTest : public ::testing::Test {
protected:
    TransferTest() : env(extraSql()) {}

    FormTestEnvironment env;
    QObject m_watches;

    // The voucher as the entry opens it: the login's open-account centers, FinanceCenter chosen.
    std::unique_ptr<Tfrm_BalanceTransfer> openVoucher(const FormTestEnvironment::Login& login,
                                                      const QString& limit = QStringLiteral("0;0;0"),
                                                      bool freshLogin = true) {
        if (freshLogin) env.login(login);
        env.host().setValue(QStringLiteral("TransferLimit"), limit);
        RegisterTransfersForms();
        IVoucherDialog* dialog = FindDialog(QStringLiteral("Tfrm_BalanceTransfer"))(nullptr);
        auto* voucher = dynamic_cast<Tfrm_BalanceTransfer*>(dialog);
        EXPECT_NE(voucher, nullptr);
        const platform::RowSet centers =
            env.query(QStringLiteral("select CENTER_NAME from tab_balance_account where site_name=") + sq(login.site) +
                      QStringLiteral(" and BL_OPEN=1 order by CENTER_NAME"));
        QString items;
        for (const auto& row : centers.rows) items += row.value(0).toString() + QLatin1Char('\r');
        dialog->centerCombo()->setItemsText(items);
        dialog->centerCombo()->setKeyItemsText(items);
        dialog->centerCombo()->setItemIndex(0);
        voucher->show();
        QApplication::setActiveWindow(voucher);
        return std::unique_ptr<Tfrm_BalanceTransfer>(voucher);
    }

    // The clerk picks the other site and leaves the box (the in chain is worked out).
    static void chooseOtherSite(Tfrm_BalanceTransfer* v, const QString& site) {
        v->DBLookupComboboxEh1->setText(site);
        v->DBLookupComboboxEh1Exit();
    }
    static void chooseOtherCenter(Tfrm_BalanceTransfer* v, const QString& text) {
        const int i = int(v->DBComboBoxEh2->items().indexOf(text));
        ASSERT_GE(i, 0) << text.toStdString();
        v->DBComboBoxEh2->setItemIndex(i);
    }

    // Runs `action` on the password dialog once it shows. The watch ends with the test, so one
    // left over by a press that was refused before the dialog never reaches the next test.
    void whenPasswordShown(std::function<void(Tfrm_InputZFPwd*)> action) {
        auto* timer = new QTimer(&m_watches);
        auto waited = std::make_shared<int>(0);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, action] {
            auto* pwd = qobject_cast<Tfrm_InputZFPwd*>(QApplication::activeModalWidget());
            *waited += 10;
            if ((pwd && pwd->isVisible()) || *waited > 5000) {
                timer->stop();
                timer->deleteLater();
                if (pwd) action(pwd);
            }
        });
        timer->start();
    }
    // The real password dialog, answered with these tries when it shows (each try one Enter).
    void typePasswords(const QStringList& tries) {
        whenPasswordShown([tries](Tfrm_InputZFPwd* pwd) {
            for (const QString& t : tries) {
                if (!pwd->isVisible()) break;
                pwd->edtPwd->setText(t);
                QTest::keyClick(pwd->edtPwd, Qt::Key_Return);
            }
            if (pwd->isVisible()) pwd->btnCancel->click();
        });
    }
    // OK for the next `boxes` message boxes (the question, then what follows it), nothing left over.
    void answerOk(int boxes) {
        env.messages().clearAnswers();
        for (int i = 0; i < boxes; ++i) env.answer(platform::MessageService::Button::Ok);
    }
    // OK on the question and on the outcome, the right password.
    void confirmAndProve() {
        answerOk(2);
        typePasswords({DemoPassword});
    }

    Balances balances() {
        Balances all;
        for (const auto& row :
             env.query(QStringLiteral("select center_name, site_name, confirm_money from tab_balance_account")).rows)
            all[{row.value(0).toString(), row.value(1).toString()}] = row.value(2).toDouble();
        return all;
    }
    // The transfer rows in the order they were written (plain SQLite: rowid order).
    QList<Leg> legs(const QString& table = QStringLiteral("tab_balance_detail")) {
        QList<Leg> out;
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        const QByteArray sql =
            (QStringLiteral("select BALANCE_TYPE, CENTER_NAME, SITE_NAME, BALANCE_CONFIRM_MONEY, "
                            "RELATIVE_SITE from ") +
             table +
             QStringLiteral(" where BALANCE_TYPE in ('转出','转入','转账手续费','中心转出','中心转入') "
                            "order by rowid"))
                .toUtf8();
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
        auto text = [&](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        };
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            out.append({text(0), text(1), text(2), sqlite3_column_double(stmt, 3), text(4)});
        sqlite3_finalize(stmt);
        return out;
    }
    qint64 count(const QString& table) {
        return env.scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
    }

    std::string verify() {
        bstore::OpenOptions options;
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        const bstore::VerifyReport report = bstore::verifyLedger(db.handle());
        std::string all;
        for (const std::string& p : report.problems) all += p + "\n";
        return all;
    }
    // Every account moved by exactly the sum of its legs, and no other account moved.
    void expectMovedByLegs(const Balances& before, const QList<Leg>& written) {
        Balances expected = before;
        for (const Leg& l : written) expected[{l.center, l.site}] += l.money;
        const Balances after = balances();
        for (const auto& [key, money] : expected)
            EXPECT_NEAR(after.at(key), money, 1e-9) << key.first.toStdString() << '/' << key.second.toStdString();
    }
    void expectNoFailures() {
        EXPECT_FALSE(env.messages().failed()) << env.messages().failures().join(QLatin1Char('\n')).toStdString();
    }
};

}  // namespace transfertest

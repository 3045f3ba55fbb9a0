#pragma once
// The posting of one transfer: the account checks along both finance chains and the rows that
// carry the amount up the sender's chain, across headquarters ("revu") when the first levels
// differ, and down the receiver's chain, with the fee. Checks and rows share one server
// write transaction, taken before the first check, so a second transfer on the same account
// waits and then sees the first one's rows. No widgets: the voucher shows what comes back.

#include "balance_transfers_export.h"
#include "ufinancechain.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class ClientDataSet;
}

inline const QString kHeadquarters = QStringLiteral("revu");

// Everything one transfer books.
struct BALANCE_TRANSFERS_EXPORT TTransferVoucher {
    TFinanceChain out;  // own site's chain
    TFinanceChain in;   // other site's chain
    double amount = 0;  // absolute
    double fee = 0;     // 0: no fee
    QString confirmFlag = QStringLiteral("1");
    QString remark;        // remark text with its "(own-other)[fee type]" tail
    QString waybill;       // trimmed; the transfer code when none was typed
    QString transferCode;  // 20 digits
    bool sameSystem = false;
    QString otherPosition;
    QString site, employeeName, employeeCode;
};

// The transfer limits of the login ("TransferLimit": single;day;month, 0 = off).
struct BALANCE_TRANSFERS_EXPORT TTransferLimits {
    double single = 0, day = 0, month = 0;
    QString singleText, dayText, monthText;  // as the value writes them, for the messages
    // Three numbers separated by ';'; nullopt when the value does not split into them.
    static std::optional<TTransferLimits> Parse(const QString& value);
};

struct BALANCE_TRANSFERS_EXPORT TTransferResult {
    enum class Outcome {
        Posted,   // every row written and committed
        Ended,    // a silent end: nothing written, nothing to say
        Refused,  // a check refused: message, nothing written
        Failed,   // a write failed and was rolled back: message
    };
    Outcome outcome = Outcome::Ended;
    QString message;           // with "详细："
    bool information = false;  // the limit messages use the information icon
    bool dayLimit = false;     // the day or month limit refused (the amount box gets the focus)
    int checksPassed = 0;
    int rowsWritten = 0;
};

class BALANCE_TRANSFERS_EXPORT TTransferPosting {
public:
    // `checks` reads the accounts (the voucher's cds), `writer` runs the inserts (comm); both on
    // the same server connection.
    TTransferPosting(platform::ClientDataSet& checks, platform::ClientDataSet& writer);

    // With `limits`, the day and month totals are read again inside the transaction, before the
    // account checks, so two transfers of one site cannot pass a limit together.
    TTransferResult Post(const TTransferVoucher& voucher, const std::optional<TTransferLimits>& limits);

    // The statements, as the server receives them.
    static QString HeadquartersOutCheck(const QString& firstLevel);
    static QString HeadquartersInCheck(const QString& firstLevel);
    static QString OutSecondCheck(const QString& first, const QString& second);
    static QString InSecondCheck(const QString& first, const QString& second);
    static QString OutSiteCheck(const QString& second, const QString& site);
    static QString InSiteCheck(const QString& second, const QString& site);
    static QString DayTotal(const QString& site);
    static QString MonthTotal(const QString& site);
    // Every insert of the transfer in order, with the check counter in the queued rows.
    static QStringList Inserts(const TTransferVoucher& voucher, int checksPassed);

    // Limit check of an amount against today's (or this month's) total already sent; the
    // refusal message, or empty when it fits.
    static QString DayLimitMessage(double total, const TTransferLimits& limits);
    static QString MonthLimitMessage(double total, const TTransferLimits& limits);

    static QString NoAccountMessage(const QString& site, const QString& center);
    static QString WarningMessage(const QString& site, const QString& center);
    static QString BelowZeroMessage(const QString& site, const QString& center);
    static inline const QString NetworkMessage = QStringLiteral("详细：(转帐失败)转帐对方网络不可用！");
    static inline const QString FailedPrefix = QStringLiteral("详细：(转帐失败)");

    // Sum of a total query (null: 0).
    static double Total(platform::ClientDataSet& dataSet, const QString& sql);

private:
    // nullopt when every check passed; otherwise the result to hand back.
    std::optional<TTransferResult> runChecks(const TTransferVoucher& v, int& counter);

    platform::ClientDataSet& m_checks;
    platform::ClientDataSet& m_writer;
};

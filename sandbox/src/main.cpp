// balance-paysandbox [--port N] [--config FILE] [--notify URL]
// The payment provider's pages and services for development and tests, on loopback.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSettings>
#include <cstdio>

#include "bpay/notification.h"
#include "sandboxserver.h"

// Reads and checks the configuration before the server exists, so a bad value ends the program
// with status 2 and no socket opened. Status 1 means that listening failed; otherwise the event
// loop's own status is returned.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("balance-paysandbox"));
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{category} %{type}: %{message}"));

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Payment sandbox: cashier pages, gateway and status services."));
    args.addHelpOption();
    args.addOption(
        {QStringLiteral("port"), QStringLiteral("HTTP port (default 8870; 0 picks a free one)."), QStringLiteral("N")});
    args.addOption({QStringLiteral("config"), QStringLiteral("INI configuration file."), QStringLiteral("FILE")});
    args.addOption(
        {QStringLiteral("notify"), QStringLiteral("Where payment notifications go."), QStringLiteral("URL")});
    args.process(app);

    QSettings settings(args.value(QStringLiteral("config")), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("sandbox"));
    // The command line wins over the file, and the file over the default. The port stays text
    // until both sources are merged, so one check below covers either of them.
    const QString portText = args.isSet(QStringLiteral("port"))
                                 ? args.value(QStringLiteral("port"))
                                 : settings.value(QStringLiteral("port"), 8870).toString();
    const QHostAddress address(settings.value(QStringLiteral("listen"), QStringLiteral("127.0.0.1")).toString());
    const QUrl notify(
        args.isSet(QStringLiteral("notify"))
            ? args.value(QStringLiteral("notify"))
            : settings.value(QStringLiteral("notify_url"), QStringLiteral("http://127.0.0.1:8867/payments/notify"))
                  .toString());
    const int maxAttempts = settings.value(QStringLiteral("max_attempts"), 10).toInt();
    // The environment comes first here, unlike the other settings; the file's secret counts only
    // when the variable is unset or empty.
    QByteArray secret = qgetenv("BALANCE_PAYMENT_SECRET");
    if (secret.isEmpty()) secret = settings.value(QStringLiteral("secret")).toString().toUtf8();
    settings.endGroup();

    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Text such as "abc", "-1" or an empty value clears ok, and 65536 fails the range test. The
    // narrowing to quint16 further down relies on this.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "balance-paysandbox: port must be a number from 0 to 65535\n");
        return 2;
    }
    if (address.isNull() || !notify.isValid() || notify.scheme().isEmpty()) {
        std::fprintf(stderr,
                     "balance-paysandbox: [sandbox] listen must be an IP address and notify_url an http address\n");
        return 2;
    }
    // An empty string from secretProblem means that the secret is acceptable; otherwise its text
    // becomes the reason printed.
    if (const QString problem = bpay::secretProblem(secret); !problem.isEmpty()) {
        std::fprintf(stderr, "balance-paysandbox: %s; set BALANCE_PAYMENT_SECRET or [sandbox] secret\n",
                     qPrintable(problem));
        return 2;
    }
    // At least one attempt is kept: a max_attempts that is zero, negative or not a number (toInt
    // then gives 0) becomes 1.
    SandboxServer server(notify, secret, qMax(1, maxAttempts));
    const quint16 bound = server.listen(address, quint16(port));
    if (bound == 0) {
        std::fprintf(stderr, "balance-paysandbox: cannot listen on %s:%u\n", qPrintable(address.toString()), port);
        return 1;
    }
    // Prints the port really bound, which with --port 0 is the only way to learn it from the
    // output. The flush matters when stdout is a pipe, where the line would otherwise sit in the
    // buffer while the event loop runs.
    std::printf("balance-paysandbox listening on %s:%u\n", qPrintable(address.toString()), unsigned(bound));
    std::fflush(stdout);
    return app.exec();
}

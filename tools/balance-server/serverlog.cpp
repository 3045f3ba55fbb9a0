/*
 * Routes Qt's log messages from any thread through one handler, which formats and masks each line
 * and writes it to a file or to standard error. The settings and the open file live in one shared
 * state under a mutex. install() fills that state and opens the file before it registers the
 * handler, so a bad setting throws with the previous handler still in place. Rotation happens
 * inside the handler, just before the line that calls for it.
 */
#include "serverlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

struct LogState {
    std::mutex mutex;
    QStringList secrets;
    QString path;  // empty: standard error
    bool daily = true;
    qint64 maxSize = 10 * 1024 * 1024;
    int keep = 14;
    QFile file;
    QDate openedOn;
};

LogState& state() {
    // Built on first use, so the handler needs no object passed to it; Qt gives it none.
    static LogState s;
    return s;
}

QString masked(QString line, const QStringList& secrets) {
    for (const QString& secret : secrets)
        if (!secret.isEmpty()) line.replace(secret, QStringLiteral("***"));
    return line;
}

// On failure the file stays closed, which callers test with isOpen(). Permissions are set at every
// open because rotation creates a new file.
void openFile(LogState& s) {
    s.file.setFileName(s.path);
    if (s.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        s.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A file left from an earlier run counts as opened on the day it was last written, so
        // yesterday's log rotates at today's first message. An empty one counts as today's.
        s.openedOn = QFileInfo(s.file).size() > 0 ? QFileInfo(s.file).lastModified().date() : QDate::currentDate();
    }
}

// The full file gets a name with the time it was closed; beyond `keep` the oldest go.
void rotate(LogState& s) {
    s.file.close();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = s.path + QLatin1Char('.') + stamp;
    // Two rotations within one second would share a stamp; the second gets -1, then -2 and so on.
    for (int n = 1; QFile::exists(target); ++n)
        target = s.path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n);
    QFile::rename(s.path, target);
    const QFileInfo info(s.path);
    QDir dir = info.absoluteDir();
    // The glob below also matches names such as server.log.old; this pattern keeps deletion to
    // files with a rotation stamp.
    const QRegularExpression name(QLatin1Char('^') + QRegularExpression::escape(info.fileName()) +
                                  QStringLiteral("\\.\\d{8}-\\d{6}(-\\d+)?$"));
    QStringList rotated;
    for (const QString& f : dir.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files, QDir::Name))
        if (name.match(f).hasMatch()) rotated << f;
    while (rotated.size() > s.keep) dir.remove(rotated.takeFirst());
    openFile(s);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Masking follows formatting, so it covers what the message pattern adds as well.
    const QByteArray line = (masked(qFormatLogMessage(type, context, message), s.secrets) + QLatin1Char('\n')).toUtf8();
    if (s.path.isEmpty()) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    // By size, the line is counted before it is written: with a limit of 4096, a file of 4000
    // bytes and a line of 100 rotates first. An empty file never does, however long the line.
    const bool due = s.daily ? s.openedOn.isValid() && s.openedOn != QDate::currentDate()
                             : s.file.size() > 0 && s.file.size() + line.size() > s.maxSize;
    if (due || !s.file.isOpen()) rotate(s);
    if (s.file.isOpen()) {
        s.file.write(line);
        s.file.flush();
    } else {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    // Qt aborts after a fatal message, so it is shown on standard error too.
    if (type == QtFatalMsg) std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

}  // namespace

void ServerLog::install(const QString& iniPath, const QStringList& secrets) {
    LogState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.secrets = secrets;
        if (!iniPath.isEmpty()) {
            QSettings ini(iniPath, QSettings::IniFormat);
            ini.beginGroup(QStringLiteral("log"));
            s.path = ini.value(QStringLiteral("file")).toString().trimmed();
            const QString mode = ini.value(QStringLiteral("rotate"), QStringLiteral("daily")).toString().trimmed();
            if (mode != QLatin1String("daily") && mode != QLatin1String("size"))
                throw std::runtime_error("configuration: log/rotate must be daily or size");
            s.daily = mode == QLatin1String("daily");
            // Stays true for absent keys, so the defaults pass the range checks; only a failed
            // parse clears it.
            bool ok = true;
            if (ini.contains(QStringLiteral("max_size")))
                s.maxSize = ini.value(QStringLiteral("max_size")).toString().trimmed().toLongLong(&ok);
            if (!ok || s.maxSize < 4096)
                throw std::runtime_error("configuration: log/max_size must be a number of bytes, at least 4096");
            if (ini.contains(QStringLiteral("keep")))
                s.keep = ini.value(QStringLiteral("keep")).toString().trimmed().toInt(&ok);
            if (!ok || s.keep < 1 || s.keep > 10000)
                throw std::runtime_error("configuration: log/keep must be a number from 1 to 10000");
        }
        if (!s.path.isEmpty()) {
            QDir().mkpath(QFileInfo(s.path).absolutePath());
            openFile(s);
            if (!s.file.isOpen())
                throw std::runtime_error("configuration: log/file " + s.path.toStdString() +
                                         " cannot be written: " + s.file.errorString().toStdString());
        }
    }
    qInstallMessageHandler(handler);
}

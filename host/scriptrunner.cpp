/*
 * Loads an automation script, checks it whole, then drives the running program line by line and
 * reports one result. Loading must succeed before start, which installs the message and address
 * hooks and hands the lines to m_sequencer. runLine wraps run, where a failed expectation throws.
 * The first failure or the end of the script reaches finish, which prints the report, closes modal
 * windows and leaves the event loop. Once that loop has returned, concludeAfterExit judges a
 * program that ended before finish was called.
 */
#include "scriptrunner.h"

#include "hostmainwindow.h"
#include "hostsession.h"
#include "scriptcommands.h"
#include "scriptwidgets.h"

#include <platform/clientdataset.h>
#include <platform/datasetmodel.h>
#include <platform/dbgrideh.h>
#include <platform/inistorage.h>
#include <platform/messageservice.h>
#include <platform/urlopener.h>
#include <remote/remoteserver.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMdiSubWindow>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <cstdio>

using platform::ClientDataSet;
using platform::MessageService;
using scriptwidgets::fail;
using scriptwidgets::Mouse;

namespace {

// How long expect-exit lets the program run for it to end by itself (a queued quit).
constexpr int kExitWaitMs = 2000;

// Equal text matches at once; otherwise both sides must be numbers that differ by less than 1e-9,
// so 100 matches 100.00. An empty text is no number and does not match 0. Codes are compared the
// same way, so 007 matches 7.
bool sameValue(const QString& actual, const QString& expected) {
    if (actual == expected) return true;
    bool a = false, b = false;
    const double x = actual.toDouble(&a);
    const double y = expected.toDouble(&b);
    return a && b && std::fabs(x - y) < 1e-9;
}

// Gives the result of an sql line a stable text. Null becomes empty, a time loses its
// milliseconds, and fifteen significant digits hide binary rounding: 0.1 + 0.2 is shown as 0.3.
QString cellText(const QVariant& v) {
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

MessageService::Button parseAnswer(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("ok")) return MessageService::Button::Ok;
    if (t == QLatin1String("cancel")) return MessageService::Button::Cancel;
    if (t == QLatin1String("yes")) return MessageService::Button::Yes;
    if (t == QLatin1String("no")) return MessageService::Button::No;
    fail(QStringLiteral("回答只能是OK、Cancel、Yes或No，不是\"%1\"").arg(text));
}

// These words must stay the ones expect-icon admits, in lower case, since its lowered argument is
// compared with them.
QString iconName(MessageService::Icon icon) {
    switch (icon) {
    case MessageService::Icon::Information:
        return QStringLiteral("information");
    case MessageService::Icon::Warning:
        return QStringLiteral("warning");
    case MessageService::Icon::Error:
        return QStringLiteral("error");
    case MessageService::Icon::Question:
        return QStringLiteral("question");
    }
    return QString();
}

// Looks at the newest message without moving m_messagesSeen, so expect-caption and expect-icon can
// examine a box that expect-message has already consumed.
const MessageService::Record& lastMessage() {
    const auto& log = MessageService::instance().log();
    if (log.isEmpty()) fail(QStringLiteral("还没有出现过消息框"));
    return log.last();
}

QString quotedList(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items) quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return quoted.isEmpty() ? QStringLiteral("（没有）") : quoted.join(QStringLiteral("、"));
}

// Where the module keeps its INI files: a relative name is under the host program's folder.
QString iniPath(const QString& file) {
    if (QDir::isAbsolutePath(file)) return file;
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}

// Writes a header line and one line per record as UTF-8, with tabs between cells. A relative file
// name is taken from the current directory, unlike in iniPath.
void dumpRows(QObject* target, const QString& name, const QString& file) {
    ClientDataSet* cds = scriptwidgets::dataSetOf(target);
    if (!cds || !cds->active()) fail(QStringLiteral("\"%1\"没有打开的数据集").arg(name));
    // A grid (or data view) gives the fields of its visible columns in display order; a
    // data set gives every field.
    QList<int> fields;
    if (platform::DBGridEh* grid = scriptwidgets::gridOf(target)) {
        for (int c : grid->displayOrder()) {
            // Hidden columns and columns without a field both end as -1 and are left out.
            const int f = grid->columnVisible(c) ? grid->dataModel()->fieldOfColumn(c) : -1;
            if (f >= 0) fields.append(f);
        }
    } else {
        for (int f = 0; f < cds->fieldCount(); ++f) fields.append(f);
    }
    const QList<platform::FieldDef> defs = cds->fieldDefs();
    QString text;
    QStringList cells;
    for (int f : fields) cells << defs.at(f).name;
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < cds->recordCount(); ++r) {
        cells.clear();
        // Tabs and line feeds inside a value become blanks; otherwise one record could spread over
        // several lines or gain cells.
        for (int f : fields)
            cells << cds->textAt(r, f)
                         .replace(QLatin1Char('\t'), QLatin1Char(' '))
                         .replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    // QSaveFile replaces the target only in commit, so a failed write leaves an earlier file as it
    // was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        fail(QStringLiteral("文件\"%1\"无法写入").arg(file));
}

}  // namespace

ScriptRunner::ScriptRunner(HostMainWindow* window, HostSession* session, QObject* parent)
    : QObject(parent), m_window(window), m_session(session) {}

ScriptRunner::~ScriptRunner() {
    // The hook captures this and must not outlive the runner. The message failure handler does
    // too, but finish removes that one.
    if (m_hookInstalled) platform::UrlOpener::setHook({});
}

bool ScriptRunner::loadFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("脚本文件\"%1\"无法读取：%2").arg(file, f.errorString());
        return false;
    }
    return loadText(QString::fromUtf8(f.readAll()), file);
}

bool ScriptRunner::loadText(const QString& text, const QString& name) {
    m_name = name;
    m_lines.clear();
    m_error.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString l = lines.at(i);
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        ScriptLine parsed = ScriptLine::parse(int(i + 1), l);
        // A line that opens with an unclosed quote may have no words at all, yet it is kept so
        // that its error gets reported.
        if (!parsed.words.isEmpty() || !parsed.error.isEmpty()) m_lines.append(parsed);
    }
    // Every line is checked before anything runs: a misspelt command must not fail a script
    // after its first half has already changed the data.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        ScriptLine& line = m_lines[i];
        // Blank and comment lines are already gone, so expect-exit counts as last even when
        // comments follow it. An error from splitting is kept, because the words of such a line
        // are incomplete.
        if (line.error.isEmpty()) line.error = ScriptCommands::check(line, i == m_lines.size() - 1);
        // Each bad line keeps its own error, but m_error holds just the first.
        if (!line.error.isEmpty() && m_error.isEmpty())
            m_error = QStringLiteral("%1:%2: %3\n  %4").arg(m_name).arg(line.number).arg(line.text, line.error);
    }
    m_expectsExit = !m_lines.isEmpty() && !m_lines.last().words.isEmpty() &&
                    m_lines.last().words.first().toLower() == QLatin1String("expect-exit");
    return m_error.isEmpty();
}

void ScriptRunner::start() {
    MessageService& messages = MessageService::instance();
    messages.setStrict(true);
    // The handler only notes the failure, because it is called from within the program's own code.
    // checkMessageFailures raises it later inside runLine, where the exception is caught. The
    // first failure is kept; later ones are dropped until it has been raised.
    messages.setFailureHandler([this](const MessageService::Record& record, const QString& reason) {
        if (m_pendingFailure.isEmpty())
            m_pendingFailure = QStringLiteral("意外的消息框\"%1\"（%2）").arg(record.text, reason);
    });
    // Messages logged before the script starts count as seen, so the script's expectations cover
    // only what it causes.
    m_messagesSeen = messages.log().size();
    // No browser starts under a script: the address is kept for expect-url. A program started
    // with arguments (the browser with a payment page) counts with its arguments.
    platform::UrlOpener::setHook([this](const QString& target, const QStringList& arguments) {
        // When there are arguments the program's name is dropped, so expect-url can compare the
        // start of the page address.
        m_urls.append(arguments.isEmpty() ? target : arguments.join(QLatin1Char(' ')));
        return true;
    });
    m_hookInstalled = true;
    m_sequencer.start(
        int(m_lines.size()), [this](int index) { runLine(index); }, [this] { endOfScript(); });
}

void ScriptRunner::checkMessageFailures() {
    if (!m_pendingFailure.isEmpty()) {
        const QString text = m_pendingFailure;
        // Cleared before fail throws, so that the same message is not raised a second time.
        m_pendingFailure.clear();
        fail(text);
    }
}

// Passes the script unless a message failure arrived after the last line had made its own check.
// Does nothing once a result has been reported.
void ScriptRunner::endOfScript() {
    if (m_finished) return;
    if (!m_pendingFailure.isEmpty())
        finish(1, QStringLiteral("%1: 脚本结束时\n  失败：%2").arg(m_name, m_pendingFailure));
    else
        finish(0, QStringLiteral("脚本通过：%1步").arg(m_steps));
}

QString ScriptRunner::where(int index) const {
    const ScriptLine& line = m_lines.at(index);
    return QStringLiteral("%1:%2: %3").arg(m_name).arg(line.number).arg(line.text.trimmed());
}

// Called after the main event loop has returned. If finish has already run, its result stands;
// otherwise this decides whether the program was meant to end at this point.
void ScriptRunner::concludeAfterExit(int code) {
    if (m_finished) return;
    const int count = int(m_lines.size());
    // next is the index of the first line that has not started. In a script of 5 lines ending in
    // expect-exit, leaving on the fourth gives next = 4 = count - 1, and expect-exit never began.
    // Leaving while it waited gives next = 5, and m_exitSeen tells that it saw the exit.
    const int next = m_sequencer.started();
    // The program ended on the line before expect-exit, or while expect-exit waited.
    const bool expected =
        m_expectsExit && m_sequencer.running() == 0 && (next == count - 1 || (next == count && m_exitSeen));
    if (expected) {
        const ScriptLine& line = m_lines.last();
        // runLine never ran expect-exit in this case, so its step is counted here. In the other
        // case runLine has counted it.
        if (next == count - 1) ++m_steps;
        // The code is compared only when the script gives one; check has already proved it to be
        // an integer.
        if (line.words.size() == 2 && line.words.at(1).toInt() != code) {
            finish(1, QStringLiteral("%1\n  失败：程序的退出码是%2，应为%3")
                          .arg(where(count - 1))
                          .arg(code)
                          .arg(line.words.at(1)));
            return;
        }
        // The right exit code is not enough: a pending message failure still fails the script
        // here.
        endOfScript();
        return;
    }
    if (m_sequencer.complete()) {
        endOfScript();
        return;
    }
    // With 10 lines and next = 6 the report names the seventh line and says that 4 lines did not
    // run.
    if (next < count)
        finish(1, QStringLiteral("%1\n  失败：程序在脚本结束前退出（退出码%2），从这一行起%3行没有运行")
                      .arg(where(next))
                      .arg(code)
                      .arg(count - next));
    else
        finish(1, QStringLiteral("%1\n  失败：程序在这一行运行完之前退出").arg(where(m_runningLines.first())));
}

void ScriptRunner::runLine(int index) {
    if (m_finished) return;
    const ScriptLine line = m_lines.at(index);
    // A list rather than one index, because an event loop inside one line can enter runLine again.
    // Such calls return in reverse order, so removing the last entry takes off the right one.
    m_runningLines.append(index);
    // Runs on every way out, exceptions included, so a failed line does not stay listed as
    // running.
    struct Done {
        QList<int>& lines;
        ~Done() { lines.removeLast(); }
    } done{m_runningLines};
    // No exception may pass from here into Qt's event loop, which does not support that, so each
    // one ends in finish or is dropped once a result exists.
    try {
        // The check before the line catches messages that appeared between lines; the one after it
        // catches those the line itself caused.
        checkMessageFailures();
        run(line);
        // An inner line may have finished the script while this one was in an event loop, and its
        // report must stay the only one.
        if (!m_finished) checkMessageFailures();
        ++m_steps;
    } catch (const std::exception& e) {
        if (!m_finished) finish(1, QStringLiteral("%1\n  失败：%2").arg(where(index), QString::fromUtf8(e.what())));
    } catch (...) {
        if (!m_finished) finish(1, QStringLiteral("%1\n  失败：未知错误").arg(where(index)));
    }
}

// Sets the one result of the script. Callers test m_finished first, so this runs once and the
// first result stands.
void ScriptRunner::finish(int code, const QString& message) {
    // Set before any window is closed: closing a modal window lets outer lines resume, and they
    // must find the script finished instead of reporting again.
    m_finished = true;
    m_sequencer.stop();
    m_exitCode = code;
    m_report = message;
    std::FILE* out = code == 0 ? stdout : stderr;
    std::fputs(message.toUtf8().constData(), out);
    std::fputc('\n', out);
    std::fflush(out);
    MessageService::instance().setFailureHandler({});
    // Leave every modal loop, then the main one.
    for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) QApplication::activeModalWidget()->close();
    // Ends the loop that main waits in. main then returns exitCode(), not the loop's own code.
    QCoreApplication::exit(code);
}

void ScriptRunner::expectExitNow() {
    // The line before did not end the program at once; it may still end from a queued call.
    // Ending the program leaves this loop too, and the main loop then returns.
    bool timedOut = false;
    QEventLoop loop;
    // The loop is the timer's context object, so a timer still pending when this function returns
    // is dropped and never touches the local variables.
    QTimer::singleShot(kExitWaitMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    if (timedOut) fail(QStringLiteral("程序没有退出"));
    // Reached when the program's exit, not the timer, ended the loop. The exit code is not known
    // here, so the verdict is left to concludeAfterExit.
    m_exitSeen = true;
    m_sequencer.stop();
}

// Runs one command and returns normally if it succeeded; fail does not return. The words are
// indexed without tests because check has already proved their number, so a line must not come
// here unchecked. A command added to the table needs a branch here as well, or it ends in the last
// one.
void ScriptRunner::run(const ScriptLine& line) {
    const QString command = line.words.first().toLower();
    const QStringList& w = line.words;
    const qsizetype n = w.size() - 1;
    MessageService& messages = MessageService::instance();
    // Looked up only when a branch asks, because several commands name no component and the form
    // may have just been opened by the line before.
    const auto target = [this, &w] { return scriptwidgets::resolve(m_window, w[1]); };

    if (command == QLatin1String("login")) {
        const QString refusal = m_session->login(w[1], w[2], w[3]);
        if (!refusal.isEmpty()) fail(QStringLiteral("登录被拒绝：") + refusal);
    } else if (command == QLatin1String("login-refused")) {
        const QString refusal = m_session->login(w[1], w[2], w[3]);
        if (refusal.isEmpty()) fail(QStringLiteral("登录应被拒绝，却成功了"));
        if (n == 4 && refusal != w[4]) fail(QStringLiteral("拒绝的理由是\"%1\"，应为\"%2\"").arg(refusal, w[4]));
    } else if (command == QLatin1String("change-password")) {
        const QString refusal = m_session->changePassword(w[1], w[2], w[3], w[4]);
        if (!refusal.isEmpty()) fail(QStringLiteral("修改密码被拒绝：") + refusal);
    } else if (command == QLatin1String("menu")) {
        if (!m_session->loggedIn()) fail(QStringLiteral("还没有登录"));
        m_session->exec(w[1]);
    } else if (command == QLatin1String("set")) {
        scriptwidgets::setValue(target(), w[2]);
    } else if (command == QLatin1String("type")) {
        scriptwidgets::typeText(target(), w[2]);
    } else if (command == QLatin1String("click") || command == QLatin1String("dblclick") ||
               command == QLatin1String("hover")) {
        const Mouse action = command == QLatin1String("click")      ? Mouse::Click
                             : command == QLatin1String("dblclick") ? Mouse::DoubleClick
                                                                    : Mouse::Move;
        QObject* o = target();
        // Without a row the mouse acts on the component itself, with one on a grid cell. Scripts
        // count rows from 1 and the grid from 0, so "click F.G 3" reaches row index 2.
        if (n == 1) {
            if (action == Mouse::Click)
                scriptwidgets::click(o);
            else
                scriptwidgets::mouseOnWidget(o, action);
        } else {
            platform::DBGridEh* grid = scriptwidgets::gridOf(o);
            if (!grid || !grid->dataSet() || !grid->dataSet()->active())
                fail(QStringLiteral("\"%1\"不是打开的表格，不能指定行").arg(w[1]));
            const int row = scriptwidgets::rowNumber(w[2], grid->model()->rowCount());
            scriptwidgets::mouseOnCell(grid, row - 1, n == 3 ? w[3] : QString(), action);
        }
    } else if (command == QLatin1String("key")) {
        scriptwidgets::pressKey(target(), w[2]);
    } else if (command == QLatin1String("answer")) {
        messages.queueAnswer(parseAnswer(w[1]));
    } else if (command == QLatin1String("expect-message")) {
        const auto& log = messages.log();
        // The log must have grown since the last look. With 2 messages seen and 4 logged, only the
        // fourth is compared and the third is passed over; expect-messages compares both.
        if (log.size() <= m_messagesSeen) fail(QStringLiteral("没有出现新的消息框，应为\"%1\"").arg(w[1]));
        m_messagesSeen = log.size();
        if (log.last().text != w[1]) fail(QStringLiteral("消息框是\"%1\"，应为\"%2\"").arg(log.last().text, w[1]));
    } else if (command == QLatin1String("expect-messages")) {
        const auto& log = messages.log();
        QStringList shown;
        // Compares everything since the last look, in order. With no words after the command it
        // asserts that no message appeared.
        for (qsizetype i = m_messagesSeen; i < log.size(); ++i) shown << log.at(i).text;
        m_messagesSeen = log.size();
        const QStringList wanted = w.mid(1);
        if (shown != wanted)
            fail(QStringLiteral("出现的消息框是%1，应为%2").arg(quotedList(shown), quotedList(wanted)));
    } else if (command == QLatin1String("expect-caption")) {
        const MessageService::Record& last = lastMessage();
        if (last.caption != w[1])
            fail(QStringLiteral("消息框\"%1\"的标题是\"%2\"，应为\"%3\"").arg(last.text, last.caption, w[1]));
    } else if (command == QLatin1String("expect-icon")) {
        const QString wanted = w[1].toLower();
        if (wanted != QLatin1String("warning") && wanted != QLatin1String("information") &&
            wanted != QLatin1String("question") && wanted != QLatin1String("error"))
            fail(QStringLiteral("图标只能是warning、information、question或error，不是\"%1\"").arg(w[1]));
        const MessageService::Record& last = lastMessage();
        if (iconName(last.icon) != wanted)
            fail(QStringLiteral("消息框\"%1\"的图标是%2，应为%3").arg(last.text, iconName(last.icon), wanted));
    } else if (command == QLatin1String("expect-text")) {
        const QString shown = scriptwidgets::shownText(target());
        if (shown != w[2]) fail(QStringLiteral("\"%1\"显示\"%2\"，应为\"%3\"").arg(w[1], shown, w[2]));
    } else if (command == QLatin1String("expect-items")) {
        const QStringList items = scriptwidgets::itemsOf(target());
        // Splitting an empty text would give one empty item, so an empty list needs its own case.
        const QStringList wanted = w[2].isEmpty() ? QStringList() : w[2].split(QLatin1Char('|'));
        // Order counts too. If nothing is missing, the lists differ in order or in additional
        // items, and the report leaves that part out.
        if (items != wanted) {
            QStringList missing;
            for (const QString& item : wanted)
                if (!items.contains(item)) missing << item;
            const QString why = missing.isEmpty() ? QString() : QStringLiteral("，缺少%1").arg(quotedList(missing));
            fail(QStringLiteral("\"%1\"的选项是\"%2\"，应为\"%3\"%4")
                     .arg(w[1], items.join(QLatin1Char('|')), w[2], why));
        }
    } else if (command == QLatin1String("expect-state")) {
        if (!scriptwidgets::hasState(target(), w[2])) fail(QStringLiteral("\"%1\"不是%2").arg(w[1], w[2].toLower()));
    } else if (command == QLatin1String("expect-focus")) {
        if (!scriptwidgets::hasFocus(target())) {
            QWidget* focused = QApplication::focusWidget();
            fail(QStringLiteral("焦点不在\"%1\"，在\"%2\"")
                     .arg(w[1], focused ? focused->objectName() : QStringLiteral("（无）")));
        }
    } else if (command == QLatin1String("expect-rows")) {
        QObject* o = target();
        int rows = -1;
        // The data set is asked first, so a component that has one is counted by its records, and
        // a closed data set counts as 0 rows. Views and combo boxes without one are counted by
        // their own items.
        if (ClientDataSet* cds = scriptwidgets::dataSetOf(o))
            rows = cds->active() ? cds->recordCount() : 0;
        else if (auto* view = qobject_cast<QAbstractItemView*>(o))
            rows = view->model() ? view->model()->rowCount() : 0;
        else if (auto* combo = qobject_cast<QComboBox*>(o))
            rows = combo->count();
        else
            fail(QStringLiteral("\"%1\"没有行").arg(w[1]));
        // Compared as text, so the number must be written plainly: 03 does not match 3 rows.
        if (QString::number(rows) != w[2]) fail(QStringLiteral("\"%1\"有%2行，应为%3行").arg(w[1]).arg(rows).arg(w[2]));
    } else if (command == QLatin1String("expect-cell")) {
        ClientDataSet* cds = scriptwidgets::dataSetOf(target());
        if (!cds || !cds->active()) fail(QStringLiteral("\"%1\"没有打开的数据集").arg(w[1]));
        const int row = scriptwidgets::rowNumber(w[2], cds->recordCount());
        const int field = cds->fieldIndex(w[3]);
        if (field < 0) fail(QStringLiteral("数据集中没有字段\"%1\"").arg(w[3]));
        const QString actual = cds->textAt(row - 1, field);
        // Compared as numbers where both sides are, so a cell showing 5.00 satisfies an expected
        // 5.
        if (!sameValue(actual, w[4]))
            fail(QStringLiteral("第%1行%2是\"%3\"，应为\"%4\"").arg(row).arg(w[3], actual, w[4]));
    } else if (command == QLatin1String("expect-url")) {
        // Like expect-message, this needs an address newer than the last look and compares only
        // the newest.
        if (m_urls.size() <= m_urlsSeen) fail(QStringLiteral("没有打开新的网址，应以\"%1\"开头").arg(w[1]));
        m_urlsSeen = m_urls.size();
        if (!m_urls.last().startsWith(w[1]))
            fail(QStringLiteral("打开的网址是\"%1\"，应以\"%2\"开头").arg(m_urls.last(), w[1]));
    } else if (command == QLatin1String("select")) {
        platform::DBGridEh* grid = scriptwidgets::gridOf(target());
        if (!grid || !grid->dataSet()) fail(QStringLiteral("\"%1\"不是表格").arg(w[1]));
        // Every number is converted before the selection changes, so a bad one leaves the grid as
        // it was. "2,5" selects indexes 1 and 4, and the last one named becomes the current row.
        QList<int> rows;
        for (const QString& part : w[2].split(QLatin1Char(',')))
            rows.append(scriptwidgets::rowNumber(part.trimmed(), grid->dataSet()->recordCount()));
        grid->clearSelectedRows();
        for (int r : rows) grid->setRowSelected(r - 1, true);
        grid->setCurrentRow(rows.last() - 1);
    } else if (command == QLatin1String("dump")) {
        dumpRows(target(), w[1], w[2]);
    } else if (command == QLatin1String("sql")) {
        platform::RemoteServer* connection = m_session->connection();
        if (!connection) fail(QStringLiteral("还没有连接服务器"));
        const QString statement = w[1].trimmed();
        const QString head = statement.left(6).toLower();
        QString value;
        // A statement that begins with select or with is run as a query and yields its first cell;
        // others yield the number execute returns. A query without rows gives an empty value, the
        // same as a null cell.
        if (head == QLatin1String("select") || head.startsWith(QLatin1String("with"))) {
            const platform::RowSet rows = connection->query(statement, 0);
            if (!rows.rows.isEmpty() && !rows.rows.first().isEmpty()) value = cellText(rows.rows.first().first());
        } else {
            value = QString::number(connection->execute(statement, 0));
        }
        // check has ensured that the middle word is expect, so the wanted value is the third.
        // Without it the value is printed and nothing is compared.
        if (n == 3) {
            if (!sameValue(value, w[3])) fail(QStringLiteral("结果是\"%1\"，应为\"%2\"").arg(value, w[3]));
        } else {
            std::printf("%s\n", value.toUtf8().constData());
        }
    } else if (command == QLatin1String("ini")) {
        // Read as the module reads it: names without regard to case, a missing key is empty.
        const platform::IniStorage ini(iniPath(w[1]));
        if (!ini.fileExists()) fail(QStringLiteral("文件\"%1\"不存在").arg(ini.filePath()));
        const QString value = ini.readString(w[2], w[3]);
        if (value != w[4]) {
            // An expected empty value is met by a missing key as well; only this failure text
            // tells a missing key from a present one.
            const QString shown =
                ini.valueExists(w[2], w[3]) ? QStringLiteral("\"%1\"").arg(value) : QStringLiteral("没有这一项");
            fail(QStringLiteral("%1中[%2] %3是%4，应为\"%5\"").arg(w[1], w[2], w[3], shown, w[4]));
        }
    } else if (command == QLatin1String("screenshot")) {
        QWidget* form = scriptwidgets::requireForm(m_window, w[1]);
        if (!form->grab().save(w[2])) fail(QStringLiteral("截图无法保存到\"%1\"").arg(w[2]));
    } else if (command == QLatin1String("close")) {
        QWidget* form = scriptwidgets::requireForm(m_window, w[1]);
        // A form in the MDI area sits inside a subwindow. Closing that frame asks the form first
        // and then takes both away, so no empty frame is left.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
            sub->close();
        else
            form->close();
    } else if (command == QLatin1String("wait")) {
        bool ok = false;
        const int ms = w[1].toInt(&ok);
        // Zero is allowed and gives queued events a turn before the next line.
        if (!ok || ms < 0) fail(QStringLiteral("\"%1\"不是毫秒数").arg(w[1]));
        // The program runs meanwhile; the next line starts only after this one returns.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else if (command == QLatin1String("expect-exit")) {
        expectExitNow();
    } else {
        fail(QStringLiteral("不认识的命令\"%1\"").arg(w[0]));
    }
}

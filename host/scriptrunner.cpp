#include "scriptrunner.h"

#include "hostmainwindow.h"
#include "hostsession.h"

#include "frame_DataView.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>
#include <remote/remoteserver.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <stdexcept>

using platform::ClientDataSet;
using platform::MessageService;

namespace {

class StepFailure : public std::runtime_error {
public:
    explicit StepFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

[[noreturn]] void failStep(const QString& text) { throw StepFailure(text); }

void needArguments(const ScriptLine& line, qsizetype min, qsizetype max, const char* usage)
{
    const qsizetype n = line.words.size() - 1;
    if (n < min || n > max)
        failStep(QStringLiteral("参数个数不对，用法：") + QString::fromUtf8(usage));
}

QWidget* findForm(HostMainWindow* window, const QString& name)
{
    if (name == QLatin1String("main"))
        return window;
    QWidget* hidden = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() != name)
            continue;
        if (w->isVisible())
            return w;
        if (!hidden)
            hidden = w;
    }
    return hidden;
}

QWidget* requireForm(HostMainWindow* window, const QString& name)
{
    QWidget* form = findForm(window, name);
    if (!form)
        failStep(QStringLiteral("窗体\"%1\"不存在").arg(name));
    return form;
}

// "FORM.COMPONENT" or "FORM.FRAME.COMPONENT"; "FORM" alone is the form.
QObject* resolve(HostMainWindow* window, const QString& target)
{
    const QStringList parts = target.split(QLatin1Char('.'));
    QObject* current = requireForm(window, parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QObject* next = current->findChild<QObject*>(parts.at(i));
        if (!next)
            failStep(QStringLiteral("\"%1\"中没有组件\"%2\"").arg(current->objectName(), parts.at(i)));
        current = next;
    }
    return current;
}

ClientDataSet* dataSetOf(QObject* o)
{
    if (auto* cds = qobject_cast<ClientDataSet*>(o))
        return cds;
    if (auto* grid = qobject_cast<platform::DBGridEh*>(o))
        return grid->dataSet();
    if (auto* view = qobject_cast<TDataView*>(o))
        return view->DataSet();
    return nullptr;
}

platform::DBGridEh* gridOf(QObject* o)
{
    if (auto* grid = qobject_cast<platform::DBGridEh*>(o))
        return grid;
    if (auto* view = qobject_cast<TDataView*>(o))
        return view->DataViewGrid;
    return nullptr;
}

bool sameValue(const QString& actual, const QString& expected)
{
    if (actual == expected)
        return true;
    bool a = false, b = false;
    const double x = actual.toDouble(&a);
    const double y = expected.toDouble(&b);
    return a && b && std::fabs(x - y) < 1e-9;
}

QString cellText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

int rowNumber(const QString& text, int count)
{
    bool ok = false;
    const int row = text.toInt(&ok);
    if (!ok || row < 1 || row > count)
        failStep(QStringLiteral("行号\"%1\"不在1到%2之间").arg(text).arg(count));
    return row;
}

bool parseCheck(const QString& value, bool* on)
{
    const QString v = value.toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("checked") || v == QLatin1String("on")
        || v == QStringLiteral("是")) {
        *on = true;
        return true;
    }
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("unchecked")
        || v == QLatin1String("off") || v == QStringLiteral("否")) {
        *on = false;
        return true;
    }
    return false;
}

QDateTime parseDateTime(const QString& text)
{
    for (const char* format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return QDateTime();
}

void focus(QWidget* w)
{
    w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
}

void setComponent(QObject* o, const QString& value)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isEnabled())
        failStep(QStringLiteral("组件\"%1\"不可用").arg(o->objectName()));
    if (w)
        focus(w);
    if (auto* number = qobject_cast<platform::DBNumberEditEh*>(o)) {
        if (!value.isEmpty() && !platform::DBNumberEditEh::parse(value))
            failStep(QStringLiteral("\"%1\"不是数字").arg(value));
        number->setText(value);
        Q_EMIT number->editingFinished();
    } else if (auto* stamp = qobject_cast<platform::DBDateTimeEditEh*>(o)) {
        if (!stamp->setText(value))
            failStep(QStringLiteral("\"%1\"不是日期时间").arg(value));
    } else if (auto* lookup = qobject_cast<platform::DBLookupComboboxEh*>(o)) {
        lookup->setText(value);
        if (lookup->lineEdit())
            Q_EMIT lookup->lineEdit()->editingFinished();
        else
            Q_EMIT lookup->activated(lookup->currentIndex());
    } else if (auto* keyed = qobject_cast<platform::DBComboBoxEh*>(o)) {
        int index = int(keyed->items().indexOf(value));
        if (index < 0)
            index = int(keyed->keyItems().indexOf(value));
        if (index < 0)
            failStep(QStringLiteral("\"%1\"中没有选项\"%2\"").arg(o->objectName(), value));
        keyed->setCurrentIndex(index);
        Q_EMIT keyed->activated(index);
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        const int index = combo->findText(value);
        if (index >= 0) {
            combo->setCurrentIndex(index);
            Q_EMIT combo->activated(index);
        } else if (combo->isEditable()) {
            combo->setEditText(value);
        } else {
            failStep(QStringLiteral("\"%1\"中没有选项\"%2\"").arg(o->objectName(), value));
        }
    } else if (auto* check = qobject_cast<QAbstractButton*>(o); check && check->isCheckable()) {
        bool on = false;
        if (!parseCheck(value, &on))
            failStep(QStringLiteral("勾选状态只能是1或0，不是\"%1\"").arg(value));
        if (check->isChecked() != on)
            check->click();
    } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(o)) {
        const QDateTime t = parseDateTime(value);
        if (!t.isValid())
            failStep(QStringLiteral("\"%1\"不是日期时间").arg(value));
        dateTime->setDateTime(t);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(o)) {
        spin->setProperty("value", value.toDouble());
    } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        edit->setText(value);
        Q_EMIT edit->textEdited(value);
        Q_EMIT edit->editingFinished();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(o)) {
        memo->setPlainText(value);
    } else if (auto* rich = qobject_cast<QTextEdit*>(o)) {
        rich->setPlainText(value);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == value || tabs->widget(i)->objectName() == value) {
                tabs->setCurrentIndex(i);
                return;
            }
        }
        failStep(QStringLiteral("\"%1\"中没有页\"%2\"").arg(o->objectName(), value));
    } else if (o->metaObject()->indexOfProperty("text") >= 0) {
        o->setProperty("text", value);
    } else {
        failStep(QStringLiteral("组件\"%1\"不能设置值").arg(o->objectName()));
    }
}

void clickComponent(QObject* o)
{
    if (auto* action = qobject_cast<QAction*>(o)) {
        if (!action->isEnabled())
            failStep(QStringLiteral("菜单\"%1\"不可用").arg(action->text()));
        action->trigger();
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        failStep(QStringLiteral("\"%1\"不能点击").arg(o->objectName()));
    // A page of a tab widget: clicking it shows it.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            tabs->setCurrentWidget(w);
            return;
        }
    }
    if (!w->isEnabled())
        failStep(QStringLiteral("组件\"%1\"不可用").arg(o->objectName()));
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->click();
        return;
    }
    focus(w);
    QTest::mouseClick(w, Qt::LeftButton);
}

void pressKey(QObject* o, const QString& keyText)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        failStep(QStringLiteral("\"%1\"不能接收按键").arg(o->objectName()));
    const QKeySequence sequence = QKeySequence::fromString(keyText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown)
        failStep(QStringLiteral("不认识的按键\"%1\"").arg(keyText));
    Qt::Key key = sequence[0].key();
    // What a keyboard's Enter key sends.
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    focus(w);
    QTest::keyClick(w, key, sequence[0].keyboardModifiers());
}

MessageService::Button parseAnswer(const QString& text)
{
    const QString t = text.toLower();
    if (t == QLatin1String("ok"))
        return MessageService::Button::Ok;
    if (t == QLatin1String("cancel"))
        return MessageService::Button::Cancel;
    if (t == QLatin1String("yes"))
        return MessageService::Button::Yes;
    if (t == QLatin1String("no"))
        return MessageService::Button::No;
    failStep(QStringLiteral("回答只能是OK、Cancel、Yes或No，不是\"%1\"").arg(text));
}

} // namespace

ScriptRunner::ScriptRunner(HostMainWindow* window, HostSession* session, QObject* parent)
    : QObject(parent), m_window(window), m_session(session)
{
}

bool ScriptRunner::loadFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("脚本文件\"%1\"无法读取：%2").arg(file, f.errorString());
        return false;
    }
    loadText(QString::fromUtf8(f.readAll()), file);
    for (const ScriptLine& line : m_lines) {
        if (!line.error.isEmpty()) {
            m_error = QStringLiteral("%1:%2: %3\n  %4").arg(m_name).arg(line.number).arg(line.text, line.error);
            return false;
        }
    }
    return true;
}

void ScriptRunner::loadText(const QString& text, const QString& name)
{
    m_name = name;
    m_lines.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString l = lines.at(i);
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        ScriptLine parsed = ScriptLine::parse(int(i + 1), l);
        if (!parsed.words.isEmpty() || !parsed.error.isEmpty())
            m_lines.append(parsed);
    }
}

void ScriptRunner::start()
{
    MessageService& messages = MessageService::instance();
    messages.setStrict(true);
    messages.setFailureHandler([this](const MessageService::Record& record, const QString& reason) {
        if (m_pendingFailure.isEmpty())
            m_pendingFailure = QStringLiteral("意外的消息框\"%1\"（%2）").arg(record.text, reason);
    });
    m_messagesSeen = messages.log().size();
    m_sequencer.start(int(m_lines.size()), [this](int index) { runLine(index); }, [this] { endOfScript(); });
}

void ScriptRunner::checkMessageFailures()
{
    if (!m_pendingFailure.isEmpty()) {
        const QString text = m_pendingFailure;
        m_pendingFailure.clear();
        failStep(text);
    }
}

void ScriptRunner::endOfScript()
{
    if (m_finished)
        return;
    if (!m_pendingFailure.isEmpty())
        finish(1, QStringLiteral("%1: 脚本结束时\n  失败：%2").arg(m_name, m_pendingFailure));
    else
        finish(0, QStringLiteral("脚本通过：%1步").arg(m_steps));
}

void ScriptRunner::concludeAfterExit()
{
    if (m_finished)
        return;
    if (m_sequencer.complete()) {
        endOfScript();
        return;
    }
    const int next = m_sequencer.started();
    const auto where = [this](int index) {
        const ScriptLine& line = m_lines.at(index);
        return QStringLiteral("%1:%2: %3").arg(m_name).arg(line.number).arg(line.text.trimmed());
    };
    if (next < m_lines.size())
        finish(1, QStringLiteral("%1\n  失败：程序在脚本结束前退出，从这一行起%2行没有运行")
                      .arg(where(next))
                      .arg(m_lines.size() - next));
    else
        finish(1, QStringLiteral("%1\n  失败：程序在这一行运行完之前退出").arg(where(m_runningLines.first())));
}

void ScriptRunner::runLine(int index)
{
    if (m_finished)
        return;
    const ScriptLine line = m_lines.at(index);
    m_runningLines.append(index);
    struct Done {
        QList<int>& lines;
        ~Done() { lines.removeLast(); }
    } done{m_runningLines};
    try {
        checkMessageFailures();
        run(line);
        if (!m_finished)
            checkMessageFailures();
        ++m_steps;
    } catch (const std::exception& e) {
        if (!m_finished)
            finish(1, QStringLiteral("%1:%2: %3\n  失败：%4")
                          .arg(m_name)
                          .arg(line.number)
                          .arg(line.text.trimmed(), QString::fromUtf8(e.what())));
    } catch (...) {
        if (!m_finished)
            finish(1, QStringLiteral("%1:%2: %3\n  失败：未知错误").arg(m_name).arg(line.number).arg(line.text.trimmed()));
    }
}

void ScriptRunner::finish(int code, const QString& message)
{
    m_finished = true;
    m_sequencer.stop();
    m_exitCode = code;
    std::FILE* out = code == 0 ? stdout : stderr;
    std::fputs(message.toUtf8().constData(), out);
    std::fputc('\n', out);
    std::fflush(out);
    MessageService::instance().setFailureHandler({});
    // Leave every modal loop, then the main one.
    for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i)
        QApplication::activeModalWidget()->close();
    QCoreApplication::exit(code);
}

void ScriptRunner::run(const ScriptLine& line)
{
    const QString command = line.words.first().toLower();
    const QStringList& w = line.words;
    MessageService& messages = MessageService::instance();

    if (command == QLatin1String("login")) {
        needArguments(line, 3, 3, "login SITE EMPLOYEE_CODE PASSWORD");
        const QString refusal = m_session->login(w[1], w[2], w[3]);
        if (!refusal.isEmpty())
            failStep(QStringLiteral("登录被拒绝：") + refusal);
    } else if (command == QLatin1String("login-refused")) {
        needArguments(line, 3, 4, "login-refused SITE EMPLOYEE_CODE PASSWORD [TEXT]");
        const QString refusal = m_session->login(w[1], w[2], w[3]);
        if (refusal.isEmpty())
            failStep(QStringLiteral("登录应被拒绝，却成功了"));
        if (w.size() == 5 && refusal != w[4])
            failStep(QStringLiteral("拒绝的理由是\"%1\"，应为\"%2\"").arg(refusal, w[4]));
    } else if (command == QLatin1String("menu")) {
        needArguments(line, 1, 1, "menu MENUCODE");
        if (!m_session->loggedIn())
            failStep(QStringLiteral("还没有登录"));
        m_session->exec(w[1]);
    } else if (command == QLatin1String("set")) {
        needArguments(line, 2, 2, "set FORM.COMPONENT VALUE");
        setComponent(resolve(m_window, w[1]), w[2]);
    } else if (command == QLatin1String("click")) {
        needArguments(line, 1, 1, "click FORM.COMPONENT");
        clickComponent(resolve(m_window, w[1]));
    } else if (command == QLatin1String("key")) {
        needArguments(line, 2, 2, "key FORM.COMPONENT KEY");
        pressKey(resolve(m_window, w[1]), w[2]);
    } else if (command == QLatin1String("answer")) {
        needArguments(line, 1, 1, "answer OK|Cancel|Yes|No");
        messages.queueAnswer(parseAnswer(w[1]));
    } else if (command == QLatin1String("expect-message")) {
        needArguments(line, 1, 1, "expect-message TEXT");
        const auto& log = messages.log();
        if (log.size() <= m_messagesSeen)
            failStep(QStringLiteral("没有出现新的消息框，应为\"%1\"").arg(w[1]));
        m_messagesSeen = log.size();
        if (log.last().text != w[1])
            failStep(QStringLiteral("消息框是\"%1\"，应为\"%2\"").arg(log.last().text, w[1]));
    } else if (command == QLatin1String("expect-rows")) {
        needArguments(line, 2, 2, "expect-rows FORM.COMPONENT N");
        QObject* o = resolve(m_window, w[1]);
        int rows = -1;
        if (ClientDataSet* cds = dataSetOf(o))
            rows = cds->active() ? cds->recordCount() : 0;
        else if (auto* view = qobject_cast<QAbstractItemView*>(o))
            rows = view->model() ? view->model()->rowCount() : 0;
        else if (auto* combo = qobject_cast<QComboBox*>(o))
            rows = combo->count();
        else
            failStep(QStringLiteral("\"%1\"没有行").arg(w[1]));
        if (QString::number(rows) != w[2])
            failStep(QStringLiteral("\"%1\"有%2行，应为%3行").arg(w[1]).arg(rows).arg(w[2]));
    } else if (command == QLatin1String("expect-cell")) {
        needArguments(line, 4, 4, "expect-cell FORM.COMPONENT ROW FIELD VALUE");
        ClientDataSet* cds = dataSetOf(resolve(m_window, w[1]));
        if (!cds || !cds->active())
            failStep(QStringLiteral("\"%1\"没有打开的数据集").arg(w[1]));
        const int row = rowNumber(w[2], cds->recordCount());
        const int field = cds->fieldIndex(w[3]);
        if (field < 0)
            failStep(QStringLiteral("数据集中没有字段\"%1\"").arg(w[3]));
        const QString actual = cds->textAt(row - 1, field);
        if (!sameValue(actual, w[4]))
            failStep(QStringLiteral("第%1行%2是\"%3\"，应为\"%4\"").arg(row).arg(w[3], actual, w[4]));
    } else if (command == QLatin1String("select")) {
        needArguments(line, 2, 2, "select FORM.COMPONENT ROW[,ROW...]");
        platform::DBGridEh* grid = gridOf(resolve(m_window, w[1]));
        if (!grid || !grid->dataSet())
            failStep(QStringLiteral("\"%1\"不是表格").arg(w[1]));
        QList<int> rows;
        for (const QString& part : w[2].split(QLatin1Char(',')))
            rows.append(rowNumber(part.trimmed(), grid->dataSet()->recordCount()));
        grid->clearSelectedRows();
        for (int r : rows)
            grid->setRowSelected(r - 1, true);
        grid->setCurrentRow(rows.last() - 1);
    } else if (command == QLatin1String("dump")) {
        needArguments(line, 2, 2, "dump FORM.COMPONENT FILE");
        QObject* target = resolve(m_window, w[1]);
        ClientDataSet* cds = dataSetOf(target);
        if (!cds || !cds->active())
            failStep(QStringLiteral("\"%1\"没有打开的数据集").arg(w[1]));
        // A grid (or data view) gives the fields of its visible columns in display order; a
        // data set gives every field.
        QList<int> fields;
        if (platform::DBGridEh* grid = gridOf(target)) {
            for (int c : grid->displayOrder()) {
                const int f = grid->columnVisible(c) ? grid->dataModel()->fieldOfColumn(c) : -1;
                if (f >= 0)
                    fields.append(f);
            }
        } else {
            for (int f = 0; f < cds->fieldCount(); ++f)
                fields.append(f);
        }
        const QList<platform::FieldDef> defs = cds->fieldDefs();
        QString text;
        QStringList cells;
        for (int f : fields)
            cells << defs.at(f).name;
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        for (int r = 0; r < cds->recordCount(); ++r) {
            cells.clear();
            for (int f : fields)
                cells << cds->textAt(r, f).replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        QSaveFile file(w[2]);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            failStep(QStringLiteral("文件\"%1\"无法写入").arg(w[2]));
    } else if (command == QLatin1String("sql")) {
        if (!(w.size() == 2 || (w.size() == 4 && w[2].toLower() == QLatin1String("expect"))))
            failStep(QStringLiteral("用法：sql \"STATEMENT\" [expect VALUE]"));
        platform::RemoteServer* connection = m_session->connection();
        if (!connection)
            failStep(QStringLiteral("还没有连接服务器"));
        const QString statement = w[1].trimmed();
        const QString head = statement.left(6).toLower();
        QString value;
        if (head == QLatin1String("select") || head.startsWith(QLatin1String("with"))) {
            const platform::RowSet rows = connection->query(statement, 0);
            if (!rows.rows.isEmpty() && !rows.rows.first().isEmpty())
                value = cellText(rows.rows.first().first());
        } else {
            value = QString::number(connection->execute(statement, 0));
        }
        if (w.size() == 4) {
            if (!sameValue(value, w[3]))
                failStep(QStringLiteral("结果是\"%1\"，应为\"%2\"").arg(value, w[3]));
        } else {
            std::printf("%s\n", value.toUtf8().constData());
        }
    } else if (command == QLatin1String("screenshot")) {
        needArguments(line, 2, 2, "screenshot FORM|main FILE");
        QWidget* form = requireForm(m_window, w[1]);
        if (!form->grab().save(w[2]))
            failStep(QStringLiteral("截图无法保存到\"%1\"").arg(w[2]));
    } else if (command == QLatin1String("close")) {
        needArguments(line, 1, 1, "close FORM");
        QWidget* form = requireForm(m_window, w[1]);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
            sub->close();
        else
            form->close();
    } else if (command == QLatin1String("wait")) {
        needArguments(line, 1, 1, "wait MILLISECONDS");
        bool ok = false;
        const int ms = w[1].toInt(&ok);
        if (!ok || ms < 0)
            failStep(QStringLiteral("\"%1\"不是毫秒数").arg(w[1]));
        // The program runs meanwhile; the next line starts only after this one returns.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        failStep(QStringLiteral("不认识的命令\"%1\"").arg(w[0]));
    }
}

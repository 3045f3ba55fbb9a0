/*
 * Moves text still being typed into the data set, then sends the change log to the server. Save
 * calls Store, which closes the grid editor, commits the focused box and only then posts, since a
 * post made earlier would miss that text. Store lets exceptions through, while Save turns them
 * into a warning and a false result, so a caller of Store alone must handle them.
 */
#include "upendingedits.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QMetaObject>
#include <exception>

using platform::MessageService;

bool PendingEdits::CommitGridEditor(platform::DBGridEh& grid)
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* editor = nullptr;
    // The in-place editor is a child of the grid's viewport (or inside such a child).
    for (QWidget* w = focus; w && w != &grid; w = w->parentWidget()) {
        if (w->parentWidget() == grid.viewport()) {
            // The focus may sit on an inner part of a composite editor, so the walk climbs to the
            // viewport's direct child, which is the widget the view's slots expect.
            editor = w;
            break;
        }
    }
    if (!editor)
        return false;
    // commitData/closeEditor are the view's protected slots; reach them by name.
    QMetaObject::invokeMethod(&grid, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(&grid, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    return true;
}

void PendingEdits::CommitFocusedControl(QWidget* form)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !form || !form->isAncestorOf(focus))
        return;
    for (QWidget* w = focus; w && w != form; w = w->parentWidget()) {
        if (auto* number = qobject_cast<platform::DBNumberEditEh*>(w)) {
            // Setting the box to its own text is what stores it here, without moving the focus.
            number->setText(number->text());
            return;
        }
        if (auto* lookup = qobject_cast<platform::DBLookupComboboxEh*>(w)) {
            if (!lookup->isReadOnly())
                lookup->setText(lookup->text());
            return;
        }
    }
}

bool PendingEdits::Store(platform::ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form)
{
    if (grid)
        CommitGridEditor(*grid);
    CommitFocusedControl(form);
    // With no record in edit there is nothing to post, which counts as success.
    if (!cds.isEditing())
        return true;
    return cds.tryPost();
}

bool PendingEdits::Save(platform::ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form, const QString& caption)
{
    MessageService& messages = MessageService::instance();
    try {
        if (!Store(cds, grid, form))
            return false;
    } catch (const std::exception& e) {
        messages.warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()), caption);
        return false;
    }
    if (cds.changeCount() == 0) {
        messages.warning(NothingToSave, caption);
        return false;
    }
    QString failure;
    {
        platform::BusyCursor busy;
        try {
            cds.applyUpdates(0);
        } catch (const std::exception& e) {
            // The message is kept until the block ends, so the busy cursor is gone before the
            // warning opens.
            failure = QString::fromUtf8(e.what());
            // An empty text would be taken for success below.
            if (failure.isEmpty())
                failure = QStringLiteral("未知错误");
        }
    }
    if (!failure.isEmpty()) {
        messages.warning(QStringLiteral("详细：") + failure + SaveFailedSuffix, caption);
        return false;
    }
    messages.information(Saved, caption);
    return true;
}

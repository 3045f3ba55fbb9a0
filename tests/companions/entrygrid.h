/*
 * Builds a small entry form in memory: the data set feeds the grid through the data source, and
 * two callbacks on the data set supply defaults and refuse incomplete records. Tests drive cds or
 * grid directly and read the outcome back through rows(). Construction runs in order: fields
 * first, then the source, then the grid and its columns, then the layout.
 */
#pragma once
// A real entry grid on the offscreen platform: a ClientDataSet with the columns an entry form
// shows, a DBGridEh over it, defaults after insert and checks before post like a form's.

#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>
#include <platform/messageservice.h>

#include <importexcel/importexcel.h>

#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

struct EntryGrid {
    QWidget window;
    platform::ClientDataSet cds;
    platform::DataSource source;
    // Created with window as its Qt parent, so window deletes it and nothing here may.
    platform::DBGridEh* grid = nullptr;

    EntryGrid() {
        window.setObjectName(QStringLiteral("frm_TestEntry"));
        using FT = remote::FieldType;
        // rows() depends on this order: it skips field 0, the GUID, and joins the rest as they
        // stand here.
        cds.createDataSet({{QStringLiteral("GUID"), FT::String},
                           {QStringLiteral("SITE_NAME"), FT::String},
                           {QStringLiteral("BALANCE_TYPE"), FT::String},
                           {QStringLiteral("BALANCE_CONFIRM_MONEY"), FT::Float},
                           {QStringLiteral("BILL_CODE"), FT::String},
                           {QStringLiteral("REMARK"), FT::String},
                           {QStringLiteral("BALANCE_DATE"), FT::DateTime}});
        source.setDataSet(&cds);
        grid = new platform::DBGridEh(&window);
        grid->setObjectName(QStringLiteral("DataViewGrid"));
        grid->setDataSource(&source);
        // GUID has no column, so it is stored with the record but not shown in the grid.
        grid->setColumns({
            platform::DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("结算网点"), 100),
            platform::DBGridColumn(QStringLiteral("BALANCE_TYPE"), QStringLiteral("结算类型"), 80),
            platform::DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("金额"), 90)
                .format(QStringLiteral("#,##0.00"))
                .withFooters(
                    {platform::DBGridFooter::staticText(QStringLiteral("总金额")), platform::DBGridFooter::sum()}),
            platform::DBGridColumn(QStringLiteral("BILL_CODE"), QStringLiteral("运单号"), 110),
            platform::DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 160),
            platform::DBGridColumn(QStringLiteral("BALANCE_DATE"), QStringLiteral("日期"), 130)
                .format(QStringLiteral("yyyy-mm-dd hh:nn:ss")),
        });
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid, 1);
        // The footer and the horizontal bar are widgets of their own and have to be placed below
        // the grid; the stretch of 1 gives the grid the spare height.
        layout->addWidget(grid->footerBar());
        layout->addWidget(grid->horizontalBar());
        grid->footerBar()->show();
        window.resize(800, 400);

        // Runs for a newly inserted record, giving it a fresh GUID and a default type that later
        // input may overwrite.
        cds.afterInsert = [](platform::ClientDataSet& ds) {
            ds.setValue(QStringLiteral("GUID"), QUuid::createUuid().toString(QUuid::WithoutBraces));
            ds.setValue(QStringLiteral("BALANCE_TYPE"), QStringLiteral("罚款"));
        };
        // One refusal through the dynamic property, one through a message box, as forms do.
        cds.beforePost = [](platform::ClientDataSet& ds) {
            // Trimmed first, so a site made of spaces is refused like an empty one. This check
            // comes before the amount, so a record lacking both reports only the site.
            if (ds.asString(QStringLiteral("SITE_NAME")).trimmed().isEmpty()) {
                // The reason travels as a property on the data set, and no message box is raised
                // on this path.
                ds.setProperty(importexcel::RefusalProperty, QStringLiteral("详细：结算网点必须选择！"));
                return false;
            }
            if (ds.asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")) == 0) {
                // Ok is queued ahead of the warning, so the box finds its answer waiting and the
                // test is not held up.
                platform::MessageService::instance().queueAnswer(platform::MessageService::Button::Ok);
                platform::MessageService::instance().warning(QStringLiteral("详细：结算金额必须输入，并且不能为零！"),
                                                             QStringLiteral("结算明细导入"));
                return false;
            }
            return true;
        };
    }

    // "site|type|amount|bill|remark|date" per record, in order.
    QStringList rows() {
        QStringList out;
        for (int r = 0; r < cds.recordCount(); ++r) {
            QStringList cells;
            // Starts at 1 because the GUID is random and could not be compared with a fixed text.
            for (int f = 1; f < cds.fieldCount(); ++f) {
                const QVariant v = cds.valueAt(r, f);
                // A null still adds an empty cell, which keeps the positions fixed. A record with
                // site 网点1, type 罚款, amount 30 and nothing else gives "网点1|罚款|30.00|||". Amounts
                // are rounded to two decimals here, so 1.123456789012 reads 1.12.
                if (v.isNull())
                    cells << QString();
                else if (v.typeId() == QMetaType::QDateTime)
                    cells << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                else if (v.typeId() == QMetaType::Double)
                    cells << QString::number(v.toDouble(), 'f', 2);
                else
                    cells << v.toString();
            }
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
};

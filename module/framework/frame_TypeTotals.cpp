/*
 * Shows sums of a money field, grouped by how a type text begins, in rows of labelled panels. The
 * bar definitions given to the constructor drive it all: one status bar is built per entry, its
 * labels are kept in m_panels under the same index, and Show adds the rows up in a table of the
 * same shape before writing the labels. The definition therefore has to stay as it was at
 * construction.
 */
#include "frame_TypeTotals.h"

#include <platform/clientdataset.h>

#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

QList<TTypeTotals::Bar> TTypeTotals::SettlementBars() {
    auto t = [](const char* keyword) {
        return Total{QString::fromUtf8(keyword), QString::fromUtf8(keyword) + QStringLiteral("：")};
    };
    // The order sets both the position on screen and which keyword is tried first. StatusBar3
    // stands second, so bar index 1 is 派件.
    return {
        {QStringLiteral("StatusBar1"),
         QStringLiteral("寄件"),
         {t("中转费"), t("付到付款"), t("扫描费"), t("其它费"), t("保费")}},
        {QStringLiteral("StatusBar3"), QStringLiteral("派件"), {t("派件费"), t("收到付款"), t("寄件货款手续费")}},
        {QStringLiteral("StatusBar2"), QStringLiteral("其它"), {t("充值"), t("冲帐"), t("车线费")}},
    };
}

TTypeTotals::TTypeTotals(QWidget* parent, const QList<Bar>& bars) : QWidget(parent), m_definition(bars) {
    setObjectName(QStringLiteral("TypeTotals"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Bar& bar : bars) {
        auto* status = new QStatusBar(this);
        status->setObjectName(bar.objectName);
        status->setSizeGripEnabled(false);
        QList<QLabel*> panels;
        auto* caption = new QLabel(bar.caption, status);
        caption->setMinimumWidth(40);
        status->addWidget(caption);
        // The caption takes index 0, which is why total i is found in panel i + 1.
        panels << caption;
        for (const Total& total : bar.totals) {
            auto* panel = new QLabel(total.label, status);
            panel->setMinimumWidth(150);
            status->addWidget(panel);
            panels << panel;
        }
        layout->addWidget(status);
        m_bars << status;
        m_panels << panels;
    }
}

void TTypeTotals::Show(platform::ClientDataSet& dataSet, const QString& typeField, const QString& moneyField) {
    QList<QList<double>> sums;
    // Starts every total at zero, so an inactive data set shows 0.00 everywhere.
    for (const Bar& bar : m_definition) sums << QList<double>(bar.totals.size(), 0.0);
    if (dataSet.active()) {
        dataSet.disableControls();
        // Switches the controls back on when the block ends, also when reading a row throws.
        struct Enable {
            platform::ClientDataSet& ds;
            ~Enable() { ds.enableControls(); }
        } enable{dataSet};
        for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
            const QString type = dataSet.asString(typeField);
            // The first keyword in the bars' order wins; types matching none are not counted.
            bool counted = false;
            // Setting counted ends both loops, so a row adds to one total at most. Rows of 100 and
            // 20 whose types begin with 中转费 both go to sums[0][0], and the panel reads
            // "中转费：120.00".
            for (qsizetype b = 0; b < m_definition.size() && !counted; ++b)
                for (qsizetype i = 0; i < m_definition[b].totals.size() && !counted; ++i)
                    if (type.startsWith(m_definition[b].totals[i].keyword)) {
                        sums[b][i] += dataSet.asFloat(moneyField);
                        counted = true;
                    }
        }
        dataSet.first();
    }
    for (qsizetype b = 0; b < m_definition.size(); ++b)
        for (qsizetype i = 0; i < m_definition[b].totals.size(); ++i)
            m_panels[b][i + 1]->setText(m_definition[b].totals[i].label + QString::asprintf("%.2f", sums[b][i]));
}

QString TTypeTotals::PanelText(int bar, int panel) const {
    // value() yields an empty list or a null pointer for an index out of range, so such a call
    // returns an empty string.
    return m_panels.value(bar).value(panel) ? m_panels[bar][panel]->text() : QString();
}

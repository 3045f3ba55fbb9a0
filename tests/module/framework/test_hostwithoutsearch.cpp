// A host main form without ResetSearch: forms still tell it of their life, and setting or
// activating a work context never tries to call the missing method.
#include "fakehost.h"
#include "frame_DataView.h"
#include "ufrm_BasicBoot.h"

#include <platform/messageservice.h>

#include <QVBoxLayout>

#include <gtest/gtest.h>

using platform::FieldDef;
using platform::FieldType;
using platform::HostMessageEvent;

namespace {

// The notifications arrive; there is no search to reset.
class HostWithoutSearch : public QWidget {
public:
    QList<int> messages;

protected:
    // Host messages are recorded and consumed here; other events go on to QWidget, so showing or
    // painting the host adds nothing to the list.
    bool event(QEvent* e) override {
        if (HostMessageEvent::isHostMessage(e)) {
            messages << int(e->type());
            return true;
        }
        return QWidget::event(e);
    }
};

class Tfrm_Plain : public Tfrm_BasicBoot {
public:
    Tfrm_Plain() {
        setObjectName("frm_Plain");
        auto* layout = new QVBoxLayout(this);
        DataView1 = new TDataView(this, "DataView1");
        layout->addWidget(DataView1);
        cds = makeDataSet(this, {FieldDef{"NAME", FieldType::String}}, {{"a"}});
        DataView1->SetDataSet(cds);
        InitializeForm();
    }
    TDataView* DataView1;
    platform::ClientDataSet* cds;
};

// Qt's message handler is a plain function pointer without a context argument, so the collected
// texts have to live in a global.
QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings << text;
}

TEST(HostWithoutSearchTest, WorkContextAndActivationLeaveTheMissingMethodAlone) {
    platform::MessageService::reset();
    platform::MessageService::instance().setStrict(true);
    HostWithoutSearch host;
    SetHostMainForm(&host);
    g_warnings.clear();
    // The handler is process-wide. It goes in before the form exists and is put back after the
    // deferred deletion, so warnings from construction to destruction are collected.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    auto* form = new Tfrm_Plain;  // frees itself on close
    form->SetWorkContext(form->DataView1, form->cds, nullptr, nullptr);
    form->FormActivate();
    form->SetWorkContext(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(form->CurrentDataView(), nullptr);
    EXPECT_TRUE(form->close());
    flushDeletes();
    qInstallMessageHandler(previous);
    SetHostMainForm(nullptr);

    // The exact list also fixes the order, and shows that neither SetWorkContext call sends the
    // host a message.
    EXPECT_EQ(host.messages, (QList<int>{HostMessageEvent::FormCreated, HostMessageEvent::FormActivated,
                                         HostMessageEvent::FormClosed}));
    // Qt answers a by-name call to a missing method with a warning that names the method, so a
    // text with "ResetSearch" would betray an attempted call.
    for (const QString& w : g_warnings) EXPECT_FALSE(w.contains("ResetSearch")) << w.toStdString();
    EXPECT_FALSE(platform::MessageService::instance().failed());
    platform::MessageService::reset();
}

}  // namespace

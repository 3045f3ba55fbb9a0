#pragma once
// What every form test does first: a fresh database, a login, the host window shown and
// active (focus moves need an active window), and a form opened in the host's MDI area the
// way the module entry opens it. Every message box must have been expected.

#include "formtest/formtestenvironment.h"

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>

#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

class FormTest : public ::testing::Test {
protected:
    using Button = platform::MessageService::Button;

    void start(const FormTestEnvironment::Login& login, const QString& extraSql = QString()) {
        env = std::make_unique<FormTestEnvironment>(extraSql);
        env->login(login);
        env->host().show();
        env->host().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&env->host()));
    }

    template <class Form>
    Form* open() {
        auto* form = new Form;
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
        return form;
    }

    void TearDown() override {
        if (env) {
            EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(env->messages().pendingAnswers(), 0) << "an expected question was never asked";
        }
        env.reset();
    }

    QVariant scalar(const QString& sql) { return env->scalar(sql); }
    QString lastMessage() const { return env->lastMessage(); }

    // Moves the grid's current cell to the row whose field holds the text.
    static void goToRow(platform::DBGridEh* grid, const QString& field, const QString& text, const QString& column) {
        platform::ClientDataSet* cds = grid->dataSet();
        ASSERT_TRUE(cds->locate(field, text)) << text.toStdString();
        grid->setCurrentIndex(grid->model()->index(cds->currentRow(), grid->columnOfField(column)));
    }

    std::unique_ptr<FormTestEnvironment> env;
};

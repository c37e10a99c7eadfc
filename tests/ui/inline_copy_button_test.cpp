// The inline copy button: its colours, the toast in both languages, and the copied text read
// back by xclip from a real X server (Xvfb), which the test starts for a child run of itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "support/ui_task_capture.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/inline_copy_button.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Splits the roles between the two processes: the child case runs only when this is set, and the
// parent case only when it is not, which keeps the child from starting a child of its own.
const char* const kInlineCopyChildEnv = "TOLVEX_INLINE_COPY_CHILD";

TEST(InlineCopyButton, CopiesTheTextWithTheSameToastInBothLanguages) {
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
    QWidget window;
    window.resize(400, 200);
    for (const char* lang : {"en", "es"}) {
        L10nScope::install(lookupL10n(lang));
        // The empty text is a case of its own: the click must still replace the clipboard and show
        // the toast.
        for (const QString& text : {QStringLiteral("npx tolvex-mcp --port 7777"), QString()}) {
            auto* b = new InlineCopyButton(text, &window);
            window.show();
            pumpEvents();
            // Known content goes in first, so a click that copies nothing is noticed, above all
            // when the expected text is empty.
            QApplication::clipboard()->setText(QStringLiteral("before"));
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(QApplication::clipboard()->text(), text) << lang;
            ASSERT_NE(currentToast(), nullptr);
            EXPECT_EQ(currentToast()->message(), QStringLiteral("Comando copiado")) << lang;
            delete b;
        }
    }
    // The installed language outlives this test, so English is put back for later ones.
    L10nScope::install(lookupL10n("en"));
}

TEST(InlineCopyButton, TheIconTakesTheAccentUnderThePointer) {
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
    QWidget window;
    auto* b = new InlineCopyButton(QStringLiteral("x"), &window);
    window.show();
    pumpEvents();
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);  // the pointer may rest where the window opened
    EXPECT_FALSE(b->hovered());
    EXPECT_EQ(b->iconColor(), Vx::of(b).textMuted);
    // Enter and leave are sent straight to the button, so the result does not depend on where a
    // real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->hovered());
    EXPECT_EQ(b->iconColor(), accentOf(b));
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->iconColor(), Vx::of(b).textMuted);
}

// Run only as the child of the next test, on the xcb platform of a private Xvfb.
TEST(InlineCopyButtonChild, XclipReadsWhatTheButtonCopied) {
    if (qEnvironmentVariableIsEmpty(kInlineCopyChildEnv)) GTEST_SKIP() << "runs as a child of the Xvfb test";
    QWidget window;
    auto* b = new InlineCopyButton(QStringLiteral("curl -s http://localhost:8787/users"), &window);
    window.show();
    b->copy();
    QProcess xclip;
    // Started without waiting: this process must keep serving the selection while xclip asks.
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    // The macro keeps the event loop turning while it polls. QProcess::waitForFinished would not
    // process the application's events, so xclip's request for the selection would go unanswered.
    QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 20000);
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(xclip.readAllStandardOutput(), QByteArray("curl -s http://localhost:8787/users"));
}

TEST(InlineCopyButton, XclipUnderXvfbReadsTheCopiedText) {
    if (qEnvironmentVariableIsSet(kInlineCopyChildEnv)) GTEST_SKIP() << "the child runs the other case";
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "needs xclip and Xvfb";
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output once it is ready, so parallel runs do not fight over a fixed number.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    // Waits for the number or for an early exit, so a server that fails at once does not use up
    // the 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, 20000);
    // The line "99\n" becomes "99" here and DISPLAY=":99" below. An exit without output leaves it
    // empty and leads to the skip.
    const QString display = QString::fromLatin1(xvfb.readLine()).trimmed();
    if (display.isEmpty()) GTEST_SKIP() << "Xvfb did not start: " << xvfb.readAllStandardError().toStdString();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kInlineCopyChildEnv), QStringLiteral("1"));
    // The child runs the one case named below, whatever share of the cases this process runs.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER", "GTEST_BRIEF"})
        env.remove(QString::fromLatin1(name));
    child.setProcessEnvironment(env);
    // Merging puts the test report and the platform plugin's error messages into the one text that
    // is searched below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InlineCopyButtonChild.XclipReadsWhatTheButtonCopied")});
    const bool ended = child.waitForFinished(60000);
    const QString out = QString::fromLocal8Bit(child.readAll());
    // The server is stopped before the assertions, because a failed ASSERT or a skip leaves the
    // function at once.
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    ASSERT_TRUE(ended) << out.toStdString();
    // These messages mean that the machine cannot run the xcb platform, which says nothing about
    // the button, so the case is skipped.
    if (out.contains(QStringLiteral("could not connect to display")) ||
        out.contains(QStringLiteral("Could not load the Qt platform plugin")))
        GTEST_SKIP() << "no xcb platform here: " << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Exit code 0 is not enough: it also follows when the child case is skipped or the filter
    // matches nothing. Only this line proves that one test ran and passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

}  // namespace

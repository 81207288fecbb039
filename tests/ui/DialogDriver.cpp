#include "DialogDriver.h"

#include "ui/QtActivationFilter.h"
#include "ui/QtDialogBackend.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Message-box watches still waiting: none may outlive the dialog it was for.
std::vector<QPointer<QObject>> s_watches;

void StopWatches()
{
    for (QPointer<QObject>& pWatch : s_watches)
        delete pWatch;
    s_watches.clear();
}

}  // namespace

intptr_t RunDialog(CDialogBase& dlg, const std::function<void()>& script)
{
    QTimer::singleShot(0, [&dlg, &script] {
        if (QDialog* pWindow = WindowOf(dlg); pWindow && QTest::qWaitForWindowActive(pWindow)) {
            // Let the first activation settle (it reloads the image once more).
            QTest::qWait(CQtActivationFilter::SETTLE_MS * 2);
            script();
        } else {
            ADD_FAILURE() << "the dialog's window never became active";
        }
        StopWatches();
        dlg.EndDialog(IDCANCEL);
    });
    return dlg.DoModal();
}

QDialog* WindowOf(const CDialogBase& dlg)
{
    CQtDialogBackend* pBackend = CQtDialogBackend::Of(dlg);
    return pBackend ? pBackend->Window() : nullptr;
}

QWidget* ItemOf(const CDialogBase& dlg, int nId)
{
    CQtDialogBackend* pBackend = CQtDialogBackend::Of(dlg);
    return pBackend ? pBackend->Item(nId) : nullptr;
}

bool WaitUntil(const std::function<bool()>& condition, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

std::shared_ptr<CBoxSeen> AnswerNextBox(QMessageBox::StandardButton button)
{
    auto pSeen = std::make_shared<CBoxSeen>();
    auto* pPoll = new QTimer;
    pSeen->pPoll = pPoll;
    s_watches.emplace_back(pPoll);
    auto pStarted = std::make_shared<QElapsedTimer>();
    pStarted->start();
    QObject::connect(pPoll, &QTimer::timeout, [pPoll, pSeen, pStarted, button] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox || !pBox->isVisible()) {
            if (pStarted->elapsed() > 10000)
                pPoll->deleteLater();
            return;
        }
        pSeen->bSeen = true;
        pSeen->strTitle = pBox->windowTitle();
        pSeen->strText = pBox->text();
        pSeen->icon = pBox->icon();
        pSeen->defaultButton = pBox->standardButton(pBox->defaultButton());
        pSeen->buttons = pBox->standardButtons();
        pPoll->stop();
        pPoll->deleteLater();
        if (button == QMessageBox::NoButton)
            QTest::keyClick(pBox, Qt::Key_Return);
        else if (QAbstractButton* pButton = pBox->button(button))
            pButton->click();
        else
            pBox->reject();
    });
    pPoll->start(10);
    return pSeen;
}

std::shared_ptr<CBoxSeen> Answering(QMessageBox::StandardButton button, const std::function<void()>& action)
{
    std::shared_ptr<CBoxSeen> pSeen = AnswerNextBox(button);
    action();
    // A box that never came must not be answered later in its place.
    if (pSeen->pPoll)
        delete pSeen->pPoll;
    return pSeen;
}

void Click(const CDialogBase& dlg, int nId)
{
    if (auto* pButton = ItemAs<QAbstractButton>(dlg, nId))
        pButton->click();
    else
        ADD_FAILURE() << "no button " << nId;
}

bool IsChecked(const CDialogBase& dlg, int nId)
{
    auto* pButton = ItemAs<QAbstractButton>(dlg, nId);
    return pButton && pButton->isChecked();
}

QString ExpectedCaption()
{
    return QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").stem().string());
}

#include "ui/QtDialogWindow.h"

#include <QEvent>

CQtDialogWindow::CQtDialogWindow(CHandlers handlers)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint),
      m_handlers(std::move(handlers))
{
    setSizeGripEnabled(false);
}

void CQtDialogWindow::accept()
{
    if (m_handlers.ok)
        m_handlers.ok();
}

void CQtDialogWindow::reject()
{
    if (m_handlers.cancel)
        m_handlers.cancel();
}

void CQtDialogWindow::EndModal(int nResult)
{
    QDialog::done(nResult);
}

bool CQtDialogWindow::event(QEvent* pEvent)
{
    bool bHandled = QDialog::event(pEvent);
    if (pEvent->type() == QEvent::WindowActivate && m_handlers.activated)
        m_handlers.activated();
    else if (pEvent->type() == QEvent::WindowDeactivate && m_handlers.deactivated)
        m_handlers.deactivated();
    return bHandled;
}

void CQtDialogWindow::focusInEvent(QFocusEvent* pEvent)
{
    QDialog::focusInEvent(pEvent);
    if (m_handlers.focused)
        m_handlers.focused();
}

void CQtDialogWindow::paintEvent(QPaintEvent* pEvent)
{
    QDialog::paintEvent(pEvent);
    if (m_handlers.paint)
        m_handlers.paint();
}

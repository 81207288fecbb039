#include "ui/QtActivationFilter.h"

#include "base/WinDefs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

CQtActivationFilter::CQtActivationFilter(QWidget* pWindow, std::function<void(unsigned)> report)
    : m_pWindow(pWindow), m_report(std::move(report))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SETTLE_MS);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { ReportPending(); });
    QCoreApplication::instance()->installEventFilter(this);
}

CQtActivationFilter::~CQtActivationFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void CQtActivationFilter::Activated()
{
    m_bPending = true;
    m_bClick = m_sinceLastPress.isValid() && m_sinceLastPress.elapsed() <= PRESS_BEFORE_MS;
    m_settle.start();
}

void CQtActivationFilter::Deactivated()
{
    ReportPending();
    // A press made before the window lost the activation caused nothing to come.
    m_sinceLastPress.invalidate();
    m_report(WA_INACTIVE);
}

bool CQtActivationFilter::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (IsPressOnWindow(pWatched, pEvent)) {
        m_sinceLastPress.start();
        if (m_bPending)
            m_bClick = true;
    }
    return false;
}

bool CQtActivationFilter::IsPressOnWindow(QObject* pWatched, QEvent* pEvent) const
{
    QEvent::Type type = pEvent->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::NonClientAreaMouseButtonPress)
        return false;
    if (pWatched->isWidgetType())
        return static_cast<QWidget*>(pWatched)->window() == m_pWindow;
    return pWatched == m_pWindow->windowHandle();
}

void CQtActivationFilter::ReportPending()
{
    if (!m_bPending)
        return;
    m_bPending = false;
    m_settle.stop();
    m_report(m_bClick ? WA_CLICKACTIVE : WA_ACTIVE);
}

// Tells an activation by a mouse click from any other (keyboard, a message
// box or the file chooser closing): Qt only says that a window became active.
// A mouse press on the window shortly before the activation, or within a short
// settle time after it (the window manager may hand over the focus before it
// replays the click), makes it WA_CLICKACTIVE; otherwise it is WA_ACTIVE.
// Presses on other windows (the button of a closing message box) don't count.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class CQtActivationFilter : public QObject
{
public:
    static constexpr int PRESS_BEFORE_MS = 300;
    static constexpr int SETTLE_MS = 150;

    CQtActivationFilter(QWidget* pWindow, std::function<void(unsigned nState)> report);
    ~CQtActivationFilter() override;

    void Activated();
    void Deactivated();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    bool IsPressOnWindow(QObject* pWatched, QEvent* pEvent) const;
    void ReportPending();

    QWidget* m_pWindow;
    std::function<void(unsigned)> m_report;
    QElapsedTimer m_sinceLastPress;
    QTimer m_settle;
    bool m_bPending = false;
    bool m_bClick = false;
};

// The Qt window of one dialog: a fixed-size top-level QDialog whose OK/cancel
// paths, activation, focus and painting are handed to its backend instead of
// being handled by Qt.
#pragma once

#include <QDialog>

#include <functional>

class CQtDialogWindow : public QDialog
{
public:
    struct CHandlers
    {
        std::function<void()> ok;           // Enter with no default button (never here)
        std::function<void()> cancel;       // Escape, the close box, Alt+F4
        std::function<void()> activated;
        std::function<void()> deactivated;
        std::function<void()> focused;      // the dialog itself took the focus
        std::function<void()> paint;
    };

    explicit CQtDialogWindow(CHandlers handlers);

    void accept() override;
    void reject() override;
    // The modal loop's end; accept() and reject() no longer end it.
    void EndModal(int nResult);

protected:
    bool event(QEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    CHandlers m_handlers;
};

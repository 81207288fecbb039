// Drives a dialog the way an operator would, from inside its modal loop:
// the script runs once the window is up and active; message boxes and the
// file chooser are answered through their real buttons.
#pragma once

#include "ui/DialogBase.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QDialog;
class QWidget;

// Runs dlg modally with the script; the dialog is ended afterwards if the
// script did not close it (a failed assertion included). Returns DoModal's result.
intptr_t RunDialog(CDialogBase& dlg, const std::function<void()>& script);

QDialog* WindowOf(const CDialogBase& dlg);
QWidget* ItemOf(const CDialogBase& dlg, int nId);
template <class T>
T* ItemAs(const CDialogBase& dlg, int nId)
{
    return qobject_cast<T*>(ItemOf(dlg, nId));
}

// Processes events until the condition holds; false when nTimeoutMs ran out.
bool WaitUntil(const std::function<bool()>& condition, int nTimeoutMs = 5000);

// What a message box showed and how it was answered.
struct CBoxSeen
{
    bool bSeen = false;
    QString strTitle;
    QString strText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    QPointer<QObject> pPoll;    // the watch, while it waits
};

// The next message box to open is answered with button (NoButton: Enter,
// which takes its default button).
std::shared_ptr<CBoxSeen> AnswerNextBox(QMessageBox::StandardButton button);

// Runs action (which opens a message box) and answers the box.
std::shared_ptr<CBoxSeen> Answering(QMessageBox::StandardButton button, const std::function<void()>& action);

// Clicks a push button or check box of the dialog.
void Click(const CDialogBase& dlg, int nId);
bool IsChecked(const CDialogBase& dlg, int nId);

// The executable's name without extension: the caption of every message box.
QString ExpectedCaption();

// The Qt combo box of a dialog: tells its backend that the list is about to
// open (CBN_DROPDOWN), so the dialog may change the items first, and drops a
// list as wide as its longest item however narrow the box is.
#pragma once

#include <QComboBox>

#include <functional>
#include <utility>

class CQtComboBox : public QComboBox
{
public:
    explicit CQtComboBox(QWidget* pParent) : QComboBox(pParent) {}

    void SetDropDownHandler(std::function<void()> dropDown) { m_dropDown = std::move(dropDown); }
    void showPopup() override;

private:
    std::function<void()> m_dropDown;
};

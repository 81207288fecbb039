#include "ui/QtComboBox.h"

#include <QAbstractItemView>
#include <QScrollBar>

#include <algorithm>

void CQtComboBox::showPopup()
{
    if (m_dropDown)
        m_dropDown();
    QAbstractItemView* pView = view();
    int nWidest = pView->sizeHintForColumn(0) + 2 * pView->frameWidth() + pView->verticalScrollBar()->sizeHint().width();
    pView->setMinimumWidth(std::max(width(), nWidest));
    QComboBox::showPopup();
}

#include "ui/QtDialogBackend.h"

#include "res/DialogTemplate.h"
#include "ui/ProgressMessage.h"
#include "ui/QtActivationFilter.h"
#include "ui/QtAppIcon.h"
#include "ui/QtComboBox.h"
#include "ui/QtDialogUnits.h"
#include "ui/QtDialogWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QPalette>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Dialogs in their modal loops, innermost last: the owner of message boxes.
std::vector<CQtDialogBackend*> s_modalStack;

constexpr int SYSTEM_ICON_SIZE = 32;

QString FromUtf8(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

QWidget* CreateButton(const CDlgItemTemplate& item, QWidget* pParent)
{
    QString strText = QString::fromUtf8(item.pszText);
    switch (item.dwStyle & BS_TYPEMASK) {
    case BS_GROUPBOX: {
        auto* pGroup = new QGroupBox(strText, pParent);
        // A group box only frames its neighbours: clicks go through to them.
        pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
        return pGroup;
    }
    case BS_AUTOCHECKBOX:
        return new QCheckBox(strText, pParent);
    default: {
        auto* pButton = new QPushButton(strText, pParent);
        pButton->setAutoDefault(true);
        pButton->setDefault((item.dwStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return pButton;
    }
    }
}

QWidget* CreateEdit(const CDlgItemTemplate& item, QWidget* pParent)
{
    auto* pEdit = new QLineEdit(QString::fromUtf8(item.pszText), pParent);
    pEdit->setReadOnly((item.dwStyle & ES_READONLY) != 0);
    pEdit->setFrame((item.dwStyle & WS_BORDER) != 0);
    pEdit->setAlignment(((item.dwStyle & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    return pEdit;
}

QWidget* CreateStatic(const CDlgItemTemplate& item, QWidget* pParent)
{
    auto* pLabel = new QLabel(pParent);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pLabel->setWordWrap(true);
    pLabel->setText(QString::fromUtf8(item.pszText));
    return pLabel;
}

QWidget* CreateProgress(const CDlgItemTemplate& item, QWidget* pParent)
{
    auto* pBar = new QProgressBar(pParent);
    pBar->setRange(0, 100);
    pBar->setValue(0);
    pBar->setTextVisible(false);
    pBar->setWindowTitle(QString::fromUtf8(item.pszText));   // a window text, never shown
    return pBar;
}

int MessageBoxResult(QMessageBox::StandardButton button, unsigned nButtons)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return nButtons == MB_YESNO ? IDNO : IDCANCEL;
    }
}

QMessageBox::Icon MessageBoxIcon(unsigned nType)
{
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONASTERISK: return QMessageBox::Information;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    default:
        // A notice with no icon of its own gets the exclamation mark.
        return QMessageBox::Warning;
    }
}

std::vector<QMessageBox::StandardButton> MessageBoxButtons(unsigned nButtons)
{
    switch (nButtons) {
    case MB_OKCANCEL: return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_YESNOCANCEL: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO: return {QMessageBox::Yes, QMessageBox::No};
    default: return {QMessageBox::Ok};
    }
}

// As the system's list does: deleting the chosen item leaves none chosen.
intptr_t DeleteString(QComboBox& combo, int nIndex)
{
    if (nIndex < 0 || nIndex >= combo.count())
        return CB_ERR;
    bool bWasCurrent = combo.currentIndex() == nIndex;
    combo.removeItem(nIndex);
    if (bWasCurrent)
        combo.setCurrentIndex(-1);
    return combo.count();
}

}  // namespace

CQtDialogBackend::CQtDialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl)
    : CDialogBackend(dlg.Events()), m_template(tmpl)
{
}

CQtDialogBackend::~CQtDialogBackend()
{
    TearDown();
}

intptr_t CQtDialogBackend::RunModal()
{
    BuildWindow();
    OpenWakeChannel();
    if (InitDialog())
        FocusFirstTabStop();
    CentreOnScreen();
    s_modalStack.push_back(this);
    int nResult = m_bEnded ? m_nResult : m_pWindow->exec();
    s_modalStack.pop_back();
    m_pActivation.reset();
    Destroy();
    TearDown();
    return nResult;
}

void CQtDialogBackend::EndModal(int nResult)
{
    m_bEnded = true;
    m_nResult = nResult;
    if (m_pWindow)
        m_pWindow->EndModal(nResult);
}

void CQtDialogBackend::BuildWindow()
{
    CQtDialogWindow::CHandlers handlers;
    handlers.ok = [this] { Ok(); };
    handlers.cancel = [this] { Cancel(); };
    handlers.activated = [this] { if (m_pActivation) m_pActivation->Activated(); };
    handlers.deactivated = [this] { if (m_pActivation) m_pActivation->Deactivated(); };
    handlers.focused = [this] { DialogFocused(); };
    handlers.paint = [this] { Paint(); };
    m_pWindow = std::make_unique<CQtDialogWindow>(std::move(handlers));
    m_pWindow->setWindowTitle(QString::fromUtf8(m_template.pszCaption));
    m_pWindow->setFont(CQtDialogUnits::DialogFont(m_template.pszFontFace, m_template.nPointSize));

    CQtDialogUnits units(m_pWindow->font());
    m_pWindow->setFixedSize(units.MapX(m_template.cx), units.MapY(m_template.cy));
    for (const CDlgItemTemplate& item : m_template.items) {
        QWidget* pWidget = CreateItem(item);
        QRect rect = units.MapRect(item.x, item.y, item.cx, item.cy);
        if (item.eKind == EDlgItemKind::ComboBox)   // the height given includes the dropped list
            rect.setHeight(std::min(rect.height(), pWidget->sizeHint().height()));
        pWidget->setGeometry(rect);
        pWidget->setFocusPolicy((item.dwStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        if (item.dwStyle & WS_TABSTOP)
            m_tabStops.push_back(pWidget);
        if (item.nId != -1)
            m_items[item.nId] = pWidget;
        ConnectItem(item, pWidget);
    }
    WidenOneLineTexts();
    // The first control of the template is the topmost.
    for (QObject* pChild : m_pWindow->children())
        if (pChild->isWidgetType())
            static_cast<QWidget*>(pChild)->lower();
    ChainTabOrder();
    ApplyInitData();
    m_pActivation = std::make_unique<CQtActivationFilter>(
        m_pWindow.get(), [this](unsigned nState) { Activate(nState, m_pWindow->isMinimized()); });
}

// The template's widths fit its texts in the Windows font; a Korean face
// here may run a pixel or two longer ("크기: 1,048,576 바이트" in NanumGothic),
// and a one-line text must not wrap onto a line that is cut off. Such a text
// stays on one line and may use the free room to its right, up to the next
// control beside it; nothing moves.
void CQtDialogBackend::WidenOneLineTexts()
{
    std::vector<QWidget*> widgets;
    for (QObject* pChild : m_pWindow->children())
        if (pChild->isWidgetType() && !qobject_cast<QGroupBox*>(pChild))
            widgets.push_back(static_cast<QWidget*>(pChild));
    const int nMargin = CQtDialogUnits(m_pWindow->font()).MapX(7);
    for (QWidget* pWidget : widgets) {
        auto* pLabel = qobject_cast<QLabel*>(pWidget);
        if (!pLabel || pLabel->height() >= 2 * pLabel->fontMetrics().height())
            continue;
        pLabel->setWordWrap(false);
        QRect rect = pLabel->geometry();
        int nRight = m_pWindow->width() - nMargin;
        for (QWidget* pOther : widgets) {
            QRect other = pOther->geometry();
            if (pOther != pWidget && other.left() >= rect.right() && other.top() < rect.bottom() && other.bottom() > rect.top())
                nRight = std::min(nRight, other.left() - 1);
        }
        pLabel->resize(std::max(rect.width(), nRight - rect.left()), rect.height());
    }
}

QWidget* CQtDialogBackend::CreateItem(const CDlgItemTemplate& item)
{
    QWidget* pParent = m_pWindow.get();
    switch (item.eKind) {
    case EDlgItemKind::Button: return CreateButton(item, pParent);
    case EDlgItemKind::Edit: return CreateEdit(item, pParent);
    case EDlgItemKind::ComboBox: return new CQtComboBox(pParent);
    case EDlgItemKind::Progress: return CreateProgress(item, pParent);
    case EDlgItemKind::Static: break;
    }
    return CreateStatic(item, pParent);
}

void CQtDialogBackend::ConnectItem(const CDlgItemTemplate& item, QWidget* pWidget)
{
    int nId = item.nId;
    if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget))
        QObject::connect(pButton, &QAbstractButton::clicked, [this, nId] { Command(BN_CLICKED, nId); });
    else if (auto* pCombo = dynamic_cast<CQtComboBox*>(pWidget)) {
        QObject::connect(pCombo, &QComboBox::activated, [this, nId] { Command(CBN_SELCHANGE, nId); });
        pCombo->SetDropDownHandler([this, nId] { Command(CBN_DROPDOWN, nId); });
    }
}

void CQtDialogBackend::ApplyInitData()
{
    for (const CDlgInitEntry& entry : m_template.init)
        SendItemMessage(entry.nId, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(entry.pszText));
}

void CQtDialogBackend::ChainTabOrder()
{
    for (size_t i = 1; i < m_tabStops.size(); ++i)
        QWidget::setTabOrder(m_tabStops[i - 1], m_tabStops[i]);
}

void CQtDialogBackend::FocusFirstTabStop()
{
    auto it = std::find_if(m_tabStops.begin(), m_tabStops.end(), [](QWidget* p) { return p->isEnabled(); });
    if (it != m_tabStops.end())
        (*it)->setFocus(Qt::TabFocusReason);
}

void CQtDialogBackend::CentreOnScreen()
{
    if (m_bPlaced)
        return;
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!pScreen)
        return;
    QRect area = pScreen->availableGeometry();
    QSize size = m_pWindow->size();
    m_pWindow->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// Other threads wake the window's thread through an eventfd: writing to it
// takes no lock of the toolkit's, so a waking thread never waits for this one.
void CQtDialogBackend::OpenWakeChannel()
{
    m_hWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_hWakeFd < 0)
        return;
    m_pWakeNotifier = std::make_unique<QSocketNotifier>(m_hWakeFd, QSocketNotifier::Read);
    QObject::connect(m_pWakeNotifier.get(), &QSocketNotifier::activated, [this] {
        uint64_t nCount = 0;
        (void)!::read(m_hWakeFd, &nCount, sizeof nCount);
        DrainQueue();
    });
    int hFd = m_hWakeFd;
    OpenQueue([hFd] {
        uint64_t nOne = 1;
        (void)!::write(hFd, &nOne, sizeof nOne);
    });
}

void CQtDialogBackend::CloseWakeChannel()
{
    CloseQueue();
    m_pWakeNotifier.reset();
    if (m_hWakeFd >= 0)
        ::close(m_hWakeFd);
    m_hWakeFd = -1;
}

void CQtDialogBackend::TearDown()
{
    CloseWakeChannel();
    m_pActivation.reset();
    m_timers.clear();
    m_items.clear();
    m_tabStops.clear();
    m_pWindow.reset();
}

void CQtDialogBackend::SetItemTip(int nId, const std::string& strTip)
{
    if (QWidget* pWidget = Item(nId))
        pWidget->setToolTip(FromUtf8(strTip));
}

std::string CQtDialogBackend::GetItemTip(int nId) const
{
    QWidget* pWidget = Item(nId);
    return pWidget ? pWidget->toolTip().toStdString() : std::string();
}

bool CQtDialogBackend::HasItem(int nId) const
{
    return Item(nId) != nullptr;
}

void CQtDialogBackend::SetItemText(int nId, const std::string& strText)
{
    QWidget* pWidget = Item(nId);
    QString strQt = FromUtf8(strText);
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
        pLabel->setText(strQt);
    else if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget))
        pEdit->setText(strQt);
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
        pGroup->setTitle(strQt);
    else if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget))
        pButton->setText(strQt);
    else if (pWidget && !qobject_cast<QComboBox*>(pWidget))
        pWidget->setWindowTitle(strQt);
}

std::string CQtDialogBackend::GetItemText(int nId) const
{
    QWidget* pWidget = Item(nId);
    QString strQt;
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
        strQt = pLabel->text();
    else if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget))
        strQt = pEdit->text();
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
        strQt = pGroup->title();
    else if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget))
        strQt = pButton->text();
    else if (auto* pCombo = qobject_cast<QComboBox*>(pWidget))
        strQt = pCombo->currentText();
    else if (pWidget)
        strQt = pWidget->windowTitle();
    return strQt.toStdString();
}

intptr_t CQtDialogBackend::SendItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    QWidget* pWidget = Item(nId);
    if (auto* pBar = qobject_cast<QProgressBar*>(pWidget)) {
        const CProgressMessage message = CProgressMessage::Decode(nMsg, wParam, lParam);
        if (message.eKind == CProgressMessage::Range) {
            intptr_t nPrevious = MakeRange(pBar->minimum(), pBar->maximum());
            pBar->setRange(message.nLow, message.nHigh);
            return nPrevious;
        }
        if (message.eKind == CProgressMessage::Pos) {
            int nPrevious = pBar->value();
            pBar->setValue(std::clamp(message.nPos, pBar->minimum(), pBar->maximum()));
            return nPrevious;
        }
    }
    if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
        int nIndex = static_cast<int>(static_cast<intptr_t>(wParam));
        switch (nMsg) {
        case CB_ADDSTRING:
            pCombo->addItem(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
            return pCombo->count() - 1;
        case CB_DELETESTRING:
            return DeleteString(*pCombo, nIndex);
        case CB_GETCOUNT:
            return pCombo->count();
        case CB_GETCURSEL:
            return pCombo->currentIndex() < 0 ? CB_ERR : pCombo->currentIndex();
        case CB_SETCURSEL:
            if (nIndex < 0 || nIndex >= pCombo->count()) {
                pCombo->setCurrentIndex(-1);    // out of range: no selection
                return CB_ERR;
            }
            pCombo->setCurrentIndex(nIndex);
            return nIndex;
        default:
            break;
        }
    }
    return 0;
}

bool CQtDialogBackend::EnableItem(int nId, bool bEnable)
{
    QWidget* pWidget = Item(nId);
    if (!pWidget)
        return false;
    bool bWasDisabled = !pWidget->isEnabled();
    pWidget->setEnabled(bEnable);
    return bWasDisabled;
}

bool CQtDialogBackend::IsItemEnabled(int nId) const
{
    QWidget* pWidget = Item(nId);
    return pWidget && pWidget->isEnabled();
}

void CQtDialogBackend::FocusItem(int nId)
{
    if (QWidget* pWidget = Item(nId))
        pWidget->setFocus(Qt::OtherFocusReason);
}

unsigned CQtDialogBackend::GetCheck(int nId) const
{
    auto* pButton = qobject_cast<QAbstractButton*>(Item(nId));
    return (pButton && pButton->isCheckable() && pButton->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
}

void CQtDialogBackend::SetCheck(int nId, unsigned nCheck)
{
    auto* pButton = qobject_cast<QAbstractButton*>(Item(nId));
    if (pButton && pButton->isCheckable())
        pButton->setChecked(nCheck != BST_UNCHECKED);
}

bool CQtDialogBackend::StartTimer(uintptr_t nIDEvent, unsigned nElapse)
{
    if (!m_pWindow)
        return false;
    std::unique_ptr<QTimer>& pTimer = m_timers[nIDEvent];
    if (!pTimer) {
        pTimer = std::make_unique<QTimer>();
        QObject::connect(pTimer.get(), &QTimer::timeout, [this, nIDEvent] { Timer(nIDEvent); });
    }
    pTimer->start(static_cast<int>(std::max(nElapse, 1u)));
    return true;
}

bool CQtDialogBackend::StopTimer(uintptr_t nIDEvent)
{
    return m_timers.erase(nIDEvent) != 0;
}

void CQtDialogBackend::SetIcon(HICON hIcon, bool /*bBigIcon*/)
{
    // Qt keeps one icon per window and picks the size it needs from it.
    if (m_pWindow)
        m_pWindow->setWindowIcon(QtIconFor(hIcon));
}

bool CQtDialogBackend::IsIconic() const
{
    return m_pWindow && m_pWindow->isMinimized();
}

void CQtDialogBackend::DrawIconCentred(HICON hIcon)
{
    if (!m_pWindow)
        return;
    QPainter painter(m_pWindow.get());
    QRect client = m_pWindow->rect();
    int x = (client.width() - SYSTEM_ICON_SIZE + 1) / 2;
    int y = (client.height() - SYSTEM_ICON_SIZE + 1) / 2;
    painter.drawPixmap(x, y, QtIconFor(hIcon).pixmap(SYSTEM_ICON_SIZE, SYSTEM_ICON_SIZE));
}

void CQtDialogBackend::Beep()
{
    QApplication::beep();
}

void CQtDialogBackend::SetItemLook(int nId, int nPointSize, COLORREF clrText)
{
    QWidget* pWidget = Item(nId);
    if (!pWidget || !m_pWindow)
        return;
    QFont font = m_pWindow->font();
    if (nPointSize > 0) {
        font.setPointSize(nPointSize);
        font.setBold(true);
    }
    pWidget->setFont(font);
    QPalette palette = m_pWindow->palette();
    if (clrText != CLR_DEFAULT)
        palette.setColor(QPalette::WindowText, QColor(clrText & 0xFF, (clrText >> 8) & 0xFF, (clrText >> 16) & 0xFF));
    pWidget->setPalette(palette);
}

bool CQtDialogBackend::GetOrigin(int& x, int& y) const
{
    if (!m_pWindow)
        return false;
    x = m_pWindow->x();
    y = m_pWindow->y();
    return true;
}

void CQtDialogBackend::SetOrigin(int x, int y)
{
    if (!m_pWindow)
        return;
    m_bPlaced = true;
    m_pWindow->move(x, y);
}

QDialog* CQtDialogBackend::Window() const
{
    return m_pWindow.get();
}

QWidget* CQtDialogBackend::Item(int nId) const
{
    auto it = m_items.find(nId);
    return it == m_items.end() ? nullptr : it->second;
}

CQtDialogBackend* CQtDialogBackend::Of(const CDialogBase& dlg)
{
    return dynamic_cast<CQtDialogBackend*>(dlg.GetBackend());
}

QWidget* CQtDialogBackend::ActiveModalWindow()
{
    return s_modalStack.empty() ? nullptr : s_modalStack.back()->Window();
}

std::unique_ptr<CDialogBackend> CreateDialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<CQtDialogBackend>(dlg, tmpl);
}

int AfxMessageBox(const char* pszText, unsigned nType, unsigned /*nIDHelp*/)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return IDCANCEL;
    QWidget* pOwner = QApplication::activeModalWidget();
    if (!pOwner)
        pOwner = CQtDialogBackend::ActiveModalWindow();
    QMessageBox box(pOwner);
    box.setWindowTitle(QString::fromStdString(AfxGetAppName()));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(pszText ? pszText : ""));
    box.setIcon(MessageBoxIcon(nType));
    unsigned nButtons = nType & MB_TYPEMASK;
    std::vector<QMessageBox::StandardButton> buttons = MessageBoxButtons(nButtons);
    for (QMessageBox::StandardButton button : buttons)
        box.addButton(button);
    size_t nDefault = std::min<size_t>((nType & MB_DEFMASK) >> 8, buttons.size() - 1);
    box.setDefaultButton(buttons[nDefault]);
    box.exec();
    return MessageBoxResult(box.standardButton(box.clickedButton()), nButtons);
}

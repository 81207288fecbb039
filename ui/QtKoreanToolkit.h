// The toolkit's own texts (message-box buttons, the file chooser) in Korean
// like the program's own, whatever language the system is set to; and the
// Korean locale for the chooser's sizes and dates. Lives as long as the
// application object.
#pragma once

#include <QLocale>
#include <QTranslator>

class CQtKoreanToolkit
{
public:
    CQtKoreanToolkit();
    ~CQtKoreanToolkit();
    CQtKoreanToolkit(const CQtKoreanToolkit&) = delete;
    CQtKoreanToolkit& operator=(const CQtKoreanToolkit&) = delete;

    // False when Qt's Korean translation (qt6-translations-l10n) is not installed.
    bool IsLoaded() const { return m_bLoaded; }

private:
    QLocale m_previousLocale;
    QTranslator m_translator;
    bool m_bLoaded = false;
};

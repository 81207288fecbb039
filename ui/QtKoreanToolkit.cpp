#include "ui/QtKoreanToolkit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

CQtKoreanToolkit::CQtKoreanToolkit()
{
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QLocale::setDefault(korean);
    m_bLoaded = m_translator.load(korean, QStringLiteral("qtbase"), QStringLiteral("_"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_bLoaded)
        QCoreApplication::installTranslator(&m_translator);
}

CQtKoreanToolkit::~CQtKoreanToolkit()
{
    if (m_bLoaded)
        QCoreApplication::removeTranslator(&m_translator);
    QLocale::setDefault(m_previousLocale);
}

/*
 * Converts both ways through UTF-8, the form that Qt and the code page functions share.
 */
#include "views/grid/table_text.h"

#include "document/formats/cp1251.h"

#include <QByteArray>

QString TableTextToQString(std::string_view bytes) {
    const std::string utf8 = vendramo::Cp1251ToUtf8(bytes);
    // The explicit size keeps text after an embedded NUL.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> QStringToTableText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return vendramo::Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

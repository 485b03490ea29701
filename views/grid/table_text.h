// Texts cross between the table's code page 1251 bytes and Qt's Unicode
// here, for the grid that shows and edits them and the window that finds
// and pastes them.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

QString TableTextToQString(std::string_view bytes);
// nullopt when the text holds a character the code page cannot hold.
std::optional<std::string> QStringToTableText(const QString& text);

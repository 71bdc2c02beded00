#pragma once
// The one crossing between the framework's UTF-8 strings and Qt's strings.

#include <QString>

#include <string>
#include <string_view>

namespace Vorlane {

QString ToQString(std::string_view AText);
std::string FromQString(const QString& AText);

} // namespace Vorlane

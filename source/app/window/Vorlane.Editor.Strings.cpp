/*
 * Converts between std::string holding UTF-8 bytes and QString, passing explicit lengths so that
 * embedded zero bytes survive both ways.
 */
#include "Vorlane.Editor.Strings.h"

#include <QByteArray>

namespace Vorlane {

QString ToQString(std::string_view AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

std::string FromQString(const QString& AText) {
  const QByteArray Bytes = AText.toUtf8();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

} // namespace Vorlane

#include "app/local_paths.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

#include <filesystem>

namespace tamzel {

namespace {

bool isUtf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the conversion to QString does the work, so this variable must stay ahead
    // of hasError().
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

} // namespace

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

QString fileUri(const std::string& absolute)
{
    if (isUtf8(absolute))
        return QUrl::fromLocalFile(QString::fromStdString(absolute)).toString(QUrl::FullyEncoded);
    const QByteArray encoded = QByteArray(absolute.data(), qsizetype(absolute.size())).toPercentEncoding("/");
    return QStringLiteral("file://") + QString::fromLatin1(encoded);
}

std::optional<std::string> pathFromFileUri(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The path is taken still encoded, so that %E9 becomes the single byte 0xE9 without passing
    // through text.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return bytes.toStdString();
}

} // namespace tamzel

// Makes the desktop files that derive from the program at build time:
//   kestrune_dist_tool types TEMPLATE OUTPUT   the template with @MIME_TYPES@ replaced by the
//                                              media types of the input list
//   kestrune_dist_tool icon SVG SIZE OUTPUT     the icon drawn as a SIZE x SIZE PNG
// so that the file managers offer the program for exactly the files it reads, and the icon has
// one drawing at every size.
#include "tasks/SupportedInputs.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>
#include <cstdio>

namespace {

int Fail(const QString& text) {
    std::fprintf(stderr, "kestrune_dist_tool: %s\n", qUtf8Printable(text));
    return 1;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

int FillTypes(const QString& templatePath, const QString& output) {
    QFile source(templatePath);
    if (!source.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot read %1").arg(templatePath));
    }
    QByteArray text = source.readAll();
    const QByteArray marker = "@MIME_TYPES@";
    if (!text.contains(marker)) {
        return Fail(QStringLiteral("%1 has no %2").arg(templatePath, QString::fromLatin1(marker)));
    }
    const QByteArray types = SupportedInputMimeTypes().join(QLatin1Char(';')).toLatin1() + ';';
    text.replace(marker, types);
    return Write(output, text) ? 0 : Fail(QStringLiteral("cannot write %1").arg(output));
}

int RenderIcon(const QString& svg, int size, const QString& output) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size <= 0) {
        return Fail(QStringLiteral("cannot draw %1 at %2 pixels").arg(svg).arg(size));
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    return image.save(output, "PNG") ? 0 : Fail(QStringLiteral("cannot write %1").arg(output));
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (args.size() == 3 && args[0] == QLatin1String("types")) {
        return FillTypes(args[1], args[2]);
    }
    if (args.size() == 4 && args[0] == QLatin1String("icon")) {
        return RenderIcon(args[1], args[2].toInt(), args[3]);
    }
    return Fail(QStringLiteral("usage: kestrune_dist_tool types TEMPLATE OUTPUT | "
                               "icon SVG SIZE OUTPUT"));
}

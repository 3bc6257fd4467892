// .xlsx: a zip package of XML parts, read with libzip.
#include <zip.h>

#include <QDir>

#include "groupimport/spreadsheet.h"
#include "groupimport/xlsxparse.h"
#include "platform/base/error.h"

namespace sheaflow {

namespace {

// No part of a workbook this program is meant for comes near this; a larger one is refused
// rather than unpacked (a small file can claim to hold gigabytes).
constexpr zip_uint64_t MaxPartBytes = 256u * 1024u * 1024u;

[[noreturn]] void badFormat(const QString& path, const QString& why) {
    throw platform::RuntimeError(ErrBadFileFormat,
                                 QStringLiteral("%1 cannot be read as a spreadsheet: %2")
                                     .arg(QDir::toNativeSeparators(path), why));
}

class Package {
public:
    explicit Package(const QString& path) : path_(path) {
        int error = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString why = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            badFormat(path, why);
        }
    }
    ~Package() {
        if (zip_) zip_discard(zip_);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The part's bytes; `found` false (and nothing read) when the package has no such part.
    QByteArray part(const QString& name, bool* found = nullptr) const {
        const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (found) *found = index >= 0;
        if (index < 0) return QByteArray();
        zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!f) badFormat(path_, QString::fromUtf8(zip_strerror(zip_)));
        QByteArray data;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
            if (n < 0) {
                const QString why = QString::fromUtf8(zip_file_strerror(f));
                zip_fclose(f);
                badFormat(path_, why);
            }
            if (n == 0) break;
            if (zip_uint64_t(data.size()) + zip_uint64_t(n) > MaxPartBytes) {
                zip_fclose(f);
                badFormat(path_, QStringLiteral("the part %1 is too large").arg(name));
            }
            data.append(buffer, qsizetype(n));
        }
        zip_fclose(f);
        return data;
    }

private:
    QString path_;
    zip_t* zip_ = nullptr;
};

// A relationship target as a part name: relative to xl/, or from the package root when it
// starts with '/'.
QString partName(const QString& target) {
    if (target.startsWith(u'/')) return target.mid(1);
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

}  // namespace

std::unique_ptr<ISpreadsheet> OpenXlsx(const QString& path) {
    const Package package(path);
    bool found = false;
    const QByteArray workbook = package.part(QStringLiteral("xl/workbook.xml"), &found);
    if (!found) badFormat(path, QStringLiteral("it holds no workbook"));
    bool hasRels = false;
    const QByteArray rels = package.part(QStringLiteral("xl/_rels/workbook.xml.rels"), &hasRels);

    // Without relationships the parts are where the spreadsheet application puts them.
    QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    QString stringsPart = QStringLiteral("xl/sharedStrings.xml");
    const QString id = xlsx::FirstSheetRelationship(workbook);
    if (hasRels) {
        const QString target = id.isEmpty() ? QString() : xlsx::RelationshipTarget(rels, id);
        if (!target.isEmpty()) sheetPart = partName(target);
        const QString stringsTarget =
            xlsx::RelationshipTarget(rels, QString(), QStringLiteral("/sharedStrings"));
        if (!stringsTarget.isEmpty()) stringsPart = partName(stringsTarget);
    }

    const QByteArray stringsXml = package.part(stringsPart, &found);
    // A workbook of numbers and inline text has no shared strings at all.
    const QStringList strings = found ? xlsx::ParseSharedStrings(stringsXml) : QStringList();
    const QByteArray sheetXml = package.part(sheetPart, &found);
    if (!found) badFormat(path, QStringLiteral("its first worksheet is missing"));
    auto cells = std::make_unique<SheetCells>();
    xlsx::ParseSheet(sheetXml, strings, *cells);
    return cells;
}

}  // namespace sheaflow

// .xlsx: a zip package of XML parts, read with libzip.
#include <zip.h>

#include <QDir>
#include <QIODevice>
#include <memory>

#include "groupimport/spreadsheet.h"
#include "groupimport/xlsxparse.h"
#include "platform/base/error.h"

namespace sheaflow {

namespace {

// No part of a workbook this program is meant for comes near this; a larger one is refused
// rather than unpacked (a small file can claim to hold gigabytes).
constexpr zip_uint64_t MaxPartBytes = 256u * 1024u * 1024u;
// Spreadsheet parts pack to a tenth of their size or so; a part that unpacks to more than this
// many times its packed size is a zip bomb, refused before it is parsed for seconds. Small
// parts are let through whatever their ratio.
constexpr zip_uint64_t MaxPackRatio = 100;
constexpr zip_uint64_t RatioFreeBytes = 1024u * 1024u;

[[noreturn]] void badFormat(const QString& path, const QString& why) {
    throw platform::RuntimeError(ErrBadFileFormat,
                                 QStringLiteral("%1 cannot be read as a spreadsheet: %2")
                                     .arg(QDir::toNativeSeparators(path), why));
}

// One part of the package, unpacked as it is read; it stops at the limits above, with the
// reason kept for the caller (the XML reader only sees the data end).
class PartDevice : public QIODevice {
public:
    PartDevice(zip_t* zip, zip_int64_t index, const QString& name) : name_(name) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(index), 0, &st) == 0) {
            if (st.valid & ZIP_STAT_COMP_SIZE) packed_ = st.comp_size;
            if (st.valid & ZIP_STAT_SIZE) declared_ = st.size;
        }
        // What the directory declares is refused at once; what it hides, as it comes.
        if (!checkLimits(declared_)) return;
        file_ = zip_fopen_index(zip, zip_uint64_t(index), 0);
        if (!file_)
            refusal_ = QString::fromUtf8(zip_strerror(zip));
        else
            open(QIODevice::ReadOnly);
    }
    ~PartDevice() override {
        if (file_) zip_fclose(file_);
    }
    bool isSequential() const override { return true; }
    // Why the part was not read to its end; "" when it was.
    const QString& refusal() const { return refusal_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!file_ || !refusal_.isEmpty()) return -1;
        const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(maxSize));
        if (n < 0) {
            refusal_ = QString::fromUtf8(zip_file_strerror(file_));
            return -1;
        }
        unpacked_ += zip_uint64_t(n);
        if (!checkLimits(unpacked_)) return -1;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool checkLimits(zip_uint64_t bytes) {
        if (bytes > MaxPartBytes)
            refusal_ = QStringLiteral("the part %1 unpacks to more than %2 MiB")
                           .arg(name_)
                           .arg(MaxPartBytes / (1024u * 1024u));
        else if (bytes > RatioFreeBytes && packed_ > 0 && bytes / MaxPackRatio > packed_)
            refusal_ = QStringLiteral("the part %1 unpacks to more than %2 times its packed size")
                           .arg(name_)
                           .arg(MaxPackRatio);
        return refusal_.isEmpty();
    }

    QString name_;
    zip_file_t* file_ = nullptr;
    zip_uint64_t packed_ = 0;
    zip_uint64_t declared_ = 0;
    zip_uint64_t unpacked_ = 0;
    QString refusal_;
};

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

    // The part to read as it unpacks; null when the package has no such part.
    std::unique_ptr<PartDevice> open(const QString& name) const {
        const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0) return nullptr;
        auto part = std::make_unique<PartDevice>(zip_, index, name);
        check(*part);
        return part;
    }

    // Throws the reason a part was not read to its end.
    void check(const PartDevice& part) const {
        if (!part.refusal().isEmpty()) badFormat(path_, part.refusal());
    }

    // The part's bytes; `found` false (and nothing read) when the package has no such part.
    QByteArray part(const QString& name, bool* found = nullptr) const {
        const std::unique_ptr<PartDevice> device = open(name);
        if (found) *found = device != nullptr;
        if (!device) return QByteArray();
        const QByteArray data = device->readAll();
        check(*device);
        return data;
    }

    // Runs a parse of the part, putting the part's own refusal before the parse's complaint
    // about data that ended early.
    template <class Parse>
    bool parse(const QString& name, Parse&& parseIt) const {
        const std::unique_ptr<PartDevice> device = open(name);
        if (!device) return false;
        try {
            parseIt(device.get());
        } catch (const platform::RuntimeError&) {
            check(*device);
            throw;
        }
        check(*device);
        return true;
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
    QStringList sheetParts;
    QString stringsPart = QStringLiteral("xl/sharedStrings.xml");
    QString stylesPart = QStringLiteral("xl/styles.xml");
    // The sheet read is the first visible worksheet that holds cells: not a chart sheet, nor a
    // hidden or an empty sheet before it. A damaged workbook part is refused here.
    const QStringList visible = xlsx::VisibleSheetRelationships(workbook);
    if (hasRels) {
        for (const QString& id : visible) {
            QString type;
            const QString target = xlsx::RelationshipTarget(rels, id, QString(), &type);
            if (!target.isEmpty() && type.endsWith(u"/worksheet")) sheetParts << partName(target);
        }
        const QString stringsTarget =
            xlsx::RelationshipTarget(rels, QString(), QStringLiteral("/sharedStrings"));
        if (!stringsTarget.isEmpty()) stringsPart = partName(stringsTarget);
        const QString stylesTarget =
            xlsx::RelationshipTarget(rels, QString(), QStringLiteral("/styles"));
        if (!stylesTarget.isEmpty()) stylesPart = partName(stylesTarget);
    }
    if (sheetParts.isEmpty()) sheetParts << QStringLiteral("xl/worksheets/sheet1.xml");

    // A workbook of numbers and inline text has no shared strings at all.
    QStringList strings;
    package.parse(stringsPart, [&](QIODevice* xml) { strings = xlsx::ParseSharedStrings(xml); });
    // A number's format is in the styles: a phone typed as a number keeps the 0 it shows.
    const QStringList formats = xlsx::ParseCellFormats(package.part(stylesPart));
    // A writer that cannot calculate says so: the values it stored are to be worked out again.
    const bool stale = xlsx::ValuesCalculatedOnLoad(workbook);
    std::unique_ptr<SheetCells> first;
    for (const QString& part : sheetParts) {
        auto cells = std::make_unique<SheetCells>();
        if (!package.parse(part, [&](QIODevice* xml) {
                xlsx::ParseSheet(xml, strings, *cells, formats, stale);
            }))
            continue;
        if (cells->size() > 0) return cells;
        if (!first) first = std::move(cells);
    }
    if (!first) badFormat(path, QStringLiteral("its first worksheet is missing"));
    return first;
}

}  // namespace sheaflow

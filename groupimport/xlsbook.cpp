#include "groupimport/xlsbook.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "groupimport/spreadsheet.h"
#include "platform/base/text.h"

namespace sheaflow::xls {

namespace {

constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 MaxSector = 0xFFFFFFFA;

quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }

// The sectors of an OLE compound file, with the one table that chains them.
class Compound {
public:
    explicit Compound(const QByteArray& file) : file_(file) {}

    bool open() {
        if (file_.size() < 512 || !file_.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return false;
        const char* h = file_.constData();
        const quint16 shift = u16(h + 0x1E);
        const quint16 miniShift = u16(h + 0x20);
        if ((shift != 9 && shift != 12) || miniShift != 6) return false;
        sectorSize_ = qsizetype(1) << shift;
        miniCutoff_ = u32(h + 0x38);
        // The table's sectors: 109 in the header, the rest in a chain of their own. Each is
        // one of the file's sectors, named once: a list that names more than the file holds or
        // repeats one would build a table far larger than the file.
        const qsizetype sectors = sectorCount();
        const quint32 fatSectors = u32(h + 0x2C);
        if (fatSectors == 0 || qsizetype(fatSectors) > sectors) return false;
        std::vector<bool> taken(std::size_t(sectors), false);
        const auto take = [&](quint32 n) {
            if (qsizetype(n) >= sectors || taken[n]) return false;
            taken[n] = true;
            return true;
        };
        std::vector<quint32> fatList;
        fatList.reserve(fatSectors);
        for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i)
            fatList.push_back(u32(h + 0x4C + 4 * i));
        const qsizetype perSector = sectorSize_ / 4 - 1;
        for (quint32 difat = u32(h + 0x44); fatList.size() < fatSectors;) {
            if (!take(difat)) return false;
            const char* s = sector(difat);
            for (qsizetype i = 0; i < perSector && fatList.size() < fatSectors; ++i)
                fatList.push_back(u32(s + 4 * i));
            difat = u32(s + 4 * perSector);
        }
        fat_.reserve(fatList.size() * std::size_t(sectorSize_ / 4));
        for (const quint32 f : fatList) {
            if (!take(f)) return false;
            const char* s = sector(f);
            for (qsizetype i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(u32(s + 4 * i));
        }
        directory_ = chain(u32(h + 0x30), fat_, -1);
        if (!directory_) return false;
        miniFat_ = chainTable(u32(h + 0x3C));
        return true;
    }

    // A stream of the root storage's own; one inside another storage (an embedded object's)
    // is not the file's.
    std::optional<QByteArray> stream(const QString& name) const {
        const QByteArray& dir = *directory_;
        const qsizetype entries = dir.size() / 128;
        if (entries == 0 || quint8(dir.at(0x42)) != 5) return std::nullopt;
        // The root's entries form a tree below its child, through left and right siblings.
        std::vector<bool> seen(std::size_t(entries), false);
        std::vector<quint32> toVisit{u32(dir.constData() + 0x4C)};
        while (!toVisit.empty()) {
            const quint32 at = toVisit.back();
            toVisit.pop_back();
            if (qsizetype(at) >= entries || seen[at]) continue;
            seen[at] = true;
            const char* e = dir.constData() + qsizetype(at) * 128;
            toVisit.push_back(u32(e + 0x44));
            toVisit.push_back(u32(e + 0x48));
            const quint16 nameBytes = u16(e + 0x40);
            if (quint8(e[0x42]) != 2 || nameBytes < 2 || nameBytes > 64) continue;
            const QString entry =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(e), nameBytes / 2 - 1);
            if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
            const quint32 start = u32(e + 0x74);
            const qsizetype size = qsizetype(u32(e + 0x78));
            if (quint32(size) >= miniCutoff_) return chain(start, fat_, size);
            // Small streams live in the root's own stream.
            const std::optional<QByteArray> miniStream =
                chain(u32(dir.constData() + 0x74), fat_, qsizetype(u32(dir.constData() + 0x78)));
            if (!miniStream || !miniFat_) return std::nullopt;
            return miniChain(start, size, *miniStream);
        }
        return std::nullopt;
    }

private:
    // The sectors after the header; a chain through more of them repeats one.
    qsizetype sectorCount() const { return std::max<qsizetype>(0, file_.size() / sectorSize_ - 1); }

    const char* sector(quint32 n) const {
        const qsizetype at = (qsizetype(n) + 1) * sectorSize_;
        if (n > MaxSector || at + sectorSize_ > file_.size()) return nullptr;
        return file_.constData() + at;
    }

    // The bytes of the chain from `start` through `table`, cut to `size` (all of it when
    // `size` is negative); nothing when the chain leaves the file, loops or is short.
    std::optional<QByteArray> chain(quint32 start, const std::vector<quint32>& table,
                                    qsizetype size) const {
        QByteArray out;
        if (size >= 0) out.reserve(std::min(size, sectorCount() * sectorSize_));
        quint32 n = start;
        for (qsizetype steps = 0; n != EndOfChain; ++steps) {
            const char* s = sector(n);
            if (!s || n >= table.size() || steps >= sectorCount()) return std::nullopt;
            out.append(s, sectorSize_);
            if (size >= 0 && out.size() >= size) break;
            n = table[n];
        }
        if (size >= 0) {
            if (out.size() < size) return std::nullopt;
            out.truncate(size);
        }
        return out;
    }

    // A table of sector numbers kept in a chain of sectors (the small-stream table).
    std::optional<std::vector<quint32>> chainTable(quint32 start) const {
        if (start == EndOfChain) return std::vector<quint32>();
        const std::optional<QByteArray> bytes = chain(start, fat_, -1);
        if (!bytes) return std::nullopt;
        std::vector<quint32> table;
        for (qsizetype i = 0; i + 4 <= bytes->size(); i += 4)
            table.push_back(u32(bytes->constData() + i));
        return table;
    }

    std::optional<QByteArray> miniChain(quint32 start, qsizetype size,
                                        const QByteArray& miniStream) const {
        constexpr qsizetype Mini = 64;
        QByteArray out;
        quint32 n = start;
        const std::vector<quint32>& table = *miniFat_;
        // A chain through more small sectors than there are repeats one.
        const qsizetype count = std::min(qsizetype(table.size()), miniStream.size() / Mini);
        for (qsizetype steps = 0; out.size() < size; ++steps) {
            if (n >= table.size() || qsizetype(n + 1) * Mini > miniStream.size() ||
                steps >= count)
                return std::nullopt;
            out.append(miniStream.constData() + qsizetype(n) * Mini, Mini);
            n = table[n];
        }
        out.truncate(size);
        return out;
    }

    const QByteArray& file_;
    qsizetype sectorSize_ = 512;
    quint32 miniCutoff_ = 4096;
    std::vector<quint32> fat_;
    std::optional<QByteArray> directory_;
    std::optional<std::vector<quint32>> miniFat_;
};

// The records of a workbook stream, one at a time.
struct Record {
    quint16 type = 0;
    const char* data = nullptr;
    qsizetype size = 0;
};

class Records {
public:
    Records(const QByteArray& stream, qsizetype at) : stream_(stream), at_(at) {}
    bool next(Record& r) {
        if (at_ < 0 || at_ + 4 > stream_.size()) return false;
        const char* p = stream_.constData() + at_;
        r.type = u16(p);
        r.size = u16(p + 2);
        if (at_ + 4 + r.size > stream_.size()) return false;
        r.data = p + 4;
        at_ += 4 + r.size;
        return true;
    }

private:
    const QByteArray& stream_;
    qsizetype at_;
};

constexpr quint16 Bof = 0x0809;
constexpr quint16 Eof = 0x000A;
constexpr quint16 BoundSheet = 0x0085;
constexpr quint16 Format = 0x041E;
constexpr quint16 CellFormat = 0x00E0;
constexpr quint16 Number = 0x0203;
constexpr quint16 Rk = 0x027E;
constexpr quint16 MulRk = 0x00BD;
constexpr quint16 Formula = 0x0006;
constexpr quint16 FilePass = 0x002F;
constexpr quint16 Label = 0x0204;
constexpr quint16 LabelSst = 0x00FD;
constexpr quint16 RString = 0x00D6;
constexpr quint16 BoolErr = 0x0205;
constexpr quint16 Row = 0x0208;

// A string of the workbook: `count` characters after a flags byte whose bit 0 says they are
// two bytes each (BIFF8), or bytes of the code page (BIFF5, no flags). Rich text and phonetic
// parts after the characters are not needed here.
QString recordString(const char* p, qsizetype left, qsizetype count, bool biff8) {
    if (!biff8) return platform::text::fromWindows1252(QByteArray(p, std::min(count, left)));
    if (left < 1) return QString();
    const quint8 flags = quint8(p[0]);
    qsizetype skip = 1;
    if (flags & 0x08) skip += 2;  // rich text runs
    if (flags & 0x04) skip += 4;  // phonetic block
    p += skip;
    left -= skip;
    if (left < 0) return QString();
    if (flags & 0x01) {
        count = std::min(count, left / 2);
        QString s(count, Qt::Uninitialized);
        for (qsizetype i = 0; i < count; ++i) s[i] = QChar(u16(p + 2 * i));
        return s;
    }
    return QString::fromLatin1(p, std::min(count, left));
}

}  // namespace

std::optional<QByteArray> CompoundStream(const QByteArray& file, const QString& name) {
    Compound compound(file);
    if (!compound.open()) return std::nullopt;
    return compound.stream(name);
}

bool ProtectedByPassword(const QByteArray& stream) {
    Records records(stream, 0);
    Record r;
    if (!records.next(r) || r.type != Bof) return false;
    while (records.next(r) && r.type != Eof)
        if (r.type == FilePass) return true;
    return false;
}

std::optional<WorkbookGlobals> ReadGlobals(const QByteArray& stream) {
    Records records(stream, 0);
    Record r;
    if (!records.next(r) || r.type != Bof || r.size < 4) return std::nullopt;
    const bool biff8 = u16(r.data) >= 0x0600;
    WorkbookGlobals globals;
    QHash<int, QString> codes;
    QList<int> used;
    while (records.next(r) && r.type != Eof) {
        // The records after a password's are scrambled; the library refuses such a file.
        if (r.type == FilePass) return std::nullopt;
        if (r.type == BoundSheet && r.size >= 8) {
            SheetEntry sheet;
            sheet.offset = u32(r.data);
            sheet.visible = (quint8(r.data[4]) & 0x03) == 0;
            sheet.worksheet = quint8(r.data[5]) == 0;
            sheet.name = recordString(r.data + 7, r.size - 7, quint8(r.data[6]), biff8);
            globals.sheets.push_back(sheet);
        } else if (r.type == Format && r.size >= 3) {
            const int id = u16(r.data);
            codes.insert(id, biff8
                                 ? r.size >= 5
                                       ? recordString(r.data + 4, r.size - 4, u16(r.data + 2), true)
                                       : QString()
                                 : recordString(r.data + 3, r.size - 3, quint8(r.data[2]), false));
        } else if (r.type == CellFormat && r.size >= 4) {
            used << u16(r.data + 2);
        }
    }
    globals.cellFormats.reserve(used.size());
    for (const int id : used) globals.cellFormats << codes.value(id, BuiltInNumberFormat(id));
    return globals;
}

namespace {

// Calls `take` with each record of the sheet whose records begin at `offset`, its own only (a
// chart inside the sheet brings records of its own between its BOF and EOF), until it returns
// false.
template <typename Take>
void forEachSheetRecord(const QByteArray& stream, quint32 offset, Take take) {
    Records records(stream, offset);
    Record r;
    if (!records.next(r) || r.type != Bof) return;
    for (int depth = 1; depth > 0 && records.next(r);) {
        if (r.type == Bof) ++depth;
        if (r.type == Eof) --depth;
        if (depth == 1 && !take(r)) return;
    }
}

}  // namespace

QHash<quint64, quint16> NumberCellFormats(const QByteArray& stream, quint32 offset, int columns,
                                          const QStringList& cellFormats, qsizetype maxCells) {
    QHash<quint64, quint16> found;
    const auto keep = [&](quint16 row, quint16 column, quint16 xf) {
        if (column >= columns || xf >= cellFormats.size() || cellFormats.at(xf).isEmpty()) return;
        if (found.size() >= maxCells) RefuseTooLarge(maxCells, QStringLiteral("filled cells"));
        found.insert((quint64(row) << 16) | column, xf);
    };
    forEachSheetRecord(stream, offset, [&](const Record& r) {
        if ((r.type == Number || r.type == Rk || r.type == Formula) && r.size >= 6) {
            keep(u16(r.data), u16(r.data + 2), u16(r.data + 4));
        } else if (r.type == MulRk && r.size >= 6) {
            const quint16 row = u16(r.data);
            const quint16 first = u16(r.data + 2);
            const qsizetype count = (r.size - 6) / 6;
            for (qsizetype i = 0; i < count; ++i)
                keep(row, quint16(first + i), u16(r.data + 4 + 6 * i));
        }
        return true;
    });
    return found;
}

std::vector<quint16> HiddenRows(const QByteArray& stream, quint32 offset) {
    std::vector<quint16> hidden;
    forEachSheetRecord(stream, offset, [&](const Record& r) {
        // The row's options hold "zero height", the bit a filter and hiding by hand set.
        constexpr quint16 ZeroHeight = 0x0020;
        if (r.type == Row && r.size >= 16 && (u16(r.data + 12) & ZeroHeight))
            hidden.push_back(u16(r.data));
        return true;
    });
    return hidden;
}

bool SheetHoldsValues(const QByteArray& stream, quint32 offset) {
    bool holds = false;
    forEachSheetRecord(stream, offset, [&](const Record& r) {
        // Every record of a cell that can show something; blank cells show nothing.
        holds = r.type == Number || r.type == Rk || r.type == MulRk || r.type == Formula ||
                r.type == Label || r.type == LabelSst || r.type == RString || r.type == BoolErr;
        return !holds;
    });
    return holds;
}

}  // namespace sheaflow::xls
